// Changing strings: case, reversal and translation through an array (each a
// copy, or the operand's own block when it is a temporary), the in-place
// changes of string variables, and strings stored into memory.
#include <algorithm>
#include <array>
#include <cstring>

#include "data/arrays.h"
#include "data/detail/string_ops.h"
#include "data/string_heap.h"

namespace zin::data::detail {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

constexpr uint32_t kTranslationEntries = 256;
constexpr uint8_t kSpace = 0x20;

using ByteTable = std::array<uint8_t, 256>;

// The accented letters of code page 437 as (small letter, capital) pairs.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kAccentedPairs = {{
    {0x81, 0x9A},
    {0x82, 0x90},
    {0x84, 0x8E},
    {0x86, 0x8F},
    {0x87, 0x80},
    {0x91, 0x92},
    {0x94, 0x99},
    {0xA4, 0xA5},
}};

constexpr ByteTable case_table(bool to_capitals, bool accented) {
    ByteTable table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    for (int b = 'a'; b <= 'z'; ++b) {
        if (to_capitals) {
            table[b] = static_cast<uint8_t>(b - 0x20);
        } else {
            table[b - 0x20] = static_cast<uint8_t>(b);
        }
    }
    if (accented) {
        for (const auto& [small, capital] : kAccentedPairs) {
            if (to_capitals) {
                table[small] = capital;
            } else {
                table[capital] = small;
            }
        }
    }
    return table;
}

constexpr ByteTable kUpper = case_table(true, false);
constexpr ByteTable kLower = case_table(false, false);
constexpr ByteTable kUpperAccented = case_table(true, true);
constexpr ByteTable kLowerAccented = case_table(false, true);

// Every byte of the string on top through `table`.
void translate_top(Machine& m, const uint8_t* table) {
    transform_string(m, [table](uint8_t* out, const uint8_t* in, uint16_t length) {
        for (uint16_t i = 0; i < length; ++i) out[i] = table[in[i]];
    });
}

template <const ByteTable& Table>
void op_change_case(Machine& m) {
    translate_top(m, Table.data());
}

void op_reverse(Machine& m) {
    transform_string(m, [](uint8_t* out, const uint8_t* in, uint16_t length) {
        if (out == in) {
            std::reverse(out, out + length);
        } else {
            std::reverse_copy(in, in + length, out);
        }
    });
}

// Each byte takes the low byte of its element. The array must have one
// dimension held in one block (else error 8) and at least 256 elements (else
// error 20); s is released before any error.
void op_translate(Machine& m) {
    uint8_t table[kTranslationEntries];
    try {
        const ArrayReference array = slot_array(m, 0);
        if (!array.present()) interp::raise_error(m, interp::kErrorNotOneDimension);
        const ArrayLayout layout = array_layout(m, array.descriptor, array.kind);
        if (!layout.one_block_vector()) interp::raise_error(m, interp::kErrorNotOneDimension);
        if (layout.count < kTranslationEntries) interp::raise_error(m, interp::kErrorArrayTooSmall);
        read_translation_table(m, array, table);
    } catch (const interp::RuntimeError&) {
        string_release_temp(m, slot_string(m, 1));
        throw;
    }
    interp::drop(m);
    translate_top(m, table);
}

// ---- in-place changes of string variables ----

// The variable keeps its length: s is cut to it or padded with spaces.
void op_set_left(Machine& m) {
    const FarPtr d = slot_string(m, 1);
    const FarPtr s = slot_string(m, 0);
    const StringView to = string_view(m, d);
    const StringView from = string_view(m, s);
    const uint16_t k = std::min(from.length, to.length);
    std::memmove(to.data, from.data, k);
    std::memset(to.data + k, kSpace, to.length - k);
    note_string_written(m, to);
    if (s != d) string_release_temp(m, s);
    interp::drop(m, 2);
}

// The variable keeps its length: spaces, then the first k bytes of s, with k
// the smaller of the two lengths.
void op_set_right(Machine& m) {
    const FarPtr d = slot_string(m, 1);
    const FarPtr s = slot_string(m, 0);
    const StringView to = string_view(m, d);
    const StringView from = string_view(m, s);
    const uint16_t k = std::min(from.length, to.length);
    std::memmove(to.data + (to.length - k), from.data, k);
    std::memset(to.data, kSpace, to.length - k);
    note_string_written(m, to);
    if (s != d) string_release_temp(m, s);
    interp::drop(m, 2);
}

// Positions count from 1, and 0 counts as 1; n is unsigned. The variable
// keeps its length: nothing is written beyond its end.
void op_set_mid(Machine& m) {
    const FarPtr d = slot_string(m, 3);
    auto position = static_cast<uint16_t>(interp::slot_int(m, 2));
    const auto n = static_cast<uint16_t>(interp::slot_int(m, 1));
    const FarPtr s = slot_string(m, 0);
    if (position == 0) position = 1;
    const StringView to = string_view(m, d);
    const StringView from = string_view(m, s);
    const uint16_t start = position - 1;
    if (start < to.length) {
        const uint16_t k = std::min({n, from.length, static_cast<uint16_t>(to.length - start)});
        std::memmove(to.data + start, from.data, k);
        note_string_written(m, to);
    }
    if (s != d) string_release_temp(m, s);
    interp::drop(m, 4);
}

// ---- strings into memory ----

// The bytes of s to memory at `address`, the offset wrapping within its
// segment, and then a zero byte when `terminate`.
void store_string(Machine& m, bool terminate) {
    const FarPtr address = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, 1)));
    const FarPtr s = slot_string(m, 0);
    const StringView bytes = string_view(m, s);
    for (uint16_t i = 0; i < bytes.length; ++i) m.mem.write8(address + i, bytes.data[i]);
    if (terminate) m.mem.write8(address + bytes.length, 0);
    string_release_temp(m, s);
    interp::drop(m, 2);
}

void op_store_asciiz(Machine& m) {
    store_string(m, true);
}

void op_store_bytes(Machine& m) {
    store_string(m, false);
}

}  // namespace

void register_string_modify_opcodes(Machine& m) {
    m.set_handler<op_change_case<kUpper>>(Op::upper);
    m.set_handler<op_change_case<kLower>>(Op::lower);
    m.set_handler<op_change_case<kUpperAccented>>(Op::upper_accented);
    m.set_handler<op_change_case<kLowerAccented>>(Op::lower_accented);
    m.set_handler<op_reverse>(Op::reverse);
    m.set_handler<op_translate>(Op::translate);
    m.set_handler<op_set_left>(Op::set_left);
    m.set_handler<op_set_right>(Op::set_right);
    m.set_handler<op_set_mid>(Op::set_mid);
    m.set_handler<op_store_asciiz>(Op::store_asciiz);
    m.set_handler<op_store_bytes>(Op::store_bytes);
}

}  // namespace zin::data::detail
