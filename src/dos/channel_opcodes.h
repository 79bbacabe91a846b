// The opcodes of the file channels: opening, closing and selecting
// channels, binary and block transfers, positions, lengths and the end of
// file, lines of string arrays, memory blocks saved and loaded; and the
// random-access records built from fields.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_channel_opcodes(interp::Machine& m);
void register_record_opcodes(interp::Machine& m);

}  // namespace zin::dos
