// The hard copy of the screen and the system-function opcode.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_system_services(interp::Machine& m);

}  // namespace zin::dos
