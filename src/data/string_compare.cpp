// Comparing strings byte by byte (unsigned), the smaller and the greater of
// two strings, and searching forward and backward.
#include <algorithm>
#include <cstring>

#include "data/detail/string_ops.h"
#include "data/string_heap.h"

namespace zin::data::detail {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;

// Below, equal or above as a negative, zero or positive number: the first
// differing byte decides, else the shorter string is the smaller.
int compare_strings(const StringView& a, const StringView& b) {
    const int bytes = std::memcmp(a.data, b.data, std::min(a.length, b.length));
    if (bytes != 0) return bytes;
    return static_cast<int>(a.length) - static_cast<int>(b.length);
}

bool equal_strings(const StringView& a, const StringView& b) {
    return a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

// Both strings are released; the truth value takes the slot of s1.
template <bool (*Holds)(const StringView&, const StringView&)>
void op_compare(Machine& m) {
    const FarPtr a = slot_string(m, 1);
    const FarPtr b = slot_string(m, 0);
    const bool holds = Holds(string_view(m, a), string_view(m, b));
    release_pair(m, a, b);
    interp::drop(m);
    interp::set_slot_int(m, 0, holds ? kTrue : kFalse);
}

bool is_equal(const StringView& a, const StringView& b) {
    return equal_strings(a, b);
}
bool is_unequal(const StringView& a, const StringView& b) {
    return !equal_strings(a, b);
}
bool is_less(const StringView& a, const StringView& b) {
    return compare_strings(a, b) < 0;
}
bool is_less_or_equal(const StringView& a, const StringView& b) {
    return compare_strings(a, b) <= 0;
}
bool is_greater(const StringView& a, const StringView& b) {
    return compare_strings(a, b) > 0;
}
bool is_greater_or_equal(const StringView& a, const StringView& b) {
    return compare_strings(a, b) >= 0;
}

// Keeps s1 when `TakeFirst` holds for the pair, else s2; the other is
// released.
template <bool (*TakeFirst)(const StringView&, const StringView&)>
void op_choose(Machine& m) {
    const FarPtr a = slot_string(m, 1);
    const FarPtr b = slot_string(m, 0);
    const bool first = TakeFirst(string_view(m, a), string_view(m, b));
    const FarPtr kept = first ? a : b;
    const FarPtr other = first ? b : a;
    if (other != kept) string_release_temp(m, other);
    interp::drop(m);
    set_slot_string(m, 0, kept);
}

// The 0-based position of the first occurrence of `needle` (not empty) in
// `haystack` at `from` or later, or -1.
int find_forward(const StringView& haystack, const StringView& needle, uint32_t from) {
    const uint8_t first = needle.data[0];
    const uint8_t* const base = haystack.data;
    if (needle.length > haystack.length) return -1;
    const uint32_t last = haystack.length - needle.length;  // the last candidate
    uint32_t pos = from;
    while (pos <= last) {
        const auto* hit =
            static_cast<const uint8_t*>(std::memchr(base + pos, first, last + 1 - pos));
        if (hit == nullptr) return -1;
        pos = static_cast<uint32_t>(hit - base);
        if (std::memcmp(hit + 1, needle.data + 1, needle.length - 1u) == 0)
            return static_cast<int>(pos);
        ++pos;
    }
    return -1;
}

// Positions count from 1: 0 and 1 both search from the start, and a negative
// p finds nothing. An empty s_n is never found.
void op_instr(Machine& m) {
    const FarPtr h = slot_string(m, 2);
    const FarPtr n = slot_string(m, 1);
    const auto p = static_cast<int16_t>(interp::slot_int(m, 0));
    const StringView haystack = string_view(m, h);
    const StringView needle = string_view(m, n);
    int32_t found = 0;
    if (p >= 0 && needle.length > 0) {
        const uint32_t from = p == 0 ? 0 : static_cast<uint32_t>(p - 1);
        found = find_forward(haystack, needle, from) + 1;
    }
    release_pair(m, h, n);
    interp::drop(m, 2);
    interp::set_slot_int(m, 0, found);
}

// The search covers the first min(p - 1, length) bytes of s_h, p - 1 taken
// as an unsigned 16-bit number: a negative p searches all, p = 0 nothing. An
// empty s_n is never found.
void op_instr_back(Machine& m) {
    const FarPtr h = slot_string(m, 2);
    const FarPtr n = slot_string(m, 1);
    const auto p = static_cast<uint16_t>(interp::slot_int(m, 0));
    const StringView haystack = string_view(m, h);
    const StringView needle = string_view(m, n);
    int32_t found = 0;
    const uint16_t limit = p == 0 ? 0 : std::min<uint16_t>(p - 1, haystack.length);
    if (needle.length > 0 && needle.length <= limit) {
        for (int pos = limit - needle.length; pos >= 0; --pos) {
            if (haystack.data[pos] == needle.data[0] &&
                std::memcmp(haystack.data + pos, needle.data, needle.length) == 0) {
                found = pos + 1;
                break;
            }
        }
    }
    release_pair(m, h, n);
    interp::drop(m, 2);
    interp::set_slot_int(m, 0, found);
}

}  // namespace

void register_string_compare_opcodes(Machine& m) {
    m.set_handler<op_compare<is_equal>>(Op::eq_string);
    m.set_handler<op_compare<is_unequal>>(Op::ne_string);
    m.set_handler<op_compare<is_less>>(Op::lt_string);
    m.set_handler<op_compare<is_less_or_equal>>(Op::le_string);
    m.set_handler<op_compare<is_greater>>(Op::gt_string);
    m.set_handler<op_compare<is_greater_or_equal>>(Op::ge_string);
    // The smaller is s2 when they are equal, the greater s1.
    m.set_handler<op_choose<is_less>>(Op::min_string);
    m.set_handler<op_choose<is_greater_or_equal>>(Op::max_string);
    m.set_handler<op_instr>(Op::instr);
    m.set_handler<op_instr_back>(Op::instr_back);
}

}  // namespace zin::data::detail
