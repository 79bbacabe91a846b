// The machine-level opcodes: I/O ports, memory by far address, the
// RegisterBlock, software interrupts and far calls through it.
#pragma once

#include "interp/core/machine.h"

namespace zin::console {

// Registers the opcodes and makes the top of the data segment the stack on
// which interrupts that reach machine code run.
void register_machine_opcodes(interp::Machine& m);

}  // namespace zin::console
