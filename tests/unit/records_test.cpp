// Records: the descriptions the definition opcodes leave in the far areas,
// the DOS blocks of record variables (obtained, replaced, returned), the
// record value slots, and every error of the record opcodes with the
// string operands they release.
#include <gtest/gtest.h>

#include <string>

#include "data/layout.h"
#include "data/records.h"
#include "data/string_heap.h"
#include "loader/image.h"
#include "support/linked_program.h"

namespace zin {
namespace {

using pc::FarPtr;

// Types T (32-bit, 8-bit unsigned, double: 13 bytes) and U (a 5-byte
// string and a single: 9 bytes), variables R, Q, P.
constexpr const char* kDeclarations = R"(
.var record_type T, U, E
.var int_field T_long, T_byte, X_int
.var real_field T_real, U_single, X_real
.var string_field U_name, X_name
.var record R, Q, P
.var long L[4]

    statement
    def_record_type T
    def_long_field T_long
    def_byte_field T_byte
    def_real_field T_real
    end_record_type
    def_record_type U
    push_5
    def_string_field U_name
    def_single_field U_single
    end_record_type
)";

// A type is named by the byte offset of its size word in area 13, so the declared types are 2
// bytes apart.
constexpr uint16_t kT = 0, kU = 2, kE = 4;
// A variable takes 8 bytes in area 17: type, data size, then the offset and segment of its data.
constexpr uint16_t kR = 0, kQ = 8, kP = 16;

// Links the declarations and a test body into one program. The body follows the definitions of T
// and U, so it can use both and can still add fields to U. Running is left to the test, which may
// set up memory first.
struct Program {
    explicit Program(const std::string& body)
        : p(std::string(kDeclarations) + body + "\n    end_program\n") {}

    // Area 13 holds the type sizes, 14 the integer fields, 15 the real fields, 16 the string
    // fields and 17 the record variables. Offsets count bytes, not entries.
    FarPtr entry(int area, uint16_t offset) const { return loader::far_area(p.m, area) + offset; }
    uint16_t word(int area, uint16_t offset) const { return p.m.mem.read16(entry(area, offset)); }

    // The DOS blocks in use.
    int blocks_in_use() const {
        int n = 0;
        // Owner 0 marks a free block. The count covers the whole chain, so tests compare it with
        // one taken before the run.
        for (const auto& b : p.m.pc.dos().arena().chain()) n += b.owner != 0;
        return n;
    }
    // Takes every free paragraph DOS has.
    void use_up_dos_memory() {
        // A request for 0xFFFF paragraphs is too big to be met, so DOS returns the size of the
        // largest free block in BX. The second call takes exactly that much. Memory in several
        // pieces needs several passes, until the answer is 0.
        for (;;) {
            pc::Regs r;
            r.set_ah(0x48);
            r.bx = 0xFFFF;
            p.m.pc.int86(0x21, r);
            if (r.bx == 0) return;
            // The failed call leaves an error code in AX, so the function number is set again; BX
            // keeps the size just returned.
            r.set_ah(0x48);
            p.m.pc.int86(0x21, r);
            // A failed assertion leaves this function only; the calling test goes on.
            ASSERT_FALSE(r.carry());
        }
    }
    int temporaries_in_use() {
        int n = 0;
        for (int i = 0; i < data::kTempDescriptors; ++i)
            n += p.m.mem.read32(
                     FarPtr(p.m.ds_segment,
                            static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i))) != 0;
        return n;
    }

    testing::LinkedProgram p;
};

TEST(RecordsTest, DefinitionsLayFieldsOutWithoutGaps) {
    Program prog("");
    ASSERT_TRUE(prog.p.run().ended());
    // T is 4 + 1 + 8 = 13 bytes and U is 5 + 4 = 9; E is declared but not defined here, so its
    // size stays 0.
    EXPECT_EQ(prog.word(13, kT), 13);
    EXPECT_EQ(prog.word(13, kU), 9);
    EXPECT_EQ(prog.word(13, kE), 0);
    // The last four members follow the word order of a field entry. An undefined entry has type
    // word 0, which is also kT, so its size of 0 is what tells it from a field of T.
    struct Expected {
        int area;
        uint16_t field;
        uint16_t type, offset, size, kind;
    };
    const Expected cases[] = {
        {14, 0, kT, 0, 4, 0},       // T_long
        {14, 8, kT, 4, 1, 4},       // T_byte
        {15, 0, kT, 5, 8, 0},       // T_real: offset 5, no alignment
        {16, 0, kU, 0, 5, 0xFFFF},  // U_name
        {15, 8, kU, 5, 4, 1},       // U_single
        {14, 16, 0, 0, 0, 0},       // X_int: never defined
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(::testing::Message() << "area " << c.area << " field " << c.field);
        EXPECT_EQ(prog.word(c.area, c.field), c.type);
        EXPECT_EQ(prog.word(c.area, c.field + 2), c.offset);
        EXPECT_EQ(prog.word(c.area, c.field + 4), c.size);
        EXPECT_EQ(prog.word(c.area, c.field + 6), c.kind);
    }
}

TEST(RecordsTest, VariablesHoldClearedBlocksOfTheirOwn) {
    Program prog(R"(
    statement
    new_record R, T
    push_minus_1
    store_integer_field R, T_long
    new_record Q, U
    push_record R
)");
    const int before = prog.blocks_in_use();
    ASSERT_TRUE(prog.p.run().ended());
    auto& m = prog.p.m;
    EXPECT_EQ(prog.word(17, kR), kT);
    EXPECT_EQ(prog.word(17, kR + 2), 13);
    EXPECT_EQ(prog.word(17, kR + 4), 0) << "data at offset 0 of its block";
    const uint16_t segment = prog.word(17, kR + 6);
    ASSERT_NE(segment, 0);
    EXPECT_NE(prog.word(17, kQ + 6), segment);
    EXPECT_EQ(m.mem.read32(FarPtr(segment, 0)), 0xFFFFFFFFu);
    // 13 bytes take one 16-byte paragraph, and the check runs to its end, so the 3 spare bytes
    // must be zero as well.
    for (uint16_t i = 4; i < 16; ++i) EXPECT_EQ(m.mem.read8(FarPtr(segment, i)), 0) << i;
    EXPECT_EQ(prog.blocks_in_use(), before + 2);

    // The record value: type, size, data address.
    ASSERT_EQ(prog.p.depth(), 1);
    const uint8_t* slot = interp::slot(m);
    EXPECT_EQ(pc::load16(slot), kT);
    EXPECT_EQ(pc::load16(slot + 2), 13);
    EXPECT_EQ(pc::load32(slot + 4), FarPtr(segment, 0).packed());
}

TEST(RecordsTest, BlocksGoBackToDos) {
    // Reallocating a variable many times does not use memory up.
    Program prog(R"(
    statement
    new_record P, U
    push_1
    push_long_const 5000
    for_long L, _
    new_record R, T
    next_long L, _
    new_record Q, T
    free_record Q
)");
    const int before = prog.blocks_in_use();
    const auto outcome = prog.p.run();
    ASSERT_TRUE(outcome.ended()) << outcome;
    // The loop allocates R again on each pass, so blocks that were not returned would push this
    // count up by thousands.
    EXPECT_EQ(prog.blocks_in_use(), before + 2) << "R and P hold one block each";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(prog.word(17, kQ + 2 * i), 0) << "word " << i;

    data::clear_record_variables(prog.p.m);
    EXPECT_EQ(prog.blocks_in_use(), before);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(prog.word(17, 2 * i), 0) << "word " << i;
}

TEST(RecordsTest, RefusedBlockLeavesTheVariable) {
    Program prog(R"(
    statement
    new_record R, U
)");
    // R holds a block of type T already; DOS has nothing left.
    auto& m = prog.p.m;
    // The block is attached by hand because memory has to run out before the program starts. It
    // must be obtained first, while DOS still has some to give.
    const FarPtr held = loader::far_alloc(m, 13);
    ASSERT_FALSE(held.is_null());
    m.mem.write16(prog.entry(17, kR), kT);
    m.mem.write16(prog.entry(17, kR + 2), 13);
    m.mem.write_far(prog.entry(17, kR + 4), held);
    prog.use_up_dos_memory();
    const auto outcome = prog.p.run();
    // The 9 bytes of U would fit into the paragraph R holds, so the refusal shows that the old
    // block is not given up before a new one is obtained.
    EXPECT_TRUE(outcome.error(-8)) << outcome;
    EXPECT_EQ(prog.word(17, kR), kT);
    EXPECT_EQ(prog.word(17, kR + 2), 13);
    EXPECT_EQ(m.mem.read_far(prog.entry(17, kR + 4)), held);
}

TEST(RecordsTest, StringFieldsKeepTheRestOfTheField) {
    Program prog(R"(
    statement
    new_record Q, U
    string_literal "VWXYZ"
    store_string_field Q, U_name
    string_literal "abc"
    store_string_field Q, U_name
    push_string_field Q, U_name
    record_data_addr Q
    string_literal "0123456789"
    store_string_field_at U_name
    record_data_addr Q
    push_string_field_at U_name
)");
    const auto outcome = prog.p.run();
    ASSERT_TRUE(outcome.ended()) << outcome;
    auto& m = prog.p.m;
    ASSERT_EQ(prog.p.depth(), 2);
    // Slot 1 is the older result. It still reads abc although the field was overwritten later, so
    // the pushed string does not follow the field. The last store cuts ten characters to the
    // field's five, leaving no room for a terminator, and reading then stops at the field's size.
    EXPECT_EQ(data::string_copy(m, data::slot_string(m, 1)), "abc");
    EXPECT_EQ(data::string_copy(m, data::slot_string(m, 0)), "01234");
    const FarPtr data{prog.word(17, kQ + 6), 0};
    EXPECT_EQ(m.mem.read8(data + 5), 0) << "the single after the field is untouched";
    EXPECT_EQ(data::validate_string_heap(m), "");
    EXPECT_EQ(prog.temporaries_in_use(), 2) << "the two results; the stored strings are released";
}

TEST(RecordsTest, ShortStringLeavesTheOldBytesBehindItsTerminator) {
    Program prog(R"(
    statement
    new_record Q, U
    string_literal "VWXYZ"
    store_string_field Q, U_name
    string_literal "abc"
    store_string_field Q, U_name
)");
    ASSERT_TRUE(prog.p.run().ended());
    const FarPtr data{prog.word(17, kQ + 6), 0};
    std::string bytes;
    for (uint16_t i = 0; i < 5; ++i) bytes += static_cast<char>(prog.p.m.mem.read8(data + i));
    // The explicit length keeps the null and the Z behind it; building from a plain C string would
    // stop after abc.
    EXPECT_EQ(bytes, std::string("abc\0Z", 5));
}

// The body is appended to the declarations. An error of 0 means that the program must run to its
// end.
struct ErrorCase {
    const char* name;
    const char* body;
    int error;
    int temporaries_left = 0;
};

TEST(RecordsTest, Errors) {
    // Several cases differ from a neighbour in one condition. T already has 13 bytes when it is
    // defined again, while E still has size 0 and passes. Records without data both have size 0,
    // so the copy finds equal sizes. X_int joins U at offset 9 and ends at 9 + 4 = 13: a Q
    // allocated before that has 9 bytes and fails, one allocated after it has room.
    const ErrorCase cases[] = {
        {"type defined again", "def_record_type T", 31},
        {"type without fields defined again", "def_record_type E\n def_record_type E", 0},
        {"variable of an empty type", "new_record R, E", 32},
        {"field defined again", "def_record_type E\n def_long_field T_long", 34},
        {"string field defined again", "def_record_type E\n push_2\n def_string_field U_name", 34},
        {"field of another type", "new_record R, U\n push_integer_field R, T_long", 33},
        {"variable without data", "push_real_field R, T_real", 33},
        {"variable freed", "new_record R, T\n free_record R\n push_integer_field R, T_long", 33},
        {"undefined field of the same type offset", "new_record R, T\n push_integer_field R, X_int",
         33},
        {"undefined field through an address", "push_long_var_addr L\n push_real_field_at X_real",
         33},
        {"store into an undefined field at an address",
         "push_long_var_addr L\n push_1\n store_integer_field_at X_int", 33},
        {"copy between sizes 13 and 9",
         "new_record R, T\n new_record Q, U\n push_record R\n"
         " push_record Q\n copy_record",
         33},
        {"copy between records without data", "push_record R\n push_record Q\n copy_record", 0},
        {"single too large",
         "new_record Q, U\n push_real_const 1e39\n"
         " store_real_field Q, U_single",
         5},
        {"single too large at an address",
         "push_long_var_addr L\n push_real_const -1e39\n store_real_field_at U_single", 5},
        {"largest single",
         "new_record Q, U\n push_real_const 3.4028234e38\n"
         " store_real_field Q, U_single",
         0},
        // A string operand is released before the error.
        {"string into a field of another type",
         "new_record R, T\n string_literal \"abc\"\n store_string_field R, U_name", 33},
        {"string into an undefined field at an address",
         "push_long_var_addr L\n string_literal \"abc\"\n store_string_field_at X_name", 33},
        // A field added to a type (U is still being defined) after a
        // variable got its data lies beyond that data.
        {"field beyond the variable's data",
         "new_record Q, U\n def_long_field X_int\n push_integer_field Q, X_int", 33},
        {"field within the data of a later variable",
         "def_long_field X_int\n new_record Q, U\n push_integer_field Q, X_int", 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh program for each case keeps the definitions and errors of one from reaching the
        // next.
        Program prog(std::string("    statement\n    ") + c.body);
        const auto outcome = prog.p.run();
        if (c.error == 0) {
            EXPECT_TRUE(outcome.ended()) << outcome;
        } else {
            EXPECT_TRUE(outcome.error(c.error)) << outcome;
        }
        EXPECT_EQ(prog.temporaries_in_use(), c.temporaries_left);
        EXPECT_EQ(data::validate_string_heap(prog.p.m), "");
    }
}

}  // namespace
}  // namespace zin
