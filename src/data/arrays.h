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
//
// Element access never leaves the element storage: an element whose byte
// offset falls outside the storage the descriptor describes, an access to
// an array that is not dimensioned, and a several-index access whose index
// count differs from the dimension count raise error 9.
#pragma once

#include <cstdint>
#include <span>

#include "interp/core/machine.h"

namespace zin::data {

enum class ArrayKind : uint8_t {
    Real = 0,
    Int32 = 1,
    Boolean = 2,
    Int16 = 3,
    Byte = 4,
    String = 5
};
inline constexpr int kArrayKinds = 6;
// An array operand that must have exactly one dimension (in one block) has not.
inline constexpr int kArrayDescriptorBytes = 16;
inline constexpr int kMaxArrayDimensions = 6;
// The far area that holds the descriptors of kind 0; kinds follow in order.
inline constexpr int kFirstArrayArea = 6;
inline constexpr uint32_t kArrayChunkBytes = 0x10000;

namespace array_field {
inline constexpr uint16_t kDimensions = 0;
inline constexpr uint16_t kChunks = 1;
inline constexpr uint16_t kSizes = 2;
inline constexpr uint16_t kStorage = 14;
}  // namespace array_field

// log2 of the element size in bytes (booleans: 0, they are bits).
constexpr int array_element_shift(ArrayKind kind) {
    constexpr int kShifts[kArrayKinds] = {3, 2, 0, 1, 0, 2};
    return kShifts[static_cast<int>(kind)];
}

// An evaluation-stack slot naming a whole array: descriptor offset, the
// descriptor area's segment, the kind in the fifth byte.
struct ArrayReference {
    pc::FarPtr descriptor;
    ArrayKind kind = ArrayKind::Real;
    // A slot whose second word is 0 names no array (optional operands).
    bool present() const { return descriptor.segment != 0; }
};
// The reference in a slot; error 8 when it names an array of a kind code
// above 5.
ArrayReference slot_array(interp::Machine& m, int depth = 0);
void push_array(interp::Machine& m, ArrayReference array);

// The far area of descriptors of a kind.
pc::FarPtr array_descriptor_area(const interp::Machine& m, ArrayKind kind);

// What a descriptor says about its elements' storage.
struct ArrayLayout {
    uint8_t dimensions = 0;
    uint8_t chunks = 0;
    uint16_t storage = 0;  // the element block, or the chunk table
    uint32_t count = 0;    // total element count
    uint64_t bytes = 0;    // bytes of storage the elements occupy
    // One dimension held in one block: what sorting, inserting and deleting
    // (and the callers of read_translation_table) require.
    bool one_block_vector() const { return dimensions == 1 && chunks == 0; }
};
ArrayLayout array_layout(interp::Machine& m, pc::FarPtr descriptor, ArrayKind kind);

// The total element count (0 when not dimensioned): the 32-bit count of one
// dimension, or the product of the sizes with 16-bit intermediate products.
uint32_t array_element_count(interp::Machine& m, pc::FarPtr descriptor);

// The far address of element `element`, counted from the start of the
// storage whatever the index base (for booleans: the byte that holds its
// bit, element / 8). Error 9 when it lies outside the storage.
pc::FarPtr array_element_address(interp::Machine& m, pc::FarPtr descriptor, ArrayKind kind,
                                 uint32_t element);

// The 256-byte translation table of a one-dimensional array held in one
// block with at least 256 elements (the caller checks that): for the 16-bit
// kind the low byte of each element, for the byte and string kinds the first
// 256 bytes of the storage, for the real and 32-bit kinds the first byte of
// each 4-byte unit, for booleans FFh for a set element and 0 for a clear
// one. Never reads outside the storage (bytes beyond it read as 0).
void read_translation_table(interp::Machine& m, ArrayReference table, uint8_t out[256]);

// Frees the array's storage (its strings first) and marks it not
// dimensioned; nothing happens to one that is not dimensioned.
void array_erase(interp::Machine& m, pc::FarPtr descriptor, ArrayKind kind);
// Dimensions the array with the dimension count and sizes of the
// descriptor `model`, its elements zero or empty. Errors 7, 10 and -8.
void array_dimension_as(interp::Machine& m, pc::FarPtr descriptor, ArrayKind kind,
                        std::span<const uint8_t, kArrayDescriptorBytes> model);

// Frees every element's storage of every dimensioned array of every kind
// (string elements' strings included) and marks them not dimensioned.
void erase_all_arrays(interp::Machine& m);

void register_array_opcodes(interp::Machine& m);

}  // namespace zin::data
