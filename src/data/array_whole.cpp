// Opcodes on whole arrays: the element count, filling, the exchange of two
// boolean elements, the index base, sorting with a companion array and a
// translation table, inserting and deleting elements; and the translation
// table that string translation reads from an array.
//
// Sorting, inserting and deleting work on vectors: arrays of one dimension
// held in one block, addressed from the start of their storage whatever the
// index base. Booleans are handled as bits throughout (they sort by their
// values -1 and 0, so set elements come first in ascending order), and a
// sort companion of any kind has its elements exchanged whole.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "data/arrays.h"
#include "data/detail/array_storage.h"
#include "data/state.h"
#include "data/string_heap.h"

namespace zin::data {

namespace {

using interp::Machine;
using pc::FarPtr;
using namespace detail;

// The layout of the array a reference names; a reference that names none
// reads as an array that is not dimensioned.
ArrayLayout reference_layout(Machine& m, ArrayReference array) {
    if (!array.present()) return {};
    return array_layout(m, array.descriptor, array.kind);
}

// ---- element count and filling ----

void op_array_count(Machine& m) {
    const ArrayReference array = slot_array(m);
    interp::set_slot_int(m, 0, static_cast<int32_t>(reference_layout(m, array).count));
}

// Chunk by chunk; booleans fill whole bytes with FFh or 0 (the spare bits of
// the last byte included). A string array gets a copy of the string in every
// element.
void op_fill_array(Machine& m) {
    const ArrayReference array = slot_array(m, 1);
    const ArrayLayout layout = reference_layout(m, array);
    if (array.kind == ArrayKind::String) {
        const FarPtr value = slot_string(m);
        const auto count =
            static_cast<uint32_t>(std::min<uint64_t>(layout.count, layout.bytes / 4));
        if (count == 0) {
            string_release_temp(m, value);
        } else {
            // The first element takes the value (a temporary moves without a
            // copy); the others copy the first.
            const FarPtr first = locate(m, layout, ArrayKind::String, 0);
            string_assign_from(m, first, value);
            for (uint32_t i = 1; i < count; ++i)
                string_assign_from(m, locate(m, layout, ArrayKind::String, i), first);
        }
        interp::drop(m, 2);
        return;
    }
    uint8_t pattern[8];
    std::memcpy(pattern, interp::slot(m), 8);
    int size = 1 << array_element_shift(array.kind);
    if (array.kind == ArrayKind::Boolean) {
        pattern[0] = interp::slot_int(m) != 0 ? 0xFF : 0;
        size = 1;
    }
    for_each_storage_piece(m, layout, [&](FarPtr block, uint32_t bytes) {
        uint8_t* p = m.mem.raw(block.linear());
        if (size == 1) {
            std::memset(p, pattern[0], bytes);
            return;
        }
        for (uint32_t offset = 0; offset + size <= bytes; offset += size)
            std::memcpy(p + offset, pattern, size);
    });
    interp::drop(m, 2);
}

// ---- boolean exchange and index base ----

// An element address names a bit: the far address, and the bit number in the
// fifth byte.
void op_swap_bool_elems(Machine& m) {
    const FarPtr a = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, 1)));
    const FarPtr b = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, 0)));
    const int bit_a = interp::slot(m, 1)[4] & 7;
    const int bit_b = interp::slot(m, 0)[4] & 7;
    const int value_a = (m.mem.read8(a) >> bit_a) & 1;
    const int value_b = (m.mem.read8(b) >> bit_b) & 1;
    auto set_bit = [&](FarPtr p, int bit, int value) {
        const uint8_t byte = m.mem.read8(p);
        m.mem.write8(p, static_cast<uint8_t>((byte & ~(1 << bit)) | (value << bit)));
    };
    set_bit(a, bit_a, value_b);
    set_bit(b, bit_b, value_a);  // re-reads the byte: both bits may share it
    interp::drop(m, 2);
}

void op_set_index_base(Machine& m) {
    data::state(m).array_index_base = static_cast<int16_t>(interp::pop_int(m));
}

// ---- vectors ----

// The storage of a vector as host bytes: one block, at most 64 KB from its
// segment's start, and `length` elements (vector_length) within it.
struct Vector {
    uint8_t* base = nullptr;
    ArrayKind kind = ArrayKind::Real;
    uint16_t storage = 0;
    uint16_t length = 0;
};

Vector vector_of(Machine& m, ArrayReference array, const ArrayLayout& layout) {
    return Vector{m.mem.raw(uint32_t{layout.storage} << 4), array.kind, layout.storage,
                  vector_length(layout, array.kind)};
}

bool bit_at(const Vector& v, uint32_t i) {
    return (v.base[i >> 3] >> (i & 7)) & 1;
}
void set_bit_at(const Vector& v, uint32_t i, bool value) {
    const auto bit = static_cast<uint8_t>(1u << (i & 7));
    if (value)
        v.base[i >> 3] |= bit;
    else
        v.base[i >> 3] &= static_cast<uint8_t>(~bit);
}

FarPtr string_element(const Vector& v, uint32_t i) {
    return FarPtr(v.storage, static_cast<uint16_t>(4 * i));
}

template <int Size>
inline void exchange_bytes(uint8_t* base, uint32_t i, uint32_t j) {
    uint8_t t[Size];
    std::memcpy(t, base + i * Size, Size);
    std::memcpy(base + i * Size, base + j * Size, Size);
    std::memcpy(base + j * Size, t, Size);
}

inline void exchange(const Vector& v, uint32_t i, uint32_t j) {
    switch (v.kind) {
        case ArrayKind::Real:
            return exchange_bytes<8>(v.base, i, j);
        case ArrayKind::Int32:
        case ArrayKind::String:
            return exchange_bytes<4>(v.base, i, j);
        case ArrayKind::Int16:
            return exchange_bytes<2>(v.base, i, j);
        case ArrayKind::Byte:
            return exchange_bytes<1>(v.base, i, j);
        case ArrayKind::Boolean: {
            const bool a = bit_at(v, i);
            set_bit_at(v, i, bit_at(v, j));
            set_bit_at(v, j, a);
            return;
        }
    }
}

// Gives every string element from `first` to `last` its back-reference
// again after the descriptors have moved.
void renew_owners(Machine& m, const Vector& v, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i) string_renew_owner(m, string_element(v, i));
}

// ---- sorting ----

// Reals order by value with every negative value, negative zero included,
// before every positive one: the bits mapped so that they compare as
// unsigned integers.
uint64_t real_order(const uint8_t* p) {
    uint64_t bits;
    std::memcpy(&bits, p, 8);
    constexpr uint64_t kSign = uint64_t{1} << 63;
    return (bits & kSign) ? ~bits : bits | kSign;
}

// Strings compare byte by byte, unsigned, from byte `from` on, each byte
// mapped through the table when there is one; when the compared bytes are
// equal (or there are none) the shorter string is the smaller.
int compare_strings(StringView a, StringView b, uint16_t from, const uint8_t* table) {
    const uint16_t common = std::min(a.length, b.length);
    for (uint32_t i = from; i < common; ++i) {
        uint8_t x = a.data[i];
        uint8_t y = b.data[i];
        if (table) {
            x = table[x];
            y = table[y];
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

// The Shell sort: gap (n - 1) / 2 (at least 1), halved until 0; for each i
// from the gap on, elements j = i - gap, i - 2 gap, ... are exchanged with
// the one a gap above while they are out of order. Equal elements are never
// exchanged.
template <class Greater, class Exchange>
void shell_sort(uint32_t n, bool descending, Greater greater, Exchange exchange_pair) {
    uint32_t gap = (n - 1) / 2;
    if (gap == 0) gap = 1;
    for (; gap != 0; gap /= 2) {
        for (uint32_t i = gap; i < n; ++i) {
            for (int64_t j = int64_t{i} - gap; j >= 0; j -= gap) {
                const auto lo = static_cast<uint32_t>(j);
                const bool out_of_order =
                    descending ? greater(lo + gap, lo) : greater(lo, lo + gap);
                if (!out_of_order) break;
                exchange_pair(lo, lo + gap);
            }
        }
    }
}

template <class Greater>
void sort_with(const Vector& a, const Vector* q, uint32_t n, bool descending, Greater greater) {
    shell_sort(n, descending, greater, [&](uint32_t i, uint32_t j) {
        exchange(a, i, j);
        if (q) exchange(*q, i, j);
    });
}

void sort_vector(Machine& m, const Vector& a, const Vector* q, uint32_t n, bool descending,
                 uint16_t from, const uint8_t* table) {
    const uint8_t* base = a.base;
    switch (a.kind) {
        case ArrayKind::Real:
            return sort_with(a, q, n, descending, [base](uint32_t i, uint32_t j) {
                return real_order(base + 8 * i) > real_order(base + 8 * j);
            });
        case ArrayKind::Int32:
            return sort_with(a, q, n, descending, [base](uint32_t i, uint32_t j) {
                return static_cast<int32_t>(pc::load32(base + 4 * i)) >
                       static_cast<int32_t>(pc::load32(base + 4 * j));
            });
        case ArrayKind::Int16:
            return sort_with(a, q, n, descending, [base](uint32_t i, uint32_t j) {
                return static_cast<int16_t>(pc::load16(base + 2 * i)) >
                       static_cast<int16_t>(pc::load16(base + 2 * j));
            });
        case ArrayKind::Byte:
            return sort_with(a, q, n, descending,
                             [base](uint32_t i, uint32_t j) { return base[i] > base[j]; });
        case ArrayKind::Boolean:
            // Values -1 and 0: a set element is the smaller.
            return sort_with(a, q, n, descending, [&a](uint32_t i, uint32_t j) {
                return !bit_at(a, i) && bit_at(a, j);
            });
        case ArrayKind::String:
            // Nothing allocates while sorting, so the views stay valid for
            // each comparison.
            return sort_with(a, q, n, descending, [&](uint32_t i, uint32_t j) {
                return compare_strings(string_view(m, string_element(a, i)),
                                       string_view(m, string_element(a, j)), from, table) > 0;
            });
    }
}

void sort_array(Machine& m) {
    const ArrayReference array = slot_array(m, 5);
    const bool descending = static_cast<uint16_t>(interp::slot_int(m, 4)) != 0;
    const ArrayReference table_array = slot_array(m, 3);
    const auto from = static_cast<uint16_t>(interp::slot_int(m, 2));
    uint32_t n = static_cast<uint16_t>(interp::slot_int(m, 1));
    const ArrayReference companion = slot_array(m, 0);

    uint8_t table[256];
    const uint8_t* translation = nullptr;
    if (table_array.present()) {
        const ArrayLayout layout = reference_layout(m, table_array);
        if (!layout.one_block_vector()) interp::raise_error(m, interp::kErrorArrayShape);
        if (vector_length(layout, table_array.kind) < 256)
            interp::raise_error(m, interp::kErrorArrayTooSmall);
        read_translation_table(m, table_array, table);
        translation = table;
    }
    const ArrayLayout layout = reference_layout(m, array);
    if (!layout.one_block_vector()) interp::raise_error(m, interp::kErrorArrayShape);
    const Vector a = vector_of(m, array, layout);
    n = std::min<uint32_t>(n, a.length);
    Vector q;
    if (companion.present()) {
        const ArrayLayout companion_layout = reference_layout(m, companion);
        if (!companion_layout.one_block_vector()) interp::raise_error(m, interp::kErrorArrayShape);
        q = vector_of(m, companion, companion_layout);
        n = std::min<uint32_t>(n, q.length);
    }
    if (n >= 2) {
        sort_vector(m, a, companion.present() ? &q : nullptr, n, descending, from, translation);
        if (a.kind == ArrayKind::String) renew_owners(m, a, 0, n - 1);
        if (companion.present() && q.kind == ArrayKind::String) renew_owners(m, q, 0, n - 1);
    }
    interp::drop(m, 6);
}

void op_sort_array(Machine& m) {
    sort_array(m);
}
void op_sort_array_alt(Machine& m) {
    sort_array(m);
}

// ---- inserting and deleting ----

// The vector and position of an insert or delete: error 35 unless one
// dimension, 8 when chunked, 9 unless the position (index minus base, as an
// unsigned 16-bit number) is below the element count. `on_error` runs
// before any of them is raised.
template <class OnError>
Vector checked_position(Machine& m, ArrayReference array, int32_t index, uint16_t& position,
                        OnError on_error) {
    const ArrayLayout layout = reference_layout(m, array);
    auto fail = [&](interp::ErrorCode code) {
        on_error();
        interp::raise_error(m, code);
    };
    if (layout.dimensions != 1) fail(interp::kErrorNotVector);
    if (layout.chunks != 0) fail(interp::kErrorNotOneDimension);
    const Vector v = vector_of(m, array, layout);
    position =
        static_cast<uint16_t>(static_cast<uint32_t>(index) -
                              static_cast<uint32_t>(int32_t{data::state(m).array_index_base}));
    if (position >= v.length) fail(interp::kErrorIndexRange);
    return v;
}

// The elements after i move down, the last becomes 0 (or the empty string);
// a deleted string becomes free.
void op_delete_elem(Machine& m) {
    uint16_t p = 0;
    const Vector v = checked_position(m, slot_array(m, 1), interp::slot_int(m, 0), p, [] {});
    const uint32_t last = v.length - 1u;
    if (v.kind == ArrayKind::Boolean) {
        for (uint32_t i = p; i < last; ++i) set_bit_at(v, i, bit_at(v, i + 1));
        set_bit_at(v, last, false);
    } else {
        const int size = 1 << array_element_shift(v.kind);
        if (v.kind == ArrayKind::String) string_free(m, string_element(v, p));
        std::memmove(v.base + p * size, v.base + (p + 1) * size, (last - p) * size);
        if (v.kind == ArrayKind::String) {
            if (p < last) renew_owners(m, v, p, last - 1);
            fill_empty_descriptors(m, string_element(v, last), 1);
        } else {
            std::memset(v.base + last * size, 0, size);
        }
    }
    interp::drop(m, 2);
}

// The elements from i on move up, the last one is lost, element i gets x. A
// string operand that is not a temporary is copied out before anything moves,
// so that an element of the same array inserts the string it held.
void op_insert_elem(Machine& m) {
    const ArrayReference array = slot_array(m, 2);
    const bool strings = array.kind == ArrayKind::String;
    uint16_t p = 0;
    const Vector v = checked_position(m, array, interp::slot_int(m, 1), p, [&] {
        if (strings) string_release_temp(m, slot_string(m));
    });
    const uint32_t last = v.length - 1u;
    if (v.kind == ArrayKind::Boolean) {
        for (uint32_t i = last; i > p; --i) set_bit_at(v, i, bit_at(v, i - 1));
        set_bit_at(v, p, interp::slot_int(m) != 0);
        interp::drop(m, 3);
        return;
    }
    const int size = 1 << array_element_shift(v.kind);
    if (!strings) {
        std::memmove(v.base + (p + 1) * size, v.base + p * size, (last - p) * size);
        std::memcpy(v.base + p * size, interp::slot(m), size);
        interp::drop(m, 3);
        return;
    }
    const FarPtr value = slot_string(m);
    const bool temporary = is_temp_descriptor(m, value);
    std::string copy;
    if (!temporary) copy = string_copy(m, value);
    string_free(m, string_element(v, last));
    std::memmove(v.base + (p + 1) * size, v.base + p * size, (last - p) * size);
    if (p < last) renew_owners(m, v, p + 1, last);
    const FarPtr target = string_element(v, p);
    fill_empty_descriptors(m, target, 1);
    if (temporary) {
        string_assign(m, target);
        interp::drop(m, 2);
        return;
    }
    string_alloc(m, target, static_cast<uint32_t>(copy.size()));
    if (!copy.empty()) std::memcpy(string_view(m, target).data, copy.data(), copy.size());
    interp::drop(m, 3);
}

}  // namespace

void read_translation_table(Machine& m, ArrayReference table, uint8_t out[256]) {
    std::memset(out, 0, 256);
    const ArrayLayout layout = reference_layout(m, table);
    for (uint32_t b = 0; b < 256; ++b) {
        uint64_t offset = b;
        switch (table.kind) {
            case ArrayKind::Real:
            case ArrayKind::Int32:
                offset = 4 * b;
                break;
            case ArrayKind::Int16:
                offset = 2 * b;
                break;
            case ArrayKind::Boolean:
                offset = b >> 3;
                break;
            case ArrayKind::Byte:
            case ArrayKind::String:
                break;
        }
        FarPtr at;
        if (!storage_address(m, layout, offset, at)) continue;
        const uint8_t byte = m.mem.read8(at);
        if (table.kind == ArrayKind::Boolean)
            out[b] = b < layout.count && ((byte >> (b & 7)) & 1) ? 0xFF : 0;
        else
            out[b] = byte;
    }
}

namespace detail {

void register_whole_array_opcodes(Machine& m) {
    using interp::Op;
    m.set_handler<op_array_count>(Op::array_count);
    m.set_handler<op_fill_array>(Op::fill_array);
    m.set_handler<op_swap_bool_elems>(Op::swap_bool_elems);
    m.set_handler<op_set_index_base>(Op::set_index_base);
    m.set_handler<op_sort_array>(Op::sort_array);
    m.set_handler<op_sort_array_alt>(Op::sort_array_alt);
    m.set_handler<op_insert_elem>(Op::insert_elem);
    m.set_handler<op_delete_elem>(Op::delete_elem);
}

}  // namespace detail

}  // namespace zin::data
