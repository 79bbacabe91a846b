// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include <cstdint>

namespace zin::data {

struct State {
    // ---- number formatting (number_format.h) ----
    // Significant digits of the general real format; opcode 474 sets it (3 to 20).
    uint8_t significant_digits = 15;

    // ---- random numbers (random.h) ----
    // The 48-bit generator's state in the low 48 bits, and the 32-bit
    // generator's; both are seeded from the tick count when a run starts.
    uint64_t random48 = 0x330E;
    uint32_t random32 = 0x14D;
};

}  // namespace zin::data
