/*
 * Plugs the console into a machine by installing its state, its output hook and its opcode
 * handlers.
 */
#include "console/channel_opcodes.h"
#include "console/keyboard_input.h"
#include "console/line_input.h"
#include "console/machine_opcodes.h"
#include "console/print_opcodes.h"
#include "console/screen_ops.h"
#include "console/subsystem.h"
#include "console/text_output.h"

namespace zin::console {

void attach(interp::Machine& m) {
    // The handlers use this through console::state(m), so it must exist before any of them runs.
    m.install_state<State>();
    m.hooks.console_output = console_output;
    register_print_opcodes(m);
    register_channel_opcodes(m);
    register_keyboard_opcodes(m);
    register_line_input_opcodes(m);
    register_screen_opcodes(m);
    register_machine_opcodes(m);
}

}  // namespace zin::console
