// The groups of the interpreter's handlers that attach registers, and the
// hooks it gives the dispatch engine.
#pragma once

#include "interp/core/machine.h"

namespace zin::interp {

void register_value_opcodes(Machine& m);
void register_operator_opcodes(Machine& m);
void register_control_opcodes(Machine& m);
void register_process_opcodes(Machine& m);
void register_procedure_opcodes(Machine& m);
void register_error_opcodes(Machine& m);

// A RuntimeError caught by the dispatch loop: resume at a trap block or the
// error procedure, or return through the error recovery point.
void handle_runtime_error(Machine& m, ErrorCode code);

}  // namespace zin::interp
