// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "math/fpu.h"

namespace zin::math {

struct State {
    // The coprocessor's control word between opcodes. Operations that round
    // otherwise (conversions, floor, ceiling) pass their control word to
    // round_with instead of switching this one, so it stays the default.
    ControlWord control_word = ControlWord::Default;
};

}  // namespace zin::math
