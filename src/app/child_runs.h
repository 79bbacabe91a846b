// Compiled programs that a program starts through EXEC (opcode 1019, or a
// command of the shell): each runs natively in a nested run time of its own
// (its own machine with every subsystem's state, its PSP and data segment
// from the DOS arena, its channels) on the same virtual PC, sharing the
// screen, the keyboard and the drives, and hands its exit code back to the
// program that started it, which goes on where it was.
#pragma once

#include <atomic>

#include "interp/core/machine.h"
#include "pc/subscription.h"
#include "pc/virtual_pc.h"

namespace zin::app {

// Attaches the runner to the virtual DOS. `current` is the machine that
// runs now (the one the host's stop signals and ticker reach): a nested run
// takes its place while it runs and gives it back when it ends.
[[nodiscard]] pc::Subscription attach_child_runner(pc::VirtualPc& pc,
                                                   std::atomic<interp::Machine*>& current);

}  // namespace zin::app
