#include "interp/registry.h"

namespace zin::data {

// Opcodes of random numbers.
void register_random_opcodes(interp::Machine&) {}

}  // namespace zin::data
