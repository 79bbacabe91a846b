// The system-function opcode 700: sixteen small services chosen by the
// selector on top of the evaluation stack, which is removed before the
// service runs on the slots beneath it; any other selector is error 1.
//
// The services of file sharing and locking (8-13) belong to the file
// channels and those of attributes (2, 3) to the directory services; the
// opcode is registered once every selector has its service.
#pragma once

#include <array>
#include <cstdint>

#include "interp/core/machine.h"

namespace zin::dos {

struct SystemState : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::DosSystem;

    // A x, A y, B x, B y of the last full reading of the joystick.
    std::array<uint16_t, 4> joystick_axes{};
    // Per button mask: the button was seen released at the last query for
    // a new press.
    uint8_t released_latch = 0;
};

inline SystemState& system_state(interp::Machine& m) {
    return m.state<SystemState>();
}

// Installs the state and registers opcode 700 when it is complete.
void register_system_function(interp::Machine& m);

// The handler of opcode 700.
void op_system_function(interp::Machine& m);

}  // namespace zin::dos
