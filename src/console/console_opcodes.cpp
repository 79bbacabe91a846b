#include "console/print_opcodes.h"
#include "interp/registry.h"

namespace zin::console {

// Opcodes of text output.
void register_opcodes(interp::Machine& m) {
    register_print_opcodes(m);
}

}  // namespace zin::console
