// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "interp/core/machine.h"

#include "math/fpu.h"

namespace zin::math {

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Math;

    // The coprocessor's control word between opcodes. Operations that round
    // otherwise (conversions, floor, ceiling) pass their control word to
    // round_with instead of switching this one, so it stays the default.
    ControlWord control_word = ControlWord::Default;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::math
