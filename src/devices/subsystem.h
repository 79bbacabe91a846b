// The clock, waits, the speaker and the mouse, as the run time's wiring attaches them to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::devices {

// Creates the subsystem's state in the machine and registers its handlers
// and its steps.
void attach(interp::Machine& m);

}  // namespace zin::devices
