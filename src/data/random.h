// The two pseudo-random generators: reals in [0, 1) with 48 random bits from
// the linear congruential generator of the drand48 family (multiplier
// 5DEECE66Dh, increment 11, modulus 2^48), and integers in [0, n) from the
// generator with multiplier 1103515245, increment 12345 and modulus 2^32.
// Both are seeded from the BIOS tick count when a run starts and by the
// program (randomize).
#pragma once

#include <cstdint>

#include "data/state.h"

namespace zin::interp {
struct Machine;
}

namespace zin::data {

// Seeds both generators with v: the 48-bit state becomes the low word of v
// times 2^32 plus its high word times 2^16, the 32-bit state v itself.
void seed_random(State& state, uint32_t v);

// Seeds both generators with the BIOS tick count (the double word at
// 0040:006Ch); called at the start of every run.
void seed_random_from_ticks(interp::Machine& m);

void register_random_opcodes(interp::Machine& m);

// The next real of the 48-bit generator: its new state divided by 2^48,
// exactly (a multiple of 2^-48 in [0, 1)).
double next_random_real(State& state);

// The next integer of the 32-bit generator, scaled to 0 .. n - 1 by the low
// 16 bits of n taken as unsigned (0 when they are 0): the high 16 bits of
// the new state times n, divided by 65536.
uint32_t next_random_integer(State& state, uint32_t n);

}  // namespace zin::data
