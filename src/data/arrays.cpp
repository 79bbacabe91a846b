// Arrays: descriptors, dimensioning and erasing, element addressing and the
// element opcodes of the six kinds.
//
// One index on an array of one dimension held in one block is the fast
// path: index minus base, a bounds compare, a shift, one access; one
// dimension in chunks adds the look-up of the chunk's segment. Everything
// else goes through locate(), which checks the element against the count
// and its byte offset against the storage: several indices, and one index
// on an array of several dimensions (which then numbers the elements in
// storage order, the first dimension varying fastest).
//
// Out-of-range indices: the load, store and address opcodes raise error 9 for
// an element outside the storage, for an array that is not dimensioned and for
// a several-index access whose index count is not the array's dimension count;
// store_string_elem raises 8 and 9 as it always has. A string store that fails
// releases its string operand first.
#include "data/arrays.h"

#include <array>
#include <cstring>
#include <vector>

#include "data/detail/array_storage.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "loader/far_memory.h"
#include "loader/image.h"

namespace zin::data {

namespace detail {

namespace {

using interp::Machine;
using pc::FarPtr;

uint16_t size_word(const uint8_t* d, int dimension) {
    return pc::load16(d + array_field::kSizes + 2 * dimension);
}

// The element count of a dimensioned descriptor: the 32-bit count of one
// dimension, else the product of the sizes (the last dimension's first),
// each intermediate product kept to 16 bits and only the last
// multiplication, by the first dimension's size, carrying into 32 bits.
uint32_t count_of(const uint8_t* d) {
    const int dims = std::min<int>(d[array_field::kDimensions], kMaxArrayDimensions);
    if (dims == 1) return pc::load32(d + array_field::kSizes);
    uint16_t product = size_word(d, dims - 1);
    for (int k = dims - 2; k >= 1; --k)
        product = static_cast<uint16_t>(uint32_t{product} * size_word(d, k));
    return uint32_t{product} * size_word(d, 0);
}

}  // namespace

ArrayLayout layout_of(const uint8_t* d, ArrayKind kind) {
    ArrayLayout layout;
    layout.dimensions = d[array_field::kDimensions];
    layout.chunks = d[array_field::kChunks];
    layout.storage = pc::load16(d + array_field::kStorage);
    if (layout.dimensions == 0) return layout;
    layout.count = count_of(d);
    const uint64_t bytes = kind == ArrayKind::Boolean
                               ? (uint64_t{layout.count} + 7) / 8
                               : uint64_t{layout.count} << array_element_shift(kind);
    const uint64_t capacity =
        layout.chunks == 0 ? kArrayChunkBytes : uint64_t{layout.chunks} * kArrayChunkBytes;
    layout.bytes = std::min(bytes, capacity);
    return layout;
}

bool storage_address(Machine& m, const ArrayLayout& layout, uint64_t offset, FarPtr& out) {
    if (layout.dimensions == 0 || offset >= layout.bytes) return false;
    if (layout.chunks == 0) {
        out = FarPtr(layout.storage, static_cast<uint16_t>(offset));
        return true;
    }
    // offset < bytes <= chunks * 64 KB, so the chunk is one of the table's.
    const auto chunk = static_cast<uint16_t>(offset >> 16);
    out = FarPtr(m.mem.read16(FarPtr(layout.storage, static_cast<uint16_t>(2 * chunk))),
                 static_cast<uint16_t>(offset));
    return true;
}

namespace {

// locate() without the error.
bool try_locate(Machine& m, const ArrayLayout& layout, ArrayKind kind, uint32_t element,
                FarPtr& out) {
    if (layout.dimensions == 0 || element >= layout.count) return false;
    const uint64_t offset =
        kind == ArrayKind::Boolean ? element >> 3 : uint64_t{element} << array_element_shift(kind);
    // Elements are aligned to their size, so one that starts inside a block
    // or chunk also ends inside it.
    return storage_address(m, layout, offset, out);
}

}  // namespace

FarPtr locate(Machine& m, const ArrayLayout& layout, ArrayKind kind, uint32_t element) {
    FarPtr out;
    if (!try_locate(m, layout, kind, element, out))
        interp::raise_error(m, interp::kErrorIndexRange);
    return out;
}

}  // namespace detail

namespace {

using interp::Machine;
using pc::FarPtr;
using namespace detail;

// ---- element addressing ----

// An index minus the index base: the element number of a one-index access.
uint32_t element_number(const Machine& m, int32_t index) {
    return static_cast<uint32_t>(index) -
           static_cast<uint32_t>(int32_t{data::state(m).array_index_base});
}

// The checked general path, kept out of line so that the fast paths stay
// small.
template <ArrayKind K>
[[gnu::noinline]] FarPtr element_slow(Machine& m, const uint8_t* d, uint32_t i) {
    return locate(m, layout_of(d, K), K, i);
}

// The element `i` of the array at `d`: the fast paths for one dimension,
// else the checked general path.
template <ArrayKind K>
inline FarPtr element_at(Machine& m, const uint8_t* d, uint32_t i) {
    constexpr int kShift = array_element_shift(K);
    // The most elements one block can hold: a descriptor the program has
    // changed can never lead past its block's segment.
    constexpr uint32_t kMaxInBlock = K == ArrayKind::Boolean ? 0x80000u : 0x10000u >> kShift;
    if (pc::load16(d) == 1) {  // one dimension, chunk count 0
        if (i < std::min(pc::load32(d + array_field::kSizes), kMaxInBlock)) {
            const uint32_t offset = K == ArrayKind::Boolean ? i >> 3 : i << kShift;
            return FarPtr(pc::load16(d + array_field::kStorage), static_cast<uint16_t>(offset));
        }
    } else if (d[array_field::kDimensions] == 1) {
        // One dimension in chunks: the chunk's segment from the table (at
        // most 255 words from its segment's start), the offset within it.
        if (i < pc::load32(d + array_field::kSizes)) {
            const uint32_t chunk = K == ArrayKind::Boolean ? i >> 19 : i >> (16 - kShift);
            if (chunk < d[array_field::kChunks]) {
                const uint8_t* table =
                    m.mem.raw(uint32_t{pc::load16(d + array_field::kStorage)} << 4);
                const uint32_t offset = K == ArrayKind::Boolean ? i >> 3 : i << kShift;
                return FarPtr(pc::load16(table + 2 * chunk), static_cast<uint16_t>(offset));
            }
        }
    }
    return element_slow<K>(m, d, i);
}

template <ArrayKind K>
inline uint8_t* element_bytes(Machine& m, const uint8_t* d, uint32_t i) {
    return m.mem.raw(element_at<K>(m, d, i).linear());
}

// The element number of a several-index access whose last index lies at
// `depth` (the first index n - 1 slots below it): i1 + size1 * (i2 + size2 *
// (i3 + ...)), formed from the last index inward with 16-bit intermediate
// results, only the multiplication by size1 carrying into 32 bits. False
// when the index count is not the dimension count.
bool indices_element(Machine& m, const uint8_t* d, int n, int depth, uint32_t& element) {
    if (n == 0 || n > kMaxArrayDimensions || n != d[array_field::kDimensions]) return false;
    auto index = [&](int k) {  // index k (1-based), minus the base
        return element_number(m, interp::slot_int(m, depth + n - k));
    };
    if (n == 1) {
        element = index(1);
        return true;
    }
    auto size = [&](int k) { return pc::load16(d + array_field::kSizes + 2 * (k - 1)); };
    uint16_t inner = static_cast<uint16_t>(index(n));
    for (int k = n - 1; k >= 2; --k)
        inner = static_cast<uint16_t>(static_cast<uint16_t>(index(k)) + uint32_t{size(k)} * inner);
    element = uint32_t{size(1)} * inner + static_cast<uint16_t>(index(1));
    return true;
}

template <ArrayKind K>
FarPtr element_of_indices(Machine& m, const uint8_t* d, int n, int depth, uint32_t& element) {
    if (!indices_element(m, d, n, depth, element)) interp::raise_error(m, interp::kErrorIndexRange);
    return locate(m, layout_of(d, K), K, element);
}

// ---- values ----

template <ArrayKind K>
inline void load_value(Machine& m, int depth, const uint8_t* e, [[maybe_unused]] uint32_t i) {
    if constexpr (K == ArrayKind::Real) {
        std::memcpy(interp::slot(m, depth), e, 8);
    } else if constexpr (K == ArrayKind::Int32) {
        interp::set_slot_int(m, depth, static_cast<int32_t>(pc::load32(e)));
    } else if constexpr (K == ArrayKind::Int16) {
        interp::set_slot_int(m, depth, static_cast<int16_t>(pc::load16(e)));
    } else if constexpr (K == ArrayKind::Byte) {
        interp::set_slot_int(m, depth, e[0]);
    } else {
        interp::set_slot_int(m, depth, (e[0] >> (i & 7)) & 1 ? -1 : 0);
    }
}

template <ArrayKind K>
inline void store_value(Machine& m, int depth, uint8_t* e, [[maybe_unused]] uint32_t i) {
    if constexpr (K == ArrayKind::Real) {
        std::memcpy(e, interp::slot(m, depth), 8);
    } else if constexpr (K == ArrayKind::Int32) {
        pc::store32(e, static_cast<uint32_t>(interp::slot_int(m, depth)));
    } else if constexpr (K == ArrayKind::Int16) {
        pc::store16(e, static_cast<uint16_t>(interp::slot_int(m, depth)));
    } else if constexpr (K == ArrayKind::Byte) {
        e[0] = static_cast<uint8_t>(interp::slot_int(m, depth));
    } else {
        const auto bit = static_cast<uint8_t>(1u << (i & 7));
        if (interp::slot_int(m, depth) != 0)
            e[0] |= bit;
        else
            e[0] &= static_cast<uint8_t>(~bit);
    }
}

// An element address in a slot: the far address, and for booleans the bit
// number in the fifth byte.
template <ArrayKind K>
void set_address_slot(Machine& m, int depth, FarPtr address, [[maybe_unused]] uint32_t element) {
    interp::set_slot_int(m, depth, static_cast<int32_t>(address.packed()));
    if constexpr (K == ArrayKind::Boolean) interp::slot(m, depth)[4] = element & 7;
}

// The bytes an element store writes.
template <ArrayKind K>
inline constexpr uint32_t kElementBytes =
    K == ArrayKind::Boolean ? 1u : 1u << array_element_shift(K);

// ---- element opcodes, one index ----

template <ArrayKind K>
void load_one(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const uint32_t i = element_number(m, interp::slot_int(m));
    load_value<K>(m, 0, element_bytes<K>(m, d, i), i);
    interp::skip_operands(m, 1);
}

template <ArrayKind K>
void store_one(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const uint32_t i = element_number(m, interp::slot_int(m, 1));
    const FarPtr e = element_at<K>(m, d, i);
    store_value<K>(m, 0, m.mem.raw(e.linear()), i);
    // A descriptor the program redirected may point into code.
    m.mem.note_small_write(e.linear(), kElementBytes<K>);
    interp::drop(m, 2);
    interp::skip_operands(m, 1);
}

template <ArrayKind K>
void address_one(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const uint32_t i = element_number(m, interp::slot_int(m));
    set_address_slot<K>(m, 0, element_at<K>(m, d, i), i);
    interp::skip_operands(m, 1);
}

// ---- element opcodes, several indices ----

template <ArrayKind K>
void load_n(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const int n = interp::operand(m, 1);
    uint32_t element = 0;
    const FarPtr e = element_of_indices<K>(m, d, n, 0, element);
    load_value<K>(m, n - 1, m.mem.raw(e.linear()), element);
    interp::drop(m, n - 1);
    interp::skip_operands(m, 2);
}

template <ArrayKind K>
void store_n(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const int n = interp::operand(m, 1);
    uint32_t element = 0;
    const FarPtr e = element_of_indices<K>(m, d, n, 1, element);
    store_value<K>(m, 0, m.mem.raw(e.linear()), element);
    m.mem.note_small_write(e.linear(), kElementBytes<K>);
    interp::drop(m, n + 1);
    interp::skip_operands(m, 2);
}

template <ArrayKind K>
void address_n(Machine& m) {
    const uint8_t* d = operand_descriptor(m, K);
    const int n = interp::operand(m, 1);
    uint32_t element = 0;
    const FarPtr e = element_of_indices<K>(m, d, n, 0, element);
    set_address_slot<K>(m, n - 1, e, element);
    interp::drop(m, n - 1);
    interp::skip_operands(m, 2);
}

// ---- dimensioning ----

// Obtains the element storage for a descriptor that is not dimensioned and
// fills it (zeros, or empty strings), then writes the descriptor. Below
// 64 KB one block; else a chunk table and chunks of 64 KB, the last one
// holding the rest (none when the rest is 0: its table word is 0). When DOS
// refuses any block, every block obtained is returned, the descriptor stays
// not dimensioned and the error is -8. A storage of 0 bytes has no block.
void allocate_storage(Machine& m, uint8_t* d, ArrayKind kind, uint8_t dimensions,
                      const std::array<uint16_t, kMaxArrayDimensions>& sizes, uint64_t bytes) {
    auto obtain = [&](uint32_t size) {
        const FarPtr block = loader::far_alloc(m, size);
        if (block.is_null()) return block;
        if (kind == ArrayKind::String)
            fill_empty_descriptors(m, block, size / 4);
        else
            m.mem.fill(block.linear(), size, 0);
        return block;
    };
    uint8_t chunks = 0;
    uint16_t storage = 0;
    if (bytes < kArrayChunkBytes) {
        if (bytes != 0) {
            const FarPtr block = obtain(static_cast<uint32_t>(bytes));
            if (block.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
            storage = block.segment;
        }
    } else {
        const uint64_t full = bytes >> 16;
        // The chunk count is a byte; DOS memory ends far below that anyway.
        if (full + 1 > 0xFF) interp::raise_error(m, interp::kErrorOutOfMemory);
        chunks = static_cast<uint8_t>(full + 1);
        const FarPtr table = loader::far_alloc(m, 2u * chunks);
        if (table.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
        std::vector<FarPtr> obtained;
        for (int c = 0; c < chunks; ++c) {
            const uint32_t size =
                c < chunks - 1 ? kArrayChunkBytes : static_cast<uint32_t>(bytes & 0xFFFF);
            FarPtr block;
            if (size != 0) {
                block = obtain(size);
                if (block.is_null()) {
                    for (const FarPtr b : obtained) loader::far_free(m, b);
                    loader::far_free(m, table);
                    interp::raise_error(m, interp::kErrorOutOfMemory);
                }
                obtained.push_back(block);
            }
            m.mem.write16(FarPtr(table.segment, static_cast<uint16_t>(2 * c)), block.segment);
        }
        storage = table.segment;
    }
    d[array_field::kDimensions] = dimensions;
    d[array_field::kChunks] = chunks;
    for (int k = 0; k < kMaxArrayDimensions; ++k)
        pc::store16(d + array_field::kSizes + 2 * k, sizes[k]);
    pc::store16(d + array_field::kStorage, storage);
}

uint64_t storage_bytes(ArrayKind kind, uint32_t count) {
    return kind == ArrayKind::Boolean ? (uint64_t{count} + 7) / 8
                                      : uint64_t{count} << array_element_shift(kind);
}

// Count = bound + 1 - base. A negative count (a bound below base - 1) is
// error 10 and leaves the array as it was.
template <ArrayKind K>
void dimension_one(Machine& m) {
    uint8_t* d = operand_descriptor(m, K);
    if (d[array_field::kDimensions] != 0) interp::raise_error(m, interp::kErrorDimensioned);
    const auto count =
        static_cast<int32_t>(static_cast<uint32_t>(interp::slot_int(m)) + 1u -
                             static_cast<uint32_t>(int32_t{data::state(m).array_index_base}));
    if (count < 0) interp::raise_error(m, interp::kErrorBadDimension);
    std::array<uint16_t, kMaxArrayDimensions> sizes{};
    sizes[0] = static_cast<uint16_t>(count);
    sizes[1] = static_cast<uint16_t>(static_cast<uint32_t>(count) >> 16);
    allocate_storage(m, d, K, 1, sizes, storage_bytes(K, static_cast<uint32_t>(count)));
    interp::drop(m);
    interp::skip_operands(m, 1);
}

// Each bound must lie in 0..65535 and give a size (bound - base + 1) of 1 to
// 65535; the running product of the sizes taken so far (last dimension first)
// must fit in 16 bits before each multiplication. Every check happens before
// anything changes, so error 10 leaves the array not dimensioned. One
// dimension this way is the 32-bit count of the one-index form.
template <ArrayKind K>
void dimension_n(Machine& m) {
    uint8_t* d = operand_descriptor(m, K);
    const int n = interp::operand(m, 1);
    if (d[array_field::kDimensions] != 0) interp::raise_error(m, interp::kErrorDimensioned);
    if (n < 1 || n > kMaxArrayDimensions) interp::raise_error(m, interp::kErrorBadDimension);
    std::array<uint16_t, kMaxArrayDimensions> sizes{};
    uint32_t product = 1;
    for (int k = n; k >= 1; --k) {
        const int32_t bound = interp::slot_int(m, n - k);
        const int64_t size = int64_t{bound} - data::state(m).array_index_base + 1;
        if ((static_cast<uint32_t>(bound) >> 16) != 0 || size < 1 || size > 0xFFFF ||
            product > 0xFFFF)
            interp::raise_error(m, interp::kErrorBadDimension);
        sizes[k - 1] = static_cast<uint16_t>(size);
        product *= static_cast<uint32_t>(size);
    }
    allocate_storage(m, d, K, static_cast<uint8_t>(n), sizes, storage_bytes(K, product));
    interp::drop(m, n);
    interp::skip_operands(m, 2);
}

// ---- erasing ----

// Frees a dimensioned array's storage (its strings first) and marks it not
// dimensioned; nothing happens to one that is not dimensioned.
void erase_descriptor(Machine& m, uint8_t* d, ArrayKind kind) {
    const ArrayLayout layout = layout_of(d, kind);
    if (layout.dimensions == 0) return;
    if (kind == ArrayKind::String) {
        for_each_storage_piece(m, layout, [&](FarPtr block, uint32_t bytes) {
            for (uint32_t offset = 0; offset + 4 <= bytes; offset += 4)
                string_free(m, block + static_cast<uint16_t>(offset));
        });
    }
    d[array_field::kDimensions] = 0;
    d[array_field::kChunks] = 0;
    if (layout.chunks != 0) {
        for (int c = 0; c < layout.chunks; ++c)
            loader::far_free(
                m, FarPtr(m.mem.read16(FarPtr(layout.storage, static_cast<uint16_t>(2 * c))), 0));
    }
    loader::far_free(m, FarPtr(layout.storage, 0));
}

template <ArrayKind K>
void erase_array(Machine& m) {
    erase_descriptor(m, operand_descriptor(m, K), K);
    interp::skip_operands(m, 1);
}

template <ArrayKind K>
void push_reference(Machine& m) {
    push_array(m, ArrayReference{descriptor_area(m, K) + interp::operand(m, 0), K});
    interp::skip_operands(m, 1);
}

// ---- string elements ----

// A failed string store releases its string operand (on top) first, so a
// trapped error leaves no temporary behind.
[[noreturn]] void fail_string_store(Machine& m, interp::ErrorCode code) {
    string_release_temp(m, slot_string(m));
    interp::raise_error(m, code);
}

// The array must have exactly one dimension (else error 8) and the index
// minus base must be below the count (else error 9).
void op_store_string_elem(Machine& m) {
    const uint8_t* d = operand_descriptor(m, ArrayKind::String);
    if (d[array_field::kDimensions] != 1) fail_string_store(m, interp::kErrorNotOneDimension);
    const ArrayLayout layout = layout_of(d, ArrayKind::String);
    FarPtr e;
    const uint32_t i = element_number(m, interp::slot_int(m, 1));
    if (i >= layout.count || !storage_address(m, layout, uint64_t{i} * 4, e))
        fail_string_store(m, interp::kErrorIndexRange);
    string_assign(m, e);
    interp::drop(m);
    interp::skip_operands(m, 1);
}

void op_store_string_elem_n(Machine& m) {
    const uint8_t* d = operand_descriptor(m, ArrayKind::String);
    const int n = interp::operand(m, 1);
    const ArrayLayout layout = layout_of(d, ArrayKind::String);
    uint32_t element = 0;
    FarPtr e;
    if (!indices_element(m, d, n, 1, element) || element >= layout.count ||
        !storage_address(m, layout, uint64_t{element} * 4, e))
        fail_string_store(m, interp::kErrorIndexRange);
    string_assign(m, e);
    interp::drop(m, n);
    interp::skip_operands(m, 2);
}

// ---- the handlers ----

void op_dim_real_array(Machine& m) {
    dimension_one<ArrayKind::Real>(m);
}
void op_dim_long_array(Machine& m) {
    dimension_one<ArrayKind::Int32>(m);
}
void op_dim_bool_array(Machine& m) {
    dimension_one<ArrayKind::Boolean>(m);
}
void op_dim_int_array(Machine& m) {
    dimension_one<ArrayKind::Int16>(m);
}
void op_dim_byte_array(Machine& m) {
    dimension_one<ArrayKind::Byte>(m);
}
void op_dim_string_array(Machine& m) {
    dimension_one<ArrayKind::String>(m);
}

void op_dim_real_array_n(Machine& m) {
    dimension_n<ArrayKind::Real>(m);
}
void op_dim_long_array_n(Machine& m) {
    dimension_n<ArrayKind::Int32>(m);
}
void op_dim_bool_array_n(Machine& m) {
    dimension_n<ArrayKind::Boolean>(m);
}
void op_dim_int_array_n(Machine& m) {
    dimension_n<ArrayKind::Int16>(m);
}
void op_dim_byte_array_n(Machine& m) {
    dimension_n<ArrayKind::Byte>(m);
}
void op_dim_string_array_n(Machine& m) {
    dimension_n<ArrayKind::String>(m);
}

void op_erase_real_array(Machine& m) {
    erase_array<ArrayKind::Real>(m);
}
void op_erase_long_array(Machine& m) {
    erase_array<ArrayKind::Int32>(m);
}
void op_erase_bool_array(Machine& m) {
    erase_array<ArrayKind::Boolean>(m);
}
void op_erase_int_array(Machine& m) {
    erase_array<ArrayKind::Int16>(m);
}
void op_erase_byte_array(Machine& m) {
    erase_array<ArrayKind::Byte>(m);
}
void op_erase_string_array(Machine& m) {
    erase_array<ArrayKind::String>(m);
}

void op_push_real_elem(Machine& m) {
    load_one<ArrayKind::Real>(m);
}
void op_push_long_elem(Machine& m) {
    load_one<ArrayKind::Int32>(m);
}
void op_push_bool_elem(Machine& m) {
    load_one<ArrayKind::Boolean>(m);
}
void op_push_int_elem(Machine& m) {
    load_one<ArrayKind::Int16>(m);
}
void op_push_byte_elem(Machine& m) {
    load_one<ArrayKind::Byte>(m);
}

void op_store_real_elem(Machine& m) {
    store_one<ArrayKind::Real>(m);
}
void op_store_long_elem(Machine& m) {
    store_one<ArrayKind::Int32>(m);
}
void op_store_bool_elem(Machine& m) {
    store_one<ArrayKind::Boolean>(m);
}
void op_store_int_elem(Machine& m) {
    store_one<ArrayKind::Int16>(m);
}
void op_store_byte_elem(Machine& m) {
    store_one<ArrayKind::Byte>(m);
}

void op_push_real_elem_addr(Machine& m) {
    address_one<ArrayKind::Real>(m);
}
void op_push_long_elem_addr(Machine& m) {
    address_one<ArrayKind::Int32>(m);
}
void op_push_bool_elem_addr(Machine& m) {
    address_one<ArrayKind::Boolean>(m);
}
void op_push_int_elem_addr(Machine& m) {
    address_one<ArrayKind::Int16>(m);
}
void op_push_byte_elem_addr(Machine& m) {
    address_one<ArrayKind::Byte>(m);
}
void op_push_string_elem_addr(Machine& m) {
    address_one<ArrayKind::String>(m);
}

void op_push_real_elem_n(Machine& m) {
    load_n<ArrayKind::Real>(m);
}
void op_push_long_elem_n(Machine& m) {
    load_n<ArrayKind::Int32>(m);
}
void op_push_bool_elem_n(Machine& m) {
    load_n<ArrayKind::Boolean>(m);
}
void op_push_int_elem_n(Machine& m) {
    load_n<ArrayKind::Int16>(m);
}
void op_push_byte_elem_n(Machine& m) {
    load_n<ArrayKind::Byte>(m);
}

void op_store_real_elem_n(Machine& m) {
    store_n<ArrayKind::Real>(m);
}
void op_store_long_elem_n(Machine& m) {
    store_n<ArrayKind::Int32>(m);
}
void op_store_bool_elem_n(Machine& m) {
    store_n<ArrayKind::Boolean>(m);
}
void op_store_int_elem_n(Machine& m) {
    store_n<ArrayKind::Int16>(m);
}
void op_store_byte_elem_n(Machine& m) {
    store_n<ArrayKind::Byte>(m);
}

void op_push_real_elem_addr_n(Machine& m) {
    address_n<ArrayKind::Real>(m);
}
void op_push_long_elem_addr_n(Machine& m) {
    address_n<ArrayKind::Int32>(m);
}
void op_push_bool_elem_addr_n(Machine& m) {
    address_n<ArrayKind::Boolean>(m);
}
void op_push_int_elem_addr_n(Machine& m) {
    address_n<ArrayKind::Int16>(m);
}
void op_push_byte_elem_addr_n(Machine& m) {
    address_n<ArrayKind::Byte>(m);
}
void op_push_string_elem_addr_n(Machine& m) {
    address_n<ArrayKind::String>(m);
}

void op_push_real_array(Machine& m) {
    push_reference<ArrayKind::Real>(m);
}
void op_push_long_array(Machine& m) {
    push_reference<ArrayKind::Int32>(m);
}
void op_push_bool_array(Machine& m) {
    push_reference<ArrayKind::Boolean>(m);
}
void op_push_int_array(Machine& m) {
    push_reference<ArrayKind::Int16>(m);
}
void op_push_byte_array(Machine& m) {
    push_reference<ArrayKind::Byte>(m);
}
void op_push_string_array(Machine& m) {
    push_reference<ArrayKind::String>(m);
}

}  // namespace

ArrayReference slot_array(Machine& m, int depth) {
    const uint8_t* s = interp::slot(m, depth);
    ArrayReference array{FarPtr(pc::load16(s + 2), pc::load16(s)), static_cast<ArrayKind>(s[4])};
    if (array.present() && s[4] >= kArrayKinds)
        interp::raise_error(m, interp::kErrorNotOneDimension);
    return array;
}

void push_array(Machine& m, ArrayReference array) {
    interp::push_far(m, array.descriptor);
    interp::slot(m)[4] = static_cast<uint8_t>(array.kind);
}

FarPtr array_descriptor_area(const Machine& m, ArrayKind kind) {
    return loader::far_area(m, kFirstArrayArea + static_cast<int>(kind));
}

ArrayLayout array_layout(Machine& m, FarPtr descriptor, ArrayKind kind) {
    return layout_of(descriptor_bytes(m, descriptor), kind);
}

uint32_t array_element_count(Machine& m, FarPtr descriptor) {
    // The count does not depend on the kind.
    return layout_of(descriptor_bytes(m, descriptor), ArrayKind::Byte).count;
}

FarPtr array_element_address(Machine& m, FarPtr descriptor, ArrayKind kind, uint32_t element) {
    return locate(m, array_layout(m, descriptor, kind), kind, element);
}

void array_erase(Machine& m, FarPtr descriptor, ArrayKind kind) {
    erase_descriptor(m, descriptor_bytes(m, descriptor), kind);
}

// The model's dimension count and sizes are taken as they are; its chunk
// count and storage belong to another array and are ignored.
void array_dimension_as(Machine& m, FarPtr descriptor, ArrayKind kind,
                        std::span<const uint8_t, kArrayDescriptorBytes> model) {
    uint8_t* d = descriptor_bytes(m, descriptor);
    if (d[array_field::kDimensions] != 0) interp::raise_error(m, interp::kErrorDimensioned);
    const uint8_t dimensions = model[array_field::kDimensions];
    if (dimensions < 1 || dimensions > kMaxArrayDimensions)
        interp::raise_error(m, interp::kErrorBadDimension);
    std::array<uint8_t, kArrayDescriptorBytes> sized{};
    std::copy(model.begin(), model.end(), sized.begin());
    sized[array_field::kChunks] = 0xFF;  // no cap from a storage of its own
    std::array<uint16_t, kMaxArrayDimensions> sizes{};
    for (int k = 0; k < kMaxArrayDimensions; ++k)
        sizes[k] = pc::load16(sized.data() + array_field::kSizes + 2 * k);
    allocate_storage(m, d, kind, dimensions, sizes, layout_of(sized.data(), kind).bytes);
}

void erase_all_arrays(Machine& m) {
    for (int k = 0; k < kArrayKinds; ++k) {
        const auto kind = static_cast<ArrayKind>(k);
        const FarPtr area = array_descriptor_area(m, kind);
        if (area.is_null()) continue;
        const uint16_t count = loader::area_size(m, kFirstArrayArea + k);
        for (uint32_t i = 0; i < count; ++i)
            erase_descriptor(
                m, descriptor_bytes(m, area + static_cast<uint16_t>(kArrayDescriptorBytes * i)),
                kind);
    }
}

void register_array_opcodes(Machine& m) {
    using interp::Op;
    m.set_handler<op_dim_real_array>(Op::dim_real_array);
    m.set_handler<op_dim_long_array>(Op::dim_long_array);
    m.set_handler<op_dim_bool_array>(Op::dim_bool_array);
    m.set_handler<op_dim_int_array>(Op::dim_int_array);
    m.set_handler<op_dim_byte_array>(Op::dim_byte_array);
    m.set_handler<op_dim_string_array>(Op::dim_string_array);
    m.set_handler<op_dim_real_array_n>(Op::dim_real_array_n);
    m.set_handler<op_dim_long_array_n>(Op::dim_long_array_n);
    m.set_handler<op_dim_bool_array_n>(Op::dim_bool_array_n);
    m.set_handler<op_dim_int_array_n>(Op::dim_int_array_n);
    m.set_handler<op_dim_byte_array_n>(Op::dim_byte_array_n);
    m.set_handler<op_dim_string_array_n>(Op::dim_string_array_n);
    m.set_handler<op_erase_real_array>(Op::erase_real_array);
    m.set_handler<op_erase_long_array>(Op::erase_long_array);
    m.set_handler<op_erase_bool_array>(Op::erase_bool_array);
    m.set_handler<op_erase_int_array>(Op::erase_int_array);
    m.set_handler<op_erase_byte_array>(Op::erase_byte_array);
    m.set_handler<op_erase_string_array>(Op::erase_string_array);
    m.set_handler<op_push_real_elem>(Op::push_real_elem);
    m.set_handler<op_push_long_elem>(Op::push_long_elem);
    m.set_handler<op_push_bool_elem>(Op::push_bool_elem);
    m.set_handler<op_push_int_elem>(Op::push_int_elem);
    m.set_handler<op_push_byte_elem>(Op::push_byte_elem);
    m.set_handler<op_store_real_elem>(Op::store_real_elem);
    m.set_handler<op_store_long_elem>(Op::store_long_elem);
    m.set_handler<op_store_bool_elem>(Op::store_bool_elem);
    m.set_handler<op_store_int_elem>(Op::store_int_elem);
    m.set_handler<op_store_byte_elem>(Op::store_byte_elem);
    m.set_handler<op_store_string_elem>(Op::store_string_elem);
    m.set_handler<op_push_real_elem_addr>(Op::push_real_elem_addr);
    m.set_handler<op_push_long_elem_addr>(Op::push_long_elem_addr);
    m.set_handler<op_push_bool_elem_addr>(Op::push_bool_elem_addr);
    m.set_handler<op_push_int_elem_addr>(Op::push_int_elem_addr);
    m.set_handler<op_push_byte_elem_addr>(Op::push_byte_elem_addr);
    m.set_handler<op_push_string_elem_addr>(Op::push_string_elem_addr);
    m.set_handler<op_push_real_elem_n>(Op::push_real_elem_n);
    m.set_handler<op_push_long_elem_n>(Op::push_long_elem_n);
    m.set_handler<op_push_bool_elem_n>(Op::push_bool_elem_n);
    m.set_handler<op_push_int_elem_n>(Op::push_int_elem_n);
    m.set_handler<op_push_byte_elem_n>(Op::push_byte_elem_n);
    m.set_handler<op_store_real_elem_n>(Op::store_real_elem_n);
    m.set_handler<op_store_long_elem_n>(Op::store_long_elem_n);
    m.set_handler<op_store_bool_elem_n>(Op::store_bool_elem_n);
    m.set_handler<op_store_int_elem_n>(Op::store_int_elem_n);
    m.set_handler<op_store_byte_elem_n>(Op::store_byte_elem_n);
    m.set_handler<op_store_string_elem_n>(Op::store_string_elem_n);
    m.set_handler<op_push_real_elem_addr_n>(Op::push_real_elem_addr_n);
    m.set_handler<op_push_long_elem_addr_n>(Op::push_long_elem_addr_n);
    m.set_handler<op_push_bool_elem_addr_n>(Op::push_bool_elem_addr_n);
    m.set_handler<op_push_int_elem_addr_n>(Op::push_int_elem_addr_n);
    m.set_handler<op_push_byte_elem_addr_n>(Op::push_byte_elem_addr_n);
    m.set_handler<op_push_string_elem_addr_n>(Op::push_string_elem_addr_n);
    m.set_handler<op_push_real_array>(Op::push_real_array);
    m.set_handler<op_push_long_array>(Op::push_long_array);
    m.set_handler<op_push_bool_array>(Op::push_bool_array);
    m.set_handler<op_push_int_array>(Op::push_int_array);
    m.set_handler<op_push_byte_array>(Op::push_byte_array);
    m.set_handler<op_push_string_array>(Op::push_string_array);
    register_whole_array_opcodes(m);
}

}  // namespace zin::data
