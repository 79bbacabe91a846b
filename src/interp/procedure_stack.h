// The procedure stack in the interpreter stack block: it grows upward from
// offset 0, every entry ends with a 16-bit tag at its highest address, and
// the procedure stack pointer stands just above the tag of the top entry.
// Counted loops, calls, local declarations and error-trap blocks all push
// their entries through these helpers, so that the reserve towards the
// machine stack is checked the same way everywhere.
//
// Local variables are addressed by a signed offset from the current frame:
// the statement frame, which calls, counted-loop entries and exits, returns
// and statement markers keep at the procedure stack pointer of the code that
// runs, so that a local's operand always designates the same entry while
// the code between two such points executes.
#pragma once

#include <cstdint>
#include <cstring>

#include "interp/machine.h"

namespace zin::interp {

inline constexpr ErrorCode kErrorProcedureStackFull = 99;

// Bytes that must remain between the procedure stack pointer and the machine
// stack pointer after a counted loop pushes its frame, or after a call has
// set up its local area.
inline constexpr int kLoopReserveBytes = 8192;
inline constexpr int kCallReserveBytes = 2000;

// Offset 0 of the interpreter stack block. The block lies in conventional
// memory; a 16-bit offset from it never leaves the memory array.
inline uint8_t* interp_stack(Machine& m) {
    return m.mem.raw(uint32_t{m.interp_stack_segment} << 4);
}
inline uint8_t* interp_stack_at(Machine& m, uint16_t offset) {
    return interp_stack(m) + offset;
}

// The interpreter-stack offset of the local variable `operand` bytes from
// the current frame (the operand is a signed offset; the sum wraps as a
// 16-bit offset does).
inline uint16_t local_offset(const Machine& m, uint16_t operand) {
    return static_cast<uint16_t>(m.statement_frame + operand);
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

}  // namespace zin::interp
