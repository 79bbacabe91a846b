#include "dos/subsystem.h"

#include "dos/channels.h"
#include "dos/system_opcodes.h"

namespace zin::dos {

void attach(interp::Machine& m) {
    attach_channels(m);
    register_system_opcodes(m);
}

}  // namespace zin::dos
