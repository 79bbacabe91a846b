// The multi-way selection. Its code is: the selector expression; 910 with a
// target; a first 904 (never executed); for each case its values, 907 with
// the target of the next case, the body and 904 with the target of the end;
// optionally 911 with that target and the default body; finally 912.
//
// 910 does not execute the case lists: it reads them instruction by
// instruction, knowing each by its handler's class tag, and compares the
// selector (a signed 32-bit integer on top of the stack) with the values.
// An item is a value (selector = value), a range lower 905 upper, an open
// range lower 905 (selector >= lower) or 905 upper (selector <= upper);
// items are separated by 906 and a case's items end with 907.
#include <cstdio>

#include "interp/core/class_tags.h"
#include "interp/detail/control.h"
#include "interp/procedure_stack.h"
#include "pc/halt.h"

namespace zin::interp::detail {

namespace {

namespace tag = class_tag;

// A well-formed selection visits each of its instructions at most once; a
// walk longer than a module can hold instructions only comes from code that
// was changed under the selection.
constexpr int kMaxInstructions = 0x8000;

class CaseList {
  public:
    CaseList(Machine& m, uint16_t at) : m_(m), at_(at) {}

    uint16_t at() const { return at_; }
    HandlerClassTag tag() const { return m_.class_tags[word(0)]; }

    bool is_value() const { return tag() <= tag::kLocalByte; }

    // The value of the instruction at the position (is_value()).
    int32_t value() const {
        const HandlerClassTag t = tag();
        switch (t) {
            case tag::kLongConstant:
                return static_cast<int32_t>(word(1) | (uint32_t{word(2)} << 16));
            case tag::kWordConstant:
                return word(1);
            case tag::kNearLong:
                return static_cast<int32_t>(ds_read32(m_, word(1)));
            case tag::kNearInt:
                return static_cast<int16_t>(ds_read16(m_, word(1)));
            case tag::kNearByte:
                return ds_read8(m_, word(1));
            case tag::kLocalLong:
                return static_cast<int32_t>(pc::load32(local_variable(m_, word(1))));
            case tag::kLocalInt:
                return static_cast<int16_t>(pc::load16(local_variable(m_, word(1))));
            case tag::kLocalByte:
                return *local_variable(m_, word(1));
            default:
                return tag::small_constant_value(t);
        }
    }

    // Moves past the instruction at the position.
    void next() {
        const HandlerClassTag t = tag();
        int bytes = 2;
        if (t == tag::kLongConstant)
            bytes = 6;
        else if (t <= tag::kLocalByte &&
                 (t < tag::kSmallConstantFirst || t > tag::kSmallConstantLast))
            bytes = 4;
        else if (t == tag::kCaseItemsEnd || t == tag::kCaseDefault)
            bytes = 4;
        advance(bytes);
    }
    void advance(int bytes) {
        if (++steps_ > kMaxInstructions) malformed();
        at_ = static_cast<uint16_t>(at_ + bytes);
    }
    void go_to(uint16_t at) {
        if (++steps_ > kMaxInstructions) malformed();
        at_ = at;
    }
    // The operand of the 907 or 911 at the position.
    uint16_t target() const { return word(1); }

    // Moves to the 907 that ends the current case.
    void skip_to_items_end() {
        while (tag() != tag::kCaseItemsEnd) {
            if (tag() == kNoClassTag || tag() >= tag::kCaseDefault) malformed();
            next();
        }
    }

    [[noreturn]] void malformed() const {
        char text[96];
        std::snprintf(text, sizeof text, "malformed case list of a selection at %04X:%04X",
                      m_.code_segment, at_);
        throw HaltError(HaltStatus::MalformedImage, text);
    }

  private:
    uint16_t word(int index) const {
        return pc::load16(m_.code + static_cast<uint16_t>(at_ + 2 * index));
    }

    Machine& m_;
    uint16_t at_;
    int steps_ = 0;
};

// Whether the item at the list's position matches; leaves the position on
// the instruction after the item (906 or 907).
bool item_matches(CaseList& list, int32_t selector) {
    if (list.tag() == tag::kCaseTo) {
        list.next();
        if (!list.is_value()) list.malformed();
        const int32_t upper = list.value();
        list.next();
        return selector <= upper;
    }
    if (!list.is_value()) list.malformed();
    const int32_t lower = list.value();
    list.next();
    if (list.tag() != tag::kCaseTo) return selector == lower;
    list.next();
    if (list.tag() == tag::kCaseOr || list.tag() == tag::kCaseItemsEnd) return selector >= lower;
    if (!list.is_value()) list.malformed();
    const int32_t upper = list.value();
    list.next();
    return lower <= selector && selector <= upper;
}

// Enters the body of the case whose items the list is in: past its 907.
void enter_case_body(Machine& m, CaseList& list) {
    list.skip_to_items_end();
    m.ip = static_cast<uint16_t>(list.at() + 4);
}

void op_select(Machine& m) {
    const int32_t selector = slot_int(m);
    CaseList list(m, operand(m, 0));
    for (;;) {
        // At the items of a case, a default case or the end.
        if (list.tag() == tag::kCaseDefault) {
            m.ip = static_cast<uint16_t>(list.at() + 4);
            break;
        }
        if (list.tag() == tag::kEndSelect) {
            m.ip = static_cast<uint16_t>(list.at() + 2);
            break;
        }
        bool matched = false;
        for (;;) {
            if (item_matches(list, selector)) {
                matched = true;
                break;
            }
            if (list.tag() == tag::kCaseOr) {
                list.next();
                continue;
            }
            if (list.tag() != tag::kCaseItemsEnd) list.malformed();
            break;
        }
        if (matched) {
            enter_case_body(m, list);
            break;
        }
        list.go_to(list.target());
    }
    drop(m);
}

// When the next instruction (after a statement marker, if one is there)
// ends the case, the next case's body runs as if its items had matched.
void op_case_fall_through(Machine& m) {
    uint16_t at = m.ip;
    auto reference = [&] { return pc::load16(m.code + at); };
    if (reference() == m.handler_table[static_cast<uint16_t>(Op::statement)]) at += 2;
    if (reference() != m.handler_table[static_cast<uint16_t>(Op::case_end)]) return;
    // A match pops the selector; here a placeholder pushed for it is popped
    // again, so the evaluation stack stays as it is.
    CaseList list(m, static_cast<uint16_t>(at + 4));
    enter_case_body(m, list);
}

// End of a case body, and the default case reached from the body before it:
// jump to the end of the selection.
void op_case_end(Machine& m) {
    m.ip = operand(m, 0);
}
void op_case_default(Machine& m) {
    m.ip = operand(m, 0);
}

// The markers of case lists are read, not executed; run on their own they
// do nothing.
void op_case_marker(Machine&) {}
void op_case_items_end(Machine& m) {
    skip_operands(m, 1);
}

}  // namespace

void register_selection_opcodes(Machine& m) {
    m.set_handler<op_select>(Op::select);
    m.set_handler<op_case_end>(Op::case_end);
    m.set_handler<op_case_marker>(Op::case_to);
    m.set_handler<op_case_marker>(Op::case_or);
    m.set_handler<op_case_items_end>(Op::case_items_end);
    m.set_handler<op_case_default>(Op::case_default);
    m.set_handler<op_case_marker>(Op::end_select);
    m.set_handler<op_case_fall_through>(Op::case_fall_through);
}

}  // namespace zin::interp::detail
