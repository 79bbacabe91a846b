// The groups of numeric operator handlers; register_operator_opcodes calls
// each group's registration.
#pragma once

#include "interp/core/machine.h"

namespace zin::interp::detail {

// Reals: arithmetic, comparison, conversions, tests, minimum and maximum,
// the integer power (operators.cpp).
void register_real_operator_opcodes(Machine& m);
// 32-bit integers: arithmetic, logic, shifts, comparisons, range checks
// (integer_operators.cpp).
void register_integer_operator_opcodes(Machine& m);
// In-place updates of near variables and through far addresses
// (update_operators.cpp).
void register_update_operator_opcodes(Machine& m);

// Truth values are the 32-bit integers -1 and 0.
inline int32_t truth(bool b) {
    return b ? -1 : 0;
}

}  // namespace zin::interp::detail
