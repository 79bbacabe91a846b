// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

namespace zin::devices {

struct State {};

}  // namespace zin::devices
