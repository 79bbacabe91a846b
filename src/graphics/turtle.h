// The drawing turtle: command texts of two-letter commands with numbers
// (FD 50 RT 90 PU ...), a position and heading kept as reals between texts,
// and lines through the current driver. The state (TurtleState in state.h)
// lives for the whole run; no mode switch resets it.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/core/machine.h"

namespace zin::graphics {

// Runs a command text; `extra` numbers (p, then q) stand in for numbers
// missing at the end of the text, every later one is 0.
void run_turtle_commands(interp::Machine& m, std::string_view text, double p, double q);

// Field 0 to 5 of the TurtleState (x, y, heading, x scale, y scale, pen);
// 0 for any other index.
double turtle_field(interp::Machine& m, int32_t index);

// Position and heading, and the integer drawing position from them.
void set_turtle(interp::Machine& m, double x, double y, double heading);

// Opcodes 1021 to 1024 and 1027.
void register_turtle_opcodes(interp::Machine& m);

}  // namespace zin::graphics
