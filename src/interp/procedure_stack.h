// The procedure stack in the interpreter stack block: it grows upward from
// offset 0, every entry ends with a 16-bit tag at its highest address, and
// the procedure stack pointer stands just above the tag of the top entry.
// Counted loops, calls, local declarations and error-trap blocks all push
// their entries through these helpers, so that the reserve towards the
// machine stack is checked the same way everywhere.
//
// Local variables are addressed by a signed offset from the frame pointer:
// the procedure stack pointer once a called body's local area is set up,
// fixed for that invocation. Counted loops of the body push their frames
// above it and leave it where it is, so a local keeps one offset inside and
// outside the loops. A call frame holds only the return address; the
// caller's frame pointer is found again on the stack itself: only
// counted-loop frames lie between an invocation's local area and the call
// frames of the bodies it calls, so the caller's frame pointer is its
// procedure stack pointer below the loop frames at the top. A return and
// an error caught by a trap block restore it that way.
//
// Entries, lowest address first (sizes include the tag):
//
//   tag   entry                                                  size
//    0    return offset, return module segment                    6
//    2    filler (the local area is filled with these)            2
//    4    2-byte local (16-bit, byte or boolean)                  4
//    6    4-byte local (32-bit integer)                           6
//    8    8-byte local (real)                                    10
//   10    string descriptor of a local string                     6
//   12    32-bit value, far address of the caller's variable     10
//   14    8-byte real, far address                               14
//   16    16-bit value, far address                               8
//   18    byte value, bit number or FFh, far address              8
//   20    local string descriptor, far address of the caller's   10
//   22    formal's address, formal's saved 16-byte descriptor,
//         actual's address (an array parameter)                  26
//  <0     counted-loop frame: 2 - tag bytes
//  -20    error-trap record, armed (the trap frame chain)        14
//  -22    error-trap record being unwound to                     14
#pragma once

#include <cstdint>
#include <cstring>

#include "interp/core/machine.h"
#include "pc/memory.h"

namespace zin::interp {

// The end of a function body reached without a return.

// Entry tags.
namespace entry_tag {
inline constexpr int16_t kCall = 0;
inline constexpr int16_t kFiller = 2;
inline constexpr int16_t kLocal16 = 4;
inline constexpr int16_t kLocal32 = 6;
inline constexpr int16_t kLocalReal = 8;
inline constexpr int16_t kLocalString = 10;
inline constexpr int16_t kReference32 = 12;
inline constexpr int16_t kReferenceReal = 14;
inline constexpr int16_t kReference16 = 16;
inline constexpr int16_t kReferenceByte = 18;
inline constexpr int16_t kReferenceString = 20;
inline constexpr int16_t kArrayParameter = 22;
inline constexpr int16_t kTrapArmed = -20;
inline constexpr int16_t kTrapEntered = -22;
}  // namespace entry_tag

// The second byte of a tag-18 entry: the bit number of a boolean reference
// parameter (0 to 7), or this for a byte reference parameter, whose whole
// byte is written back.
inline constexpr uint8_t kWholeByte = 0xFF;

// Entry sizes, tag included.
inline constexpr uint16_t kCallFrameBytes = 6;
inline constexpr uint16_t kTrapRecordBytes = 14;
inline constexpr uint16_t kArrayParameterBytes = 26;
// The structure pass counts a procedure's frame from the table's sizes.
static_assert(op_info(Op::trap_start).frame_bytes == kTrapRecordBytes &&
              op_info(Op::ref_param_array).frame_bytes == kArrayParameterBytes);

// Bytes that must remain between the procedure stack pointer and the machine
// stack pointer after a counted loop pushes its frame, or after a call has
// set up its local area.
inline constexpr int kLoopReserveBytes = 8192;
inline constexpr int kCallReserveBytes = 2000;

// Offset 0 of the interpreter stack block. The block lies in conventional
// memory; a 16-bit offset from it never leaves the memory array.
inline uint8_t* interp_stack(Machine& m) {
    return m.interp_stack_segment.base();
}
inline uint8_t* interp_stack_at(Machine& m, uint16_t offset) {
    return interp_stack(m) + offset;
}

// The interpreter-stack offset of the local variable `operand` bytes from
// the frame pointer (the operand is a signed offset; the sum wraps as a
// 16-bit offset does).
inline uint16_t local_offset(const Machine& m, uint16_t operand) {
    return static_cast<uint16_t>(m.frame_pointer + operand);
}
inline uint8_t* local_variable(Machine& m, uint16_t operand) {
    return interp_stack_at(m, local_offset(m, operand));
}
inline pc::FarPtr local_variable_address(const Machine& m, uint16_t operand) {
    return pc::FarPtr(m.interp_stack_segment, local_offset(m, operand));
}

// The machine stack pointer while handlers run: the dispatch loop keeps the
// machine stack at the top of the interpreter stack block.
inline int machine_stack_pointer(const Machine& m) {
    return int{m.interp_stack_size} - 2;
}

// Raises error 99 unless `reserve` bytes remain above a procedure stack
// pointer of `new_proc_sp`.
inline void check_procedure_stack_reserve(Machine& m, int new_proc_sp, int reserve) {
    if (machine_stack_pointer(m) - new_proc_sp < reserve) [[unlikely]]
        raise_error(m, kErrorProcedureStackFull);
}

// The tag of the top entry.
inline int16_t top_tag(Machine& m) {
    return static_cast<int16_t>(
        pc::load16(interp_stack_at(m, static_cast<uint16_t>(m.proc_sp - 2))));
}

// Whether `tag` ends a counted-loop frame (-2, -4, -8 or -16).
inline bool is_counted_loop_tag(int16_t tag) {
    return tag == -2 || tag == -4 || tag == -8 || tag == -16;
}

// Removes the top entry when it is a counted-loop frame or any other entry
// with a negative tag t: the pointer moves down by 2 - t bytes.
inline void drop_tagged_frame(Machine& m) {
    m.proc_sp = static_cast<uint16_t>(m.proc_sp - (2 - top_tag(m)));
}

// Records the statement position (the next instruction) and the statement
// frame (the procedure stack pointer).
inline void record_statement(Machine& m) {
    m.statement_position = m.ip;
    m.statement_frame = m.proc_sp;
}

// ---- calls and returns (procedure_stack.cpp) ----

// Calls the body at `body` (a code address from a definition table or the
// event-procedure table): pushes a call frame that returns to `back`, enters
// the body, compares `signature` with the definition's (errors 42 and 43),
// sets up the local area filled with fillers (error 99 without the 2000-byte
// reserve), makes the procedure stack pointer there the frame pointer,
// records the statement and makes the frame the saved procedure stack
// pointer.
void call_body(Machine& m, pc::FarPtr body, uint16_t signature, pc::FarPtr back);

// The frame pointer of the invocation whose entries end at `top`: `top`
// moved down past the counted-loop frames that end there.
uint16_t frame_below_loops(Machine& m, uint16_t top);

// Removes entries down to and including the innermost call frame, with their
// clean-up, and continues at its return address with the caller's frame
// pointer. An empty procedure stack (a return that no call entered) ends the
// program as opcode 0 does.
void return_from_body(Machine& m);

// How an entry is removed: by a return, or while an error unwinds to a trap
// block, which passes the call frames of the procedures it leaves.
enum class Removal : uint8_t { Return, Unwind };

// Removes the top entry with its clean-up and returns its tag. A call frame
// is only dropped; a return continues at its address itself.
int16_t remove_top_entry(Machine& m, Removal how);

}  // namespace zin::interp
