// Files and system services, as the run time's wiring attaches them to a
// machine: DOS memory blocks, machine code called with arguments, the
// program segment prefix.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

// Registers the subsystem's handlers.
void attach(interp::Machine& m);

}  // namespace zin::dos
