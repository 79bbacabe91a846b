// The turtle command language on the machine's own VGA in mode 13h: the
// commands with numbers in the text and from the extra operands, the
// scanning of letters in either case and of pairs that name no command,
// the lines drawn from the new point back to the old one, the state kept
// across texts and mode switches, and the fields read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/string_heap.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "graphics/turtle.h"
#include "support/handler_fixture.h"

namespace zin::graphics {
namespace {

using interp::Op;

// Each test runs opcode handlers against a fresh fixture in 320 by 200 with 256 colours, then
// checks the pixels and the turtle state they leave behind.
class TurtleTest : public testing::HandlerTest {
  protected:
    TurtleTest() {
        detect_adapter(m);
        load_rom_fonts(m);
        set_screen_mode(m, 0x13);
    }
    State& st() { return graphics::state(m); }
    // Coordinates here are screen positions: the origin set by the program is not added, so
    // OriginAndClipApply has to look for its line at the shifted place.
    int pixel(int x, int y) { return st().driver.read_pixel(m, x, y); }
    // Opcode 1021, 1022 or 1023 by the number of extra values.
    void turtle(const std::string& text, std::vector<double> extra = {}) {
        // The text goes on the stack first and the extras after it in reading order, so for {7,
        // -3} the -3 is on top while 7 is still the first one a command uses.
        interp::push_far(m, data::make_temp_string(m, text));
        for (double v : extra) interp::push_real(m, v);
        // Two is the highest count with an opcode of its own; a longer list would also pick
        // turtle_2 and leave values on the stack. The depth check below catches a handler that
        // pops too few or too many.
        run(extra.empty() ? Op::turtle : extra.size() == 1 ? Op::turtle_1 : Op::turtle_2);
        EXPECT_EQ(depth(), 0);
    }
    // Indexes 0 and 1 are x and y, 2 the heading in degrees, 3 and 4 the x and y scale, and 5 the
    // pen, -1 when down and 0 when up. Every result is popped as a real, the pen flag included.
    double field(int index) {
        interp::push_int(m, index);
        run(Op::turtle_field);
        const double value = interp::pop_real(m);
        return value;
    }
    // Both corners belong to the rectangle, and a pixel drawn in colour 0 is not counted.
    int lit(int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) count += pixel(x, y) != 0;
        return count;
    }
};

struct MoveCase {
    const char* name;
    std::string text;
    std::vector<double> extra;
    double x, y, heading;
};

class TurtleMoves : public TurtleTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TurtleMoves, EndWhereThePartSays) {
    const MoveCase& c = GetParam();
    // The turtle outlives a text, so this puts it in a known state first: position (100, 100),
    // facing up, pen down. A scale of 0 means no scaling, not a factor of zero.
    turtle("PU MA 100,100 TT0 SX0 SY0 PD");
    turtle(c.text, c.extra);
    // Turns go through sines and cosines, so a quarter turn can leave a tiny residue that an exact
    // comparison would reject.
    EXPECT_NEAR(field(0), c.x, 1e-9);
    EXPECT_NEAR(field(1), c.y, 1e-9);
    EXPECT_NEAR(field(2), c.heading, 1e-9);
}

// Extras are used only once the text has run out. In "MR FD" with {7, -3}, MR is followed by more
// text and reads 0 and 0, then FD at the end takes 7, giving y = 100 - 7 = 93. For the scale, TT
// 90 SX 2 FD 10 reaches x = 120, and after SX 0 the same FD 10 adds only 10, giving 130.
INSTANTIATE_TEST_SUITE_P(
    Texts, TurtleMoves,
    ::testing::Values(MoveCase{"ForwardIsUp", "FD 50", {}, 100, 50, 0},
                      MoveCase{"RightTurnThenForward", "RT90 FD10", {}, 110, 100, 90},
                      MoveCase{"LeftTurnThenForward", "LT90 FD10", {}, 90, 100, -90},
                      MoveCase{"BackIsDown", "BK 5", {}, 100, 105, 0},
                      MoveCase{"LowerCase", "fd 10", {}, 100, 90, 0},
                      MoveCase{"PairsThatNameNothingSkipOneByte", "XQFD10", {}, 100, 90, 0},
                      MoveCase{"ForwardFromTheExtraNumber", "FD", {25}, 100, 75, 0},
                      MoveCase{"BlankAfterTheCommandReadsZero", "FD RT", {25}, 100, 100, 25},
                      MoveCase{"TwoExtrasThenZero", "MR", {7, -3}, 107, 97, 0},
                      MoveCase{"OneNumberInTheTextThenTheExtra", "MA 5", {7, -3}, 5, 7, 0},
                      MoveCase{"NumbersBeforeTheEndReadZero", "MR FD", {7, -3}, 100, 93, 0},
                      MoveCase{"AbsoluteWithCommaAndSemicolon", "MA 10,20 DA 30;40", {}, 30, 40, 0},
                      MoveCase{"RelativeMoves", "MR -10 -20 DR 1.5,2.5", {}, 91.5, 82.5, 0},
                      MoveCase{
                          "ScaleSetThenCleared", "TT 90 SX 2 FD 10 SX 0 FD 10", {}, 130, 100, 90},
                      MoveCase{"YScale", "SY 0.5 FD 10", {}, 100, 95, 0},
                      MoveCase{"HeadingIsNotReduced", "RT 370", {}, 100, 100, 370},
                      MoveCase{"NumberRunsIntoTheNextCommand", "FD10RT90FD5", {}, 105, 90, 90},
                      MoveCase{"HexadecimalNumber", "FD &H10", {}, 100, 84, 0},
                      MoveCase{"MissingNumberIsZero", "FD ,RT x", {}, 100, 100, 0},
                      MoveCase{"SingleByteLeftIsIgnored", "FD 1 F", {}, 100, 99, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TurtleTest, ForwardWithThePenDownDrawsBothEnds) {
    turtle("CO 9 MA 100,100 FD 50");
    // Fifty steps light 51 pixels because both ends count. No command lowers the pen or turns the
    // turtle first, so this also depends on the starting state of pen down and heading up.
    EXPECT_EQ(lit(100, 50, 100, 100), 51);
    EXPECT_EQ(pixel(100, 49), 0);
    EXPECT_EQ(pixel(100, 101), 0);
    EXPECT_EQ(pixel(100, 75), 9);
}

TEST_F(TurtleTest, PenUpMovesAndAbsoluteDrawingDrawsAnyway) {
    turtle("PU MA 10,20 FD 5");
    EXPECT_EQ(lit(0, 0, 60, 60), 0);
    turtle("MA 10,20 DA 30;40");
    // The diagonal from (10, 20) to (30, 40) has one pixel in each of its 21 columns. DA draws
    // with the pen up and, as field 5 shows, leaves it up.
    EXPECT_EQ(lit(0, 0, 60, 60), 21);
    EXPECT_NE(pixel(10, 20), 0);
    EXPECT_NE(pixel(30, 40), 0);
    EXPECT_EQ(field(5), 0);
    turtle("PD");
    EXPECT_EQ(field(5), -1);
}

TEST_F(TurtleTest, ColourIsTheLowByteTruncated) {
    turtle("CO 3.9");
    EXPECT_EQ(st().model.colour, 3);
    // 258 is 102h, so its low byte is 2.
    turtle("CO 258");
    EXPECT_EQ(st().model.colour, 2);
    turtle("CO 1E30");
    EXPECT_EQ(st().model.colour, 0);
}

// The origin moves the drawing but not the turtle; the clip rectangle cuts
// the line.
TEST_F(TurtleTest, OriginAndClipApply) {
    interp::push_int(m, 50);
    interp::push_int(m, 10);
    run(Op::set_origin);
    interp::push_int(m, 0);
    interp::push_int(m, 0);
    interp::push_int(m, 319);
    interp::push_int(m, 29);
    run(Op::set_clip);
    // On the screen the line runs from (50, 50) up to (50, 20), and the clip keeps rows 20 to 29.
    // The clip is in screen coordinates: shifted by the origin, it would have let 20 pixels
    // through.
    turtle("CO 4 MA 0,40 FD 30");
    EXPECT_EQ(lit(50, 20, 50, 29), 10);
    EXPECT_EQ(lit(0, 30, 319, 199), 0);
    EXPECT_EQ(field(1), 10);
}

TEST_F(TurtleTest, StateKeptAcrossTextsAndModeSwitches) {
    turtle("PU MA 5,6 RT 45 SX 3 SY 4");
    set_screen_mode(m, 0x12);
    set_screen_mode(m, 3);
    EXPECT_EQ(field(0), 5);
    EXPECT_EQ(field(1), 6);
    EXPECT_EQ(field(2), 45);
    EXPECT_EQ(field(3), 3);
    EXPECT_EQ(field(4), 4);
    EXPECT_EQ(field(5), 0);
    // An index outside 0 to 5 reads as 0 rather than failing.
    EXPECT_EQ(field(6), 0);
    EXPECT_EQ(field(-1), 0);
    // A text mode draws nothing and keeps moving.
    turtle("PD FD 1");
    EXPECT_NE(field(1), 6);
}

TEST_F(TurtleTest, Opcode1027SetsPositionHeadingAndTheDrawingPosition) {
    interp::push_real(m, 200.7);
    interp::push_real(m, 150.2);
    interp::push_real(m, 90);
    run(Op::set_turtle);
    // The drawing position is held in whole numbers with the fraction cut off: rounding would have
    // made 200.7 into 201.
    EXPECT_EQ(st().turtle.x, 200);
    EXPECT_EQ(st().turtle.y, 150);
    turtle("CO 7 PD FD 10");
    // From (210, 150) back to (200, 150).
    EXPECT_EQ(lit(200, 150, 210, 150), 11);
    EXPECT_EQ(pixel(199, 150), 0);
}

// Far positions saturate in 16 bits instead of wrapping round onto the
// screen.
TEST_F(TurtleTest, FarPositionsStayOffTheScreen) {
    turtle("PU MA 0,0 PD TT 90 FD 1E9 FD 1E300");
    // The real position has gone far beyond 16 bits, while the drawing position stops at the
    // largest signed value.
    EXPECT_EQ(st().turtle.x, 32767);
    turtle("MA 100,100 DA 3000,100 DA 70000,100");
    // Columns 100 to 319 of row 100 are visible, which makes 220 pixels; the second line lies
    // wholly to the right of the screen and adds none.
    EXPECT_EQ(lit(0, 99, 319, 101), 220);
    turtle("DA 100,101 DA 100,-1E30");
    EXPECT_EQ(st().turtle.y, -32768);
}

}  // namespace
}  // namespace zin::graphics
