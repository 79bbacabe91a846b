// The date and the time as text, and setting them from text.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_date_time_opcodes(interp::Machine& m);

}  // namespace zin::dos
