/*
 * Draws the pieces a graphics dialog is made of, and wraps the mouse, the idle wait and the saved
 * screen for a dialog's loop. The drawing helpers set fields of the one shared ScreenModel and
 * then call the graphics code, so each puts back the pattern or write mode it changed but leaves
 * the drawing colour changed. A GraphicsDialogScope held around the dialog gives back the drawing
 * state at the end. Colours pass through forced(), so two-colour modes see just 0 and 1.
 * MouseWatch joins the polled mouse state with the driver's count of presses.
 */
#include "dialogs/dialog_screen.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "console/keyboard_input.h"
#include "dialogs/state.h"
#include "graphics/drawing.h"
#include "graphics/state.h"
#include "graphics/text.h"
#include "interp/core/machine.h"
#include "pc/virtual_pc.h"

namespace zin::dialogs {

using interp::Machine;

namespace {

// Alternate bits set, so every second pixel of a line is drawn.
constexpr uint16_t kDottedPattern = 0xAAAA;
constexpr uint8_t kMouseVector = 0x33;
// Mouse driver function 5: BX names the button going in, and comes back as the number of presses
// since the last such call, with CX and DX the place of the last press. Asking sets the count back
// to zero.
constexpr uint16_t kPressData = 0x0005;

// The driver counts two columns per pixel in the 320-pixel modes.
bool halved_mode(Machine& m) {
    // Bit 7 is masked off because a mode set without clearing the screen may carry it.
    switch (m.pc.bda().video_mode() & 0x7F) {
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13:
            return true;
        default:
            return false;
    }
}

graphics::ScreenModel& model(Machine& m) {
    return graphics::state(m).model;
}

uint8_t forced(Machine& m, uint8_t colour) {
    if (!two_colour_mode(m)) return colour;
    return colour != 0 ? 1 : 0;
}

void line_with_pattern(Machine& m, int x1, int y1, int x2, int y2, uint8_t colour,
                       uint16_t pattern) {
    graphics::ScreenModel& s = model(m);
    const uint16_t kept = s.line_pattern;
    // The line pattern is put back below, but the colour stays set, and so does background 0 in
    // two-colour modes.
    s.line_pattern = pattern;
    s.colour = forced(m, colour);
    s.background = two_colour_mode(m) ? 0 : s.background;
    graphics::draw_line(m, x1, y1, x2, y2);
    s.line_pattern = kept;
}

}  // namespace

bool graphics_mode(Machine& m) {
    return model(m).text_mode == 0;
}

bool two_colour_mode(Machine& m) {
    return model(m).colours <= 2;
}

int max_x(Machine& m) {
    return model(m).width - 1;
}

int max_y(Machine& m) {
    return model(m).lines - 1;
}

int font_height(Machine& m) {
    return model(m).font.height;
}

uint8_t pair_low(Machine& m, int n) {
    // The index is not checked, so n must be a valid pair number.
    return static_cast<uint8_t>(state(m).colour_pairs[static_cast<size_t>(n)]);
}

uint8_t pair_high(Machine& m, int n) {
    return static_cast<uint8_t>(state(m).colour_pairs[static_cast<size_t>(n)] >> 8);
}

void set_colours(Machine& m, uint8_t colour, uint8_t background) {
    graphics::ScreenModel& s = model(m);
    s.colour = forced(m, colour);
    s.background = forced(m, background);
}

void fill_box(Machine& m, int x1, int y1, int x2, int y2, uint8_t colour) {
    graphics::ScreenModel& s = model(m);
    const std::array<uint8_t, 8> pattern = s.fill_pattern;
    // The solid pattern in the drawing colour: the packed drivers paint the
    // 0-bits of a pattern in colour 0 whatever the background.
    s.fill_pattern = graphics::kFillPatterns[8];
    s.colour = forced(m, colour);
    // Corners are inclusive here while the fill takes its right and bottom edges one past the end:
    // a box from 10 to 10 is passed as 10 to 11. Sorting first lets a caller give the corners in
    // either order.
    graphics::fill_rectangle(m, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1,
                             std::max(y1, y2) + 1);
    s.fill_pattern = pattern;
}

void solid_line(Machine& m, int x1, int y1, int x2, int y2, uint8_t colour) {
    line_with_pattern(m, x1, y1, x2, y2, colour, 0xFFFF);
}

void outline(Machine& m, int x1, int y1, int x2, int y2, uint8_t colour) {
    solid_line(m, x1, y1, x2, y1, colour);
    solid_line(m, x2, y1, x2, y2, colour);
    solid_line(m, x2, y2, x1, y2, colour);
    solid_line(m, x1, y2, x1, y1, colour);
}

void draw_raised_frame(Machine& m, int x1, int y1, int x2, int y2, uint8_t light, uint8_t dark) {
    const bool mono = two_colour_mode(m);
    // Each pass draws one ring, the second one pixel further in. Dark edges follow the light ones,
    // so the top right and bottom left corner pixels end up dark.
    for (int i = 0; i < 2; ++i) {
        if (mono) {
            // The dotted line is drawn over a cleared one, so no old pixel shows in its gaps.
            solid_line(m, x1, y1 + i, x2, y1 + i, 0);
            solid_line(m, x1 + i, y1, x1 + i, y2, 0);
            line_with_pattern(m, x1, y1 + i, x2, y1 + i, 1, kDottedPattern);
            line_with_pattern(m, x1 + i, y1, x1 + i, y2, 1, kDottedPattern);
        } else {
            solid_line(m, x1, y1 + i, x2, y1 + i, light);
            solid_line(m, x1 + i, y1, x1 + i, y2, light);
        }
        solid_line(m, x1, y2 - i, x2, y2 - i, mono ? 1 : dark);
        solid_line(m, x2 - i, y1, x2 - i, y2, mono ? 1 : dark);
    }
}

void clear_outer_frame(Machine& m, int x1, int y1, int x2, int y2, uint8_t fill) {
    if (two_colour_mode(m)) {
        outline(m, x1 - 1, y1 - 1, x2 + 1, y2 + 1, 0);
        outline(m, x1 - 2, y1 - 2, x2 + 2, y2 + 2, 0);
        return;
    }
    // Two pixels further out on each side is the ring that a frame around this box covers; drawing
    // it light and dark in the same fill colour makes it vanish.
    draw_raised_frame(m, x1 - 2, y1 - 2, x2 + 2, y2 + 2, fill, fill);
}

void draw_text(Machine& m, std::string_view text, int x, int y, uint8_t colour,
               uint8_t background) {
    set_colours(m, colour, background);
    graphics::draw_text_at(m, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                           x, y);
}

void xor_box(Machine& m, int x1, int y1, int x2, int y2, uint8_t colour) {
    graphics::ScreenModel& s = model(m);
    const std::array<uint8_t, 8> pattern = s.fill_pattern;
    const uint16_t mode = s.write_mode;
    s.fill_pattern = graphics::kFillPatterns[8];
    s.colour = forced(m, colour);
    // Exclusive-or undoes itself: a second call with the same box and colour brings the old pixels
    // back. The corners are not sorted here as they are in fill_box.
    graphics::set_write_mode(m, static_cast<uint16_t>(graphics::WriteMode::Xor));
    graphics::fill_rectangle(m, x1, y1, x2 + 1, y2 + 1);
    graphics::set_write_mode(m, static_cast<uint16_t>(0xFF00 | (mode & 0xFF)));
    s.fill_pattern = pattern;
}

void save_screen_area(Machine& m, int x1, int y1, int x2, int y2) {
    graphics::state(m).driver.save_area(m, x1, y1, x2, y2);
}

void restore_screen_area(Machine& m) {
    graphics::state(m).driver.restore_area(m);
}

interp::MouseReading read_mouse(Machine& m) {
    return m.hooks.poll_mouse ? m.hooks.poll_mouse(m) : interp::MouseReading{};
}

void hide_mouse(Machine& m) {
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
}

void show_mouse(Machine& m) {
    if (m.hooks.show_pointer) m.hooks.show_pointer(m);
}

void wait_buttons_released(Machine& m) {
    while (read_mouse(m).buttons != 0) idle(m);
}

// The driver's count of presses of a button since the last ask, with the
// place of the last one: a press and its release that both came between
// two reads of the state still count.
static std::optional<interp::MouseReading> missed_press(Machine& m,
                                                        const interp::MouseReading& now) {
    // A button that is down already shows in the polled state, so the count is asked only when
    // none is held.
    if (m.pc.mouse() == nullptr || now.buttons != 0 || !m.hooks.poll_mouse) return std::nullopt;
    // Each ask lets the driver take a scripted event, so the right button is
    // asked only when the left one has no press to report.
    for (uint16_t button = 0; button < 2; ++button) {
        pc::Regs r;
        r.ax = kPressData;
        r.bx = button;
        m.pc.int86(kMouseVector, r);
        if (r.bx == 0) continue;
        interp::MouseReading press = now;
        press.buttons = static_cast<uint16_t>(1 << button);
        // The driver's column 200 is pixel 100 in the halved modes; rows need no change.
        press.x = static_cast<int16_t>(halved_mode(m) ? static_cast<int16_t>(r.cx) / 2 : r.cx);
        press.y = static_cast<int16_t>(r.dx);
        return press;
    }
    return std::nullopt;
}

// Presses from before the dialog opened do not count.
MouseWatch::MouseWatch(Machine& m) : m_(m), last_(read_mouse(m)) {
    (void)missed_press(m, last_);
}

interp::MouseReading MouseWatch::read() {
    interp::MouseReading now = read_mouse(m_);
    if (const std::optional<interp::MouseReading> press = missed_press(m_, now)) now = *press;
    // Compared with the read before, after a missed press has been put in, so such a press counts
    // as a change too.
    changed_ = now.x != last_.x || now.y != last_.y || now.buttons != last_.buttons;
    last_ = now;
    return now;
}

void idle(Machine& m) {
    console::input_wait_step(m);
}

void wait_ticks(Machine& m, int changes) {
    for (int i = 0; i < changes; ++i) {
        // The first change can come at once or after nearly a full tick, so a wait of 2 lasts
        // between one and two ticks.
        const uint32_t start = m.pc.bda().tick_count();
        while (m.pc.bda().tick_count() == start) idle(m);
    }
}

GraphicsDialogScope::GraphicsDialogScope(Machine& m) : m_(m) {
    hide_mouse(m);
    graphics::save_drawing_state(m);
    // The clip is widened after the save, so the saved state still holds the program's own clip
    // rectangle.
    graphics::reset_clip(model(m));
}

GraphicsDialogScope::~GraphicsDialogScope() {
    graphics::restore_drawing_state(m_);
}

}  // namespace zin::dialogs
