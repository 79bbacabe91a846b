// Constants, near variables, stack shaping and memory blocks, handler by
// handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/handler_fixture.h"
#include "support/run_image.h"

namespace zin::interp {
namespace {

using testing::HandlerTest;

// Drives one opcode at a time through run(), then inspects the evaluation stack, the data segment
// around kVar and kVar2, or far memory; the last test instead runs a complete program and compares
// its printed text. Similar opcodes share a table of cases walked by a loop, with the opcode
// number in failure messages to tell cases apart. The fixture is new for each test but not for
// each case, so stack contents and variable bytes carry over between cases unless the loop resets
// them. Width checks plant a marker byte just past the data and expect it to survive.
class Values : public HandlerTest {};

// ---- constants ----

struct IntConstantCase {
    Op op;
    // Words that follow the opcode, in code order. A long has its low word first, so {0x5678,
    // 0x1234} is 0x12345678.
    std::vector<uint16_t> operands;
    int32_t pushed;
};

TEST_F(Values, IntegerConstantsPushOneSlot) {
    const IntConstantCase cases[] = {
        {Op::push_long_const, {0x5678, 0x1234}, 0x12345678},
        {Op::push_long_const, {0xFFFF, 0xFFFF}, -1},
        {Op::push_word_const, {0xFFFF}, 65535},  // zero-extended
        {Op::push_word_const, {0x8000}, 32768},
        {Op::push_minus_4, {}, -4},
        {Op::push_minus_3, {}, -3},
        {Op::push_minus_2, {}, -2},
        {Op::push_minus_1, {}, -1},
        {Op::push_0, {}, 0},
        {Op::push_1, {}, 1},
        {Op::push_2, {}, 2},
        {Op::push_3, {}, 3},
        {Op::push_4, {}, 4},
        {Op::push_5, {}, 5},
        {Op::push_6, {}, 6},
        {Op::push_7, {}, 7},
        {Op::push_8, {}, 8},
    };
    for (const auto& c : cases) {
        // Empties the stack again. Without this, the slot left by one case would make the next one
        // report a depth of 2.
        m.sp = dseg::kEvalStackBase;
        run(c.op, c.operands);
        EXPECT_EQ(depth(), 1) << static_cast<int>(c.op);
        EXPECT_EQ(top_int(), c.pushed) << static_cast<int>(c.op);
    }
}

TEST_F(Values, RealConstants) {
    run(Op::push_real_const, words_of(3.141592653589793));
    EXPECT_EQ(top_real(), 3.141592653589793);
    // The single operand is the top word of the double and the other 48 bits become zero: 0x3FF0
    // gives 0x3FF0000000000000, which is 1.0.
    run(Op::push_real_high, {0x3FF0});
    EXPECT_EQ(top_real(), 1.0);
    run(Op::push_real_high, {0xC000});
    EXPECT_EQ(top_real(), -2.0);
    run(Op::push_real_high, {0x8000});
    // Compared as bits because -0.0 == 0.0 holds for doubles, so a lost sign would go unnoticed in
    // a value comparison.
    EXPECT_EQ(top_bits(), 0x8000000000000000u);  // -0
    // Nothing was popped between the four runs, so this also shows that each real constant takes
    // exactly one slot.
    EXPECT_EQ(depth(), 4);
}

// The selection opcode recognises case values by these tags.
TEST_F(Values, ClassTagsOfCaseValues) {
    const std::pair<Op, HandlerClassTag> cases[] = {
        {Op::push_long_const, 0},
        {Op::push_word_const, 2},
        {Op::push_minus_4, 4},
        {Op::push_minus_3, 6},
        {Op::push_minus_2, 8},
        {Op::push_minus_1, 10},
        {Op::push_0, 12},
        {Op::push_1, 14},
        {Op::push_2, 16},
        {Op::push_3, 18},
        {Op::push_4, 20},
        {Op::push_5, 22},
        {Op::push_6, 24},
        {Op::push_7, 26},
        {Op::push_8, 28},
        {Op::push_long_var, 30},
        {Op::push_int_var, 34},
        {Op::push_byte_var, 38},
        {Op::push_real_const, kNoClassTag},
        {Op::push_real_var, kNoClassTag},
    };
    // The tag is found through the opcode's handler_table entry, not through the opcode itself.
    // Two opcodes with the same entry would therefore share a tag, so opcodes with different tags
    // here need different entries.
    for (const auto& [op, tag] : cases)
        EXPECT_EQ(m.class_tags[m.handler_table[static_cast<uint16_t>(op)]], tag)
            << static_cast<int>(op);
}

// ---- near variables ----

struct PushVarCase {
    Op op;
    std::vector<uint8_t> stored;  // bytes at the variable
    int32_t pushed;
};

TEST_F(Values, PushNearVariablesWidensToThirtyTwoBits) {
    const PushVarCase cases[] = {
        {Op::push_byte_var, {200}, 200},       // zero-extended
        {Op::push_int_var, {0xFE, 0xFF}, -2},  // sign-extended
        {Op::push_int_var, {0xFF, 0x7F}, 32767},
        {Op::push_long_var, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
        {Op::push_bool_var, {5}, -1},  // any non-zero byte is true
        {Op::push_bool_var, {0xFF}, -1},
        {Op::push_bool_var, {0}, 0},
    };
    for (const auto& c : cases) {
        // Writes just the listed bytes, so later ones keep what earlier cases left. When the last
        // case stores 0, byte 3 still holds 0x80 from the INT32_MIN case, and a boolean read wider
        // than one byte could come out true.
        std::memcpy(m.ds + kVar, c.stored.data(), c.stored.size());
        run(c.op, {kVar});
        // The slots pile up over the loop, so the top one is checked and the depth is not.
        EXPECT_EQ(top_int(), c.pushed) << static_cast<int>(c.op);
    }
    // Builds the double from two halves, low half at the lower address. The result is compared as
    // bits because the push must copy all 8 bytes unchanged.
    ds_write32(m, kVar, 0x12345678);
    ds_write32(m, kVar + 4, 0x40000000);
    run(Op::push_real_var, {kVar});
    EXPECT_EQ(top_bits(), 0x4000000012345678u);
}

struct StoreCase {
    Op op;
    int32_t value;
    std::vector<uint8_t> stored;  // bytes expected at the variable, then one untouched
};

// A value too large for the variable is cut, not clamped: 65537 is 0x10001 and leaves 01 00, and
// 0x1FF leaves FF.
TEST_F(Values, StoresKeepTheLowBytesOfTheSlot) {
    const StoreCase cases[] = {
        {Op::store_int_var, 65537, {0x01, 0x00}},
        {Op::store_int_var, -2, {0xFE, 0xFF}},
        {Op::store_byte_var, 0x1FF, {0xFF}},
        {Op::store_bool_var, 0x100, {0x00}},  // the low byte, no normalisation
        {Op::store_bool_var, -1, {0xFF}},
    };
    for (const auto& c : cases) {
        // The fill differs from every expected byte, so a store that writes too little shows up in
        // the loop below and one that writes too much changes the byte after it.
        std::memset(m.ds + kVar, 0xAA, 8);
        push_int(m, c.value);
        run(c.op, {kVar});
        EXPECT_EQ(depth(), 0);
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(m.ds[kVar + i], c.stored[i]) << static_cast<int>(c.op) << " byte " << i;
        EXPECT_EQ(m.ds[kVar + c.stored.size()], 0xAA) << static_cast<int>(c.op);
    }
    push_real(m, -1.5);
    run(Op::store_real_var, {kVar});
    // Index -1 is the slot just above the current top, where the popped value was. The store must
    // lower the stack without clearing that slot.
    EXPECT_EQ(slot_real(m, -1), -1.5);  // the slot is gone, its bytes remain
    double stored;
    std::memcpy(&stored, m.ds + kVar, 8);
    EXPECT_EQ(stored, -1.5);
}

TEST_F(Values, InlineConstantStores) {
    std::vector<uint16_t> operands = words_of(2.5);
    // The destination comes last, after the four words of the constant. The shorter stores below
    // use the same order.
    operands.push_back(kVar);
    run(Op::store_real_const_var, operands);
    double real;
    std::memcpy(&real, m.ds + kVar, 8);
    EXPECT_EQ(real, 2.5);

    run(Op::store_long_const_var, {0x5678, 0x1234, kVar2});
    EXPECT_EQ(ds_read32(m, kVar2), 0x12345678u);
    // This store and the next build on the value already at kVar2. Each replaces just its own low
    // bytes: 0x12345678 becomes 0x1234BEEF, then 0x1234BEC7, with 0x1C7 cut to C7.
    run(Op::store_int_const_var, {0xBEEF, kVar2});
    EXPECT_EQ(ds_read32(m, kVar2), 0x1234BEEFu);
    run(Op::store_byte_const_var, {0x1C7, kVar2});
    EXPECT_EQ(ds_read32(m, kVar2), 0x1234BEC7u);
    EXPECT_EQ(depth(), 0);
}

TEST_F(Values, ClearAndSet) {
    const std::pair<Op, int> clears[] = {{Op::clear_real_var, 8},
                                         {Op::clear_long_var, 4},
                                         {Op::clear_int_var, 2},
                                         {Op::clear_byte_var, 1},
                                         {Op::clear_bool_var, 1}};
    for (const auto& [op, width] : clears) {
        // Nine bytes cover the widest variable, 8, plus one marker byte behind it.
        std::memset(m.ds + kVar, 0x55, 9);
        run(op, {kVar});
        for (int i = 0; i < width; ++i) EXPECT_EQ(m.ds[kVar + i], 0) << static_cast<int>(op);
        EXPECT_EQ(m.ds[kVar + width], 0x55) << static_cast<int>(op);
    }
    run(Op::set_bool_var, {kVar});
    // True is stored here as 0xFF, the same byte that storing -1 leaves. Taking a boolean's
    // address rewrites true as 1 instead, and push_bool_var reads either form as -1.
    EXPECT_EQ(m.ds[kVar], 0xFF);
}

TEST_F(Values, AddressesOfNearVariables) {
    for (Op op : {Op::push_real_var_addr, Op::push_long_var_addr, Op::push_int_var_addr,
                  Op::push_byte_var_addr}) {
        run(op, {kVar2});
        // The slot's low 32 bits hold a packed segment and offset, so the near operand must come
        // back combined with the data segment.
        EXPECT_EQ(pc::FarPtr::unpack(static_cast<uint32_t>(top_int())),
                  pc::FarPtr(m.ds_segment, kVar2));
    }
    // A boolean is normalised to 0 or 1 and addressed with bit number 0.
    m.ds[kVar] = 7;
    // Byte 4 lies just above the 4-byte far pointer and holds the bit number. Dirtying it first
    // proves that the handler writes the zero instead of finding one there.
    slot(m, -1)[4] = 0x55;  // the slot about to be pushed holds garbage
    run(Op::push_bool_var_addr, {kVar});
    // The variable itself is changed, not just the pushed value: bit 0 alone has to represent the
    // boolean once it is addressed by bit.
    EXPECT_EQ(m.ds[kVar], 1);
    EXPECT_EQ(slot(m)[4], 0);
    EXPECT_EQ(pc::FarPtr::unpack(static_cast<uint32_t>(top_int())), pc::FarPtr(m.ds_segment, kVar));
    m.ds[kVar] = 0;
    run(Op::push_bool_var_addr, {kVar});
    EXPECT_EQ(m.ds[kVar], 0);
}

struct CopySwapCase {
    Op copy;
    Op swap;
    int width;
};

TEST_F(Values, CopyAndSwapMoveExactlyTheWidth) {
    const CopySwapCase cases[] = {
        {Op::copy_real_var, Op::swap_real_var, 8}, {Op::copy_long_var, Op::swap_long_var, 4},
        {Op::copy_int_var, Op::swap_int_var, 2},   {Op::copy_byte_var, Op::swap_byte_var, 1},
        {Op::copy_bool_var, Op::swap_bool_var, 1},
    };
    for (const auto& c : cases) {
        // Gives every byte in both variables a distinct value, so a wrong order, direction or
        // width is visible. The two variables must be at least 9 bytes apart for this.
        for (int i = 0; i < 9; ++i) {
            m.ds[kVar + i] = static_cast<uint8_t>(0x10 + i);
            m.ds[kVar2 + i] = static_cast<uint8_t>(0x80 + i);
        }
        run(c.swap, {kVar, kVar2});
        for (int i = 0; i < c.width; ++i) {
            EXPECT_EQ(m.ds[kVar + i], 0x80 + i) << static_cast<int>(c.swap);
            EXPECT_EQ(m.ds[kVar2 + i], 0x10 + i) << static_cast<int>(c.swap);
        }
        // The bytes just past the width must stay on their own side. For a 2-byte swap these are
        // 0x12 at kVar + 2 and 0x82 at kVar2 + 2.
        EXPECT_EQ(m.ds[kVar + c.width], 0x10 + c.width);
        EXPECT_EQ(m.ds[kVar2 + c.width], 0x80 + c.width);

        // Relies on the swap before it: kVar now starts with 0x80 and kVar2 with 0x10, so a copy
        // in the wrong direction would leave 0x10 in kVar2.
        run(c.copy, {kVar, kVar2});  // first into second
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(m.ds[kVar2 + i], 0x80 + i);
        EXPECT_EQ(m.ds[kVar2 + c.width], 0x80 + c.width) << static_cast<int>(c.copy);
    }
}

// ---- evaluation stack ----

TEST_F(Values, DropAndDuplicate) {
    push_real(m, 1.25);
    run(Op::dup);
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(top_real(), 1.25);  // the whole slot
    run(Op::dup_long);
    EXPECT_EQ(depth(), 3);
    // Index 1 is the slot below the top, the one that was duplicated.
    EXPECT_EQ(top_int(), slot_int(m, 1));  // the low 4 bytes
    run(Op::drop);
    run(Op::drop_alt);
    EXPECT_EQ(depth(), 1);
}

// The lowest of the three values comes to the top and the other two sink one place: 1, 2, 3 from
// the bottom up becomes 2, 3, 1.
TEST_F(Values, RotateThreeMovesThirtyTwoBitParts) {
    push_int(m, 1);
    push_int(m, 2);
    push_int(m, 3);
    run(Op::rotate3);
    EXPECT_EQ(depth(), 3);
    EXPECT_EQ(top_int(2), 2);  // lowest <- middle
    EXPECT_EQ(top_int(1), 3);  // middle <- top
    EXPECT_EQ(top_int(0), 1);  // top <- lowest
}

TEST_F(Values, ScratchValueSurvivesTheExpressionStack) {
    push_int(m, 0x11223344);
    run(Op::save_scratch);
    EXPECT_EQ(depth(), 0);
    // Overwrites the stack slot the saved value came from. If push_scratch merely raised the stack
    // pointer again, the result would be 5.
    push_int(m, 5);
    push_int(m, 6);
    drop(m, 2);
    run(Op::push_scratch);
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(top_int(), 0x11223344);
}

// ---- memory blocks ----

class MemoryBlocks : public HandlerTest {
  protected:
    void set_bytes(pc::FarPtr at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            m.mem.write8(at + static_cast<uint16_t>(i), bytes[i]);
    }
    std::vector<uint8_t> bytes(pc::FarPtr at, size_t count) {
        std::vector<uint8_t> out(count);
        for (size_t i = 0; i < count; ++i) out[i] = m.mem.read8(at + static_cast<uint16_t>(i));
        return out;
    }
    // The first argument ends up deepest and the last on top. Fills take block, count and value in
    // this order.
    void push_three(pc::FarPtr a, int32_t b, int32_t c) {
        push_far(m, a);
        push_int(m, b);
        push_int(m, c);
    }
    // Moves and logic operations take source, destination and byte count, in that order.
    void push_three(pc::FarPtr a, pc::FarPtr b, int32_t c) {
        push_far(m, a);
        push_far(m, b);
        push_int(m, c);
    }
    // Set while the fixture is being constructed, after its HandlerTest base and before any SetUp.
    // A test that needs a second block calls far_block() again.
    pc::FarPtr block = far_block();
};

struct FillCase {
    Op op;
    // Counted in bytes whatever the unit. A remainder smaller than one unit is left unfilled, so 7
    // bytes hold one dword and the last 3 stay as they were.
    int32_t count;
    int32_t value;
    std::vector<uint8_t> expected;  // the first bytes of the block afterwards
};

TEST_F(MemoryBlocks, FillsWholeUnitsOnly) {
    const FillCase cases[] = {
        {Op::fill_bytes, 3, 0x1AB, {0xAB, 0xAB, 0xAB, 0xEE}},
        {Op::fill_words, 5, 0x1234, {0x34, 0x12, 0x34, 0x12, 0xEE}},  // 5 / 2 words
        {Op::fill_dwords, 7, 0x11223344, {0x44, 0x33, 0x22, 0x11, 0xEE}},
        {Op::fill_bytes, 0, 0x77, {0xEE}},
        {Op::fill_bytes, 0x10002, 0x77, {0x77, 0x77, 0xEE}},  // the low 16 bits count
    };
    for (const auto& c : cases) {
        // Restores the background, since every case fills the same block and checks that the byte
        // after its fill is still 0xEE.
        set_bytes(block, std::vector<uint8_t>(16, 0xEE));
        push_three(block, c.count, c.value);
        run(c.op);
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(bytes(block, c.expected.size()), c.expected) << static_cast<int>(c.op);
    }
}

struct CombineCase {
    Op op;
    std::vector<uint8_t> expected;
};

TEST_F(MemoryBlocks, LogicCombinesCountBytes) {
    const pc::FarPtr source = far_block();
    const CombineCase cases[] = {
        {Op::and_block, {0x0C & 0x0A, 0xF0 & 0x3C, 0xFF & 0x01, 0x55}},
        {Op::or_block, {0x0C | 0x0A, 0xF0 | 0x3C, 0xFF | 0x01, 0x55}},
        {Op::xor_block, {0x0C ^ 0x0A, 0xF0 ^ 0x3C, 0xFF ^ 0x01, 0x55}},
    };
    for (const auto& c : cases) {
        // The fourth pair lies outside the count. Combining 0x55 with 0x99 would change it under
        // all three operations, to 0x11, 0xDD or 0xCC, so an overrun cannot hide.
        set_bytes(source, {0x0A, 0x3C, 0x01, 0x99});
        set_bytes(block, {0x0C, 0xF0, 0xFF, 0x55});
        push_three(source, block, 3);  // one word and the odd last byte
        run(c.op);
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(bytes(block, 4), c.expected) << static_cast<int>(c.op);
    }
}

// With the source one byte below the destination, each word is read whole
// before it is written: the second byte of a word combines with the original
// byte, the first with the one the previous word wrote.
TEST_F(MemoryBlocks, OverlappingLogicWorksAWordAtATime) {
    set_bytes(block, {0x01, 0x02, 0x04, 0x08, 0x10});
    // The first word turns 02 04 into 03 06. The second reads 06 08 and turns 08 10 into 0E 18.
    // Going byte by byte would end in 0F 1F, and working from an untouched copy of the source
    // would give 0C in place of 0E.
    push_three(block, block + 1, 4);
    run(Op::or_block);
    EXPECT_EQ(bytes(block, 5), (std::vector<uint8_t>{0x01, 0x03, 0x06, 0x0E, 0x18}));
}

TEST_F(MemoryBlocks, MoveHandlesOverlapInBothDirections) {
    const std::vector<uint8_t> start = {1, 2, 3, 4, 5, 6, 7, 8};
    set_bytes(block, start);
    // Copying upward here would read bytes already overwritten and repeat the first two, giving 1
    // 2 1 2 1 2 1 8.
    push_three(block, block + 2, 5);  // source below destination: copies downward
    run(Op::move_block);
    EXPECT_EQ(bytes(block, 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));

    set_bytes(block, start);
    // Now the upward direction is the one that works. Copying downward would spread the last bytes
    // and give 7 6 7 6 7 6 7 8.
    push_three(block + 2, block, 5);  // source above destination
    run(Op::move_block);
    EXPECT_EQ(bytes(block, 8), (std::vector<uint8_t>{3, 4, 5, 6, 7, 6, 7, 8}));

    // The same bytes through another segment:offset pair overlap as well.
    set_bytes(block, start);
    // One segment lower is 16 bytes lower, so offset 17 lands on block + 1, given that block
    // starts at offset 0. Comparing offsets alone would see 0 and 17 as too far apart for 4 bytes
    // to overlap; the linear addresses have to be compared.
    const pc::FarPtr alias(static_cast<uint16_t>(block.segment - 1), 16 + 1);
    push_three(block, alias, 4);  // destination is block + 1
    run(Op::move_block);
    EXPECT_EQ(bytes(block, 6), (std::vector<uint8_t>{1, 1, 2, 3, 4, 6}));

    set_bytes(block, start);
    push_three(block, block + 4, 0x30002);  // the low 16 bits count
    run(Op::move_block);
    EXPECT_EQ(bytes(block, 8), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 7, 8}));
    EXPECT_EQ(depth(), 0);
}

// Addresses a program makes up stay inside the virtual PC's memory: a block
// at the top of the address space wraps within its segment.
TEST_F(MemoryBlocks, BlocksAtTheEndOfTheAddressSpaceStayInside) {
    // Eight bytes reach offset 0xFFFF, then the offset wraps to 0 and the remaining 65527 end at
    // 0xFFF6.
    push_three(pc::FarPtr(0xFFFF, 0xFFF8), 0xFFFF, 0x5A);
    run(Op::fill_bytes);
    EXPECT_EQ(m.mem.read8(pc::FarPtr(0xFFFF, 0xFFFF)), 0x5A);
    EXPECT_EQ(m.mem.read8(pc::FarPtr(0xFFFF, 0x0010)), 0x5A);  // wrapped offset
    push_three(pc::FarPtr(0xFFFF, 0xFFF0), pc::FarPtr(0xF000, 0xFFF0), 0xFFFF);
    run(Op::move_block);  // into the ROM: ignored, no crash
    // Covers both runs: each must pop its three operands, even when the writes have no effect.
    EXPECT_EQ(depth(), 0);
}

// ---- whole programs ----

// Variable operands are offsets within their areas until the threading pass
// adds the area bases; a program that mixes areas shows that each opcode
// reaches its own area.
TEST(ValuePrograms, NearVariablesOfEveryAreaAfterLinking) {
    // Number of variables in each area; the entries not set here stay zero. Operands in the code
    // are byte offsets, not indexes, so L1 is 4 and R1 is 8, while W0, Y0, B0 and R0 all use 0 and
    // differ just by opcode.
    std::array<uint16_t, 22> areas{};
    areas[0] = 2;  // reals R0, R1
    areas[1] = 2;  // 32-bit L0, L1
    areas[2] = 1;  // boolean B0
    areas[3] = 1;  // 16-bit W0
    areas[4] = 1;  // byte Y0
    auto op = [](Op o) { return static_cast<uint16_t>(o); };
    // clang-format off
    const std::vector<uint16_t> code = {
        op(Op::statement),
        op(Op::store_long_const_var), 0x0001, 0x0001, 4,  // L1 = 65537
        op(Op::push_long_var), 4,
        op(Op::store_int_var), 0,                         // W0 = 1
        op(Op::push_int_var), 0,
        op(Op::print_long),
        op(Op::push_word_const), 0x1C8,
        op(Op::store_byte_var), 0,                        // Y0 = C8h
        op(Op::push_byte_var), 0,
        op(Op::print_long),
        op(Op::push_5),
        op(Op::store_bool_var), 0,
        op(Op::push_bool_var), 0,
        op(Op::print_long),
        op(Op::store_real_const_var), 0, 0, 0, 0x3FF8, 8, // R1 = 1.5
        op(Op::copy_real_var), 8, 0,                      // R0 = R1
        op(Op::push_real_var), 0,
        op(Op::push_real_var), 8,
        op(Op::add_real),
        op(Op::print_real),
        op(Op::newline),
        op(Op::end_program),
    };
    // clang-format on
    const zin::testing::RunResult result =
        zin::testing::run_image(zin::testing::image_of(code, areas));
    EXPECT_EQ(result.status, 0);
    // Five-digit-looking output is four values printed without separators: 1 is the low word of
    // 65537, 200 is C8h, -1 is the boolean stored as 5, and 3 is 1.5 + 1.5.
    EXPECT_EQ(result.out, "1200-13\n");
}

}  // namespace
}  // namespace zin::interp
