// The groups of procedure handlers; register_procedure_opcodes calls each
// group's registration.
#pragma once

#include "interp/core/machine.h"

namespace zin::interp::detail {

// Local variables of procedures (locals.cpp).
void register_local_variable_opcodes(Machine& m);

}  // namespace zin::interp::detail
