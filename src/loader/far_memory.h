// Far allocation: every DOS block the run time uses is requested with
// INT 21h AH=48h for (bytes + 15) / 16 paragraphs and returned with AH=49h.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::loader {

// segment:0000 of a new block, or null for 0 bytes or a refusal.
pc::FarPtr far_alloc(interp::Machine& m, uint32_t bytes);
// Freeing null does nothing.
void far_free(interp::Machine& m, pc::FarPtr block);
// Returns through the error recovery point with ErrorCode -8.
[[noreturn]] void fatal_out_of_memory(interp::Machine& m);
// far_alloc that calls fatal_out_of_memory on a refusal.
pc::FarPtr far_alloc_or_fail(interp::Machine& m, uint32_t bytes);

}  // namespace zin::loader
