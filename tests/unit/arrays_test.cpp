// Arrays: the storage layout (one block, 64 KB chunks), the memory returned
// by erasing and by a refused dimensioning, element addressing with one and
// several indices, accesses that would leave the storage, and the string
// heap after sorting, inserting, deleting, filling and erasing string
// arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/arrays.h"
#include "data/layout.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "support/linked_program.h"

namespace zin {
namespace {

using data::ArrayKind;
using pc::FarPtr;
using testing::LinkedProgram;
using testing::Outcome;

// Assembles small programs from text, runs them in an emulated DOS machine and then reads that
// machine's memory to see what the array instructions left behind. The helpers start from an
// array's descriptor, found by kind and by its declaration order within that kind, and go on from
// there to the chunks, elements and string blocks. Leak checks take the free memory after linking
// but before the run, so the difference is due to the program alone. Each program has its own
// machine, so no array or string carries over from one case to the next.
FarPtr descriptor(LinkedProgram& p, ArrayKind kind, int index = 0) {
    return data::array_descriptor_area(p.m, kind) +
           static_cast<uint16_t>(data::kArrayDescriptorBytes * index);
}

// The paragraphs of the DOS block at `segment`, from its MCB.
uint16_t block_paragraphs(LinkedProgram& p, uint16_t segment) {
    // DOS keeps the size of a block, in 16-byte paragraphs, in the word at offset 3 of its MCB,
    // and the MCB is the one paragraph just before the block. This holds only for a segment that
    // DOS handed out, so it cannot be asked of an address inside a block.
    return p.m.mem.read16(FarPtr(static_cast<uint16_t>(segment - 1), 3));
}

// The free paragraphs as they are once DOS has merged neighbouring free
// blocks (it merges lazily, at the next allocation).
uint32_t free_paragraphs(LinkedProgram& p) {
    uint32_t total = 0;
    bool previous_free = false;
    for (const auto& block : p.m.pc.dos().arena().chain()) {
        const bool free = block.owner == 0;
        // A free block that follows another free block also gives back the paragraph of its own
        // MCB when the two are joined. Neighbouring free blocks of 10 and 5 paragraphs therefore
        // count as 16. Without this, an erase that leaves two free neighbours would look like a
        // lost paragraph.
        if (free) total += block.size + (previous_free ? 1 : 0);
        previous_free = free;
    }
    return total;
}

double real_at(LinkedProgram& p, FarPtr at) {
    // The low half of the real lies at the lower address. The bits are assembled as an integer and
    // then copied into a double, so the sign of zero and the other bits arrive unchanged.
    const uint64_t bits = uint64_t{p.m.mem.read32(at)} | (uint64_t{p.m.mem.read32(at + 4)} << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// For booleans the result is the address of the byte that holds the bit, so the caller has to pick
// out bit i & 7 itself.
FarPtr element(LinkedProgram& p, ArrayKind kind, uint32_t i, int index = 0) {
    return data::array_element_address(p.m, descriptor(p, kind, index), kind, i);
}

std::string string_element(LinkedProgram& p, uint32_t i, int index = 0) {
    return data::string_copy(p.m, element(p, ArrayKind::String, i, index));
}

// Every string element either refers to the empty string or owns its block.
std::string check_owners(LinkedProgram& p, int index = 0) {
    const FarPtr d = descriptor(p, ArrayKind::String, index);
    const uint32_t count = data::array_element_count(p.m, d);
    for (uint32_t i = 0; i < count; ++i) {
        const FarPtr e = data::array_element_address(p.m, d, ArrayKind::String, i);
        const FarPtr block = data::descriptor_block(p.m, e);
        // A string element is a far pointer to its block, and the block begins with a far pointer
        // back to the element. Sorting, inserting and deleting move elements in memory, so both
        // directions have to be kept in step. Blocks holding no characters share one common block,
        // which has no single owner and is exempt.
        if (block != data::empty_string_block(p.m) && p.m.mem.read_far(block) != e)
            return "element " + std::to_string(i) + " does not own its block";
    }
    return {};
}

// ---- storage layout ----

TEST(ArrayStorage, TenThousandRealsTakeTwoChunks) {
    // The three stores land on the last element of the first chunk, the first element of the
    // second chunk and the last element of the array. An error in splitting an index into chunk
    // and offset shows at one of these places.
    LinkedProgram p(R"(
.var real_array A
    statement
    push_long_const 9999
    dim_real_array A
    push_word_const 8191
    push_real_const 1.5
    store_real_elem A
    push_word_const 8192
    push_real_const 2.5
    store_real_elem A
    push_word_const 9999
    push_real_const 3.5
    store_real_elem A
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    // The descriptor as read here holds the number of dimensions in byte 0, the number of chunks
    // in byte 1, the element count of a one-dimensional array from offset 2 and a segment at
    // offset 14. With more than one chunk that segment is a table with one segment word per chunk.
    const FarPtr d = descriptor(p, ArrayKind::Real);
    EXPECT_EQ(p.m.mem.read8(d), 1) << "dimensions";
    EXPECT_EQ(p.m.mem.read8(d + 1), 2) << "chunks";
    EXPECT_EQ(p.m.mem.read32(d + 2), 10000u);
    const uint16_t table = p.m.mem.read16(d + 14);
    const uint16_t first = p.m.mem.read16(FarPtr(table, 0));
    const uint16_t second = p.m.mem.read16(FarPtr(table, 2));
    EXPECT_EQ(block_paragraphs(p, first), 4096);
    // 10000 reals take 80000 bytes. The first chunk holds 65536 of them, which is 4096 paragraphs,
    // and 14464 remain for the second.
    EXPECT_EQ(block_paragraphs(p, second), 14464 / 16);
    EXPECT_EQ(element(p, ArrayKind::Real, 8192), FarPtr(second, 0));
    EXPECT_EQ(real_at(p, FarPtr(first, 65528)), 1.5);
    EXPECT_EQ(real_at(p, FarPtr(second, 0)), 2.5);
    // Element 9999 is number 9999 - 8192 = 1807 of the second chunk, and 1807 * 8 = 14456.
    EXPECT_EQ(real_at(p, FarPtr(second, 14456)), 3.5);
}

// 8192 reals are exactly 64 KB: one full chunk and an empty last one.
TEST(ArrayStorage, ExactlySixtyFourKilobytes) {
    // Index 8191 is the last valid one and is stored and read back first. Index 8192 equals the
    // element count, so the program has to stop with error 9 before it would use the second table
    // entry, which is 0.
    LinkedProgram p(R"(
.var real_array A
.var real R
    statement
    push_word_const 8191
    dim_real_array A
    push_word_const 8191
    push_real_const 4.5
    store_real_elem A
    push_word_const 8191
    push_real_elem A
    store_real_var R
    push_word_const 8192
    push_real_elem A
    end_program
)");
    EXPECT_TRUE(p.run().error(9));
    const FarPtr d = descriptor(p, ArrayKind::Real);
    EXPECT_EQ(p.m.mem.read8(d + 1), 2);
    const uint16_t table = p.m.mem.read16(d + 14);
    EXPECT_EQ(block_paragraphs(p, p.m.mem.read16(FarPtr(table, 0))), 4096);
    EXPECT_EQ(p.m.mem.read16(FarPtr(table, 2)), 0) << "no block for an empty last chunk";
    double r;
    // The value was copied to R before the failing access, so it can still be checked after the
    // error. The variable is read straight from the data segment.
    std::memcpy(&r, p.m.ds + p.near_var(0), 8);
    EXPECT_EQ(r, 4.5);
}

// Erasing returns every block: the single block, every chunk and the chunk
// table, and a block of zero bytes is never obtained.
TEST(ArrayStorage, EraseReturnsEveryBlock) {
    // The sizes cover the different storage forms: 20001 reals take 160008 bytes in three chunks,
    // 20001 string descriptors take 80004 bytes in two, the integers fit in one block, and a bound
    // of -1 gives a boolean array without elements. The second erase of S checks that erasing an
    // array that is no longer dimensioned does nothing.
    LinkedProgram p(R"(
.var real_array A
.var int_array W
.var bool_array B
.var string_array S
    statement
    push_long_const 20000
    dim_real_array A
    push_word_const 99
    dim_int_array W
    push_minus_1
    dim_bool_array B
    push_long_const 20000
    dim_string_array S
    push_word_const 19999
    string_literal "last"
    store_string_elem S
    erase_real_array A
    erase_int_array W
    erase_bool_array B
    erase_string_array S
    erase_string_array S
    end_program
)");
    const uint32_t before = free_paragraphs(p);
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(free_paragraphs(p), before);
    for (ArrayKind kind :
         {ArrayKind::Real, ArrayKind::Int16, ArrayKind::Boolean, ArrayKind::String})
        EXPECT_EQ(p.m.mem.read16(descriptor(p, kind)), 0) << "not dimensioned any more";
    // The string stored in the last element has to be released together with the descriptors. A
    // block whose owner lies in returned memory would leave the heap pointing at storage that DOS
    // may hand out again.
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// A refusal after some chunks were obtained returns them all and leaves the
// array not dimensioned.
TEST(ArrayStorage, RefusedMemoryIsReturned) {
    LinkedProgram p(R"(
.var real_array A
.var long N
    statement
    push_long_var N
    dim_real_array A
    end_program
)");
    const uint32_t before = free_paragraphs(p);
    // Three chunks more than DOS has: some chunks are obtained first.
    const uint32_t bytes = before * 16 + 3 * 65536;
    // The bound is written into N before the run because it depends on how much memory this
    // machine has free. Dividing by 8 turns bytes into reals. With index base 0 the array gets one
    // element more than the bound, which does not change the outcome.
    interp::ds_write32(p.m, p.near_var(1), bytes / 8);
    EXPECT_TRUE(p.run().error(-8));
    // The comparison also covers the chunk table, so a dimensioning that returns the chunks but
    // keeps the table would fail here.
    EXPECT_EQ(free_paragraphs(p), before);
    const FarPtr d = descriptor(p, ArrayKind::Real);
    EXPECT_EQ(p.m.mem.read16(d), 0);
}

TEST(ArrayStorage, ClearProgramDataErasesEveryArray) {
    // A is declared but never dimensioned, so the clearing has to pass over an unused descriptor
    // before it reaches A2. A2 takes two chunks, and S owns one string block that has to be
    // released before its descriptors go.
    LinkedProgram p(R"(
.var real_array A, A2
.var string_array S
    statement
    push_long_const 10000
    dim_real_array A2
    push_word_const 5
    dim_string_array S
    push_2
    string_literal "kept until cleared"
    store_string_elem S
    push_3
    set_index_base
    end_program
)");
    const uint32_t before = free_paragraphs(p);
    ASSERT_TRUE(p.run().ended());
    data::erase_all_arrays(p.m);
    EXPECT_EQ(free_paragraphs(p), before);
    EXPECT_EQ(p.m.mem.read16(descriptor(p, ArrayKind::Real, 1)), 0);
    EXPECT_EQ(p.m.mem.read16(descriptor(p, ArrayKind::String)), 0);
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// ---- addressing ----

// Several indices: the first dimension varies fastest, with the index base
// subtracted from every index and bound.
TEST(ArrayAddressing, SeveralIndices) {
    // Both bases have to give the same sizes and the same storage position, because the base is
    // taken off the bounds as well as the indices. With base 1 the bounds and indices are 3 and 4,
    // with base 0 they are 2 and 3.
    for (int base : {0, 1}) {
        SCOPED_TRACE(base);
        LinkedProgram p(R"(
.var int_array W
.var long I, J, V
    statement
    push_long_var V
    set_index_base
    push_long_var I
    push_long_var J
    dim_int_array_n W, 2
    push_long_var I
    push_long_var J
    push_long_const 77
    store_int_elem_n W, 2
    push_long_var I
    push_long_var J
    push_int_elem_addr_n W, 2
    push_long_var I
    push_long_var J
    push_int_elem_n W, 2
    end_program
)");
        // Bounds 2 and 3 from the base: sizes 3 and 4; store at the last.
        interp::ds_write32(p.m, p.near_var(1, 0), 2 + base);
        // The same two variables serve as bounds and as indices, so the program addresses the last
        // element of the array it has just dimensioned.
        interp::ds_write32(p.m, p.near_var(1, 1), 3 + base);
        interp::ds_write32(p.m, p.near_var(1, 2), base);
        ASSERT_TRUE(p.run().ended());
        const FarPtr d = descriptor(p, ArrayKind::Int16);
        // With several dimensions the area from offset 2 holds one 16-bit size per dimension, in
        // the order of the indices. The element count is then the product of the sizes, here 3 * 4
        // = 12, and is not stored as a 32-bit number as it is for one dimension.
        EXPECT_EQ(p.m.mem.read16(d + 2), 3);
        EXPECT_EQ(p.m.mem.read16(d + 4), 4);
        EXPECT_EQ(data::array_element_count(p.m, d), 12u);
        const uint16_t storage = p.m.mem.read16(d + 14);
        // Slot 0 is the value pushed last and slot 1 the one before it. The program pushes the
        // address first and the element second, and both are still there after it ends.
        EXPECT_EQ(interp::slot_int(p.m), 77);
        EXPECT_EQ(static_cast<uint32_t>(interp::slot_int(p.m, 1)),
                  FarPtr(storage, 2 * (2 + 3 * 3)).packed());
        // The last element is at position 2 + 3 * 3 = 11, which is the byte offset 22 for 16-bit
        // integers.
        EXPECT_EQ(p.m.mem.read16(FarPtr(storage, 22)), 77);
    }
}

TEST(ArrayAddressing, BooleanElementAddressCarriesTheBit) {
    // The first swap exchanges bits in two arrays, the second two bits of one byte. The second
    // case is the delicate one, since writing back a whole byte read before the other bit was
    // changed would undo half of the exchange.
    LinkedProgram p(R"(
.var bool_array B, C
    statement
    push_word_const 20
    dim_bool_array B
    push_word_const 20
    dim_bool_array C
    push_word_const 11
    push_minus_1
    store_bool_elem B
    push_word_const 11
    push_bool_elem_addr B
    push_word_const 19
    push_bool_elem_addr C
    swap_bool_elems
    push_word_const 3
    push_minus_1
    store_bool_elem C
    push_word_const 3
    push_bool_elem_addr C
    push_word_const 4
    push_bool_elem_addr C
    swap_bool_elems
    push_word_const 19
    push_bool_elem_addr C
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    const uint16_t b = p.m.mem.read16(descriptor(p, ArrayKind::Boolean, 0) + 14);
    const uint16_t c = p.m.mem.read16(descriptor(p, ArrayKind::Boolean, 1) + 14);
    // The element address of a boolean needs more than a far pointer: the pointer gives the byte,
    // 19 / 8 = 2, and the fifth byte of the slot gives the bit within it, 19 & 7 = 3.
    EXPECT_EQ(static_cast<uint32_t>(interp::slot_int(p.m)), FarPtr(c, 2).packed());
    EXPECT_EQ(interp::slot(p.m)[4], 3) << "bit 19 mod 8";
    // Element 11 is bit 3 of byte 1 in B. It was the only bit set in that array, so the byte is 0
    // after the exchange with the clear element 19 of C.
    EXPECT_EQ(p.m.mem.read8(FarPtr(b, 1)), 0) << "element 11 went to C";
    EXPECT_EQ(p.m.mem.read8(FarPtr(c, 2)), 0x08) << "element 19";
    EXPECT_EQ(p.m.mem.read8(FarPtr(c, 0)), 0x10) << "bit 3 moved to bit 4 of the same byte";
}

// Accesses that would leave the element storage raise error 9; the bytes
// around the storage stay as they were.
TEST(ArrayAddressing, OutOfRangeAccessRaisesNine) {
    struct Case {
        const char* what;
        const char* code;
        // Zero means that the program has to run to its normal end.
        int error;
    };
    // The cases with several indices show that the resulting position is checked, not each index
    // by itself. In M, with sizes 3 and 4, the indices (3, 0) give position 3 and are accepted,
    // while (0, 4) give 0 + 3 * 4 = 12, the element count, and raise error 9. The number of
    // indices has to match the dimensions, but the plain one-index load takes M as 12 elements in
    // a row.
    const Case cases[] = {
        {"load at the count", "push_word_const 10\n push_real_elem A", 9},
        {"load at -1", "push_minus_1\n push_real_elem A", 9},
        {"store at the count", "push_word_const 10\n push_real_const 1\n store_real_elem A", 9},
        {"store far beyond", "push_long_const 0x7FFFFFFF\n push_real_const 1\n store_real_elem A",
         9},
        {"below base 1", "push_1\n set_index_base\n push_0\n push_real_elem A", 9},
        {"last element with base 1",
         "push_1\n set_index_base\n push_word_const 10\n push_real_elem A", 0},
        {"not dimensioned", "push_0\n push_long_elem L", 9},
        {"address not dimensioned", "push_0\n push_byte_elem_addr Y", 9},
        {"several indices, not dimensioned", "push_0\n push_0\n push_long_elem_n L, 2", 9},
        {"boolean bit beyond the count in the last byte", "push_word_const 10\n push_bool_elem B",
         9},
        {"boolean last bit", "push_word_const 9\n push_bool_elem B", 0},
        {"16-bit address at the count", "push_word_const 10\n push_int_elem_addr W", 9},
        {"one index count on two dimensions", "push_1\n push_int_elem_n M, 1", 9},
        {"three indices on two dimensions", "push_1\n push_1\n push_1\n push_int_elem_n M, 3", 9},
        {"seven indices",
         "push_1\n push_1\n push_1\n push_1\n push_1\n push_1\n push_1\n"
         " push_int_elem_n M, 7",
         9},
        {"huge indices",
         "push_long_const 0x7FFFFFFF\n push_long_const 0x7FFFFFFF\n push_int_elem_n M, 2", 9},
        {"second index at its size", "push_0\n push_4\n push_int_elem_n M, 2", 9},
        {"first index past its size stays inside", "push_3\n push_0\n push_int_elem_n M, 2", 0},
        {"one index on two dimensions, inside", "push_word_const 11\n push_int_elem M", 0},
        {"one index on two dimensions, at the count", "push_word_const 12\n push_int_elem M", 9},
        {"chunked at the count", "push_long_const 10000\n push_real_elem C", 9},
        {"chunked last", "push_long_const 9999\n push_real_elem C", 0},
        {"string address at the count", "push_word_const 10\n push_string_elem_addr S", 9},
        {"string store at the count",
         "push_word_const 10\n string_literal \"x\"\n"
         " store_string_elem S",
         9},
        {"string store on two dimensions", "push_0\n string_literal \"x\"\n store_string_elem T",
         8},
        {"string store, several, wrong count",
         "push_0\n string_literal \"x\"\n store_string_elem_n T, 1", 9},
        {"string store, several, inside",
         "push_1\n push_2\n string_literal \"x\"\n"
         " store_string_elem_n T, 2",
         0},
    };
    // The arrays are set up afresh for every case. A, B, W and S have 10 elements, C has 10000 in
    // two chunks, and M and T are 3 by 4. L and Y stay without storage for the cases that use an
    // array that was never dimensioned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedProgram p(std::string(R"(
.var real_array A, C
.var long_array L
.var bool_array B
.var int_array W, M
.var byte_array Y
.var string_array S, T
    statement
    push_word_const 9
    dim_real_array A
    push_long_const 9999
    dim_real_array C
    push_word_const 9
    dim_bool_array B
    push_word_const 9
    dim_int_array W
    push_2
    push_3
    dim_int_array_n M, 2
    push_word_const 9
    dim_string_array S
    push_2
    push_3
    dim_string_array_n T, 2
    statement
    )") + c.code + "\n    end_program\n");
        const Outcome outcome = p.run();
        if (c.error)
            EXPECT_TRUE(outcome.error(c.error)) << outcome;
        else
            EXPECT_TRUE(outcome.ended()) << outcome;
        EXPECT_EQ(data::validate_string_heap(p.m), "");
        // A string literal waits in a temporary descriptor until the store takes it. If the index
        // is refused, nothing takes it, so the error path has to release it, and the whole table
        // must read 0 afterwards.
        for (int i = 0; i < data::kTempDescriptors; ++i)
            EXPECT_EQ(interp::ds_read32(
                          p.m, static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i)),
                      0u)
                << "a failed string store releases its operand";
        // The DOS chain around the blocks is intact.
        EXPECT_NE(free_paragraphs(p), 0);
        // The last MCB of a DOS chain has the type Z. An element written past the end of its block
        // would fall on the MCB that follows and could keep the walk from getting that far.
        EXPECT_EQ(p.m.pc.dos().arena().chain().back().type, 'Z');
    }
}

// ---- dimensioning ----

TEST(ArrayDimensioning, Errors) {
    struct Case {
        const char* what;
        const char* code;
        int error;
    };
    // The two arrays of 300, 300 and 10 elements per dimension have the same 900000 elements, yet
    // only one order is accepted. In the refused order the sizes after the first multiply to
    // 90000, in the accepted one to 3000. A single size may be 65535 but not 65536, which its
    // 16-bit word in the descriptor could not hold. An empty array is accepted with one dimension,
    // but a size of 0 among several raises error 10.
    const Case cases[] = {
        {"twice", "push_5\n dim_real_array A\n push_5\n dim_real_array A", 7},
        {"twice with several",
         "push_5\n push_5\n dim_real_array_n A, 2\n push_5\n"
         " dim_real_array A",
         7},
        {"after erasing",
         "push_5\n dim_real_array A\n erase_real_array A\n push_5\n"
         " dim_real_array A",
         0},
        {"bound base - 1 gives no elements", "push_minus_1\n dim_real_array A", 0},
        {"negative count", "push_minus_2\n dim_real_array A", 10},
        {"100 x 100 x 100 booleans",
         "push_word_const 99\n push_word_const 99\n"
         " push_word_const 99\n dim_bool_array_n B, 3",
         0},
        {"10 x 300 x 300",
         "push_word_const 9\n push_word_const 299\n push_word_const 299\n"
         " dim_bool_array_n B, 3",
         10},
        {"300 x 300 x 10",
         "push_word_const 299\n push_word_const 299\n push_word_const 9\n"
         " dim_bool_array_n B, 3",
         0},
        {"size 65536", "push_1\n push_long_const 65535\n dim_bool_array_n B, 2", 10},
        {"size 65535", "push_1\n push_long_const 65534\n dim_bool_array_n B, 2", 0},
        {"negative bound", "push_1\n push_minus_1\n dim_bool_array_n B, 2", 10},
        {"largest bound", "push_1\n push_long_const 0x7FFFFFFF\n dim_bool_array_n B, 2", 10},
        {"bound above 16 bits", "push_1\n push_long_const 65536\n dim_bool_array_n B, 2", 10},
        {"size 0 with base 1",
         "push_1\n set_index_base\n push_1\n push_0\n"
         " dim_bool_array_n B, 2",
         10},
        {"no dimensions", "dim_bool_array_n B, 0", 10},
        {"seven dimensions",
         "push_1\n push_1\n push_1\n push_1\n push_1\n push_1\n push_1\n"
         " dim_bool_array_n B, 7",
         10},
        {"too much memory", "push_long_const 2000000\n dim_real_array A", -8},
        {"more chunks than a byte counts", "push_long_const 0x7FFFFFF0\n dim_real_array A", -8},
    };
    // The last two cases fail for want of memory and not for a bad bound. A bound of 0x7FFFFFF0
    // asks for 262144 chunks, far beyond the one byte that counts them, and its size in bytes no
    // longer fits in 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedProgram p(std::string(R"(
.var real_array A
.var bool_array B
    statement
    )") + c.code + "\n    end_program\n");
        const Outcome outcome = p.run();
        if (c.error)
            EXPECT_TRUE(outcome.error(c.error)) << outcome;
        else
            EXPECT_TRUE(outcome.ended()) << outcome;
        // Error 7 is left out because there the first dimensioning succeeded and its array stays
        // in place. After the other errors neither array may look dimensioned, or a later access
        // would use a segment that was never obtained.
        if (c.error == 10 || c.error == -8) {
            EXPECT_EQ(p.m.mem.read16(descriptor(p, ArrayKind::Real)), 0);
            EXPECT_EQ(p.m.mem.read16(descriptor(p, ArrayKind::Boolean)), 0);
        }
    }
}

// The base is changed between the two real arrays. The same bound 10 gives 11 elements under base
// 0 and 10 under base 1, and A keeps its 11 because the count is fixed when the array is
// dimensioned.
TEST(ArrayDimensioning, IndexBaseAndCounts) {
    LinkedProgram p(R"(
.var real_array A, A1
.var bool_array B
.var long_array L
    statement
    push_word_const 10
    dim_real_array A
    push_1
    set_index_base
    push_word_const 10
    dim_real_array A1
    push_word_const 99
    push_word_const 99
    push_word_const 99
    dim_bool_array_n B, 3
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(data::array_element_count(p.m, descriptor(p, ArrayKind::Real, 0)), 11u);
    EXPECT_EQ(data::array_element_count(p.m, descriptor(p, ArrayKind::Real, 1)), 10u);
    EXPECT_EQ(data::array_element_count(p.m, descriptor(p, ArrayKind::Boolean)), 970299u);
    EXPECT_EQ(data::array_element_count(p.m, descriptor(p, ArrayKind::Int32)), 0u);
    // 99 * 99 * 99 = 970299 bits need 121288 bytes when rounded up. That is more than 65536, so
    // even a boolean array can be split into chunks.
    EXPECT_EQ(p.m.mem.read8(descriptor(p, ArrayKind::Boolean) + 1), 2) << "121288 bytes";
    EXPECT_EQ(data::state(p.m).array_index_base, 1);
}

// ---- whole arrays ----

TEST(ArrayWhole, FillWritesEveryChunkAndWholeBooleanBytes) {
    // Each fill value checks one conversion. The value 256 has a zero low byte but still counts as
    // true, so a test of the low byte alone would clear the booleans. The value 0x12345 is cut to
    // its low 16 bits for the integer array.
    LinkedProgram p(R"(
.var real_array A
.var bool_array B
.var int_array W
    statement
    push_long_const 9999
    dim_real_array A
    push_real_array A
    push_real_const -0.5
    fill_array
    push_word_const 9
    dim_bool_array B
    push_bool_array B
    push_word_const 256
    fill_array
    push_word_const 4
    dim_int_array W
    push_int_array W
    push_long_const 0x12345
    fill_array
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    // Elements 8191 and 8192 lie on either side of the chunk boundary, and the other two are the
    // ends of the array.
    for (uint32_t i : {0u, 8191u, 8192u, 9999u})
        EXPECT_EQ(real_at(p, element(p, ArrayKind::Real, i)), -0.5);
    const uint16_t b = p.m.mem.read16(descriptor(p, ArrayKind::Boolean) + 14);
    EXPECT_EQ(p.m.mem.read16(FarPtr(b, 0)), 0xFFFF) << "spare bits of the last byte included";
    const uint16_t w = p.m.mem.read16(descriptor(p, ArrayKind::Int16) + 14);
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(p.m.mem.read16(FarPtr(w, 2 * i)), 0x2345);
}

// One run of sort_array on a small array of the given kind. The values have to survive the
// conversion to program text, and the list must not be empty, because the bound is computed as its
// size minus 1.
struct SortCase {
    const char* what;
    const char* kind;  // the zasm names: real, long, int, byte, bool
    std::vector<double> values;
    // Zero in the low 16 bits sorts upwards, anything else downwards, so 0x10000 still sorts
    // upwards.
    int direction;
    // The number of elements to sort, counted from the first. A count above the array's size, such
    // as 99 for five reals, sorts the whole array, and the elements behind a smaller count stay
    // where they are.
    int count;
    // The whole array after the sort, including the part that the count leaves out.
    std::vector<double> expected;
};

// Writes a program that fills A with the values and Q with 0, 1, 2 and so on, then sorts A with Q
// as its companion. After the run, Q tells for each place where its element came from. The two
// zeros between direction and count stand for no translation table and no offset.
std::string sort_program(const SortCase& c) {
    const std::string k = c.kind;
    std::string s = ".var " + k + "_array A\n.var long_array Q\n    statement\n";
    s += "    push_word_const " + std::to_string(c.values.size() - 1) + "\n    dim_" + k +
         "_array A\n";
    s += "    push_word_const " + std::to_string(c.values.size() - 1) + "\n    dim_long_array Q\n";
    for (size_t i = 0; i < c.values.size(); ++i) {
        s += "    push_word_const " + std::to_string(i) + "\n";
        // Reals are written with six decimals, which is enough for the values used here and keeps
        // the minus sign of a negative zero. The other kinds go through a 64-bit integer, so
        // -2147483648 is written in full.
        if (k == "real")
            s += "    push_real_const " + std::to_string(c.values[i]) + "\n";
        else
            s += "    push_long_const " + std::to_string(static_cast<int64_t>(c.values[i])) + "\n";
        s += "    store_" + k + "_elem A\n";
        s += "    push_word_const " + std::to_string(i) + "\n    push_word_const " +
             std::to_string(i) + "\n    store_long_elem Q\n";
    }
    s += "    push_" + k + "_array A\n    push_long_const " + std::to_string(c.direction) +
         "\n    push_0\n    push_0\n    push_long_const " + std::to_string(c.count) +
         "\n    push_long_array Q\n    sort_array\n    end_program\n";
    return s;
}

// Runs every case through the same program and reads the array back as doubles, so that one
// comparison serves all five kinds. The reading has to match the kind: signed for 16 and 32 bits,
// unsigned for bytes, and -1 for a set boolean.
TEST(ArrayWhole, SortOrdersEveryKind) {
    const double neg_zero = -0.0;
    const SortCase cases[] = {
        {"reals, negative zero first",
         "real",
         {0.0, -1.5, neg_zero, 2.0, -7.0},
         0,
         99,
         {-7.0, -1.5, neg_zero, 0.0, 2.0}},
        {"reals descending", "real", {1.0, 3.0, 2.0}, -1, 3, {3.0, 2.0, 1.0}},
        {"32-bit signed",
         "long",
         {5, -3, 2147483647, -2147483648.0},
         0,
         4,
         {-2147483648.0, -3, 5, 2147483647}},
        {"16-bit signed",
         "int",
         {100, -100, 0, 32767, -32768},
         0,
         5,
         {-32768, -100, 0, 100, 32767}},
        {"bytes unsigned", "byte", {200, 7, 255, 0}, 0, 4, {0, 7, 200, 255}},
        {"booleans: set ones first", "bool", {0, -1, 0, -1, -1}, 0, 5, {-1, -1, -1, 0, 0}},
        {"booleans descending", "bool", {-1, 0, -1}, 1, 3, {0, -1, -1}},
        {"count 2 of ten",
         "long",
         {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         0,
         2,
         {8, 9, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"count 1", "long", {9, 8, 7}, 0, 1, {9, 8, 7}},
        {"direction: only the low 16 bits", "long", {2, 1}, 0x10000, 2, {1, 2}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedProgram p(sort_program(c));
        ASSERT_TRUE(p.run().ended());
        const std::string k = c.kind;
        std::vector<double> got;
        for (uint32_t i = 0; i < c.values.size(); ++i) {
            if (k == "real") {
                got.push_back(real_at(p, element(p, ArrayKind::Real, i)));
                // The two zeros compare as equal, so their order can be seen only from the sign
                // bit. Without this check the case with the negative zero would pass in either
                // order.
                EXPECT_EQ(std::signbit(got.back()), std::signbit(c.expected[i])) << i;
            } else if (k == "long") {
                got.push_back(
                    static_cast<int32_t>(p.m.mem.read32(element(p, ArrayKind::Int32, i))));
            } else if (k == "int") {
                got.push_back(
                    static_cast<int16_t>(p.m.mem.read16(element(p, ArrayKind::Int16, i))));
            } else if (k == "byte") {
                got.push_back(p.m.mem.read8(element(p, ArrayKind::Byte, i)));
            } else {
                // The bit is turned into -1 or 0, the form in which the cases list booleans. Set
                // ones come first in an upward sort because -1 is less than 0.
                got.push_back(
                    (p.m.mem.read8(element(p, ArrayKind::Boolean, i)) >> (i & 7)) & 1 ? -1 : 0);
            }
        }
        EXPECT_EQ(got, c.expected);
        // The companion follows every exchange: it holds the old positions.
        const int q = k == "long" ? 1 : 0;
        // When A is itself a 32-bit array, Q is the second array of that kind, hence the index q.
        // The old position is used to look up the original value, so equal elements may end up in
        // any order among themselves.
        for (uint32_t i = 0; i < c.values.size(); ++i) {
            const auto from =
                static_cast<int32_t>(p.m.mem.read32(element(p, ArrayKind::Int32, i, q)));
            // The position is checked before it is used as a vector index, since a wrong companion
            // could hold any number.
            ASSERT_GE(from, 0);
            ASSERT_LT(from, static_cast<int>(c.values.size()));
            EXPECT_EQ(c.values[from], c.expected[i]) << i;
        }
    }
}

TEST(ArrayWhole, SortOperandErrors) {
    struct Case {
        const char* what;
        const char* operands;  // a, direction, table, offset, count, companion
        int error;
    };
    // Sorting asks for one-dimensional storage in a single chunk, and the same holds for the
    // companion and the table. A table must also supply 256 entries, one per byte value: Y has 255
    // bytes and raises error 20, Z has 256 and is accepted. The 0 operands stand for no table and
    // no companion.
    const Case cases[] = {
        {"chunked array", "push_real_array C\n push_0\n push_0\n push_0\n push_5\n push_0", 44},
        {"two dimensions", "push_long_array M\n push_0\n push_0\n push_0\n push_5\n push_0", 44},
        {"not dimensioned", "push_long_array N\n push_0\n push_0\n push_0\n push_5\n push_0", 44},
        {"companion chunked",
         "push_long_array L\n push_0\n push_0\n push_0\n push_5\n"
         " push_real_array C",
         44},
        {"table chunked",
         "push_string_array S\n push_0\n push_real_array C\n push_0\n push_5\n"
         " push_0",
         44},
        {"table of 255",
         "push_string_array S\n push_0\n push_byte_array Y\n push_0\n push_5\n"
         " push_0",
         20},
        {"table of 256",
         "push_string_array S\n push_0\n push_byte_array Z\n push_0\n push_5\n"
         " push_0",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedProgram p(std::string(R"(
.var real_array C
.var long_array M, N, L
.var byte_array Y, Z
.var string_array S
    statement
    push_long_const 9999
    dim_real_array C
    push_2
    push_2
    dim_long_array_n M, 2
    push_word_const 20
    dim_long_array L
    push_word_const 254
    dim_byte_array Y
    push_word_const 255
    dim_byte_array Z
    push_word_const 20
    dim_string_array S
    statement
    )") + c.operands + "\n    sort_array_alt\n    end_program\n");
        const Outcome outcome = p.run();
        if (c.error)
            EXPECT_TRUE(outcome.error(c.error)) << outcome;
        else
            EXPECT_TRUE(outcome.ended()) << outcome;
    }
}

// A translation table may come from an array of any kind, and the kinds differ in which byte
// becomes an entry. Each array has 256 elements, and the odd values are chosen so that a byte
// taken from the wrong place gives a different result.
TEST(ArrayWhole, TranslationTableOfEveryKind) {
    LinkedProgram p(R"(
.var real_array A
.var long_array L
.var bool_array B
.var int_array W
.var byte_array Y
.var string_array S
    statement
    push_word_const 255
    dim_real_array A
    push_word_const 255
    dim_long_array L
    push_word_const 255
    dim_bool_array B
    push_word_const 255
    dim_int_array W
    push_word_const 255
    dim_byte_array Y
    push_word_const 255
    dim_string_array S
    push_2
    push_long_const 0x1234567
    store_long_elem L
    push_2
    push_minus_1
    store_bool_elem B
    push_2
    push_word_const 0x4142
    store_int_elem W
    push_2
    push_word_const 0x99
    store_byte_elem Y
    push_0
    push_real_const 0x1122334455667788r
    store_real_elem A
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    auto table_of = [&](ArrayKind kind) {
        std::vector<uint8_t> out(256);
        // The descriptor goes in together with its kind, because the kind decides how wide the
        // unit behind one table entry is.
        data::read_translation_table(p.m, {descriptor(p, kind), kind}, out.data());
        return out;
    };
    EXPECT_EQ(table_of(ArrayKind::Int32)[2], 0x67) << "first byte of the third 4-byte unit";
    EXPECT_EQ(table_of(ArrayKind::Real)[0], 0x88);
    // Reals are read in steps of 4 bytes, not 8, so one real gives two entries. Element 0 lies in
    // memory as 88 77 66 55 44 33 22 11, and entry 1 is the byte at offset 4.
    EXPECT_EQ(table_of(ArrayKind::Real)[1], 0x44) << "the high half of element 0";
    EXPECT_EQ(table_of(ArrayKind::Int16)[2], 0x42) << "low byte";
    EXPECT_EQ(table_of(ArrayKind::Byte)[2], 0x99);
    // A boolean gives a full byte, 0xFF for a set bit and 0x00 for a clear one.
    const std::vector<uint8_t> bools = table_of(ArrayKind::Boolean);
    EXPECT_EQ(bools[2], 0xFF);
    EXPECT_EQ(bools[3], 0x00);
    // The string kind gives the descriptors' bytes: element 0 refers to the
    // empty string.
    const uint32_t empty = data::empty_string_block(p.m).packed();
    // String descriptors are taken as their 4 pointer bytes, so entry 0 is the low byte of the
    // pointer in element 0, not a character of any string.
    EXPECT_EQ(table_of(ArrayKind::String)[0], static_cast<uint8_t>(empty));
}

TEST(ArrayWhole, InsertAndDeleteErrors) {
    struct Case {
        const char* what;
        const char* code;
        int error;
    };
    // The error tells the reasons apart: 35 for an array that does not have exactly one dimension,
    // 8 for one in several chunks, and 9 for a position outside the array. The position is cut to
    // 16 bits before the check, so 0x10001 deletes element 1.
    const Case cases[] = {
        {"delete, two dimensions", "push_long_array M\n push_0\n delete_elem", 35},
        {"delete, not dimensioned", "push_long_array N\n push_0\n delete_elem", 35},
        {"delete, chunked", "push_real_array C\n push_0\n delete_elem", 8},
        {"delete at the count", "push_long_array L\n push_word_const 21\n delete_elem", 9},
        {"delete at the last", "push_long_array L\n push_word_const 20\n delete_elem", 0},
        {"delete at -1", "push_long_array L\n push_minus_1\n delete_elem", 9},
        {"delete, position taken to 16 bits",
         "push_long_array L\n push_long_const 0x10001\n"
         " delete_elem",
         0},
        {"insert string, two dimensions",
         "push_string_array T\n push_0\n string_literal \"x\"\n"
         " insert_elem",
         35},
        {"insert string, chunked",
         "push_string_array U\n push_0\n string_literal \"x\"\n"
         " insert_elem",
         8},
        {"insert string at the count",
         "push_string_array S\n push_word_const 21\n"
         " string_literal \"x\"\n insert_elem",
         9},
        {"insert string with base 1 at 0",
         "push_1\n set_index_base\n push_string_array S\n"
         " push_0\n string_literal \"x\"\n insert_elem",
         9},
    };
    // L and S have 21 elements, so 20 is the last position and 21 is refused. U has 16385
    // descriptors of 4 bytes, 65540 in all, which is just enough to need a second chunk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedProgram p(std::string(R"(
.var real_array C
.var long_array M, N, L
.var string_array S, T, U
    statement
    push_long_const 9999
    dim_real_array C
    push_2
    push_2
    dim_long_array_n M, 2
    push_word_const 20
    dim_long_array L
    push_word_const 20
    dim_string_array S
    push_2
    push_2
    dim_string_array_n T, 2
    push_long_const 16384
    dim_string_array U
    statement
    )") + c.code + "\n    end_program\n");
        const Outcome outcome = p.run();
        if (c.error)
            EXPECT_TRUE(outcome.error(c.error)) << outcome;
        else
            EXPECT_TRUE(outcome.ended()) << outcome;
        for (int i = 0; i < data::kTempDescriptors; ++i)
            EXPECT_EQ(interp::ds_read32(
                          p.m, static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i)),
                      0u)
                << "the string operand is released";
        EXPECT_EQ(data::validate_string_heap(p.m), "");
    }
}

// Insert and delete on booleans move bits.
TEST(ArrayWhole, InsertAndDeleteBooleans) {
    LinkedProgram p(R"(
.var bool_array B
    statement
    push_word_const 9
    dim_bool_array B
    push_bool_array B
    push_minus_1
    fill_array
    push_bool_array B
    push_3
    push_0
    insert_elem
    push_bool_array B
    push_0
    delete_elem
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    // The two storage bytes are read as one word, in which bit n is element n. Starting from
    // 0xFFFF, clearing bit 2 takes away 0x0004 and clearing bit 9 takes away 0x0200, which leaves
    // 0xFDFB.
    const uint16_t b = p.m.mem.read16(descriptor(p, ArrayKind::Boolean) + 14);
    // After the insert: bits 0-2 set, 3 clear, 4-9 set; after deleting 0:
    // bits 0-1 set, 2 clear, 3-8 set, 9 clear; the spare bits stay set.
    EXPECT_EQ(p.m.mem.read16(FarPtr(b, 0)), 0xFDFB);
}

// ---- string arrays and the heap ----

TEST(StringArrays, SortWithStringCompanionKeepsTheHeapValid) {
    // The first loop fills the table with each byte value itself, and the second replaces 97 to
    // 122 by the value less 32. The strings are then compared as B, C, A and B0. Without the table
    // the order would be B0, C, a, b, because capitals have the smaller codes.
    LinkedProgram p(R"(
.var string_array S, Q
.var byte_array T
.var long I
    statement
    push_3
    dim_string_array S
    push_3
    dim_string_array Q
    push_0
    string_literal "b"
    store_string_elem S
    push_1
    string_literal "C"
    store_string_elem S
    push_2
    string_literal "a"
    store_string_elem S
    push_3
    string_literal "B0"
    store_string_elem S
    push_0
    string_literal "zero"
    store_string_elem Q
    push_1
    string_literal "one"
    store_string_elem Q
    push_2
    string_literal "two"
    store_string_elem Q
    push_3
    string_literal "three"
    store_string_elem Q
; a table that maps lower case to upper case
    push_word_const 255
    dim_byte_array T
    push_0
    push_word_const 255
    for_long I, _
    push_long_var I
    push_long_var I
    store_byte_elem T
    next_long I, _
    push_word_const 97
    push_word_const 122
    for_long I, _
    push_long_var I
    push_long_var I
    push_word_const 32
    sub_long
    store_byte_elem T
    next_long I, _
    statement
    push_string_array S
    push_0
    push_byte_array T
    push_0
    push_4
    push_string_array Q
    sort_array
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(string_element(p, 0), "a");
    EXPECT_EQ(string_element(p, 1), "b");
    // After translation this string begins with the whole of the one before it, so the shorter
    // string comes first.
    EXPECT_EQ(string_element(p, 2), "B0");
    EXPECT_EQ(string_element(p, 3), "C");
    EXPECT_EQ(string_element(p, 0, 1), "two");
    EXPECT_EQ(string_element(p, 1, 1), "zero");
    EXPECT_EQ(string_element(p, 2, 1), "three");
    EXPECT_EQ(string_element(p, 3, 1), "one");
    // Both arrays were rearranged, so the back pointers have to be right in the companion as well
    // as in the sorted array.
    EXPECT_EQ(check_owners(p, 0), "");
    EXPECT_EQ(check_owners(p, 1), "");
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// The comparison starts at offset 1, where the first two strings have no bytes left. Their lengths
// are equal, so they are not exchanged, although a comparison from the start would put a before b.
// The third string still has one byte there and stays last.
TEST(StringArrays, OffsetAndLengthsDecideWhenBytesRunOut) {
    LinkedProgram p(R"(
.var string_array S
    statement
    push_2
    dim_string_array S
    push_0
    string_literal "b"
    store_string_elem S
    push_1
    string_literal "a"
    store_string_elem S
    push_2
    string_literal "ab"
    store_string_elem S
    push_string_array S
    push_0
    push_0
    push_1
    push_3
    push_0
    sort_array
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(string_element(p, 0), "b");
    EXPECT_EQ(string_element(p, 1), "a");
    EXPECT_EQ(string_element(p, 2), "ab");
}

// Follows one array through an insert from itself, a delete and an insert of a literal. In the
// first step the operand is the address of element 2, whose content changes when the elements move
// up, so its string has to be taken before the move. Inserting drops the last element, and
// deleting leaves the last one referring to the empty string.
TEST(StringArrays, InsertDeleteFillAndErase) {
    LinkedProgram p(R"(
.var string_array S
    statement
    push_3
    dim_string_array S
    push_0
    string_literal "one"
    store_string_elem S
    push_1
    string_literal "two"
    store_string_elem S
    push_2
    string_literal "three"
    store_string_elem S
    push_3
    string_literal "four"
    store_string_elem S
; insert element 2 of the same array at 0: the string it held goes in
    statement
    push_string_array S
    push_0
    push_2
    push_string_elem_addr S
    insert_elem
    statement
    push_string_array S
    push_1
    delete_elem
    statement
    push_string_array S
    push_2
    string_literal "new"
    insert_elem
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    // one two three four -> three one two three -> three two three "" ->
    // three two new three
    EXPECT_EQ(string_element(p, 0), "three");
    EXPECT_EQ(string_element(p, 1), "two");
    EXPECT_EQ(string_element(p, 2), "new");
    EXPECT_EQ(string_element(p, 3), "three");
    // Two elements hold the same text at the end. They still need separate blocks, because a block
    // can point back to one owner only.
    EXPECT_EQ(check_owners(p), "");
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// Filling copies the value into every element (a temporary moves into the
// first); an array of 16385 descriptors spans two chunks.
TEST(StringArrays, FillCopiesIntoEveryElementAndEraseFreesThem) {
    // S starts with a string in its last element, so the fill has to release an old value in the
    // second chunk. E is filled from a variable, whose string has to be copied for each element. F
    // has no storage, so its fill has nothing to write but still has to give up its literal.
    LinkedProgram p(R"(
.var string_array S, E, F
.var string V
    statement
    push_long_const 16384
    dim_string_array S
    push_long_const 16384
    string_literal "old"
    store_string_elem S
    push_string_array S
    string_literal ""
    fill_array
    string_literal "from a variable"
    store_string_var V
    push_5
    dim_string_array E
    push_string_array E
    push_string_var_addr V
    fill_array
    push_string_array F
    string_literal "nothing to fill"
    fill_array
    end_program
)");
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(p.m.mem.read8(descriptor(p, ArrayKind::String) + 1), 2);
    // Elements 16383 and 16384 are the last of the first chunk and the only one of the second.
    for (uint32_t i : {0u, 16383u, 16384u}) EXPECT_EQ(string_element(p, i), "");
    for (uint32_t i = 0; i <= 5; ++i) EXPECT_EQ(string_element(p, i, 1), "from a variable");
    EXPECT_EQ(check_owners(p, 0), "");
    EXPECT_EQ(check_owners(p, 1), "");
    EXPECT_EQ(data::validate_string_heap(p.m), "");
    for (int i = 0; i < data::kTempDescriptors; ++i)
        EXPECT_EQ(
            interp::ds_read32(p.m, static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i)),
            0u);
    // The block address is saved first, because erasing the array also takes away the descriptor
    // that leads to it.
    const FarPtr block = data::descriptor_block(p.m, element(p, ArrayKind::String, 1, 1));
    data::erase_all_arrays(p.m);
    // The word at offset 2 is the segment of the back pointer. A value of 0 there means that the
    // block has no owner any more.
    EXPECT_EQ(p.m.mem.read16(block + 2), 0) << "the element's block is garbage now";
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

}  // namespace
}  // namespace zin
