#include "dos/subsystem.h"

#include "dos/directory_opcodes.h"
#include "dos/system_opcodes.h"

namespace zin::dos {

void attach(interp::Machine& m) {
    register_system_opcodes(m);
    register_directory_opcodes(m);
}

}  // namespace zin::dos
