// Numbers to text as temporary strings, and the numeric value of a string.
// The texts are those the print opcodes print.
#include "data/detail/string_ops.h"
#include "data/number_format.h"
#include "data/number_parse.h"
#include "data/print_forms.h"
#include "data/state.h"
#include "data/string_heap.h"

namespace zin::data::detail {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// The operands (popped by the text's maker) are replaced by the text as a
// temporary.
template <std::string (*Text)(Machine&)>
void op_number_string(Machine& m) {
    const std::string text = Text(m);
    push_temp_string(m, text);
}

// Exactly n characters: n is unsigned and capped at 200.
std::string real_general_aligned(Machine& m) {
    const auto width = static_cast<uint32_t>(interp::pop_int(m));
    return format_real_general_aligned(interp::pop_real(m), data::state(m).significant_digits,
                                       width);
}

// The number that starts the string on top; the string is released.
ParsedNumber parse_top(Machine& m) {
    const FarPtr s = slot_string(m);
    const ParsedNumber number = parse_number(string_view(m, s).text());
    string_release_temp(m, s);
    return number;
}

// An integer is converted to a real.
void op_val(Machine& m) {
    interp::set_slot_real(m, 0, parse_top(m).as_real());
}

// Leading spaces count as characters of the number.
void op_number_length(Machine& m) {
    interp::set_slot_int(m, 0, static_cast<int32_t>(parse_top(m).length));
}

}  // namespace

void register_string_number_opcodes(Machine& m) {
    m.set_handler<op_number_string<format_for_print_hex>>(Op::hex_string);
    m.set_handler<op_number_string<format_for_print_octal>>(Op::oct_string);
    m.set_handler<op_number_string<format_for_print_binary>>(Op::bin_string);
    m.set_handler<op_number_string<format_for_print_integer>>(Op::dec_string);
    m.set_handler<op_number_string<format_for_print_hex_digits>>(Op::hex_string_digits);
    m.set_handler<op_number_string<format_for_print_octal_digits>>(Op::oct_string_digits);
    m.set_handler<op_number_string<format_for_print_binary_digits>>(Op::bin_string_digits);
    m.set_handler<op_number_string<format_for_print_decimal_digits>>(Op::dec_string_digits);
    m.set_handler<op_number_string<format_for_print_real>>(Op::real_string);
    m.set_handler<op_number_string<real_general_aligned>>(Op::real_string_width);
    m.set_handler<op_number_string<format_for_print_fixed>>(Op::real_string_fixed);
    m.set_handler<op_val>(Op::val);
    m.set_handler<op_number_length>(Op::number_length);
}

}  // namespace zin::data::detail
