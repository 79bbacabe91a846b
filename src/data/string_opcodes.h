// The opcodes that compute with strings: building, taking apart, joining,
// comparing, searching, changing case, translating, in-place changes, the
// number conversions that make strings, printing a string and reading an
// inline data item into a string variable.
#pragma once

#include "interp/core/machine.h"

namespace zin::data {

void register_string_opcodes(interp::Machine& m);

// Selector 14 of the system-function opcode, after the selector has been
// popped: the string on top becomes its bytes before its first zero byte (as
// `left` with that count), or stays as it is when it holds no zero byte.
void string_before_zero(interp::Machine& m);

}  // namespace zin::data
