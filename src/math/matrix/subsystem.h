// The matrix operations on real arrays, as the run time's wiring attaches
// them to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::math::matrix {

// Creates the subsystem's state in the machine and registers its handlers
// and its steps.
void attach(interp::Machine& m);

}  // namespace zin::math::matrix
