#include "data/string_opcodes.h"

#include <cstring>
#include <string>

#include "data/detail/string_ops.h"
#include "data/string_heap.h"
#include "interp/core/inline_data.h"

namespace zin::data {

namespace {

using interp::Machine;
using interp::Op;

// Printing allocates no string, so the bytes are handed over where they lie. A
// temporary is released also when the output fails, so that a program retrying
// a failing device does not use up the temporaries.
void op_print_string(Machine& m) {
    const pc::FarPtr s = slot_string(m);
    try {
        interp::print_bytes(m, string_view(m, s).bytes());
    } catch (const interp::RuntimeError&) {
        string_release_temp(m, s);
        throw;
    }
    string_release_temp(m, s);
    interp::drop(m);
}

void op_read_data_string(Machine& m) {
    const pc::FarPtr variable = pop_string(m);
    const std::string item = interp::read_data_item(m, true);
    string_alloc(m, variable, static_cast<uint32_t>(item.size()));
    if (!item.empty()) std::memcpy(string_view(m, variable).data, item.data(), item.size());
}

}  // namespace

void register_string_opcodes(Machine& m) {
    detail::register_string_build_opcodes(m);
    detail::register_string_part_opcodes(m);
    detail::register_string_compare_opcodes(m);
    detail::register_string_modify_opcodes(m);
    detail::register_string_number_opcodes(m);
    m.set_handler<op_print_string>(Op::print_string);
    m.set_handler<op_read_data_string>(Op::read_data_string);
}

}  // namespace zin::data
