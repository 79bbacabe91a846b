// The handler class tags that the selection opcode reads in case lists.
// A case list is never executed: the selection looks at each instruction's
// tag to know whether it is a value (and of which kind), a separator, a
// range marker or the end of a case, and how many bytes it occupies.
//
//   tag       instructions                   meaning                  bytes
//   0         4 (32-bit constant)            value                    6
//   2         16 (16-bit constant)           value (zero-extended)    4
//   4 .. 28   883 882 881 605 601 ... 880    the constants -4 .. 8    2
//   30 34 38  89 160 162                     near 32/16-bit/byte var  4
//   32 36 40  699 703 705                    local 32/16-bit/byte var 4
//   42        906                            separator of items       2
//   44        905                            "to" between bounds      2
//   46        907                            end of a case's items    4
//   48        911                            default case             4
//   50        912                            end of the selection     2
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::interp::class_tag {

inline constexpr HandlerClassTag kLongConstant = 0;
inline constexpr HandlerClassTag kWordConstant = 2;
// The small constants: tag = 2 * value + 12.
inline constexpr HandlerClassTag kSmallConstantFirst = 4;  // -4
inline constexpr HandlerClassTag kSmallConstantLast = 28;  // 8
inline constexpr HandlerClassTag kNearLong = 30;
inline constexpr HandlerClassTag kLocalLong = 32;
inline constexpr HandlerClassTag kNearInt = 34;
inline constexpr HandlerClassTag kLocalInt = 36;
inline constexpr HandlerClassTag kNearByte = 38;
inline constexpr HandlerClassTag kLocalByte = 40;
inline constexpr HandlerClassTag kCaseOr = 42;
inline constexpr HandlerClassTag kCaseTo = 44;
inline constexpr HandlerClassTag kCaseItemsEnd = 46;
inline constexpr HandlerClassTag kCaseDefault = 48;
inline constexpr HandlerClassTag kEndSelect = 50;

constexpr HandlerClassTag small_constant(int32_t value) {
    return static_cast<HandlerClassTag>(2 * value + 12);
}
constexpr int32_t small_constant_value(HandlerClassTag tag) {
    return tag / 2 - 6;
}

// The tag an opcode carries, or kNoClassTag.
constexpr HandlerClassTag of(Op op) {
    switch (op) {
        case Op::push_long_const:
            return kLongConstant;
        case Op::push_word_const:
            return kWordConstant;
        case Op::push_minus_4:
            return small_constant(-4);
        case Op::push_minus_3:
            return small_constant(-3);
        case Op::push_minus_2:
            return small_constant(-2);
        case Op::push_minus_1:
            return small_constant(-1);
        case Op::push_0:
            return small_constant(0);
        case Op::push_1:
            return small_constant(1);
        case Op::push_2:
            return small_constant(2);
        case Op::push_3:
            return small_constant(3);
        case Op::push_4:
            return small_constant(4);
        case Op::push_5:
            return small_constant(5);
        case Op::push_6:
            return small_constant(6);
        case Op::push_7:
            return small_constant(7);
        case Op::push_8:
            return small_constant(8);
        case Op::push_long_var:
            return kNearLong;
        case Op::push_int_var:
            return kNearInt;
        case Op::push_byte_var:
            return kNearByte;
        case Op::push_local_long:
            return kLocalLong;
        case Op::push_local_int:
            return kLocalInt;
        case Op::push_local_byte:
            return kLocalByte;
        case Op::case_or:
            return kCaseOr;
        case Op::case_to:
            return kCaseTo;
        case Op::case_items_end:
            return kCaseItemsEnd;
        case Op::case_default:
            return kCaseDefault;
        case Op::end_select:
            return kEndSelect;
        default:
            return kNoClassTag;
    }
}

// Every opcode that carries a tag, for the registration and its check.
inline constexpr Op kTaggedOpcodes[] = {
    Op::push_long_const, Op::push_word_const, Op::push_minus_4,    Op::push_minus_3,
    Op::push_minus_2,    Op::push_minus_1,    Op::push_0,          Op::push_1,
    Op::push_2,          Op::push_3,          Op::push_4,          Op::push_5,
    Op::push_6,          Op::push_7,          Op::push_8,          Op::push_long_var,
    Op::push_int_var,    Op::push_byte_var,   Op::push_local_long, Op::push_local_int,
    Op::push_local_byte, Op::case_or,         Op::case_to,         Op::case_items_end,
    Op::case_default,    Op::end_select,
};

}  // namespace zin::interp::class_tag
