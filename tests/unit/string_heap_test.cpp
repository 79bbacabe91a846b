// The string heap: allocation limits, temporaries, assignment without
// copies, and the collector keeping every string's bytes while it moves
// blocks within and between heap blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/state.h"
#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "support/string_fixture.h"

namespace zin {
namespace {

using data::StringView;
using pc::FarPtr;

// Adds two helpers to the shared fixture: a check of the whole heap for use after a change, and a
// wrapper that turns a raised runtime error into a code that can be compared.
class StringHeapTest : public testing::StringVariablesTest {
  protected:
    // The validator answers with text, empty when it finds nothing wrong, so a failed expectation
    // prints its complaint.
    void expect_valid() { EXPECT_EQ(data::validate_string_heap(m), ""); }

    // Gives 0 when the call returns normally, so one comparison covers success and failure. An
    // exception of another type is not caught here and fails the test.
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
    // The first length past the limit raises 13 and must leave the variable empty; the temporary
    // allocator stops at the same length.
    EXPECT_EQ(error_of_call([&] { data::string_alloc(m, var(1), 32761); }), 13);
    EXPECT_EQ(error_of_call([&] { data::string_alloc_temp(m, 32761); }), 13);
    EXPECT_EQ(data::string_length(m, var(1)), 0);
    expect_valid();
}

TEST_F(StringHeapTest, EmptyStringsShareTheEmptyBlock) {
    set(0, "abc");
    // Taken before the assignment, because afterwards the descriptor points at the shared empty
    // block and no longer leads to the old one.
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
    // Assigning from a temporary hands its block to the variable and clears the 4-byte temporary
    // descriptor, which makes the slot usable again.
    data::string_assign(m, var(0));
    EXPECT_EQ(data::descriptor_block(m, var(0)), block) << "no copy of a temporary";
    EXPECT_EQ(m.mem.read32(temp), 0u) << "the slot is free again";

    set(1, "world");
    // Both strings are five bytes long and the source is a variable, so its block cannot be taken
    // over: the bytes are copied into the destination's existing block.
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
    // The collection may move both blocks. Reading the strings again shows that each descriptor
    // still follows its own string after the exchange.
    data::string_collect(m, 0);
    EXPECT_EQ(get(0), "second string");
    EXPECT_EQ(get(1), "first");
    expect_valid();
}

TEST_F(StringHeapTest, TooManyTemporariesReleasesThemAll) {
    for (int i = 0; i < 100; ++i) data::make_temp_string(m, std::string_view("x"));
    EXPECT_EQ(error_of_call([&] { data::make_temp_string(m, std::string_view("y")); }), 14);
    // A zero descriptor is a free one. The table has 4 bytes per entry, so entry 99 lies at 1008h
    // + 4 * 99 = 1194h.
    for (int i = 0; i < data::kTempDescriptors; ++i)
        EXPECT_EQ(m.mem.read32(FarPtr(m.ds_segment, static_cast<uint16_t>(0x1008 + 4 * i))), 0u);
    data::string_collect(m, 0);
    EXPECT_EQ(data::string_heap_free_bytes(m), 32768u) << "every temporary's block was freed";
    expect_valid();
}

TEST_F(StringHeapTest, SecondBlockComesAndGoes) {
    // Two such strings need 40000 bytes, more than the 32768 of one heap block, so the second
    // assignment has to add a block.
    const std::string big(20000, 'a');
    set(0, big);
    set(1, std::string(20000, 'b'));
    EXPECT_EQ(data::string_heap_block_count(m), 2);
    expect_valid();
    set(1, "");
    set(0, "");
    // Emptying the variables turns their blocks into garbage; the collection is what must have
    // given the unused heap block back before the count is read.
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
    // The failed assignment may leave a temporary and stack entries behind, so both are cleared
    // before the heap is checked.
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
    // The fixed seed gives the same sequence in each run, so a reported round can be reproduced.
    std::mt19937 random(12345);
    std::vector<std::string> expected(kVariables);
    for (int round = 0; round < 4000; ++round) {
        const int i = static_cast<int>(random() % kVariables);
        // About a third of the lengths range up to 8999 and fill heap blocks quickly; the rest
        // stay below 40 and leave small pieces between them.
        const int length = static_cast<int>(random() % 3 == 0 ? random() % 9000 : random() % 40);
        std::string text(static_cast<size_t>(length), '\0');
        for (auto& c : text) c = static_cast<char>(random());
        if (random() % 4 == 0) {
            // Variable to variable, the copying path.
            const int j = static_cast<int>(random() % kVariables);
            // j may equal i, here and in the exchange below; the variable must then keep its
            // string.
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
            // An assertion rather than an expectation: once the heap is damaged, later rounds
            // would only report consequences.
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
    // A string costs its length plus 6 bytes in front of it: 100 + 6 = 106.
    EXPECT_EQ(top_int(), 32768 - 106);
    interp::drop(m);
    set(0, "");
    run(interp::Op::collect_strings);
    EXPECT_EQ(top_int(), 32768);
    interp::drop(m);

    set(2, "two");
    set(3, "three");
    // The operands are byte offsets with 4 bytes per variable: 8 and 12 name variables 2 and 3,
    // and 16 below names variable 4.
    run(interp::Op::swap_string_var, {8, 12});
    EXPECT_EQ(get(2), "three");
    EXPECT_EQ(get(3), "two");
    run(interp::Op::push_string_var_addr, {8});
    EXPECT_EQ(data::slot_string(m), var(2));
    run(interp::Op::store_string_var, {16});
    EXPECT_EQ(get(4), "three");
    data::push_string(m, var(2));
    data::push_string(m, var(3));
    // Here the two descriptors come from the stack instead of the code, and the swap undoes the
    // earlier one.
    run(interp::Op::swap_string_refs);
    EXPECT_EQ(get(2), "two");
    EXPECT_EQ(depth(), 0);
    expect_valid();
}

// ---- a concatenation that finds its left operand in place ----

// One machine of a pair that runs the same string steps, one leaving out
// the copy of a left operand that a collection left where the result
// begins and one always copying it.
class ConcatMachine : public testing::StringVariablesTest {
  public:
    explicit ConcatMachine(bool reuse) { data::state(m).reuse_prefix_in_place = reuse; }
    void TestBody() override {}

    // Variable `to` = variable `left` + a new temporary of `right`.
    void append(int to, int left, const std::string& right) {
        data::push_string(m, var(left));
        data::push_temp_string(m, right);
        run(interp::Op::concat);
        data::string_assign(m, var(to));
    }
    // Variable `to` = variable `left` + variable `right`.
    void join(int to, int left, int right) {
        data::push_string(m, var(left));
        data::push_string(m, var(right));
        run(interp::Op::concat);
        data::string_assign(m, var(to));
    }
    // Variable `to` = a new temporary of `left` + variable `right`.
    void prepend(int to, const std::string& left, int right) {
        data::push_temp_string(m, left);
        data::push_string(m, var(right));
        run(interp::Op::concat);
        data::string_assign(m, var(to));
    }
    void put(int i, const std::string& text) { set(i, text); }
    std::string text(int i) { return get(i); }
    uint64_t hits() { return data::state(m).prefixes_in_place; }
    void collect() { data::string_collect(m, 0); }
    // Moves variable i's descriptor to `at`, as a program that pokes into
    // the heap can: the block names `at` as its owner, which refers back to
    // it, and the variable is left empty. The heap stays sound.
    void move_descriptor(int i, FarPtr at) {
        const FarPtr block = data::descriptor_block(m, var(i));
        m.mem.write_far(at, block);
        m.mem.write_far(block, at);
        m.mem.write_far(var(i), data::empty_string_block(m));
    }
    FarPtr block_of(int i) { return data::descriptor_block(m, var(i)); }
    std::string heap_problem() { return data::validate_string_heap(m); }

    // The first byte of memory or of the heap's bookkeeping where the two
    // differ, or "" when they agree.
    friend std::string difference(ConcatMachine& a, ConcatMachine& b) {
        const uint8_t* x = a.m.mem.raw(0u);
        const uint8_t* y = b.m.mem.raw(0u);
        for (uint32_t i = 0; i < pc::kMemorySize; ++i)
            if (x[i] != y[i]) return "memory at " + std::to_string(i);
        const data::State& sa = data::state(a.m);
        const data::State& sb = data::state(b.m);
        for (int e = 0; e < data::kMaxHeapBlocks; ++e)
            if (sa.heap_table[e].segment != sb.heap_table[e].segment ||
                sa.heap_table[e].fill != sb.heap_table[e].fill)
                return "heap entry " + std::to_string(e);
        if (sa.heap_current != sb.heap_current || sa.alloc_segment != sb.alloc_segment ||
            sa.alloc_fill != sb.alloc_fill)
            return "the allocation point";
        if (a.depth() != b.depth()) return "the evaluation stack";
        return "";
    }
};

std::string piece(int j) {
    std::string text(static_cast<size_t>(1 + j % 90), '\0');
    for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('A' + (j + k) % 26);
    return text;
}

// How often a sequence finds a left operand in place. The stress build
// collects at every allocation, so a left operand has already left its
// place when a new right operand is made: only a right operand that needs
// no allocation lets the result get that place back.
enum class Hits { None, Some, SomeUnlessStress };
#ifdef ZIN_STRESS_GC
constexpr bool kStressBuild = true;
#else
constexpr bool kStressBuild = false;
#endif

struct ConcatSequence {
    const char* name;
    Hits hits;
    bool heap_valid;
    void (*steps)(ConcatMachine&, std::string& expected);
};

const ConcatSequence kConcatSequences[] = {
    // One string grown a piece at a time beyond half a heap block: from
    // then on each result needs a second block, the string moves into the
    // first and the second block comes back from DOS as it was left.
    {"grown one piece at a time", Hits::SomeUnlessStress, true,
     [](ConcatMachine& c, std::string& expected) {
         for (int j = 1; j <= 700; ++j) {
             c.append(0, 0, piece(j));
             expected += piece(j);
         }
     }},
    // The same with a second string kept alive behind each result: it
    // moves too, into and over the places the long string left.
    {"grown with a string behind it", Hits::SomeUnlessStress, true,
     [](ConcatMachine& c, std::string& expected) {
         for (int j = 1; j <= 700; ++j) {
             c.append(0, 0, piece(j));
             c.put(1, piece(j * 7));
             expected += piece(j);
         }
     }},
    // The result goes to another variable, so the left operand stays
    // alive and never leaves its place for the result.
    // The same with the same right operand each time, a variable.
    {"grown by a variable", Hits::Some, true,
     [](ConcatMachine& c, std::string& expected) {
         c.put(1, piece(37));
         for (int j = 1; j <= 500; ++j) {
             c.join(0, 0, 1);
             expected += piece(37);
         }
     }},
    {"left operand kept", Hits::None, true,
     [](ConcatMachine& c, std::string& expected) {
         c.put(0, std::string(17000, 'k'));
         for (int j = 1; j <= 60; ++j) c.append(1, 0, piece(j));
         expected = std::string(17000, 'k');
     }},
    // The place the left operand leaves comes back to the result, but the
    // collector wrote into it meanwhile: the string moved after it has its
    // descriptor among the left operand's bytes (a program put it there),
    // so repairing that descriptor writes into the old place. The result
    // leaves that descriptor stale, so the heap is not sound afterwards.
    {"place written over", Hits::None, false,
     [](ConcatMachine& c, std::string& expected) {
         c.put(2, "x");
         c.put(0, std::string(17000, 'a'));
         c.append(0, 0, "b");
         const FarPtr place = c.block_of(0);
         ASSERT_EQ(place.offset, 0) << "the long string begins a heap block";
         c.put(1, std::string(40, 'c'));
         c.move_descriptor(1, place + 100);
         expected = c.text(0) + "d";
         c.append(0, 0, "d");
         ASSERT_EQ(c.block_of(0), place) << "the result gets the place back";
     }},
    // The long string is the right operand: its bytes land after the
    // prefix, not at the start of the result, and are always copied.
    {"long right operand", Hits::None, true,
     [](ConcatMachine& c, std::string& expected) {
         for (int j = 1; j <= 700; ++j) {
             c.prepend(0, piece(j), 0);
             expected = piece(j) + expected;
         }
     }},
    // Random lengths and variables, collections in between: the near
    // misses a sound heap gives (the result placed a little before or after
    // the place the left operand left, a left operand that is not the
    // string that stood there, several heap blocks coming and going).
    {"random steps", Hits::SomeUnlessStress, true,
     [](ConcatMachine& c, std::string& expected) {
         std::mt19937 random(271828);
         // Eight strings of up to 14000 bytes: several heap blocks, never
         // more than the heap can have.
         std::vector<std::string> texts(8);
         for (int round = 0; round < 6000; ++round) {
             const int to = static_cast<int>(random() % 8);
             const int left = random() % 3 == 0 ? static_cast<int>(random() % 8) : to;
             const std::string right(1 + random() % (random() % 5 == 0 ? 3000 : 60),
                                     static_cast<char>('a' + round % 26));
             if (texts[left].size() + right.size() > 14000 || random() % 50 == 0) {
                 c.put(to, right);
                 texts[to] = right;
             } else if (texts[left].empty()) {
                 c.put(left, "x");
                 texts[left] = "x";
             } else {
                 c.append(to, left, right);
                 texts[to] = texts[left] + right;
             }
             if (round % 700 == 0) c.collect();
         }
         expected = texts[0];
     }},
};

TEST(ConcatPrefixInPlace, MemoryAsIfCopied) {
    for (const ConcatSequence& sequence : kConcatSequences) {
        SCOPED_TRACE(sequence.name);
        ConcatMachine reusing(true);
        ConcatMachine copying(false);
        std::string expected;
        std::string unused;
        sequence.steps(reusing, expected);
        sequence.steps(copying, unused);
        EXPECT_EQ(difference(reusing, copying), "");
        EXPECT_TRUE(reusing.text(0) == expected) << "variable 0 is not what was joined";
        if (sequence.heap_valid) {
            EXPECT_EQ(reusing.heap_problem(), "");
        }
        EXPECT_EQ(copying.hits(), 0u);
        if (sequence.hits == Hits::Some ||
            (sequence.hits == Hits::SomeUnlessStress && !kStressBuild)) {
            EXPECT_GT(reusing.hits(), 0u) << "the sequence finds no prefix in place";
        } else if (sequence.hits == Hits::None) {
            EXPECT_EQ(reusing.hits(), 0u);
        }
    }
}

}  // namespace
}  // namespace zin
