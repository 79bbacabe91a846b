// How decoded operations hand over: to the next operation (a tail call), to
// a jump target, or back to the threaded handlers.
#pragma once

#include <cstring>

#include "engine/state.h"
#include "pc/memory.h"

namespace zin::engine {

// Finds the decoded operation at (segment, ip), translating the module on
// its first entry; null where none starts.
const DecodedOp* find_operation(interp::Machine& m, uint16_t segment, uint16_t ip);

// Leaves the decoded chain with the state in the machine and the
// instruction pointer at `ip`; the engine runs the instruction there
// threaded.
[[gnu::noinline]] void leave_threaded(interp::Machine& m, uint16_t ip, uint32_t sp);

// The operation could not finish exactly as the threaded handlers would:
// nothing has changed yet, so they redo it from its first instruction.
[[gnu::noinline]] inline void redo_threaded(interp::Machine& m, const DecodedOp* op, uint32_t sp) {
    leave_threaded(m, op->start, sp);
}

// Runs the instruction of `op` through its threaded handler, then goes on.
void run_generic(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

#ifndef __OPTIMIZE__
[[gnu::noinline]] void pause_chain(interp::Machine& m, const DecodedOp* op, uint32_t sp);
#endif

[[gnu::always_inline]] inline void next(interp::Machine& m, const DecodedOp* op, uint8_t* ds,
                                        uint32_t sp) {
#ifndef __OPTIMIZE__
    if (--state(m).chain_budget <= 0) return pause_chain(m, op, sp);
#endif
    return op->run(m, op, ds, sp);
}

// A taken jump. While the host wants the machine between two instructions
// the jump ends the decoded chain, so that loops without statement markers
// still reach the servicing handler.
[[gnu::always_inline]] inline void jump(interp::Machine& m, const DecodedOp* op, uint8_t* ds,
                                        uint32_t sp) {
    if (m.dispatch_table.load(std::memory_order_relaxed) != m.handlers.get() || !op->target)
        [[unlikely]]
        return leave_threaded(m, op->target_ip, sp);
    return next(m, op->target, ds, sp);
}

// ---- the evaluation stack, as the threaded handlers lay it out ----

inline uint8_t* slot_at(uint8_t* ds, uint32_t sp) {
    return ds + static_cast<uint16_t>(sp);
}
inline uint32_t pushed(uint32_t sp) {
    return static_cast<uint16_t>(sp + 8);
}
inline uint32_t popped(uint32_t sp) {
    return static_cast<uint16_t>(sp - 8);
}
// An integer slot: the value in the low 4 bytes, the high 4 bytes 0.
inline void put_int(uint8_t* slot, uint32_t v) {
    pc::store32(slot, v);
    pc::store32(slot + 4, 0);
}
inline double load_real(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
inline void store_real(uint8_t* p, double d) {
    std::memcpy(p, &d, 8);
}

}  // namespace zin::engine
