// Start-up, the program image and the link passes, as the run time's wiring attaches them to a
// machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::loader {

// Creates the subsystem's state in the machine and registers its handlers
// and its steps.
void attach(interp::Machine& m);

}  // namespace zin::loader
