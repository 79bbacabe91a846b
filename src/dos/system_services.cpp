#include "dos/system_services.h"

#include "data/string_heap.h"
#include "pc/regs.h"
#include "pc/virtual_pc.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;

// The BIOS prints the screen to the first printer.
void op_print_screen(Machine& m) {
    pc::Regs r;
    m.pc.int86(0x05, r);
}

// Four opcodes take a string and have no service behind them: the string is
// released and its slot removed, so that a loop around them neither keeps
// temporaries nor grows the evaluation stack.
void op_release_string(Machine& m) {
    data::string_release_temp(m, data::pop_string(m));
}

}  // namespace

void register_system_services(Machine& m) {
    m.set_handler<op_print_screen>(Op::print_screen);
    m.set_handler<op_release_string>(Op::string_stub965);
    m.set_handler<op_release_string>(Op::string_stub966);
    m.set_handler<op_release_string>(Op::string_stub1039);
    m.set_handler<op_release_string>(Op::string_stub1040);
}

}  // namespace zin::dos
