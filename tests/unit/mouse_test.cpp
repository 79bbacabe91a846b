// The mouse: the driver on INT 33h (reset, the counter, ranges, press and
// release counts, the text pointer in video memory, the virtual screen of
// each mode, event handlers, the saved state), a machine without a mouse,
// and the run time's mouse opcodes and pointer operations on top of it.
#include <gtest/gtest.h>

#include <vector>

#include "devices/mouse.h"
#include "devices/state.h"
#include "interp/core/opcodes.h"
#include "pc/virtual_pc.h"
#include "support/handler_fixture.h"

namespace zin {
namespace {

using pc::FarPtr;
using pc::MouseButton;
using pc::Regs;

// Issues INT 33h the way a program would: the arguments go in through the registers, the driver
// answers in the same registers, and the caller gets them back. Registers left out are passed as
// zero, so a zero in the result may also be an input that came back unchanged.
Regs int33(pc::VirtualPc& pc, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
           uint16_t es = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    pc.int86(0x33, r);
    return r;
}

// The BIOS mode byte and text geometry as a mode set leaves them.
void set_mode(pc::VirtualPc& pc, uint8_t mode, uint16_t columns = 80, uint8_t rows = 25) {
    pc.bda().set_video_mode(mode);
    pc.bda().set_columns(columns);
    // The BIOS data area holds the number of the last row, so 25 rows are stored as 24.
    pc.bda().set_rows_minus_one(static_cast<uint8_t>(rows - 1));
    // The page is the screen rounded up: 40 by 25 cells take 2000 bytes and get 2048, 80 by 25
    // take 4000 and get 4096.
    pc.bda().set_page_size(static_cast<uint16_t>(columns * rows * 2 <= 2048 ? 2048 : 4096));
}

constexpr uint32_t kTextCell0 = 0xB8000;
// A text cell is one word, the character in the low byte and the attribute in the high byte. Cell
// (5, 10) lies 2 * (5 * 80 + 10) = 820 bytes into video memory; in a 40-column mode the same cell
// is at 420, so the column count must match the mode.
uint32_t cell(int row, int column, int columns = 80) {
    return kTextCell0 + static_cast<uint32_t>((row * columns + column) * 2);
}

// ---- the driver ----

TEST(MouseDriver, ResetAnswersTwoButtonsAndCentresAHiddenPointer) {
    pc::VirtualPc pc;
    const Regs r = int33(pc, 0x00);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    const Regs at = int33(pc, 0x03);
    EXPECT_EQ(at.bx, 0);
    // Half of the 640-wide virtual screen. The vertical middle of 200 is 100, which is rounded
    // down to the start of row 12.
    EXPECT_EQ(at.cx, 320);
    EXPECT_EQ(at.dx, 96);  // the centre row's top in 25-row text
    EXPECT_FALSE(pc.mouse()->pointer_shown());
    // Function 21h is the software reset and gives the same AX and BX-style presence answer as
    // function 00h; only AX is checked here.
    EXPECT_EQ(int33(pc, 0x21).ax, 0xFFFF);
    EXPECT_EQ(int33(pc, 0x24).bx, 0x0626);
}

TEST(MouseDriver, WithoutAMouseNothingAnswers) {
    pc::PcConfig config;
    config.mouse = false;
    pc::VirtualPc pc(config);
    // There is no driver object on such a machine, so code that uses mouse() has to test it for
    // null first.
    EXPECT_EQ(pc.mouse(), nullptr);
    EXPECT_EQ(int33(pc, 0x00).ax, 0);
    // The inputs are zero, so the zeros below hold whether the interrupt clears the registers or
    // leaves them as they were.
    const Regs at = int33(pc, 0x03, 0, 0, 0);
    EXPECT_EQ(at.bx, 0);
    EXPECT_EQ(at.cx, 0);
    // The video services still answer.
    Regs state;
    // Function 0Fh of INT 10h reads the current video mode; mode 3 is 80-column colour text.
    state.ax = 0x0F00;
    pc.int86(0x10, state);
    EXPECT_EQ(state.al(), 3);
}

// The counter starts at -1, a show raises it and a hide lowers it, but a show never lifts it above
// 0. So "ssh" ends at -1 and is hidden, where an unlimited count would still show. "hs" goes -2,
// -1 and stays hidden; "hss" needs its second show to reach 0.
TEST(MouseDriver, TheCounterShowsThePointerOnlyAtZero) {
    struct Case {
        const char* calls;  // s = show, h = hide
        bool shown;
    } cases[] = {
        {"s", true},   {"ss", true}, {"ssh", false}, {"hs", false},
        {"hss", true}, {"", false},  {"shh", false}, {"shhss", true},
    };
    for (const Case& c : cases) {
        // The counter lives in the driver, so each sequence needs a machine of its own.
        pc::VirtualPc pc;
        for (const char* p = c.calls; *p; ++p) int33(pc, *p == 's' ? 0x01 : 0x02);
        EXPECT_EQ(pc.mouse()->pointer_shown(), c.shown) << c.calls;
    }
}

TEST(MouseDriver, RangesKeepThePositionInside) {
    struct Case {
        uint16_t min_x, max_x, min_y, max_y;
        int move_x, move_y;
        uint16_t x, y;
    } cases[] = {
        {100, 200, 10, 50, 0, 0, 100, 10},
        {100, 200, 10, 50, 639, 199, 200, 50},
        {200, 100, 50, 10, 150, 30, 150, 30},  // reversed bounds are swapped
        {0, 639, 0, 199, 700, 300, 639, 199},
    };
    for (const Case& c : cases) {
        pc::VirtualPc pc;
        // Function 07h takes the horizontal bounds and 08h the vertical ones, the minimum in CX
        // and the maximum in DX.
        int33(pc, 0x07, 0, c.min_x, c.max_x);
        int33(pc, 0x08, 0, c.min_y, c.max_y);
        // move_to is the host's way of moving the mouse, function 04h further down is the
        // program's. Both have to respect the same ranges.
        pc.mouse()->move_to(c.move_x, c.move_y);
        Regs at = int33(pc, 0x03);
        EXPECT_EQ(at.cx, c.x) << c.move_x;
        EXPECT_EQ(at.dx, c.y) << c.move_y;
        // Setting the position is held to the ranges too.
        int33(pc, 0x04, 0, static_cast<uint16_t>(c.move_x), static_cast<uint16_t>(c.move_y));
        at = int33(pc, 0x03);
        EXPECT_EQ(at.cx, c.x);
        EXPECT_EQ(at.dx, c.y);
    }
    // A range that shrinks under the pointer moves it inside at once.
    pc::VirtualPc pc;
    // A fresh driver stands at x = 320, so the range 0 to 100 has to pull it to 100 without any
    // mouse movement.
    int33(pc, 0x07, 0, 0, 100);
    EXPECT_EQ(int33(pc, 0x03).cx, 100);
}

TEST(MouseDriver, PressAndReleaseCountsAreTakenByTheirQueries) {
    pc::VirtualPc pc;
    pc::MouseDriver& mouse = *pc.mouse();
    // Each press and release remembers where it happened, so the moves between the clicks matter:
    // left goes down and up at (10, 20), then left and right go down at (30, 40).
    mouse.move_to(10, 20);
    mouse.set_button(MouseButton::Left, true);
    mouse.set_button(MouseButton::Left, true);  // no change: no press
    mouse.set_button(MouseButton::Left, false);
    mouse.move_to(30, 40);
    mouse.set_button(MouseButton::Left, true);
    mouse.set_button(MouseButton::Right, true);
    // The rows run in order against one driver, and each query clears the count it reads. The
    // second row therefore finds 0 presses, yet still the place of the last one. AX is the current
    // button state, bit 0 for left and bit 1 for right, and is filled in even for a button that
    // does not exist.
    struct Case {
        uint16_t function, button;
        uint16_t ax, count, x, y;
    } cases[] = {
        {0x05, 0, 3, 2, 30, 40},  // AX: both buttons down now
        {0x05, 0, 3, 0, 30, 40},  // taken
        {0x06, 0, 3, 1, 10, 20}, {0x05, 1, 3, 1, 30, 40},
        {0x06, 1, 3, 0, 0, 0},   {0x05, 2, 3, 0, 0, 0},  // no such button
    };
    for (const Case& c : cases) {
        const Regs r = int33(pc, c.function, c.button);
        EXPECT_EQ(r.ax, c.ax) << c.function << " " << c.button;
        EXPECT_EQ(r.bx, c.count) << c.function << " " << c.button;
        EXPECT_EQ(r.cx, c.x) << c.function << " " << c.button;
        EXPECT_EQ(r.dx, c.y) << c.function << " " << c.button;
    }
}

TEST(MouseDriver, TheTextPointerAppliesItsMasksToTheCell) {
    // The drawn word is (cell AND screen mask) XOR cursor mask. With the defaults, 0741h AND 77FFh
    // is 0741h, and XOR 7700h gives 7041h. The last row asks for the hardware form with zero
    // masks, which are not used as masks: 1E41h AND 77FFh is 1641h, and XOR 7700h gives 6141h.
    struct Case {
        bool software;
        uint16_t screen_mask, cursor_mask;
        uint16_t cell, drawn;
    } cases[] = {
        {true, 0x77FF, 0x7700, 0x0741, 0x7041},  // the default: colours swapped
        {true, 0x0000, 0x0F18, 0x0741, 0x0F18},  // a character of its own
        {true, 0xFFFF, 0x8000, 0x1F41, 0x9F41},  // blink added
        {false, 0, 0, 0x1E41, 0x6141},           // the hardware form inverts too
    };
    for (const Case& c : cases) {
        pc::VirtualPc pc;
        pc.memory().write16(cell(5, 10), c.cell);
        // x = 83 and y = 47 divide by 8 to column 10 and row 5, so a position anywhere within the
        // cell selects it.
        int33(pc, 0x04, 0, 10 * 8 + 3, 5 * 8 + 7);  // inside the cell
        // BX chooses the form, 0 for software and 1 for hardware; the masks follow in CX and DX.
        // They are set before the pointer is shown, so its first drawing already uses them.
        int33(pc, 0x0A, c.software ? 0 : 1, c.screen_mask, c.cursor_mask);
        int33(pc, 0x01);
        EXPECT_EQ(pc.memory().read16(cell(5, 10)), c.drawn) << std::hex << c.cell;
        int33(pc, 0x02);
        EXPECT_EQ(pc.memory().read16(cell(5, 10)), c.cell) << "restored on hide";
    }
}

TEST(MouseDriver, TheTextPointerFollowsTheMouseAndSparesWhatTheProgramWrote) {
    pc::VirtualPc pc;
    pc.memory().write16(cell(0, 0), 0x0741);
    pc.memory().write16(cell(1, 2), 0x0742);
    int33(pc, 0x04, 0, 0, 0);
    int33(pc, 0x01);
    EXPECT_EQ(pc.memory().read16(cell(0, 0)), 0x7041);
    // A move puts the old cell back before the new one is marked, otherwise inverted cells would
    // trail behind the pointer.
    pc.mouse()->move_to(2 * 8, 1 * 8);
    EXPECT_EQ(pc.memory().read16(cell(0, 0)), 0x0741);
    EXPECT_EQ(pc.memory().read16(cell(1, 2)), 0x7042);
    // The program prints over the pointer: hiding keeps the new text.
    pc.memory().write16(cell(1, 2), 0x0758);
    // The cell no longer holds the 7042h that was drawn there, so putting back the saved 0742h
    // would wipe out the program's text.
    int33(pc, 0x02);
    EXPECT_EQ(pc.memory().read16(cell(1, 2)), 0x0758);
    // Display page 1.
    pc.memory().write16(cell(1, 2) + 4096, 0x0743);
    // The page is changed while the pointer is hidden. Page 1 begins 4096 bytes after page 0 in 80
    // by 25 text, so the pointer must now appear there and leave the same cell of page 0 alone.
    int33(pc, 0x1D, 1);
    EXPECT_EQ(int33(pc, 0x1E).bx, 1);
    int33(pc, 0x01);
    EXPECT_EQ(pc.memory().read16(cell(1, 2) + 4096), 0x7043);
    EXPECT_EQ(pc.memory().read16(cell(1, 2)), 0x0758);
}

TEST(MouseDriver, TheVirtualScreenFollowsTheModeAtResetAndModeSet) {
    struct Case {
        uint8_t mode;
        uint16_t columns;
        int width, height;
        bool text;
        int pixels_wide;  // of the graphics pointer's screen
    } cases[] = {
        {0x03, 80, 640, 200, true, 0},    {0x01, 40, 640, 200, true, 0},
        {0x07, 80, 640, 200, true, 0},    {0x04, 40, 640, 200, false, 320},
        {0x06, 80, 640, 200, false, 640}, {0x0D, 40, 640, 200, false, 320},
        {0x0E, 80, 640, 200, false, 640}, {0x10, 80, 640, 350, false, 640},
        {0x12, 80, 640, 480, false, 640}, {0x13, 40, 640, 200, false, 320},
    };
    for (const Case& c : cases) {
        // The driver learns the mode in two ways, by its own reset and by a mode set through INT
        // 10h, and both must lead to the same virtual screen.
        for (const bool by_mode_set : {false, true}) {
            pc::VirtualPc pc;
            // This only writes the BIOS data, which the driver does not act on until the reset or
            // the mode set below.
            set_mode(pc, c.mode, c.columns);
            if (by_mode_set) {
                // The pointer is shown first, otherwise the check that the mode set hides it would
                // pass without proving anything.
                int33(pc, 0x01);
                Regs r;
                r.ax = c.mode;
                pc.int86(0x10, r);
                EXPECT_FALSE(pc.mouse()->pointer_shown()) << "a mode set hides the pointer";
            } else {
                int33(pc, 0x00);
            }
            pc::MouseDriver& mouse = *pc.mouse();
            EXPECT_EQ(mouse.virtual_width(), c.width) << int{c.mode};
            EXPECT_EQ(mouse.virtual_height(), c.height) << int{c.mode};
            EXPECT_EQ(mouse.text_mode(), c.text) << int{c.mode};
            // Far outside every screen in the table, so the position that comes back is the last
            // column and row, for example 639 and 349 in mode 10h.
            mouse.move_to(10000, 10000);
            const Regs at = int33(pc, 0x03);
            EXPECT_EQ(at.cx, c.width - 1) << int{c.mode};
            EXPECT_EQ(at.dx, c.height - 1) << int{c.mode};
            if (!c.text) {
                // The virtual screen is 640 wide even where the picture has 320 pixels, so whoever
                // draws the pointer needs the real width as well.
                EXPECT_EQ(mouse.graphics_pointer().screen_width, c.pixels_wide);
            }
        }
    }
}

TEST(MouseDriver, FortyColumnTextCountsSixteenPerColumn) {
    pc::VirtualPc pc;
    set_mode(pc, 0x01, 40);
    int33(pc, 0x00);
    pc.memory().write16(cell(3, 5, 40), 0x0741);
    // x = 95 is the last position of column 5, since 95 / 16 = 5; counting 8 per column would give
    // column 11. Rows are still 8 high, so y = 24 is row 3.
    pc.mouse()->move_to(5 * 16 + 15, 3 * 8);
    int33(pc, 0x01);
    EXPECT_EQ(pc.memory().read16(cell(3, 5, 40)), 0x7041);
}

TEST(MouseDriver, TheGraphicsPointerIsKeptForTheFrontEndsNotDrawn) {
    pc::VirtualPc pc;
    set_mode(pc, 0x13, 40);
    int33(pc, 0x00);
    const FarPtr masks(0x2000, 0x0010);
    // The masks are 32 words in a row, 16 for the screen mask and then 16 for the cursor mask.
    // Numbering them from 100h shows the split: the last cursor word is number 31, or 11Fh.
    for (uint16_t i = 0; i < 32; ++i)
        pc.memory().write16(masks + static_cast<uint16_t>(2 * i), static_cast<uint16_t>(0x100 + i));
    // Function 09h takes the hot spot in BX and CX and the address of the masks in ES:DX.
    int33(pc, 0x09, 3, 4, masks.offset, masks.segment);
    pc.mouse()->move_to(101, 50);
    int33(pc, 0x01);
    const pc::GraphicsPointer p = pc.mouse()->graphics_pointer();
    EXPECT_TRUE(p.shown);
    // 101 / 2 is rounded down to 50. Only x is halved; y is already in pixels.
    EXPECT_EQ(p.x, 50);  // 640 columns for 320 pixels
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.hot_x, 3);
    EXPECT_EQ(p.hot_y, 4);
    EXPECT_EQ(p.screen_mask[0], 0x100);
    EXPECT_EQ(p.cursor_mask[15], 0x11F);
    int33(pc, 0x02);
    EXPECT_FALSE(pc.mouse()->graphics_pointer().shown);
}

TEST(MouseDriver, EventHandlersSeeTheEventsOfTheirMask) {
    pc::VirtualPc pc;
    // Copies of the registers as each call passed them: the event in AX, the buttons in BX, the
    // position in CX and DX.
    std::vector<Regs> calls;
    pc::ServiceStub handler =
        pc.interrupts().register_service("test handler", [&](Regs& r) { calls.push_back(r); });
    // CX is the mask of wanted events and ES:DX the far address to call, here a stub that leads
    // back into the lambda.
    int33(pc, 0x0C, 0, pc::MouseDriver::kLeftPressed | pc::MouseDriver::kRightReleased,
          handler.address.offset, handler.address.segment);
    pc::MouseDriver& mouse = *pc.mouse();
    mouse.move_to(8, 8);  // not in the mask
    mouse.set_button(MouseButton::Left, true);
    // A right press is not in the mask, so it changes the button state without causing a call.
    mouse.set_button(MouseButton::Right, true);
    mouse.set_button(MouseButton::Right, false);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ax, pc::MouseDriver::kLeftPressed);
    EXPECT_EQ(calls[0].bx, 1);
    EXPECT_EQ(calls[0].cx, 8);
    EXPECT_EQ(calls[0].dx, 8);
    EXPECT_EQ(calls[1].ax, pc::MouseDriver::kRightReleased);
    // Left is still held when right goes up, so the buttons read 1: the state is the one after the
    // event.
    EXPECT_EQ(calls[1].bx, 1);
    // Swapping returns the old handler; mask 0 stops the calls.
    const Regs old = int33(pc, 0x14, 0, 0, 0, 0);
    EXPECT_EQ(old.cx, pc::MouseDriver::kLeftPressed | pc::MouseDriver::kRightReleased);
    EXPECT_EQ(FarPtr(old.es, old.dx), handler.address);
    // Both changes would have called the handler or matched its mask before the swap, so a count
    // that stays at 2 shows that it is off.
    mouse.set_button(MouseButton::Left, false);
    mouse.set_button(MouseButton::Left, true);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(MouseDriver, MickeysFollowTheRatio) {
    pc::VirtualPc pc;
    pc::MouseDriver& mouse = *pc.mouse();
    // Reading the counters clears them, so the movement below is counted from here. The pointer
    // stands at (320, 96), the centre.
    int33(pc, 0x0B);
    mouse.move_to(320 + 16, 96 + 8);
    Regs r = int33(pc, 0x0B);
    EXPECT_EQ(r.cx, 16);  // 8 mickeys per 8 pixels across
    EXPECT_EQ(r.dx, 16);  // 16 per 8 down
    EXPECT_EQ(int33(pc, 0x0B).cx, 0);
    // The ratio is now 4 mickeys per 8 pixels both ways. Moving back by 16 and 8 pixels gives -8
    // and -4, which the registers hold as 16-bit two's complement.
    int33(pc, 0x0F, 0, 4, 4);
    mouse.move_to(320, 96);
    r = int33(pc, 0x0B);
    EXPECT_EQ(static_cast<int16_t>(r.cx), -8);
    EXPECT_EQ(static_cast<int16_t>(r.dx), -4);
}

TEST(MouseDriver, StateSavedAndRestoredThroughProgramMemory) {
    pc::VirtualPc pc;
    EXPECT_EQ(int33(pc, 0x15).bx, pc::MouseDriver::kStateSize);
    // The range pulls the pointer from 320 to 20, and that is the position the saved record holds.
    int33(pc, 0x07, 0, 10, 20);
    int33(pc, 0x1A, 0, 30, 40);
    const FarPtr buffer(0x3000, 0);
    int33(pc, 0x16, 0, 0, buffer.offset, buffer.segment);
    // Range, sensitivity and position are all changed after the save, so the values checked after
    // the restore can only come from the record.
    int33(pc, 0x07, 0, 0, 639);
    int33(pc, 0x1A, 0, 50, 50);
    pc.mouse()->move_to(600, 10);
    int33(pc, 0x17, 0, 0, buffer.offset, buffer.segment);
    EXPECT_EQ(int33(pc, 0x03).cx, 20);
    EXPECT_EQ(int33(pc, 0x1B).cx, 30);
    // A record full of nonsense leaves a driver that still works.
    for (uint16_t i = 0; i < pc::MouseDriver::kStateSize; ++i) pc.memory().write8(buffer + i, 0xA5);
    int33(pc, 0x17, 0, 0, buffer.offset, buffer.segment);
    int33(pc, 0x01);
    int33(pc, 0x01);
    pc.mouse()->move_to(0, 0);
    EXPECT_EQ(int33(pc, 0x00).ax, 0xFFFF);
}

// ---- the run time ----

class RunTimeMouse : public testing::HandlerTest {
  protected:
    // Runs an opcode that leaves one integer on the evaluation stack and takes it off again, which
    // keeps the stack level between calls.
    int32_t poll(interp::Op op) {
        run(op);
        return interp::pop_int(m);
    }
};

// The driver has a position and a pressed button here, but the run time reports zeros because
// init_mouse has not run. Showing the pointer is ignored for the same reason.
TEST_F(RunTimeMouse, BeforeTheFirstModeSwitchTheMouseReadsZeros) {
    pc_.mouse()->move_to(100, 50);
    pc_.mouse()->set_button(MouseButton::Left, true);
    EXPECT_EQ(poll(interp::Op::mouse_x), 0);
    EXPECT_EQ(poll(interp::Op::mouse_buttons), 0);
    run(interp::Op::show_mouse);
    EXPECT_FALSE(pc_.mouse()->pointer_shown());
}

TEST_F(RunTimeMouse, PollingShowsTheWantedPointerAndReadsTheMouse) {
    devices::init_mouse(m);
    EXPECT_FALSE(pc_.mouse()->pointer_shown());
    pc_.mouse()->move_to(100, 56);
    pc_.mouse()->set_button(MouseButton::Right, true);
    pc_.bda().set_keyboard_flags(0x03);
    // One opcode leaves four values. They come off the stack as x, y, buttons and the keyboard
    // shift flags.
    run(interp::Op::mouse_shift_state);
    EXPECT_EQ(interp::pop_int(m), 100);
    EXPECT_EQ(interp::pop_int(m), 56);
    EXPECT_EQ(interp::pop_int(m), 2);
    EXPECT_EQ(interp::pop_int(m), 3);
    // No show was requested: after init_mouse the run time already wants the pointer, and the
    // first query carries that out.
    EXPECT_TRUE(pc_.mouse()->pointer_shown());
    // Drawing hides it; the next query shows it again.
    devices::hide_pointer(m);
    // hide_pointer only takes the pointer off the screen and leaves the program's wish as it was,
    // unlike the hide_mouse opcode below.
    EXPECT_FALSE(pc_.mouse()->pointer_shown());
    EXPECT_EQ(poll(interp::Op::mouse_y), 56);
    EXPECT_TRUE(pc_.mouse()->pointer_shown());
    // Hidden by the program: polling leaves it hidden.
    run(interp::Op::hide_mouse);
    EXPECT_EQ(poll(interp::Op::mouse_buttons), 2);
    EXPECT_FALSE(pc_.mouse()->pointer_shown());
    run(interp::Op::show_mouse);
    EXPECT_TRUE(pc_.mouse()->pointer_shown());
}

TEST_F(RunTimeMouse, ModeThirteenHalvesXAndTheOriginIsSubtracted) {
    set_mode(pc_, 0x13, 40);
    // Stands in for the drawing subsystem and reports a 320 by 200 graphics screen with its origin
    // at (100, 100).
    m.hooks.graphics_screen = [](const interp::Machine&) {
        return interp::GraphicsScreen{true, 320, 200, 100, 100};
    };
    devices::init_mouse(m);
    pc_.mouse()->move_to(10000, 10000);
    EXPECT_EQ(pc_.mouse()->x(), 639) << "the range covers 640 driver columns";
    // Driver column 300 is pixel 150, and the origin is taken off after the halving: 150 - 100 =
    // 50 across and 120 - 100 = 20 down.
    pc_.mouse()->move_to(300, 120);
    run(interp::Op::mouse_state);
    EXPECT_EQ(interp::pop_int(m), 50);  // 150 - 100
    EXPECT_EQ(interp::pop_int(m), 20);
    EXPECT_EQ(interp::pop_int(m), 0);
}

TEST_F(RunTimeMouse, ShapesInGraphicsModes) {
    set_mode(pc_, 0x12);
    // The screen as the BIOS mode byte gives it, without the drawing subsystem.
    m.hooks.graphics_screen = nullptr;
    devices::init_mouse(m);
    // Shape 9 is built-in shape 1, the text bar.
    interp::push_int(m, 9);
    run(interp::Op::set_mouse_shape);
    pc::GraphicsPointer p = pc_.mouse()->graphics_pointer();
    EXPECT_EQ(p.hot_x, 7);
    EXPECT_EQ(p.hot_y, 7);
    // The screen mask is the complement of the shape's outline: AND clears the outline to black,
    // then XOR with the cursor mask draws the image inside it.
    EXPECT_EQ(p.screen_mask[0], static_cast<uint16_t>(~0x7E7E));
    EXPECT_EQ(p.cursor_mask[0], 0x3C3C);
    EXPECT_EQ(devices::state(m).mouse.shape, 9u);
    // A record in program memory.
    const FarPtr record(0x2800, 0x0004);
    // The record is the hot spot in two words, 16 words of outline from offset 4 and 16 words of
    // image from offset 36, since 4 + 16 * 2 = 36.
    pc_.memory().write16(record, 2);
    pc_.memory().write16(record + 2, 5);
    for (uint16_t i = 0; i < 16; ++i) {
        pc_.memory().write16(record + static_cast<uint16_t>(4 + 2 * i), 0xF000);
        pc_.memory().write16(record + static_cast<uint16_t>(36 + 2 * i), 0x6000);
    }
    // A packed far address has its segment in the high word, which tells it apart from a small
    // shape number.
    interp::push_int(m, static_cast<int32_t>(record.packed()));
    run(interp::Op::set_mouse_shape);
    p = pc_.mouse()->graphics_pointer();
    EXPECT_EQ(p.hot_x, 2);
    EXPECT_EQ(p.hot_y, 5);
    // The complement of the outline F000h.
    EXPECT_EQ(p.screen_mask[7], 0x0FFF);
    EXPECT_EQ(p.cursor_mask[7], 0x6000);
    EXPECT_EQ(devices::state(m).mouse.shape, 0x0004u) << "the high word is cleared once applied";
}

TEST_F(RunTimeMouse, SelfDrawnShapeOnACgaScreenDoesNothing) {
    set_mode(pc_, 0x06);
    // The screen as the BIOS mode byte gives it, without the drawing subsystem.
    m.hooks.graphics_screen = nullptr;
    devices::init_mouse(m);
    // A known shape is set first, so that the next request can be seen to change nothing.
    interp::push_int(m, 3);
    run(interp::Op::set_mouse_shape);
    interp::push_int(m, 100);
    run(interp::Op::set_mouse_shape);
    EXPECT_EQ(pc_.mouse()->graphics_pointer().cursor_mask[0],
              devices::builtin_pointer_shape(3).image[0]);
}

TEST_F(RunTimeMouse, TextShapesSetTheAttributeMasks) {
    devices::init_mouse(m);
    pc_.memory().write16(cell(12, 40), 0x1741);
    pc_.mouse()->move_to(40 * 8, 12 * 8);
    interp::push_int(m, 0x4F0F);  // attribute AND 0Fh XOR 4Fh
    run(interp::Op::set_mouse_shape);
    run(interp::Op::show_mouse);
    // The low byte of the shape is the AND mask and the high byte the XOR mask: 17h AND 0Fh is
    // 07h, and XOR 4Fh gives 48h. The character 41h stays.
    EXPECT_EQ(pc_.memory().read16(cell(12, 40)), 0x4841);
    run(interp::Op::hide_mouse);
    EXPECT_EQ(pc_.memory().read16(cell(12, 40)), 0x1741);
}

TEST_F(RunTimeMouse, TheExitUnregistersTheEventHandler) {
    devices::init_mouse(m);
    int calls = 0;
    pc::ServiceStub handler =
        pc_.interrupts().register_service("test handler", [&](Regs&) { ++calls; });
    // Mask 1Fh covers movement and both buttons' presses and releases, so the move after the
    // shutdown would reach a handler that was still registered.
    int33(pc_, 0x0C, 0, 0x1F, handler.address.offset, handler.address.segment);
    interp::run_phase(m, interp::Phase::ShutdownDevices);
    pc_.mouse()->move_to(1, 1);
    EXPECT_EQ(calls, 0);
}

TEST(RunTimeWithoutMouse, OpcodesReadZerosAndDoNothing) {
    pc::PcConfig config;
    config.mouse = false;
    pc::VirtualPc pc(config);
    // The machine is put together by hand because the mouse must be left out when the virtual PC
    // is built.
    const uint16_t psp = pc.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs);
    interp::Machine m(pc, psp, runtime::subsystems());
    m.sp = interp::dseg::kEvalStackBase;
    devices::init_mouse(m);
    EXPECT_EQ(devices::state(m).mouse.present, 0);
    // pc.mouse() is null here, so reading, shaping and showing must all work without a driver.
    const interp::MouseReading r = devices::poll_mouse(m);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.buttons, 0);
    devices::set_pointer_shape(m, 0x4F0F);
    devices::show_pointer(m);
    EXPECT_EQ(devices::state(m).mouse.shown, 0);
}

}  // namespace
}  // namespace zin
