// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "devices/mouse.h"
#include "interp/core/machine.h"

#include <cstdint>

namespace zin::devices {

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Devices;

    // The millisecond clock's last reading.
    uint32_t last_clock_ms = 0;
    MouseState mouse;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::devices
