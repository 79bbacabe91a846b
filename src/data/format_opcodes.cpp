#include "data/number_format.h"
#include "data/state.h"
#include "interp/core/dispatch.h"

namespace zin::data {

namespace {

// A count outside 3 to 20 is clamped to the nearer end.
void op_set_significant_digits(interp::Machine& m) {
    data::state(m).significant_digits = clamp_significant_digits(interp::pop_int(m));
}

}  // namespace

// Opcodes of number formatting and parsing. The conversions between numbers
// and strings belong with the string opcodes; the printing forms are in
// print_forms.h.
void register_format_opcodes(interp::Machine& m) {
    m.set_handler<op_set_significant_digits>(interp::Op::set_significant_digits);
}

}  // namespace zin::data
