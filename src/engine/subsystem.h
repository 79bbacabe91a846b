// The decoded engine as a subsystem: attach installs it as the machine's
// decoded runner unless ZIN_ENGINE=threaded asks for threaded code only.
#pragma once

#include "interp/core/machine.h"

namespace zin::engine {

void attach(interp::Machine& m);

// Whether the decoded engine runs in this machine.
bool decoded_engine_active(const interp::Machine& m);

}  // namespace zin::engine
