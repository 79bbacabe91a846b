#include "dos/system_services.h"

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

}  // namespace

void register_system_services(Machine& m) {
    m.set_handler<op_print_screen>(Op::print_screen);
}

}  // namespace zin::dos
