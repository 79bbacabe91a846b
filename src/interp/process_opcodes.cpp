#include "interp/registry.h"

namespace zin::interp {

// Opcodes of ending the process, the breakpoint and the raise-error opcodes.
void register_process_opcodes(interp::Machine&) {}

}  // namespace zin::interp
