// What the array opcodes share: error numbers, descriptor access and the
// walk over an array's storage. Internal to the array files.
#pragma once

#include <algorithm>
#include <cstdint>

#include "data/arrays.h"
#include "interp/core/machine.h"
#include "loader/layout.h"

namespace zin::data::detail {

// The descriptor area of a kind, read straight from the far area table in
// the data segment (the element opcodes' hot path).
inline pc::FarPtr descriptor_area(const interp::Machine& m, ArrayKind kind) {
    return pc::FarPtr::unpack(pc::load32(m.ds + loader::dseg::kFarAreaTable +
                                         4 * (kFirstArrayArea + static_cast<int>(kind))));
}

// The descriptor's 16 bytes in memory. Any far address gives 16 bytes
// inside the memory array (its slack covers the last one).
inline uint8_t* descriptor_bytes(interp::Machine& m, pc::FarPtr descriptor) {
    return m.mem.raw(descriptor.linear());
}

// The descriptor named by operand 0 of an element or dimension opcode.
inline uint8_t* operand_descriptor(interp::Machine& m, ArrayKind kind) {
    return descriptor_bytes(m, descriptor_area(m, kind) + interp::operand(m, 0));
}

// The layout a descriptor describes. The byte count is bounded by what the
// storage can hold (one 64 KB block, or 64 KB per chunk), so that a
// descriptor changed by the program can never lead outside its segments.
ArrayLayout layout_of(const uint8_t* descriptor, ArrayKind kind);

// The far address of the byte at `offset` in the storage, or false when it
// lies beyond the element bytes.
bool storage_address(interp::Machine& m, const ArrayLayout& layout, uint64_t offset,
                     pc::FarPtr& out);

// The far address of element `element` (its byte, for booleans); error 9
// when the array is not dimensioned or the element lies outside.
pc::FarPtr locate(interp::Machine& m, const ArrayLayout& layout, ArrayKind kind, uint32_t element);

// Calls f(block, bytes) for every piece of the element storage in order:
// the one block, or every chunk up to the element bytes.
template <class F>
void for_each_storage_piece(interp::Machine& m, const ArrayLayout& layout, F&& f) {
    if (layout.dimensions == 0 || layout.bytes == 0) return;
    if (layout.chunks == 0) {
        f(pc::FarPtr(layout.storage, 0), static_cast<uint32_t>(layout.bytes));
        return;
    }
    uint64_t left = layout.bytes;
    for (int c = 0; c < layout.chunks && left > 0; ++c) {
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(left, kArrayChunkBytes));
        const uint16_t segment =
            m.mem.read16(pc::FarPtr(layout.storage, static_cast<uint16_t>(2 * c)));
        f(pc::FarPtr(segment, 0), bytes);
        left -= bytes;
    }
}

// The number of elements of a vector (one dimension, one block) that the
// whole-vector opcodes work on: the low 16 bits of its count, never more
// than its storage holds.
inline uint16_t vector_length(const ArrayLayout& layout, ArrayKind kind) {
    const uint64_t capacity =
        kind == ArrayKind::Boolean ? layout.bytes * 8 : layout.bytes >> array_element_shift(kind);
    return static_cast<uint16_t>(std::min<uint64_t>(layout.count & 0xFFFF, capacity));
}

// The opcodes of whole arrays (array_whole.cpp).
void register_whole_array_opcodes(interp::Machine& m);

}  // namespace zin::data::detail
