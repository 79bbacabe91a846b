// The coprocessor and the math functions, as the run time's wiring attaches them to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::math {

// Creates the subsystem's state in the machine and registers its handlers
// and its steps.
void attach(interp::Machine& m);

}  // namespace zin::math
