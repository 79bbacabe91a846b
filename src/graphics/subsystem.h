// Graphics: the display adapter and its fonts, the screen modes with their
// drivers, the drawing attributes, primitives and graphics text, as the run
// time's wiring attaches them to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::graphics {

// Creates the subsystem's state in the machine and registers its handlers,
// its start-up step and the console's graphics branch.
void attach(interp::Machine& m);

}  // namespace zin::graphics
