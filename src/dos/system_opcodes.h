// The system opcodes: DOS memory blocks, the packed arguments and calls of
// machine code, the program segment prefix.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_system_opcodes(interp::Machine& m);

}  // namespace zin::dos
