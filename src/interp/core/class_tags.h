// The handler class tags that the selection opcode reads in case lists.
// A case list is never executed: the selection looks at each instruction's
// tag to know whether it is a value (and of which kind), a separator, a
// range marker or the end of a case, and how many bytes it occupies. The
// tag of each opcode is a column of its row in the opcode table.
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

namespace zin::interp {

// What the selection opcode sees of an instruction in a case list.
using HandlerClassTag = uint8_t;
inline constexpr HandlerClassTag kNoClassTag = 0xFF;

namespace class_tag {

inline constexpr HandlerClassTag kNone = kNoClassTag;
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

}  // namespace class_tag
}  // namespace zin::interp
