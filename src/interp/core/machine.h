// The machine state of the run time: the one object that owns every state
// record of a run (the dispatch engine's registers here, each subsystem's
// records in its own State), with the virtual PC underneath. Handlers get it
// by reference; there is no other mutable state.
//
// The machine knows no subsystem by its code: each one attaches itself
// (creates its State, registers its handlers and its steps in `hooks`), and
// the run time's wiring hands the list of subsystems to the constructor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "interp/core/error_codes.h"
#include "interp/core/hooks.h"
#include "interp/core/opcodes.h"
#include "pc/virtual_pc.h"

namespace zin::interp {

struct Machine;
using Handler = void (*)(Machine&);

// A subsystem of the run time as the wiring lists it: `attach` creates the
// subsystem's State in the machine and registers its handlers and hooks.
struct Subsystem {
    std::string_view name;
    void (*attach)(Machine&);
};

// The slot of each subsystem's State in the machine. A State derives from
// SubsystemState and names its slot as `kSlot`.
enum class StateSlot : uint8_t {
    Loader,
    Data,
    Console,
    Math,
    Matrix,
    Devices,
    Dialogs,
    Ems,
    Graphics,
    DosSystem,
    Dos,
    Engine,
    Windows,
    Count
};

struct SubsystemState {
    virtual ~SubsystemState() = default;
};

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

// Bits of Machine::attention.
inline constexpr uint32_t kAttentionChecking = 1;
inline constexpr uint32_t kAttentionServing = 2;

// Handler references are 16-bit words in threaded code; every value has a
// table slot, so a program that jumps into operands or pokes its code can
// never make dispatch leave the table.
inline constexpr size_t kHandlerSlots = 0x10000;
// Event sources switch dispatch from signal handlers and other threads.
static_assert(std::atomic<Handler>::is_always_lock_free);
static_assert(std::atomic<std::atomic<Handler>*>::is_always_lock_free);
// The reference of opcode n is kFirstHandlerReference + n. The references
// are not the opcode numbers themselves, so that a word the threading pass
// left as an opcode dispatches to the invalid-reference handler instead of
// running as if it had been threaded.
inline constexpr uint16_t kFirstHandlerReference = 0x1000;

// The interpreter stack block's segment, read and assigned as a segment
// number, with the host address of the block's offset 0 kept beside it, so
// that a local variable's address takes one addition.
class InterpStackSegment {
  public:
    explicit InterpStackSegment(uint8_t* memory) : memory_(memory), base_(memory) {}
    InterpStackSegment(const InterpStackSegment&) = delete;
    InterpStackSegment& operator=(const InterpStackSegment&) = delete;
    InterpStackSegment& operator=(uint16_t segment) {
        segment_ = segment;
        base_ = memory_ + (uint32_t{segment} << 4);
        return *this;
    }
    operator uint16_t() const { return segment_; }
    uint8_t* base() const { return base_; }

  private:
    uint16_t segment_ = 0;
    uint8_t* memory_;
    uint8_t* base_;
};

struct Machine {
    // `psp` is the running program's PSP; the data segment follows it. Every
    // opcode starts with the handler that ends the run naming it; then each
    // subsystem attaches in the order given.
    Machine(pc::VirtualPc& pc, uint16_t psp, std::span<const Subsystem> subsystems);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    pc::VirtualPc& pc;
    pc::Memory& mem;
    // The host address of linear address 0, for segments of the run time's
    // own code and data (always in conventional memory).
    uint8_t* const memory_base = mem.raw(0);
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
    // The procedure stack pointer as it was once the running body's local
    // area was set up; its locals are addressed from it (procedure_stack.h).
    uint16_t frame_pointer = 0;
    std::atomic<uint8_t> event_flags{0};
    uint16_t saved_sp = 0;
    uint16_t saved_proc_sp = 0;
    int16_t error_trap_frame = -1;

    // The interpreter stack block (procedure stack from 0 upward).
    InterpStackSegment interp_stack_segment{memory_base};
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
    // Dispatch fetches handlers through `dispatch_table`: `handlers`, or
    // while the host wants the machine between two instructions (to end the
    // run, or to service a front end that no statement marker reaches)
    // `serving_handlers`, every slot of which is the servicing handler. One
    // atomic exchange, from any thread or a signal handler, thus diverts the
    // very next instruction whatever it is, also inside a chain of threaded
    // handlers, at no cost to the instructions themselves; the servicing
    // handler switches back.
    std::unique_ptr<std::atomic<Handler>[]> serving_handlers;
    std::atomic<std::atomic<Handler>*> dispatch_table{nullptr};
    // Non-zero while the statement marker's slot holds another handler than
    // its plain form (kAttentionChecking) or dispatch goes through
    // `serving_handlers` (kAttentionServing), so that code which runs
    // statements without threaded dispatch tests one word for both. A bit is
    // set with its change (a request from another thread counts from the
    // moment its bit is seen) and cleared by the machine's thread only once
    // the condition is over, so it can be set a moment longer than its
    // condition holds, never shorter.
    std::atomic<uint32_t> attention{0};
    std::array<uint16_t, kOpcodeCount> handler_table{};  // opcode -> reference
#ifdef ZIN_OPCOUNT
    // The opcode-count build: instructions executed by handler reference,
    // and pairs of consecutive ones, printed when the machine goes.
    std::unique_ptr<uint64_t[]> executed{new uint64_t[kHandlerSlots]()};
    std::unique_ptr<uint64_t[]> executed_pairs{new uint64_t[kOpcodeCount * kOpcodeCount]()};
    uint16_t previous_reference = 0;
    void count_instruction(uint16_t reference) {
        ++executed[reference];
        const uint16_t before = opcode_of_reference(previous_reference);
        const uint16_t now = opcode_of_reference(reference);
        if (before < kOpcodeCount && now < kOpcodeCount)
            ++executed_pairs[before * kOpcodeCount + now];
        previous_reference = reference;
    }
#endif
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
    // The host wants the virtual PC serviced before the next instruction,
    // whatever it is. Async-signal-safe.
    void request_service();
    // The host asks the run to end in order (a signal, the window closed):
    // the next instruction ends it as a stop at a statement marker does.
    // Async-signal-safe.
    void request_stop();

    void enter_module(uint16_t segment, uint16_t offset) {
        code_segment = segment;
        code = memory_base + (uint32_t{segment} << 4);
        ip = offset;
    }

    // The 8000-byte buffer obtained at start in which the text-mode alert
    // box saves the screen.
    pc::FarPtr screen_save_buffer;

    // The steps that the start-up, run and exit sequences and the dispatch
    // engine take in the subsystems.
    Hooks hooks;

    // The State of a subsystem; `install_state` is called by its attach step.
    template <class S>
    S& state() {
        return static_cast<S&>(*states_[static_cast<size_t>(S::kSlot)]);
    }
    template <class S>
    const S& state() const {
        return static_cast<const S&>(*states_[static_cast<size_t>(S::kSlot)]);
    }
    template <class S>
    S& install_state() {
        auto& slot = states_[static_cast<size_t>(S::kSlot)];
        slot = std::make_unique<S>();
        return static_cast<S&>(*slot);
    }

  private:
    std::array<std::unique_ptr<SubsystemState>, static_cast<size_t>(StateSlot::Count)> states_;
};

// True while a procedure or function body runs (a call frame is active).
inline bool procedure_active(const Machine& m) {
    return m.proc_sp != 0;
}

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

// The handler that dispatch runs for `reference` at this moment.
inline Handler dispatched_handler(const Machine& m, uint16_t reference) {
    return m.dispatch_table.load(std::memory_order_relaxed)[reference].load(
        std::memory_order_relaxed);
}

inline void dispatch_next(Machine& m) {
    if (--m.chain_budget <= 0) return;
    const uint16_t reference = pc::load16(m.code + m.ip);
#ifdef ZIN_OPCOUNT
    m.count_instruction(reference);
#endif
    m.ip = static_cast<uint16_t>(m.ip + 2);
    dispatched_handler(m, reference)(m);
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
