// The pointers that the run time draws itself: the nine figures inverted
// into the planar and the 256-colour screens, cut at the screen's edges,
// erased by drawing them again, the adapter's registers left as they were;
// the INT 33h hook and the event handler that move the figure, and their
// removal.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "devices/mouse.h"
#include "devices/state.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "pc/virtual_pc.h"
#include "support/handler_fixture.h"

namespace zin {
namespace {

using Pixel = std::pair<int, int>;

class SoftPointerTest : public testing::HandlerTest {
  protected:
    SoftPointerTest() {
        graphics::detect_adapter(m);
        graphics::load_rom_fonts(m);
    }
    void mode(uint8_t number) { graphics::set_screen_mode(m, number); }
    int pixel(int x, int y) { return graphics::state(m).driver.read_pixel(m, x, y); }
    // Every pixel of the screen that is not 0.
    std::set<Pixel> lit() {
        std::set<Pixel> out;
        const graphics::ScreenModel& s = graphics::state(m).model;
        for (int y = 0; y < s.lines; ++y)
            for (int x = 0; x < s.width; ++x)
                if (pixel(x, y) != 0) out.insert({x, y});
        return out;
    }
    uint8_t gc(uint8_t index) {
        pc_.ports().write8(0x3CE, index);
        return pc_.ports().read8(0x3CF);
    }
    pc::Regs int33(uint16_t ax) {
        pc::Regs r;
        r.ax = ax;
        pc_.int86(0x33, r);
        return r;
    }
};

TEST_F(SoftPointerTest, FiguresAreInvertedAndErasedByDrawingThemAgain) {
    struct Case {
        uint16_t shape;
        size_t pixels;
        std::vector<Pixel> on, off;
    } cases[] = {
        // Each line includes both its ends. The diamond's centre column is
        // inverted twice and stays as it was.
        {100,
         144,
         {{101, 93}, {101, 108}, {108, 100}, {108, 101}, {92, 100}},
         {{100, 100}, {109, 100}, {101, 92}, {101, 109}}},
        {101, 480, {{101, 86}, {115, 100}, {115, 101}}, {{100, 100}, {116, 100}, {101, 85}}},
        // Two rows and two columns closed at their ends, the centre cleared
        // but for the corners of the box around it.
        {102,
         68,
         {{92, 99},
          {109, 101},
          {99, 92},
          {101, 109},
          {109, 100},
          {92, 100},
          {100, 92},
          {100, 109},
          {99, 99},
          {101, 101}},
         {{100, 100}, {100, 99}, {99, 100}, {93, 100}, {110, 99}}},
        {104,
         33,
         {{92, 100}, {108, 100}, {100, 92}, {100, 109}},
         {{100, 100}, {109, 100}, {100, 110}}},
        {105, 61, {{85, 100}, {115, 100}, {100, 116}}, {{100, 100}, {116, 100}}},
        // Rows 1 to 9 pixels wide, the barbs, then the tail in pairs of rows.
        {106,
         0,
         {{100, 100},
          {108, 108},
          {102, 109},
          {103, 109},
          {105, 109},
          {100, 112},
          {105, 113},
          {107, 114}},
         {{101, 100}, {109, 108}, {106, 109}, {102, 111}}},
        {107,
         0,
         {{116, 116}, {104, 117}, {105, 117}, {108, 117}, {100, 121}},
         {{109, 117}, {117, 116}}},
        {108, 640 + 480 - 2, {{0, 100}, {639, 100}, {100, 0}, {100, 479}}, {{100, 100}}},
    };
    mode(0x12);
    for (const Case& c : cases) {
        devices::invert_soft_pointer(m, c.shape, 100, 100);
        const std::set<Pixel> drawn = lit();
        if (c.pixels) {
            EXPECT_EQ(drawn.size(), c.pixels) << c.shape;
        }
        for (const Pixel& p : c.on)
            EXPECT_EQ(pixel(p.first, p.second), 15)
                << c.shape << " at " << p.first << "," << p.second;
        for (const Pixel& p : c.off)
            EXPECT_EQ(pixel(p.first, p.second), 0)
                << c.shape << " at " << p.first << "," << p.second;
        devices::invert_soft_pointer(m, c.shape, 100, 100);
        EXPECT_TRUE(lit().empty()) << c.shape;
    }
}

TEST_F(SoftPointerTest, LinesStartingOffTheScreenAreLeftOutAndLongOnesCut) {
    mode(0x12);
    // The simple cross at (3, 470): its row starts at -5 and is left out;
    // its column runs from 462 and is cut at the bottom.
    devices::invert_soft_pointer(m, 104, 3, 470);
    std::set<Pixel> expected;
    for (int y = 462; y < 480; ++y) expected.insert({3, y});
    EXPECT_EQ(lit(), expected);
    devices::invert_soft_pointer(m, 104, 3, 470);
    // At the right edge the row is cut, the column stays.
    devices::invert_soft_pointer(m, 104, 636, 100);
    EXPECT_EQ(pixel(628, 100), 15);
    EXPECT_EQ(pixel(639, 100), 15);
    EXPECT_EQ(pixel(636, 92), 15);
}

TEST_F(SoftPointerTest, TheAdapterRegistersAreLeftAsTheyWere) {
    mode(0x12);
    pc_.ports().write8(0x3CE, 3);
    pc_.ports().write8(0x3CF, 0x10);
    pc_.ports().write8(0x3CE, 8);
    pc_.ports().write8(0x3CF, 0x3C);
    pc_.ports().write8(0x3CE, 5);
    devices::invert_soft_pointer(m, 100, 50, 50);
    EXPECT_EQ(pc_.ports().read8(0x3CE), 5);
    EXPECT_EQ(gc(3), 0x10);
    EXPECT_EQ(gc(8), 0x3C);
    EXPECT_EQ(gc(5), 0);
}

TEST_F(SoftPointerTest, Mode13hInvertsBytesAtHalfTheDriversX) {
    mode(0x13);
    devices::init_mouse(m);
    pc_.mouse()->move_to(200, 50);
    interp::push_int(m, 104);
    run(interp::Op::set_mouse_shape);
    run(interp::Op::show_mouse);
    EXPECT_EQ(m.mem.read8(0xA0000 + 50 * 320 + 92), 0x0F);
    EXPECT_EQ(m.mem.read8(0xA0000 + 42 * 320 + 100), 0x0F);
    EXPECT_EQ(m.mem.read8(0xA0000 + 50 * 320 + 100), 0x00);
}

TEST_F(SoftPointerTest, TheHookServesShowHideAndPositionAndTheHandlerMovesTheFigure) {
    mode(0x12);
    devices::init_mouse(m);
    const pc::FarPtr driver = pc_.interrupts().vector(0x33);
    pc_.mouse()->move_to(200, 100);
    interp::push_int(m, 104);
    run(interp::Op::set_mouse_shape);
    EXPECT_NE(pc_.interrupts().vector(0x33), driver);
    run(interp::Op::show_mouse);
    EXPECT_EQ(pixel(192, 100), 15);
    EXPECT_FALSE(pc_.mouse()->pointer_shown()) << "the driver's own pointer stays hidden";
    // The driver's event moves the figure.
    pc_.mouse()->move_to(300, 200);
    EXPECT_EQ(pixel(192, 100), 0);
    EXPECT_EQ(pixel(292, 200), 15);
    const pc::Regs at = int33(0x03);
    EXPECT_EQ(at.cx, 300);
    EXPECT_EQ(at.dx, 200);
    // A drawing operation hides it through the hook.
    devices::hide_pointer(m);
    EXPECT_TRUE(lit().empty());
    // Shape 0 gives INT 33h back to the driver, which shows its pointer.
    run(interp::Op::show_mouse);
    interp::push_int(m, 0);
    run(interp::Op::set_mouse_shape);
    EXPECT_EQ(pc_.interrupts().vector(0x33), driver);
    EXPECT_TRUE(lit().empty());
    EXPECT_TRUE(pc_.mouse()->pointer_shown());
    pc_.mouse()->move_to(100, 100);
    EXPECT_TRUE(lit().empty()) << "the event handler is unregistered";
}

TEST_F(SoftPointerTest, TheExitAndAModeSwitchRemoveTheHookAndErase) {
    mode(0x12);
    devices::init_mouse(m);
    const pc::FarPtr driver = pc_.interrupts().vector(0x33);
    interp::push_int(m, 108);
    run(interp::Op::set_mouse_shape);
    run(interp::Op::show_mouse);
    EXPECT_FALSE(lit().empty());
    mode(0x12);
    EXPECT_EQ(pc_.interrupts().vector(0x33), driver);
    EXPECT_TRUE(lit().empty()) << "nothing inverted into the new screen";
    interp::push_int(m, 102);
    run(interp::Op::set_mouse_shape);
    run(interp::Op::show_mouse);
    interp::run_phase(m, interp::Phase::ShutdownDevices);
    EXPECT_EQ(pc_.interrupts().vector(0x33), driver);
    EXPECT_TRUE(lit().empty());
}

TEST_F(SoftPointerTest, OnACgaScreenTheShapesDoNothing) {
    mode(0x06);
    devices::init_mouse(m);
    const pc::FarPtr driver = pc_.interrupts().vector(0x33);
    interp::push_int(m, 100);
    run(interp::Op::set_mouse_shape);
    EXPECT_EQ(pc_.interrupts().vector(0x33), driver);
}

}  // namespace
}  // namespace zin
