// The print opcodes: inline texts, characters, numbers, spacing, new lines
// and the hardware cursor. Strings from the string heap are printed by the
// string opcodes.
#pragma once

namespace zin::interp {
struct Machine;
}

namespace zin::console {

void register_print_opcodes(interp::Machine& m);

}  // namespace zin::console
