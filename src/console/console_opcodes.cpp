#include "interp/registry.h"

namespace zin::console {

// Opcodes of text output.
void register_opcodes(interp::Machine&) {}

}  // namespace zin::console
