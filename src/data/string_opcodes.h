// The opcodes that compute with strings: building, taking apart, joining,
// comparing, searching, changing case, translating, in-place changes, the
// number conversions that make strings, printing a string and reading an
// inline data item into a string variable.
#pragma once

#include "interp/core/machine.h"

namespace zin::data {

void register_string_opcodes(interp::Machine& m);

// Selector 14 of the system-function opcode, after the selector has been
// popped: ( s -- s ) the bytes of s before its first zero byte (as opcode
// 447 with that count); s itself when it holds no zero byte.
void string_before_zero(interp::Machine& m);

}  // namespace zin::data
