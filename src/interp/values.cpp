#include "interp/registry.h"

namespace zin::interp {

// Opcodes of near variables, constants, stack shaping and memory blocks.
void register_value_opcodes(interp::Machine&) {}

}  // namespace zin::interp
