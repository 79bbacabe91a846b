// Jumps, conditions, the loop and if/else markers, labels and jumps to
// labels. Every jump target is an offset within the current module that the
// structure pass wrote into the operand.
#include "interp/detail/control.h"
#include "interp/core/class_tags.h"
#include "interp/core/dispatch.h"
#include "loader/layout.h"

namespace zin::interp {

namespace {

// ---- jumps and conditions ----

void jump(Machine& m) {
    m.ip = operand(m, 0);
}

// Only the low 4 bytes of the condition's slot count.
bool pop_condition(Machine& m) {
    return pop_int(m) != 0;
}

void jump_when_false(Machine& m) {
    if (pop_condition(m))
        skip_operands(m, 1);
    else
        jump(m);
}

void op_else_jump(Machine& m) {
    jump(m);
}
void op_else_jump_alt(Machine& m) {
    jump(m);
}
void op_while_end(Machine& m) {
    jump(m);
}
void op_loop_end(Machine& m) {
    jump(m);
}

void op_if_false(Machine& m) {
    jump_when_false(m);
}
void op_elseif_false(Machine& m) {
    jump_when_false(m);
}
void op_while_test(Machine& m) {
    jump_when_false(m);
}
void op_repeat_until(Machine& m) {
    jump_when_false(m);
}

// Loop exit: jump after the loop's end when the condition holds.
void op_exit_if(Machine& m) {
    if (pop_condition(m))
        jump(m);
    else
        skip_operands(m, 1);
}

// Markers of loop starts and of the end of an if.
void op_marker(Machine&) {}

// ---- labels ----

// A label marks its position; the operand is its LabelTable offset.
void op_label(Machine& m) {
    skip_operands(m, 1);
}

// Jumps to a label of the current module. A label elsewhere, or one that was
// never defined (no code address), is error 89; the procedure stack stays.
void op_goto_label(Machine& m) {
    const auto entry = detail::label_entry(m, operand(m, 0));
    if (entry) {
        const pc::FarPtr target = m.mem.read_far(*entry);
        if (target.segment == m.code_segment && !target.is_null()) {
            m.ip = target.offset;
            return;
        }
    }
    raise_error(m, kErrorLabelInOtherModule);
}

void op_label_opcode_error(Machine& m) {
    raise_error(m, kErrorLabelOpcode);
}

}  // namespace

std::optional<pc::FarPtr> detail::label_entry(const Machine& m, uint16_t byte_offset) {
    namespace ld = loader::dseg;
    const uint16_t count = ds_read16(m, ld::kFarAreaCurrentSizes + 2 * ld::kLabelArea);
    if (uint32_t{byte_offset} + 16 > uint32_t{count} * ld::kAreaElementSizeTable[ld::kLabelArea])
        return std::nullopt;
    const pc::FarPtr table =
        pc::FarPtr::unpack(ds_read32(m, ld::kFarAreaTable + 4 * ld::kLabelArea));
    if (table.is_null()) return std::nullopt;
    return table + byte_offset;
}

void register_control_opcodes(Machine& m) {
    m.set_handler<op_if_false>(Op::if_false);
    m.set_handler<op_elseif_false>(Op::elseif_false);
    m.set_handler<op_else_jump>(Op::else_jump);
    m.set_handler<op_else_jump_alt>(Op::else_jump_alt);
    m.set_handler<op_marker>(Op::end_if);
    m.set_handler<op_marker>(Op::while_start);
    m.set_handler<op_while_test>(Op::while_test);
    m.set_handler<op_while_end>(Op::while_end);
    m.set_handler<op_marker>(Op::repeat_start);
    m.set_handler<op_repeat_until>(Op::repeat_until);
    m.set_handler<op_marker>(Op::loop_start);
    m.set_handler<op_loop_end>(Op::loop_end);
    m.set_handler<op_exit_if>(Op::exit_if);

    m.set_handler<op_label>(Op::label);
    m.set_handler<op_goto_label>(Op::goto_label);
    m.set_handler<op_label_opcode_error>(Op::label_op1004);
    m.set_handler<op_label_opcode_error>(Op::label_op1005);
    m.set_handler<op_label_opcode_error>(Op::label_op1006);

    detail::register_counted_loop_opcodes(m);
    detail::register_selection_opcodes(m);
    detail::register_data_opcodes(m);
}

}  // namespace zin::interp
