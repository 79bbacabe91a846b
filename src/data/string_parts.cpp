// Measuring strings, taking them apart and joining them. A part that is the
// whole operand is the operand itself, so no bytes are copied for it.
#include <algorithm>
#include <cstring>

#include "data/detail/string_ops.h"
#include "data/string_heap.h"
#include "data/string_opcodes.h"

namespace zin::data {

namespace detail {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

FarPtr string_part(Machine& m, FarPtr s, uint16_t start, uint16_t count) {
    if (start == 0 && count == string_length(m, s)) return s;
    const FarPtr result = string_alloc_temp(m, count);
    if (count > 0) std::memcpy(string_view(m, result).data, string_view(m, s).data + start, count);
    string_release_temp(m, s);
    return result;
}

namespace {

constexpr uint8_t kSpace = 0x20;

// Counts and positions are the low 16 bits of their integer.
uint16_t count_of(Machine& m, int depth) {
    return static_cast<uint16_t>(interp::slot_int(m, depth));
}

void op_len(Machine& m) {
    const FarPtr s = slot_string(m);
    const uint16_t length = string_length(m, s);
    string_release_temp(m, s);
    interp::set_slot_int(m, 0, length);
}

// 0 for the empty string.
void op_asc(Machine& m) {
    const FarPtr s = slot_string(m);
    const StringView bytes = string_view(m, s);
    const int32_t code = bytes.length > 0 ? bytes.data[0] : 0;
    string_release_temp(m, s);
    interp::set_slot_int(m, 0, code);
}

// The empty string stays as it is.
void op_first_char(Machine& m) {
    const FarPtr s = slot_string(m);
    if (string_length(m, s) > 0) set_slot_string(m, 0, string_part(m, s, 0, 1));
}

// The empty string stays as it is.
void op_last_char(Machine& m) {
    const FarPtr s = slot_string(m);
    const uint16_t length = string_length(m, s);
    if (length > 0) set_slot_string(m, 0, string_part(m, s, length - 1, 1));
}

// n is unsigned: a negative count is a large one.
void op_left(Machine& m) {
    const FarPtr s = slot_string(m, 1);
    const uint16_t n = std::min(count_of(m, 0), string_length(m, s));
    interp::drop(m);
    set_slot_string(m, 0, string_part(m, s, 0, n));
}

// n is unsigned: a negative count is a large one.
void op_right(Machine& m) {
    const FarPtr s = slot_string(m, 1);
    const uint16_t length = string_length(m, s);
    const uint16_t n = std::min(count_of(m, 0), length);
    interp::drop(m);
    set_slot_string(m, 0, string_part(m, s, length - n, n));
}

// n is unsigned; a position below 1 counts as 1, and one beyond the end
// gives the empty string.
void op_mid(Machine& m) {
    const FarPtr s = slot_string(m, 2);
    const auto position = static_cast<int16_t>(interp::slot_int(m, 1));
    const uint16_t n = count_of(m, 0);
    const uint16_t length = string_length(m, s);
    const uint16_t start =
        std::min<uint16_t>(position < 1 ? 0 : static_cast<uint16_t>(position - 1), length);
    interp::drop(m, 2);
    set_slot_string(m, 0, string_part(m, s, start, std::min<uint16_t>(n, length - start)));
}

// Only 20h counts as a space.
void op_trim(Machine& m) {
    const FarPtr s = slot_string(m);
    const StringView bytes = string_view(m, s);
    uint16_t start = 0;
    while (start < bytes.length && bytes.data[start] == kSpace) ++start;
    uint16_t end = bytes.length;
    while (end > start && bytes.data[end - 1] == kSpace) --end;
    set_slot_string(m, 0, string_part(m, s, start, static_cast<uint16_t>(end - start)));
}

// The operand is not released: the address is for immediate memory access.
void op_string_address(Machine& m) {
    const FarPtr block = descriptor_block(m, slot_string(m));
    interp::set_slot_int(m, 0, static_cast<int32_t>((block + kStringHeaderBytes).packed()));
}

// An empty operand gives the other itself, without a copy.
void op_concat(Machine& m) {
    const FarPtr a = slot_string(m, 1);
    const FarPtr b = slot_string(m, 0);
    const uint16_t length_a = string_length(m, a);
    const uint16_t length_b = string_length(m, b);
    FarPtr result;
    if (length_a == 0) {
        if (b != a) string_release_temp(m, a);
        result = b;
    } else if (length_b == 0) {
        if (b != a) string_release_temp(m, b);
        result = a;
    } else {
        const PrefixedTemp joined = string_alloc_temp_after(m, a, uint32_t{length_a} + length_b);
        result = joined.slot;
        uint8_t* out = string_view(m, result).data;
        if (!joined.prefix_in_place) std::memcpy(out, string_view(m, a).data, length_a);
        std::memcpy(out + length_a, string_view(m, b).data, length_b);
        release_pair(m, a, b);
    }
    interp::drop(m);
    set_slot_string(m, 0, result);
}

}  // namespace

void register_string_part_opcodes(Machine& m) {
    m.set_handler<op_len>(Op::len);
    m.set_handler<op_asc>(Op::asc);
    m.set_handler<op_first_char>(Op::first_char);
    m.set_handler<op_last_char>(Op::last_char);
    m.set_handler<op_left>(Op::left);
    m.set_handler<op_right>(Op::right);
    m.set_handler<op_mid>(Op::mid);
    m.set_handler<op_trim>(Op::trim);
    m.set_handler<op_string_address>(Op::string_address);
    m.set_handler<op_concat>(Op::concat);
}

}  // namespace detail

void string_before_zero(interp::Machine& m) {
    const pc::FarPtr s = slot_string(m);
    const StringView bytes = string_view(m, s);
    const void* zero = std::memchr(bytes.data, 0, bytes.length);
    if (zero == nullptr) return;
    const auto n = static_cast<uint16_t>(static_cast<const uint8_t*>(zero) - bytes.data);
    set_slot_string(m, 0, detail::string_part(m, s, 0, n));
}

}  // namespace zin::data
