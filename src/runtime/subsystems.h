// The run time assembled: every subsystem in the order it attaches to a
// machine. The order is the order of each phase's steps (the start-up
// sequence, the parts of clear_program_data).
#pragma once

#include <span>

#include "interp/core/machine.h"

namespace zin::runtime {

std::span<const interp::Subsystem> subsystems();

}  // namespace zin::runtime
