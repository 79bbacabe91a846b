// The inline data opcodes: skipping records in the normal flow, reading
// items as numbers, and moving the reading position.
#include "data/number_parse.h"
#include "interp/core/inline_data.h"
#include "interp/detail/control.h"
#include "math/fpu.h"

namespace zin::interp {

using pc::FarPtr;

namespace {

data::ParsedNumber read_data_number(Machine& m) {
    const std::string item = read_data_item(m, false);
    const data::ParsedNumber number = data::parse_number(item);
    if (!number.is_number()) raise_error(m, kErrorNotANumber);
    return number;
}

// An inline data record in the normal flow: skipped (links, count, bytes).
void op_data_record(Machine& m) {
    const uint16_t count = operand(m, 2);
    m.ip = static_cast<uint16_t>(m.ip + 4 + ((uint32_t{count} + 3) & ~1u));
}

// ( -- i ): a real item is truncated toward zero.
void op_read_data_long(Machine& m) {
    const data::ParsedNumber number = read_data_number(m);
    if (number.kind == data::ParsedNumber::Kind::Integer)
        push_int(m, number.integer);
    else
        push_int(m, math::convert_to_int32(m, math::ControlWord::Chop, number.real));
}

// ( -- r ): an integer item is converted exactly.
void op_read_data_real(Machine& m) {
    push_real(m, read_data_number(m).as_real());
}

void op_restore_data(Machine& m) {
    reset_data_position(m);
}

// To the data position recorded with the label: the chain link current when
// the label was defined, so that the next read takes the first record after
// the label. A label without one resets to the head.
void op_restore_data_label(Machine& m) {
    const auto entry = detail::label_entry(m, operand(m, 0));
    skip_operands(m, 1);
    const FarPtr recorded = entry ? m.mem.read_far(*entry + 4) : FarPtr();
    if (recorded.is_null())
        reset_data_position(m);
    else
        set_data_reading_position(m, {recorded, 0});
}

void op_data_position(Machine& m) {
    push_far(m, data_reading_point(m));
}

void op_set_data_position(Machine& m) {
    set_data_reading_point(m, pop_far(m));
}

}  // namespace

void detail::register_data_opcodes(Machine& m) {
    m.set_handler<op_data_record>(Op::data_record);
    m.set_handler<op_read_data_long>(Op::read_data_long);
    m.set_handler<op_read_data_real>(Op::read_data_real);
    m.set_handler<op_restore_data>(Op::restore_data);
    m.set_handler<op_restore_data_label>(Op::restore_data_label);
    m.set_handler<op_data_position>(Op::data_position);
    m.set_handler<op_set_data_position>(Op::set_data_position);
}

}  // namespace zin::interp
