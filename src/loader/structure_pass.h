// The block-structure pass: one walk over a module's opcodes (before
// threading) that writes every structured jump target into its operand,
// fills the procedure, function and label tables, chains the inline data
// records and computes the frame sizes of procedures.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::loader {

// Structure errors the pass reports (the pass stops at the first one).
inline constexpr int kStructureOk = 0;
inline constexpr int kElseWithoutIf = 1;
inline constexpr int kBadSelection = 3;
inline constexpr int kDefinedTwice = 17;
inline constexpr int kReturnOutsideFunction = 19;
inline constexpr int kEndOutsideFunction = 20;

// Runs the pass over the module at segment:0000. The BlockStack buffer must
// be set (loader dseg::kBlockStackBuffer). Returns 0 or the error number.
// A module whose structure would overflow or underflow the BlockStack, or
// define an entry outside its table, ends the run as a malformed image.
int structure_pass(interp::Machine& m, uint16_t module_segment);

// Walks a module as the link passes will and checks that it can be linked
// safely: every opcode below 1064, every operand inside the module, and an
// end opcode reached. Throws HaltError (malformed image) otherwise.
void validate_module(interp::Machine& m, int index, uint16_t module_segment, uint32_t size);

}  // namespace zin::loader
