// The channel opcodes: output to the screen, the printer or a file
// channel, the screen's and the printer's columns, printing from memory.
#pragma once

namespace zin::interp {
struct Machine;
}

namespace zin::console {

void register_channel_opcodes(interp::Machine& m);

}  // namespace zin::console
