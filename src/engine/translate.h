// Translation of one module's threaded code into decoded operations.
#pragma once

#include <memory>

#include "engine/state.h"

namespace zin::engine {

// The module at `segment` of `size` bytes, as linked; the translation ends
// at its first end-of-program instruction or at the first word that is no
// handler reference of an opcode.
std::unique_ptr<Translation> translate_module(interp::Machine& m, uint16_t segment, uint16_t size);

}  // namespace zin::engine
