#include "dos/chaining.h"

#include <algorithm>
#include <string>

#include "data/string_heap.h"
#include "dos/system_layout.h"
#include "loader/image.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// The name, cut to 200 characters, goes to the program name buffer; the
// loader takes over from there and comes back only when the file holds no
// program, which leaves the current one running with error 126.
void op_chain(Machine& m) {
    const FarPtr descriptor = data::pop_string(m);
    const std::string name = data::string_copy(m, descriptor);
    const FarPtr buffer(m.ds_segment, dseg::kProgramName);
    const auto length = static_cast<uint16_t>(std::min<size_t>(name.size(), dseg::kChainNameMax));
    for (uint16_t i = 0; i < length; ++i) m.mem.write8(buffer + i, static_cast<uint8_t>(name[i]));
    m.mem.write8(buffer + length, 0);
    data::string_release_temp(m, descriptor);
    loader::chain_program(m, buffer);
    interp::raise_error(m, interp::kErrorNoProgram);
}

void op_restart_program(Machine& m) {
    loader::restart_program(m);
}

}  // namespace

void register_chaining_opcodes(Machine& m) {
    m.set_handler<op_chain>(Op::chain);
    m.set_handler<op_chain>(Op::chain_alt);
    m.set_handler<op_restart_program>(Op::restart_program);
}

}  // namespace zin::dos
