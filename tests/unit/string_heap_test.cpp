// The string heap: allocation limits, temporaries, assignment without
// copies, and the collector keeping every string's bytes while it moves
// blocks within and between heap blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "support/string_fixture.h"

namespace zin {
namespace {

using data::StringView;
using pc::FarPtr;

class StringHeapTest : public testing::StringVariablesTest {
  protected:
    void expect_valid() { EXPECT_EQ(data::validate_string_heap(m), ""); }

    interp::ErrorCode error_of_call(auto&& f) {
        try {
            f();
        } catch (const interp::RuntimeError& e) {
            return e.code;
        }
        return 0;
    }
};

TEST_F(StringHeapTest, LengthLimit) {
    EXPECT_EQ(error_of_call([&] { data::string_alloc(m, var(0), 32760); }), 0);
    EXPECT_EQ(data::string_length(m, var(0)), 32760);
    EXPECT_EQ(error_of_call([&] { data::string_alloc(m, var(1), 32761); }), 13);
    EXPECT_EQ(error_of_call([&] { data::string_alloc_temp(m, 32761); }), 13);
    EXPECT_EQ(data::string_length(m, var(1)), 0);
    expect_valid();
}

TEST_F(StringHeapTest, EmptyStringsShareTheEmptyBlock) {
    set(0, "abc");
    const FarPtr old = data::descriptor_block(m, var(0));
    set(0, "");
    EXPECT_EQ(data::descriptor_block(m, var(0)), data::empty_string_block(m));
    EXPECT_EQ(m.mem.read16(FarPtr(old.segment, static_cast<uint16_t>(old.offset + 2))), 0)
        << "the old block is garbage";
    // Reading the first character or word of an empty string gives 0.
    EXPECT_EQ(m.mem.read16(data::empty_string_block(m) + 6), 0);
    expect_valid();
}

TEST_F(StringHeapTest, TemporariesMoveAndEqualLengthsReuse) {
    const FarPtr temp = data::make_temp_string(m, std::string_view("hello"));
    const FarPtr block = data::descriptor_block(m, temp);
    data::push_string(m, temp);
    data::string_assign(m, var(0));
    EXPECT_EQ(data::descriptor_block(m, var(0)), block) << "no copy of a temporary";
    EXPECT_EQ(m.mem.read32(temp), 0u) << "the slot is free again";

    set(1, "world");
    const FarPtr destination = data::descriptor_block(m, var(1));
    data::push_string(m, var(0));
    data::string_assign(m, var(1));
    EXPECT_EQ(data::descriptor_block(m, var(1)), destination) << "equal length rewrites in place";
    EXPECT_EQ(get(1), "hello");
    EXPECT_EQ(get(0), "hello");

    // A variable assigned to itself stays as it is.
    data::push_string(m, var(0));
    data::string_assign(m, var(0));
    EXPECT_EQ(get(0), "hello");
    EXPECT_EQ(depth(), 0);
    expect_valid();
}

TEST_F(StringHeapTest, ExchangeRenewsOwners) {
    set(0, "first");
    set(1, "second string");
    data::string_exchange(m, var(0), var(1));
    EXPECT_EQ(get(0), "second string");
    EXPECT_EQ(get(1), "first");
    expect_valid();
    data::string_collect(m, 0);
    EXPECT_EQ(get(0), "second string");
    EXPECT_EQ(get(1), "first");
    expect_valid();
}

TEST_F(StringHeapTest, TooManyTemporariesReleasesThemAll) {
    for (int i = 0; i < 100; ++i) data::make_temp_string(m, std::string_view("x"));
    EXPECT_EQ(error_of_call([&] { data::make_temp_string(m, std::string_view("y")); }), 14);
    for (int i = 0; i < data::kTempDescriptors; ++i)
        EXPECT_EQ(m.mem.read32(FarPtr(m.ds_segment, static_cast<uint16_t>(0x1008 + 4 * i))), 0u);
    data::string_collect(m, 0);
    EXPECT_EQ(data::string_heap_free_bytes(m), 32768u) << "every temporary's block was freed";
    expect_valid();
}

TEST_F(StringHeapTest, SecondBlockComesAndGoes) {
    const std::string big(20000, 'a');
    set(0, big);
    set(1, std::string(20000, 'b'));
    EXPECT_EQ(data::string_heap_block_count(m), 2);
    expect_valid();
    set(1, "");
    set(0, "");
    data::string_collect(m, 0);
    EXPECT_EQ(data::string_heap_block_count(m), 1);
    EXPECT_EQ(data::string_heap_free_bytes(m), 32768u);
    expect_valid();
}

TEST_F(StringHeapTest, NinthBlockIsOutOfMemory) {
    // Eight blocks each holding one 20000-byte string: the ninth raises -8
    // and the heap keeps what it had.
    for (int i = 0; i < 8; ++i) set(i, std::string(20000, static_cast<char>('a' + i)));
    EXPECT_EQ(data::string_heap_block_count(m), 8);
    EXPECT_EQ(error_of_call([&] { set(8, std::string(20000, 'z')); }), -8);
    EXPECT_EQ(data::string_heap_block_count(m), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(get(i), std::string(20000, static_cast<char>('a' + i)));
    data::release_all_temps(m);
    interp::drop(m, depth());
    expect_valid();
}

TEST_F(StringHeapTest, ClearReturnsToOneEmptyBlock) {
    for (int i = 0; i < 4; ++i) set(i, std::string(20000, 'q'));
    data::make_temp_string(m, std::string_view("left over"));
    interp::clear_program_data(m);
    EXPECT_EQ(data::string_heap_block_count(m), 1);
    EXPECT_EQ(data::string_heap_free_bytes(m), 32768u);
    for (int i = 0; i < kVariables; ++i) EXPECT_EQ(get(i), "");
    expect_valid();
}

// Random assignments of random lengths, with collections in between: every
// variable must read back exactly what was last assigned, whichever blocks
// its string moved through.
TEST_F(StringHeapTest, CollectionsKeepEveryString) {
    std::mt19937 random(12345);
    std::vector<std::string> expected(kVariables);
    for (int round = 0; round < 4000; ++round) {
        const int i = static_cast<int>(random() % kVariables);
        const int length = static_cast<int>(random() % 3 == 0 ? random() % 9000 : random() % 40);
        std::string text(static_cast<size_t>(length), '\0');
        for (auto& c : text) c = static_cast<char>(random());
        if (random() % 4 == 0) {
            // Variable to variable, the copying path.
            const int j = static_cast<int>(random() % kVariables);
            data::push_string(m, var(j));
            data::string_assign(m, var(i));
            expected[i] = expected[j];
        } else if (random() % 8 == 0) {
            const int j = static_cast<int>(random() % kVariables);
            data::string_exchange(m, var(i), var(j));
            std::swap(expected[i], expected[j]);
        } else {
            set(i, text);
            expected[i] = text;
        }
        if (round % 500 == 0) {
            data::string_collect(m, 0);
            ASSERT_EQ(data::validate_string_heap(m), "") << "round " << round;
        }
    }
    data::string_collect(m, 0);
    expect_valid();
    for (int i = 0; i < kVariables; ++i) EXPECT_EQ(get(i), expected[i]) << "variable " << i;
}

TEST_F(StringHeapTest, HeapOpcodes) {
    run(interp::Op::clear_all);
    run(interp::Op::string_space);
    EXPECT_EQ(top_int(), 32768);
    interp::drop(m);
    set(0, std::string(100, 'x'));
    run(interp::Op::string_space);
    EXPECT_EQ(top_int(), 32768 - 106);
    interp::drop(m);
    set(0, "");
    run(interp::Op::collect_strings);
    EXPECT_EQ(top_int(), 32768);
    interp::drop(m);

    set(2, "two");
    set(3, "three");
    run(interp::Op::swap_string_var, {8, 12});
    EXPECT_EQ(get(2), "three");
    EXPECT_EQ(get(3), "two");
    run(interp::Op::push_string_var_addr, {8});
    EXPECT_EQ(data::slot_string(m), var(2));
    run(interp::Op::store_string_var, {16});
    EXPECT_EQ(get(4), "three");
    data::push_string(m, var(2));
    data::push_string(m, var(3));
    run(interp::Op::swap_string_refs);
    EXPECT_EQ(get(2), "two");
    EXPECT_EQ(depth(), 0);
    expect_valid();
}

}  // namespace
}  // namespace zin
