#include "interp/registry.h"

namespace zin::math {

// Opcodes of math functions.
void register_opcodes(interp::Machine&) {}

}  // namespace zin::math
