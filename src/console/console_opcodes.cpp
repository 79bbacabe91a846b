#include "console/channel_opcodes.h"
#include "console/keyboard_input.h"
#include "console/line_input.h"
#include "console/print_opcodes.h"
#include "console/screen_ops.h"
#include "interp/registry.h"

namespace zin::console {

// Opcodes of text output, keyboard and line input and the screen.
void register_opcodes(interp::Machine& m) {
    register_print_opcodes(m);
    register_channel_opcodes(m);
    register_keyboard_opcodes(m);
    register_line_input_opcodes(m);
    register_screen_opcodes(m);
}

}  // namespace zin::console
