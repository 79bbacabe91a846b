// The record store in expanded memory or in files, as the run time's wiring
// attaches it to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::ems {

// Creates the subsystem's state in the machine and registers its handlers
// and its start-up and exit steps.
void attach(interp::Machine& m);

}  // namespace zin::ems
