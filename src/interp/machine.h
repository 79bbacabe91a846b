// The machine state of the run time: the one object that owns every state
// record of a run (the dispatch engine's registers here, each subsystem's
// records in its own State), with the virtual PC underneath. Handlers get it
// by reference; there is no other mutable state.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "console/state.h"
#include "data/state.h"
#include "devices/state.h"
#include "dialogs/state.h"
#include "dos/state.h"
#include "ems/state.h"
#include "graphics/state.h"
#include "interp/opcodes.h"
#include "loader/state.h"
#include "math/state.h"
#include "pc/virtual_pc.h"

namespace zin::interp {

// A run-time error number: positive for the run time's own errors, negative
// for DOS error codes negated.
using ErrorCode = int16_t;

// The general error numbers every subsystem raises: out of memory (DOS error
// 8 negated) and a stop at the break question.
inline constexpr ErrorCode kErrorOutOfMemory = -8;
inline constexpr ErrorCode kErrorStopped = -128;

struct Machine;
using Handler = void (*)(Machine&);

// Thrown by raise_error; caught only by the dispatch loop.
struct RuntimeError {
    ErrorCode code;
};
// Thrown by opcode 0; caught by the outermost start_interpreter.
struct LeaveInterpreter {};
// A return through the error recovery point with its value.
struct RecoveryReturn {
    int16_t value;
};
// The end of the process: shutdown_and_exit has run; `code` is the
// ErrorCode whose low byte DOS reports.
struct ProcessExit {
    int16_t code;
};

[[noreturn]] void raise_error(Machine& m, ErrorCode code);

// Event flag bits.
inline constexpr uint8_t kEventBreak = 0x80;
inline constexpr uint8_t kEventHook = 0x40;

// Handler references are 16-bit words in threaded code; every value has a
// table slot, so a program that jumps into operands or pokes its code can
// never make dispatch leave the table.
inline constexpr size_t kHandlerSlots = 0x10000;
// The reference of opcode n is kFirstHandlerReference + n. The references
// are not the opcode numbers themselves, so that a word the threading pass
// left as an opcode dispatches to the invalid-reference handler instead of
// running as if it had been threaded.
inline constexpr uint16_t kFirstHandlerReference = 0x1000;

struct Machine {
    // `psp` is the running program's PSP; the data segment follows it.
    Machine(pc::VirtualPc& pc, uint16_t psp);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    pc::VirtualPc& pc;
    pc::Memory& mem;
    uint16_t psp_segment;

    // The run time's data segment: its own records at fixed offsets, then
    // the near variables.
    uint16_t ds_segment;
    uint8_t* ds;

    // Instruction pointer: module segment and offset; `code` points at
    // offset 0 of the module.
    uint16_t code_segment = 0;
    uint8_t* code = nullptr;
    uint16_t ip = 0;

    uint16_t sp = 0;       // evaluation stack: data-segment offset of the top slot
    uint16_t proc_sp = 0;  // procedure stack: offset in the interpreter stack block
    uint16_t statement_position = 0;
    uint16_t statement_frame = 0;
    std::atomic<uint8_t> event_flags{0};
    uint16_t saved_sp = 0;
    uint16_t saved_proc_sp = 0;
    int16_t error_trap_frame = -1;

    // The interpreter stack block (procedure stack from 0 upward).
    uint16_t interp_stack_segment = 0;
    uint16_t interp_stack_size = 0;
    int interpreter_depth = 0;
    // Instructions that handlers may still chain to one another before the
    // dispatch loop takes over again (see dispatch_next); 0 outside it, so a
    // handler called on its own returns after its instruction.
    int32_t chain_budget = 0;

    // Dispatch tables. `handlers` is indexed by handler reference; the
    // statement marker's slot is switched between its plain and checking
    // forms by event sources, possibly from another thread, hence atomic.
    std::unique_ptr<std::atomic<Handler>[]> handlers;
    std::unique_ptr<HandlerClassTag[]> class_tags;
    std::array<uint16_t, kOpcodeCount> handler_table{};  // opcode -> reference
    std::array<bool, kOpcodeCount> implemented{};

    void set_handler(Op op, Handler h);
    // Registers `H` in its threaded form: after its instruction it transfers
    // straight to the next instruction's handler.
    template <Handler H>
    void set_handler(Op op);
    // The opcode whose handler a reference designates (for messages).
    uint16_t opcode_of_reference(uint16_t reference) const;

    // Interrupt-level entry: sets event flag bits and switches the
    // statement marker to checking.
    void request_attention(uint8_t flags);
    // Switches the statement marker between its plain and checking forms.
    void set_checking(bool checking);

    void enter_module(uint16_t segment, uint16_t offset) {
        code_segment = segment;
        code = mem.raw(uint32_t{segment} << 4);
        ip = offset;
    }

    loader::State loader;
    data::State data;
    console::State console;
    math::State math;
    dos::State dos;
    graphics::State graphics;
    devices::State devices;
    dialogs::State dialogs;
    ems::State ems;
};

// ---- threaded dispatch ----
//
// Each threaded handler ends by transferring to the handler of the next
// instruction itself, a tail call that compiles to an indirect jump. Every
// handler thus has its own dispatch branch, which the processor predicts far
// better than one shared branch in a loop. The chain returns to the dispatch
// loop after a bounded number of instructions, so the machine stack stays
// bounded even where a compiler does not turn the tail call into a jump.
#ifdef __OPTIMIZE__
inline constexpr int32_t kChainLength = 1024;
#else
inline constexpr int32_t kChainLength = 16;
#endif

inline void dispatch_next(Machine& m) {
    if (--m.chain_budget <= 0) return;
    const uint16_t reference = pc::load16(m.code + m.ip);
    m.ip = static_cast<uint16_t>(m.ip + 2);
    m.handlers[reference].load(std::memory_order_relaxed)(m);
}

template <Handler H>
void threaded(Machine& m) {
    H(m);
    dispatch_next(m);
}

template <Handler H>
void Machine::set_handler(Op op) {
    set_handler(op, &threaded<H>);
}

// ---- operand access for handlers ----

inline uint16_t operand(const Machine& m, int index) {
    return pc::load16(m.code + static_cast<uint16_t>(m.ip + 2 * index));
}
inline int16_t operand_signed(const Machine& m, int index) {
    return static_cast<int16_t>(operand(m, index));
}
inline uint32_t operand32(const Machine& m, int index) {
    return operand(m, index) | (uint32_t{operand(m, index + 1)} << 16);
}
inline double operand_real(const Machine& m, int index) {
    uint64_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 16) | operand(m, index + i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
inline void skip_operands(Machine& m, int words) {
    m.ip = static_cast<uint16_t>(m.ip + 2 * words);
}

// ---- evaluation stack ----

inline uint8_t* slot(Machine& m, int depth = 0) {
    return m.ds + static_cast<uint16_t>(m.sp - 8 * depth);
}
inline int32_t slot_int(Machine& m, int depth = 0) {
    return static_cast<int32_t>(pc::load32(slot(m, depth)));
}
inline double slot_real(Machine& m, int depth = 0) {
    double d;
    std::memcpy(&d, slot(m, depth), 8);
    return d;
}
inline void set_slot_int(Machine& m, int depth, int32_t v) {
    uint8_t* s = slot(m, depth);
    pc::store32(s, static_cast<uint32_t>(v));
    pc::store32(s + 4, 0);
}
inline void set_slot_real(Machine& m, int depth, double v) {
    std::memcpy(slot(m, depth), &v, 8);
}
inline void push_int(Machine& m, int32_t v) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    set_slot_int(m, 0, v);
}
inline void push_real(Machine& m, double v) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    set_slot_real(m, 0, v);
}
inline void push_far(Machine& m, pc::FarPtr p) {
    push_int(m, static_cast<int32_t>(p.packed()));
}
inline int32_t pop_int(Machine& m) {
    const int32_t v = slot_int(m);
    m.sp = static_cast<uint16_t>(m.sp - 8);
    return v;
}
inline double pop_real(Machine& m) {
    const double v = slot_real(m);
    m.sp = static_cast<uint16_t>(m.sp - 8);
    return v;
}
inline pc::FarPtr pop_far(Machine& m) {
    return pc::FarPtr::unpack(static_cast<uint32_t>(pop_int(m)));
}
inline void drop(Machine& m, int slots = 1) {
    m.sp = static_cast<uint16_t>(m.sp - 8 * slots);
}

// ---- data segment access ----

inline uint8_t ds_read8(const Machine& m, uint16_t offset) {
    return m.ds[offset];
}
inline uint16_t ds_read16(const Machine& m, uint16_t offset) {
    return pc::load16(m.ds + offset);
}
inline uint32_t ds_read32(const Machine& m, uint16_t offset) {
    return pc::load32(m.ds + offset);
}
inline void ds_write8(Machine& m, uint16_t offset, uint8_t v) {
    m.ds[offset] = v;
}
inline void ds_write16(Machine& m, uint16_t offset, uint16_t v) {
    pc::store16(m.ds + offset, v);
}
inline void ds_write32(Machine& m, uint16_t offset, uint32_t v) {
    pc::store32(m.ds + offset, v);
}

}  // namespace zin::interp
