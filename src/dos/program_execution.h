// Running another program and running a command through the command shell
// (opcodes 1019 and 655): DOS load-and-execute with the run time's own
// command tail buffer, program name buffer and parameter block.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_program_execution(interp::Machine& m);

}  // namespace zin::dos
