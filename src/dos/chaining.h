// Chaining to another compiled program, and running the loaded one again.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_chaining_opcodes(interp::Machine& m);

}  // namespace zin::dos
