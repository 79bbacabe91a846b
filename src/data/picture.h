// Formatted printing through a picture string: literal characters mixed
// with numeric fields ("#", "$", "*", "+", "-", separators, carets for an
// exponent) and string fields ("!", "&", backslash widths).
#pragma once

#include "interp/core/machine.h"

namespace zin::data {

void register_picture_opcodes(interp::Machine& m);

}  // namespace zin::data
