// The dispatch engine: threaded code runs by fetching a handler reference,
// advancing past it and calling the handler, which consumes its operands.
// Only the statement marker looks at pending events; its table slot is
// switched to a checking form when an event arrives, so nothing else on the
// per-instruction path tests a flag.
#pragma once

#include "interp/machine.h"

namespace zin::interp {

// Runs threaded code from (segment, offset) until opcode 0 executes.
void start_interpreter(Machine& m, uint16_t segment, uint16_t offset);

// Fills the handler tables: every subsystem registers its opcodes, every
// other opcode gets the handler that ends the run naming it.
void register_all_opcodes(Machine& m);

// What the checking form of the statement marker does once the statement
// position is recorded: services the virtual PC, then a pending break or the
// instruction hook. Returns to plain when no flag remains.
void service_events(Machine& m);

// The opcodes that have no handler yet.
std::vector<uint16_t> unimplemented_opcodes();

}  // namespace zin::interp
