// The servicing step at a checking statement marker and in every wait: the
// virtual PC's timer interrupts (the tick count and INT 1Ch with the run
// time's break-key check), its front end, and the end of the run that the
// host asked for.
#include "interp/registry.h"

namespace zin::interp {

void service_pc(Machine& m) {
    m.pc.service();
}

bool pc_needs_attention(Machine& m) {
    return m.pc.needs_attention();
}

}  // namespace zin::interp
