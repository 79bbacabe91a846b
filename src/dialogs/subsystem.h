// The dialogs the run time draws: the alert box and the Stop question, the
// file selector and the pop-up menu, as the run time's wiring
// attaches them to a machine.
#pragma once

#include "interp/core/machine.h"

namespace zin::dialogs {

// Creates the subsystem's state in the machine and registers its handlers
// and its steps.
void attach(interp::Machine& m);

}  // namespace zin::dialogs
