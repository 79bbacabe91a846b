// Arrays of the compiled program: a 16-byte descriptor per array in the
// descriptor area of its kind (far areas 6 to 11), the elements in DOS
// blocks obtained when the program dimensions the array. Element storage of
// 64 KB or more is split into chunks of exactly 64 KB named by a chunk
// table. String elements are string descriptors.
//
// Descriptor layout:
//   +0 dimension count (0 = not dimensioned, 1 to 6)
//   +1 chunk count (0 = one block, else the number of chunks)
//   +2 six size words: one dimension: the 32-bit element count in the first
//      two; several: the size of dimension 1, 2, ... in successive words
//   +14 storage segment: the element block, or the chunk table
#pragma once

#include <cstdint>

#include "interp/machine.h"

namespace zin::data {

enum class ArrayKind : uint8_t { Real = 0, Int32 = 1, Boolean = 2, Int16 = 3, Byte = 4, String = 5 };
inline constexpr int kArrayKinds = 6;
inline constexpr int kArrayDescriptorBytes = 16;

namespace array_field {
inline constexpr uint16_t kDimensions = 0;
inline constexpr uint16_t kChunks = 1;
inline constexpr uint16_t kSizes = 2;
inline constexpr uint16_t kStorage = 14;
}  // namespace array_field

// An evaluation-stack slot naming a whole array: descriptor offset, the
// descriptor area's segment, the kind in the fifth byte.
struct ArrayReference {
    pc::FarPtr descriptor;
    ArrayKind kind = ArrayKind::Real;
    // A slot whose second word is 0 names no array (optional operands).
    bool present() const { return descriptor.segment != 0; }
};
ArrayReference slot_array(interp::Machine& m, int depth = 0);

// The far area of descriptors of a kind.
pc::FarPtr array_descriptor_area(const interp::Machine& m, ArrayKind kind);

// The total element count (0 when not dimensioned): the 32-bit count of one
// dimension, or the product of the sizes with 16-bit intermediate products.
uint32_t array_element_count(interp::Machine& m, pc::FarPtr descriptor);

// The 256-byte translation table of a one-dimensional array held in one
// block with at least 256 elements (the caller checks that): for the 16-bit
// kind the low byte of each element, for the byte and string kinds the first
// 256 bytes of the storage, for the other kinds the first byte of each
// 4-byte unit. Never reads outside the storage.
void read_translation_table(interp::Machine& m, ArrayReference table, uint8_t out[256]);

// Frees every element's storage of every dimensioned array of every kind
// (string elements' strings included) and marks them not dimensioned.
void erase_all_arrays(interp::Machine& m);

void register_array_opcodes(interp::Machine& m);

}  // namespace zin::data
