/*
 * Keeps two separate generator states in State, so drawing a real does not disturb the integer
 * sequence, nor the reverse. Seeding sets both, and the same seed repeats both sequences. The
 * opcode handlers only move values between the evaluation stack and these functions.
 */
#include "data/random.h"

#include "data/state.h"
#include "interp/core/dispatch.h"

namespace zin::data {

namespace {

constexpr uint64_t kMultiplier48 = 0x5DEECE66D;
constexpr uint64_t kIncrement48 = 0xB;
constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
constexpr uint32_t kMultiplier32 = 0x41C64E6D;
constexpr uint32_t kIncrement32 = 0x3039;

void op_randomize(interp::Machine& m) {
    uint32_t v = static_cast<uint32_t>(interp::pop_int(m));
    // Zero selects the tick count; any other value gives a repeatable sequence.
    if (v == 0) v = m.pc.bda().tick_count();
    seed_random(data::state(m), v);
}

void op_random_real(interp::Machine& m) {
    interp::push_real(m, next_random_real(data::state(m)));
}

// Only the low 16 bits of i count, taken as unsigned.
void op_random_int(interp::Machine& m) {
    const auto n = static_cast<uint32_t>(interp::slot_int(m));
    interp::set_slot_int(m, 0, static_cast<int32_t>(next_random_integer(data::state(m), n)));
}

}  // namespace

void seed_random(State& state, uint32_t v) {
    const uint64_t low = v & 0xFFFF;
    const uint64_t high = v >> 16;
    // For v = 12345678h the state becomes 567812340000h, its low 16 bits zero.
    state.random48 = (low << 32) | (high << 16);
    state.random32 = v;
}

void seed_random_from_ticks(interp::Machine& m) {
    seed_random(data::state(m), m.pc.bda().tick_count());
}

double next_random_real(State& state) {
    // The product may wrap at 64 bits, which leaves the low 48 bits kept by the mask correct.
    state.random48 = (state.random48 * kMultiplier48 + kIncrement48) & kMask48;
    // Below 2^53, so both the conversion and the scaling by 2^-48 are exact.
    return static_cast<double>(state.random48) * 0x1p-48;
}

uint32_t next_random_integer(State& state, uint32_t n) {
    state.random32 = state.random32 * kMultiplier32 + kIncrement32;
    // Two 16-bit factors cannot overflow 32 bits. With a high half of 32768 and n = 6, 196608 /
    // 65536 gives 3.
    return ((state.random32 >> 16) * (n & 0xFFFF)) >> 16;
}

// Opcodes of random numbers.
void register_random_opcodes(interp::Machine& m) {
    m.set_handler<op_random_real>(interp::Op::random_real);
    m.set_handler<op_random_int>(interp::Op::random_int);
    m.set_handler<op_randomize>(interp::Op::randomize);
}

}  // namespace zin::data
