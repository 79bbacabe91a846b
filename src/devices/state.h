// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include <cstdint>

namespace zin::devices {

struct State {
    // The millisecond clock's last reading (opcode 15).
    uint32_t last_clock_ms = 0;
};

}  // namespace zin::devices
