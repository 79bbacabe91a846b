// The threading pass: turns a module, after the structure pass, into
// threaded code in place. Every opcode word becomes its handler reference;
// every operand naming a near variable becomes a data-segment offset.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"
#include "loader/state.h"

namespace zin::loader {

// Computes the near area bases from the AreaSizeTable into loader::state(m).
void compute_near_area_bases(interp::Machine& m);

// Threads the module at segment:0000 (which the structure pass has seen).
void threading_pass(interp::Machine& m, uint16_t module_segment);

}  // namespace zin::loader
