#include "interp/registry.h"

namespace zin::interp {

// Opcodes of conditionals, loops, selections, labels and inline data.
void register_control_opcodes(interp::Machine&) {}

}  // namespace zin::interp
