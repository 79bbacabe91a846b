// The process's spine: the start-up sequence, the one error recovery point,
// the report of a fatal error and the single way out of the process.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::loader {

// The whole process: the start-up sequence, the run, the report and
// shutdown_and_exit. Returns the exit code as DOS reports it (0-255).
int run_process(interp::Machine& m);

// The steps of the start-up sequence that the run time's own code calls.
void set_memory_strategy(interp::Machine& m);
void restore_memory_strategy(interp::Machine& m);
[[noreturn]] void shutdown_and_exit(interp::Machine& m, int16_t code);

// The interpreter stack block.
inline constexpr uint16_t kInterpreterStackParagraphs = 1024;
inline constexpr uint16_t kInitialMachineStackPointer = 16382;

}  // namespace zin::loader
