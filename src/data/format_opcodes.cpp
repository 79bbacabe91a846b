#include "interp/registry.h"

namespace zin::data {

// Opcodes of number formatting and parsing.
void register_format_opcodes(interp::Machine&) {}

}  // namespace zin::data
