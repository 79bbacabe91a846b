// Formatted printing with a picture: where the picture position is kept,
// the release of every string operand, and fields whose working text is
// shorter than the field or whose value no scaling brings into range.
#include <gtest/gtest.h>

#include <string>

#include "data/layout.h"
#include "data/string_heap.h"
#include "support/linked_program.h"

namespace zin {
namespace {

using pc::FarPtr;

int temporaries_in_use(interp::Machine& m) {
    int n = 0;
    for (int i = 0; i < data::kTempDescriptors; ++i)
        n += m.mem.read32(FarPtr(m.ds_segment, static_cast<uint16_t>(
                                                   data::dseg::kTempDescriptorTable + 4 * i))) != 0;
    return n;
}

TEST(PictureTest, PositionLivesInThePictureSlot) {
    testing::LinkedProgram p(R"(
    statement
    string_literal "ab ## ## !"
    picture_start
    push_real_const 1.0
    picture_real
    string_literal "xyz"
    picture_string
    end_program
)");
    const auto outcome = p.run();
    ASSERT_TRUE(outcome.ended()) << outcome;
    EXPECT_EQ(p.depth(), 1) << "the picture stays while items come and go";
    EXPECT_EQ(pc::load16(interp::slot(p.m) + 4), 10) << "after the field '!'";
    EXPECT_EQ(data::string_copy(p.m, data::slot_string(p.m)), "ab ## ## !");
    EXPECT_EQ(outcome.out, "ab  1 ## x");
    EXPECT_EQ(temporaries_in_use(p.m), 1) << "only the picture";
}

TEST(PictureTest, EveryStringOperandIsReleased) {
    testing::LinkedProgram p(R"(
    statement
    string_literal "\\ \\ & ! ##.# & x"
    picture_start
    string_literal "first"
    picture_string
    string_literal "second"
    picture_string
    string_literal ""
    picture_string
    push_real_const 2.25
    picture_real
    string_literal "last"
    picture_string
    picture_end
    end_program
)");
    const auto outcome = p.run();
    ASSERT_TRUE(outcome.ended()) << outcome;
    // The empty string's first byte is a zero byte, a control character
    // without effect on the screen.
    EXPECT_EQ(outcome.out, "fir second   2.3 last x");
    EXPECT_EQ(p.depth(), 0);
    EXPECT_EQ(temporaries_in_use(p.m), 0);
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

struct FieldCase {
    const char* picture;
    const char* value;  // as zinasm writes a real
    const char* out;    // null: any text, as long as the statement ends
};

TEST(PictureTest, FieldsBeyondTheirWorkingText) {
    const std::string wide_field(700, '#');
    const FieldCase cases[] = {
        // A sign-only field has no digits: the carry of 0.5 has no place.
        {"+", "0.5", "+"},
        {"-", "-0.5", "-"},
        {"-^^^^", "5", " E+00"},
        // A lone dollar sign with the value filling the field.
        {"$", "7", "7"},
        // Infinity and not-a-number are not scaled; the fixed format
        // shows what it makes of them.
        {"#.##^^^^", "inf", nullptr},
        {"#.##^^^^", "-inf", nullptr},
        {"#.##^^^^", "nan", nullptr},
        // Powers beyond the double range: 10^k is infinite, 10^(1 - k) 0.
        {"", "1e-300", nullptr},
        {"", "1e300", nullptr},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.picture);
        std::string picture = c.picture;
        if (picture.empty()) picture = wide_field + "^^^";
        testing::LinkedProgram p(std::string("    statement\n    string_literal \"") + picture +
                                 "\"\n    picture_start\n    push_real_const " + c.value +
                                 "\n    picture_real\n    picture_end\n    end_program\n");
        const auto outcome = p.run();
        ASSERT_TRUE(outcome.ended()) << outcome;
        if (c.out) {
            EXPECT_EQ(outcome.out, c.out);
        }
        EXPECT_EQ(temporaries_in_use(p.m), 0);
    }
}

TEST(PictureTest, WideFieldsPrintOneCharacterPerPosition) {
    // 700 digit positions, of which the fixed format fills 600.
    const std::string field(700, '#');
    testing::LinkedProgram p("    statement\n    string_literal \"" + field +
                             "\"\n    picture_start\n    push_real_const 42.0\n"
                             "    picture_real\n    picture_end\n    end_program\n");
    const auto outcome = p.run();
    ASSERT_TRUE(outcome.ended()) << outcome;
    ASSERT_EQ(outcome.out.size(), 700u);
    EXPECT_EQ(outcome.out.substr(598), "42" + std::string(100, ' '));
}

}  // namespace
}  // namespace zin
