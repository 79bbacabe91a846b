// The graphics window system: the stacking order, the visible parts of a
// window, the rectangle opcodes, the default geometry, the redraw queue,
// the frame layout by kind, the errors and what polling reports.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/windows/frames.h"
#include "dialogs/windows/window_system.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "interp/core/error_codes.h"
#include "interp/core/opcodes.h"
#include "loader/far_memory.h"
#include "support/handler_fixture.h"

namespace zin {
namespace {

using dialogs::windows::Box;
using interp::Op;

class WindowSystemTest : public testing::HandlerTest {
  protected:
    WindowSystemTest() {
        graphics::detect_adapter(m);
        graphics::load_rom_fonts(m);
        graphics::set_screen_mode(m, 0x12);
    }
    void op(Op code, std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
        run(code);
    }
    int32_t pop() { return interp::pop_int(m); }
    Box pop_rect() {
        Box b;
        b.x = static_cast<int16_t>(pop());
        b.y = static_cast<int16_t>(pop());
        b.w = static_cast<int16_t>(pop());
        b.h = static_cast<int16_t>(pop());
        return b;
    }
    dialogs::windows::State& ws() { return dialogs::windows::state(m); }
    interp::ErrorCode error_of(Op code, std::initializer_list<int32_t> values) {
        try {
            op(code, values);
        } catch (const interp::RuntimeError& e) {
            return e.code;
        }
        return 0;
    }
};

TEST_F(WindowSystemTest, AWorkAreaUnderOneWindowSplitsIntoFourPiecesInOrder) {
    // Window 1's work area at 0, 0, 100 by 100 under window 2 at 40, 40,
    // 20 by 20 (kind 0 frames, so the outer rectangles are set directly).
    op(Op::open_window, {1, 0, 0, 200, 200, 0});
    op(Op::open_window, {2, 40, 40, 30, 30, 0});
    ws().records[1].work = Box{0, 0, 100, 100};
    ws().records[2].outer = Box{40, 40, 20, 20};
    op(Op::first_visible_rect, {1});
    const std::vector<Box> expected = {
        {0, 0, 100, 40}, {0, 40, 40, 20}, {60, 40, 40, 20}, {0, 60, 100, 40}, {0, 0, 0, 0}};
    EXPECT_EQ(pop_rect(), expected[0]);
    for (size_t i = 1; i < expected.size(); ++i) {
        run(Op::next_visible_rect);
        EXPECT_EQ(pop_rect(), expected[i]) << i;
    }
    run(Op::next_visible_rect);
    EXPECT_EQ(pop_rect(), Box{}) << "zeros after the last";
}

TEST_F(WindowSystemTest, ClosingTheUpperWindowUncoversTheLowerAndQueuesItsArea) {
    op(Op::open_window, {1, 0, 100, 300, 200, 0x3FF});
    op(Op::open_window, {2, 100, 150, 300, 200, 0x3FF});
    EXPECT_GT(dialogs::windows::visible_parts(m, 1, true).size(), 1u);
    op(Op::window_at, {150, 200});
    EXPECT_EQ(pop(), 2);
    op(Op::window_at, {10, 110});
    EXPECT_EQ(pop(), 1);
    op(Op::window_at, {600, 10});
    EXPECT_EQ(pop(), 0);
    op(Op::close_window, {2});
    EXPECT_EQ(ws().current, 1);
    EXPECT_EQ(dialogs::windows::visible_parts(m, 1, true).size(), 1u);
    run(Op::poll_window_event);
    op(Op::event_word, {1});
    EXPECT_EQ(pop(), 21);
    op(Op::event_word, {7});
    EXPECT_EQ(pop(), 99);
    op(Op::window_field, {16});
    EXPECT_EQ(pop(), 1) << "window 1 is topmost";
    op(Op::window_field, {17});
    EXPECT_EQ(pop(), 0);
}

TEST_F(WindowSystemTest, StackingMovesAWindowToTheTopAndClosingPacksTheOrder) {
    for (int n = 1; n <= 4; ++n) op(Op::open_window, {n, 10 * n, 30 + 10 * n, 100, 100, 0});
    op(Op::select_window, {2});
    EXPECT_EQ(ws().order, (std::array<uint8_t, 4>{1, 3, 4, 2}));
    op(Op::close_window, {3});
    EXPECT_EQ(ws().order, (std::array<uint8_t, 4>{0, 1, 4, 2}));
    EXPECT_EQ(ws().current, 2);
    op(Op::close_window, {2});
    EXPECT_EQ(ws().current, 4);
}

TEST_F(WindowSystemTest, TouchingRectanglesIntersectWithWidthZero) {
    op(Op::intersect_rects, {0, 0, 10, 10, 10, 0, 10, 10});
    EXPECT_EQ(pop(), 10);  // x
    EXPECT_EQ(pop(), 0);   // y
    EXPECT_EQ(pop(), 0);   // width
    EXPECT_EQ(pop(), 10);  // height
    EXPECT_EQ(pop(), -1);
    op(Op::intersect_rects, {0, 0, 10, 10, 20, 0, 10, 10});
    pop_rect();
    EXPECT_EQ(pop(), 0);
}

TEST_F(WindowSystemTest, SelectingAClosedWindowOpensItWithItsQuarterOfTheScreen) {
    op(Op::select_window, {2});
    const dialogs::windows::WindowRecord& w = ws().records[2];
    // 640 by 480 with a 16-pixel font: half the width, half of 480 - 21.
    EXPECT_EQ(w.outer, (Box{320, 21, 320, 229}));
    EXPECT_EQ(w.kind, 0x2FF);
    EXPECT_TRUE(ws().open[2]);
    // The drawing goes to its work area.
    const graphics::ScreenModel& s = graphics::state(m).model;
    EXPECT_EQ(s.origin_x, w.work.x);
    EXPECT_EQ(s.origin_y, w.work.y);
    EXPECT_EQ(s.clip.right, w.work.x + w.work.w - 1);
}

TEST_F(WindowSystemTest, InATextModeTheDrawingWindowOpcodesOnlyTakeTheirOperands) {
    graphics::set_screen_mode(m, 3);
    op(Op::select_window, {3});
    EXPECT_FALSE(ws().open[3]);
    EXPECT_EQ(ws().current, 0);
    const uint16_t sp = m.sp;
    EXPECT_EQ(error_of(Op::move_window, {7, 10, 10}), 0);
    EXPECT_EQ(error_of(Op::close_window, {9}), 0);
    EXPECT_EQ(m.sp, sp);
}

TEST_F(WindowSystemTest, NineRedrawRequestsKeepTheLastSeven) {
    for (int i = 0; i < 9; ++i) dialogs::windows::queue_redraw(m, i, 0, i + 10, 10);
    std::vector<int> xs;
    for (;;) {
        run(Op::poll_window_event);
        op(Op::event_word, {1});
        if (pop() != 21) break;
        op(Op::event_word, {7});
        xs.push_back(pop());
    }
    EXPECT_EQ(xs, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    // Clipped to the screen; nothing is added when nothing is left.
    dialogs::windows::queue_redraw(m, 700, 0, 800, 10);
    run(Op::poll_window_event);
    op(Op::event_word, {1});
    EXPECT_EQ(pop(), 0);
}

TEST_F(WindowSystemTest, WindowNumbersAndTheCurrentWindowAreChecked) {
    EXPECT_EQ(error_of(Op::open_window, {0, 0, 0, 100, 100, 0}), interp::kErrorWindowNumber);
    EXPECT_EQ(error_of(Op::select_window, {5}), interp::kErrorWindowNumber);
    EXPECT_EQ(error_of(Op::draw_in_window, {-1}), interp::kErrorWindowNumber);
    op(Op::open_window, {1, 0, 30, 200, 200, 0});
    op(Op::open_window, {2, 300, 30, 200, 200, 0});
    EXPECT_EQ(error_of(Op::move_window, {1, 10, 40}), interp::kErrorWindowNotCurrent);
    EXPECT_EQ(error_of(Op::resize_window, {1, 100, 100}), interp::kErrorWindowNotCurrent);
    EXPECT_EQ(error_of(Op::move_window, {0, 10, 40}), interp::kErrorWindowNumber);
    EXPECT_EQ(error_of(Op::move_window, {2, 310, 40}), 0);
}

TEST_F(WindowSystemTest, TheFrameLayoutFollowsTheKind) {
    dialogs::windows::WindowRecord w;
    // Kind 0: two pixels narrower, one lower.
    dialogs::windows::layout_window_frame(m, w, Box{10, 20, 200, 100}, 0);
    EXPECT_EQ(w.work, (Box{11, 20, 198, 99}));
    // Kind 2FFh with a 16-pixel font (G = 20): the title bar, both sliders
    // with arrows and the size box.
    dialogs::windows::layout_window_frame(m, w, Box{10, 20, 200, 100}, 0x2FF);
    EXPECT_EQ(w.work, (Box{11, 40, 179, 60}));
    EXPECT_EQ(w.vtrack, (Box{190, 60, 20, 20}));
    EXPECT_EQ(w.htrack, (Box{31, 100, 139, 20}));
    // Too small a window grows until its work area is 16 wide and two
    // lines high.
    dialogs::windows::layout_window_frame(m, w, Box{0, 0, 10, 10}, 0x2FF);
    EXPECT_GE(w.work.w, 16);
    EXPECT_GE(w.work.h, 32);
}

TEST_F(WindowSystemTest, KnobsFollowTheSliderPositionAndSize) {
    // Kind 3FFh with a 16-pixel font (G = 20) on a 300 by 200 window: the
    // vertical track is 100 long, the horizontal one 239. A knob is at
    // least G / 2 long, 2 pixels in from the ends of its track at either
    // end of its way and 1 pixel in from the sides.
    struct Case {
        int16_t pos, size;
        Box vknob, hknob;
    };
    const Case cases[] = {
        {0, 1000, Box{291, 82, 18, 96}, Box{33, 201, 235, 18}},
        {500, 250, Box{291, 118, 18, 24}, Box{121, 201, 58, 18}},
        {1000, 10, Box{291, 168, 18, 10}, Box{258, 201, 10, 18}},
    };
    for (const Case& c : cases) {
        dialogs::windows::WindowRecord w;
        w.vpos = w.hpos = c.pos;
        w.vsize = w.hsize = c.size;
        dialogs::windows::layout_window_frame(m, w, Box{10, 20, 300, 200}, 0x3FF);
        EXPECT_EQ(w.vtrack, (Box{290, 80, 20, 100}));
        EXPECT_EQ(w.htrack, (Box{31, 200, 239, 20}));
        EXPECT_EQ(w.vknob, c.vknob) << c.pos << " " << c.size;
        EXPECT_EQ(w.hknob, c.hknob) << c.pos << " " << c.size;
    }
}

TEST_F(WindowSystemTest, PollingWithNothingPendingGivesTheMouse) {
    pc_.mouse()->move_to(123, 45);
    run(Op::poll_window_event);
    op(Op::event_word, {1});
    EXPECT_EQ(pop(), 0);
    op(Op::event_word, {2});
    EXPECT_EQ(pop(), 123);
    op(Op::event_word, {3});
    EXPECT_EQ(pop(), 45);
    op(Op::event_word, {15});
    EXPECT_EQ(pop(), 0);
}

TEST_F(WindowSystemTest, EachWindowKeepsItsOwnTextCursor) {
    op(Op::open_window, {1, 0, 30, 300, 200, 0});
    m.hooks.graphics_console.write_text(
        m, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abc"), 3));
    op(Op::open_window, {2, 320, 30, 300, 200, 0});
    EXPECT_EQ(graphics::state(m).text.x, 0);
    op(Op::draw_in_window, {1});
    EXPECT_EQ(graphics::state(m).text.x, 24);
    EXPECT_EQ(graphics::state(m).text.left, ws().records[1].work.x);
}

TEST_F(WindowSystemTest, AMovedWorkAreaCarriesEveryPixelEvenWhereOldAndNewOverlap) {
    // A work area far taller than one block band, painted with a picture
    // that differs in every row and column, moved by small steps so that
    // the old and new places overlap: every pixel must arrive unchanged.
    struct Step {
        int dx, dy;
    };
    for (const Step step : {Step{0, 9}, Step{0, -9}, Step{13, 0}, Step{-13, 3}}) {
        SCOPED_TRACE(::testing::Message() << step.dx << "," << step.dy);
        graphics::set_screen_mode(m, 0x12);
        op(Op::open_window, {1, 40, 40, 560, 400, 0});
        const Box from = ws().records[1].work;
        auto picture = [](int x, int y) { return (x / 3 + y / 5) & 15; };
        graphics::State& gs = graphics::state(m);
        gs.driver.begin_draw(m);
        for (int y = from.y; y < from.y + from.h; ++y)
            for (int x = from.x; x < from.x + from.w; ++x) {
                gs.model.colour = static_cast<uint8_t>(picture(x, y));
                gs.driver.plot_pixel(m, x, y);
            }
        gs.driver.end_draw(m);
        op(Op::move_window, {1, 40 + step.dx, 40 + step.dy});
        const Box to = ws().records[1].work;
        ASSERT_EQ(to.x - from.x, step.dx);
        ASSERT_EQ(to.y - from.y, step.dy);
        // The top row of the work area is where the frame's inner edge is
        // drawn again after the move; the picture is checked below it.
        int wrong = 0;
        for (int y = to.y + 1; y < to.y + to.h; ++y)
            for (int x = to.x; x < to.x + to.w; ++x)
                if (gs.driver.read_pixel(m, x, y) != picture(x - step.dx, y - step.dy)) ++wrong;
        EXPECT_EQ(wrong, 0);
        op(Op::close_window, {1});
    }
}

TEST_F(WindowSystemTest, AGlyphTableInProgramMemoryBecomesTheFontAndStaysTheProgramsOwn) {
    // 256 glyphs of 10 rows; the letter A is a solid cell.
    const pc::FarPtr table = loader::far_alloc(m, 2560);
    ASSERT_FALSE(table.is_null());
    for (uint16_t i = 0; i < 2560; ++i)
        m.mem.write8(table + i, static_cast<uint8_t>(i / 10 == 'A' ? 0xFF : 0));
    op(Op::set_window_field, {14, 10});
    op(Op::set_window_field, {15, static_cast<int32_t>(table.packed())});
    op(Op::window_field, {14});
    EXPECT_EQ(pop(), 10);
    op(Op::window_field, {15});
    EXPECT_EQ(static_cast<uint32_t>(pop()), table.packed());
    graphics::state(m).model.colour = 14;
    m.hooks.graphics_console.write_text(
        m, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("A"), 1));
    EXPECT_EQ(graphics::state(m).driver.read_pixel(m, 7, 9), 14) << "the cell's last pixel";

    // A height no font file could give leaves the ROM font chosen by the
    // screen; dropping the user font leaves the program's memory alone.
    op(Op::set_window_field, {14, 40});
    op(Op::window_field, {14});
    EXPECT_EQ(pop(), 16);
    op(Op::set_window_field, {14, 10});
    run(Op::drop_font);
    op(Op::window_field, {14});
    EXPECT_EQ(pop(), 14) << "the ROM font for a height of 10";
    const pc::FarPtr next = loader::far_alloc(m, 2560);
    EXPECT_NE(next.segment, table.segment) << "the program's table was given back";
}

TEST_F(WindowSystemTest, AWindowFarLargerThanTheScreenMovesWithTheScreensPixelsOnly) {
    op(Op::open_window, {1, -100, 30, 32000, 32000, 0x3FF});
    op(Op::move_window, {1, 10, 40});
    EXPECT_EQ(ws().records[1].outer.x, 10);
    op(Op::resize_window, {1, 32767, 32767});
    EXPECT_EQ(ws().current, 1);
}

}  // namespace
}  // namespace zin
