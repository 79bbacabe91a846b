// The channel opcodes: the screen or the printer as the output channel,
// their columns, and printing a block of memory.
#include <vector>

#include "console/channel_opcodes.h"
#include "console/line_input.h"
#include "console/state.h"
#include "console/text_output.h"
#include "interp/core/machine.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;

// An input statement ends here: the pending input line is emptied and the
// prompt flag cleared.
void op_output_to_screen(Machine& m) {
    State& s = console::state(m);
    switch_channel_column(s, kScreenIndex);
    s.output_channel = kScreen;
    clear_pending_input(m);
    s.input_prompt_flag = 0;
}

void op_output_to_printer(Machine& m) {
    State& s = console::state(m);
    switch_channel_column(s, kPrinterIndex);
    s.output_channel = kFirstPrinter;
}

void op_screen_column(Machine& m) {
    interp::push_int(m, screen_column(console::state(m)));
}

// Live while the printer's column is the current one, else as saved.
void op_printer_column(Machine& m) {
    State& s = console::state(m);
    interp::push_int(
        m, s.channel_index == kPrinterIndex ? s.output_column : s.saved_column(kPrinterIndex));
}

void op_write_block(Machine& m) {
    const uint16_t count = static_cast<uint16_t>(interp::pop_int(m));
    const pc::FarPtr from = interp::pop_far(m);
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = m.mem.read8(from + i);
    console_output(m, bytes);
}

}  // namespace

void register_channel_opcodes(Machine& m) {
    m.set_handler<op_output_to_screen>(Op::output_to_screen);
    m.set_handler<op_output_to_printer>(Op::output_to_printer);
    m.set_handler<op_screen_column>(Op::screen_column);
    m.set_handler<op_printer_column>(Op::printer_column);
    m.set_handler<op_write_block>(Op::write_block);
}

}  // namespace zin::console
