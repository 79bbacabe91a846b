#include "interp/registry.h"

namespace zin::interp {

// Opcodes of numeric operators and conversions.
void register_operator_opcodes(interp::Machine&) {}

}  // namespace zin::interp
