// The groups of control-flow handlers; register_control_opcodes calls each
// group's registration.
#pragma once

#include <optional>

#include "interp/core/machine.h"

namespace zin::interp::detail {

// Counted loops of every width over near and local variables, and the exit
// from a counted loop (counted_loops.cpp).
void register_counted_loop_opcodes(Machine& m);
// The selection and its case markers (selection.cpp).
void register_selection_opcodes(Machine& m);
// Inline data records, reading and the reading position (inline_data.cpp).
void register_data_opcodes(Machine& m);

// The 16-byte LabelTable entry at `byte_offset`: the label's code address,
// then the data position recorded for it. nullopt when the entry lies
// outside the table.
std::optional<pc::FarPtr> label_entry(const Machine& m, uint16_t byte_offset);

}  // namespace zin::interp::detail
