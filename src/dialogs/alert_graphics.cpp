/*
 * Draws the alert box with pixels, runs it until a choice is made and returns the result. The text
 * and labels are measured into one Layout, the screen area under the box is saved, the box is
 * drawn, and a polling loop over keyboard and mouse takes over, a simpler one when no label has
 * characters. The Layout stays fixed from then on, so drawing, marking and hit testing agree on
 * where each button lies. The saved area is put back before the result is returned.
 */
#include "dialogs/alert_graphics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/keyboard_input.h"
#include "dialogs/alert.h"
#include "dialogs/dialog_screen.h"
#include "dialogs/icons.h"
#include "graphics/state.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"

namespace zin::dialogs {

namespace {

using interp::Machine;

constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kScanEscape = 0x01;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr int kMaxLines = 16;
// Setting a graphics mode resets pair 4 to its default but leaves pair 8 as the program set it.
constexpr int kAlertPair = 8;
constexpr int kFramePair = 4;

// Positions and sizes are in screen pixels, with 8 to a character across and h to a line. The
// box's last column is x + width - 1.
struct Layout {
    int x = 0, y = 0, width = 0, height = 0;
    int h = 0;
    int button_width = 0;
    int button_offset = 0;
    int button_top = 0;
    uint8_t fill = 0, text = 0, light = 0, dark = 0;
};

// The index counts from 0, while choices and the marked number count from 1. With offset 0 and
// buttons 48 wide, the first two start at x + 8 and x + 64.
int button_left(const Layout& l, int index) {
    return l.x + l.button_offset + 8 + index * (l.button_width + 8);
}

int button_bottom(const Layout& l) {
    return l.button_top + l.h + l.h / 2;
}

// The mark is a second frame two pixels outside the button's own, so removing it needs only the
// fill colour and no redrawing of the button.
void mark(Machine& m, const Layout& l, int index, bool on) {
    const int bx = button_left(l, index);
    hide_mouse(m);
    if (on)
        draw_raised_frame(m, bx - 2, l.button_top - 2, bx + l.button_width + 1,
                          button_bottom(l) + 2, l.light, l.dark);
    else
        clear_outer_frame(m, bx, l.button_top, bx + l.button_width - 1, button_bottom(l), l.fill);
}

void draw_icon(Machine& m, const Layout& l, int icon) {
    graphics::ScreenModel& s = graphics::state(m).model;
    uint16_t height = 0;
    const pc::FarPtr glyphs = icon_glyphs(m, s.font.height, height);
    if (glyphs.is_null()) return;
    const graphics::Font kept = s.font;
    // draw_text is made to draw the icon by swapping the screen's font; the old one must be back
    // before the glyphs are freed, or the screen would keep a pointer to released memory.
    s.font = graphics::Font{glyphs, height};
    // Each icon is four neighbouring characters: icon 2 uses codes 4 to 7. Icon 1 starts at code
    // 0, which the braced list below keeps as an ordinary character.
    const char first = static_cast<char>((icon - 1) * 4);
    const std::string codes = {first, static_cast<char>(first + 1), static_cast<char>(first + 2),
                               static_cast<char>(first + 3)};
    draw_text(m, codes, l.x + 4, l.y + 2 * l.h + 2, l.text, l.fill);
    s.font = kept;
    loader::far_free(m, glyphs);
}

void draw_button(Machine& m, const Layout& l, int index, const AlertButton& b) {
    const int bx = button_left(l, index);
    draw_raised_frame(m, bx, l.button_top, bx + l.button_width - 1, button_bottom(l), l.light,
                      l.dark);
    const int length = static_cast<int>(b.label.size());
    const int lx = bx + (l.button_width - length * 8) / 2;
    draw_text(m, b.label, lx, l.button_top + l.h + 2, l.text, l.fill);
    if (b.hot_index >= 0) {
        const int ux = lx + b.hot_index * 8;
        solid_line(m, ux, l.button_top + l.h + 1, ux + 7, l.button_top + l.h + 1, l.text);
    }
}

bool valid(int number, int count) {
    return number >= 1 && number <= count;
}

// The button the pointer lies strictly inside, from 1, or 0.
int button_at(const Layout& l, int count, int px, int py) {
    if (py <= l.button_top || py >= button_bottom(l)) return 0;
    for (int i = 0; i < count; ++i) {
        const int bx = button_left(l, i);
        if (px > bx && px < bx + l.button_width) return i + 1;
    }
    return 0;
}

// Keys typed earlier are discarded and a held mouse button must be let go first, so neither can
// answer the box. Return gives the marked number as it stands, even a default that matches no
// button.
int16_t choose(Machine& m, const Layout& l, const std::vector<AlertButton>& buttons,
               int16_t default_button) {
    const int count = static_cast<int>(buttons.size());
    m.pc.keyboard().flush();
    wait_buttons_released(m);
    int marked = default_button;
    MouseWatch watch(m);
    for (;;) {
        const std::optional<uint16_t> key = console::poll_key(m);
        const interp::MouseReading mouse = watch.read();
        int next = marked;
        if (key) {
            const uint8_t character = static_cast<uint8_t>(*key);
            const uint8_t scan_code = static_cast<uint8_t>(*key >> 8);
            if (character == kReturn) return static_cast<int16_t>(marked);
            if (character == kEscape) return 0;
            // Cursor keys carry character 0 and would otherwise match a button without a hot key,
            // whose hot_key is also 0.
            if (character != 0) {
                const uint8_t masked = character & 0xDF;
                for (int i = 0; i < count; ++i)
                    if (buttons[static_cast<size_t>(i)].hot_key == masked)
                        return static_cast<int16_t>(i + 1);
            }
            // The mark wraps round: with three buttons, right from 3 gives 1. When no button is
            // marked, left starts at the last and right at the first.
            if (scan_code == kScanLeft)
                next = valid(marked, count) && marked > 1 ? marked - 1 : count;
            if (scan_code == kScanRight)
                next = valid(marked, count) && marked < count ? marked + 1 : 1;
        } else if (mouse.buttons == 1) {
            if (const int hit = button_at(l, count, mouse.x, mouse.y))
                return static_cast<int16_t>(hit);
        }
        if (next != marked) {
            if (valid(marked, count)) mark(m, l, marked - 1, false);
            mark(m, l, next - 1, true);
            marked = next;
        }
        // Idles only when neither a key nor the mouse brought anything new, so queued keys are
        // handled without delay.
        if (!key && !watch.changed()) idle(m);
    }
}

// Without buttons: Return or the left button alone give 1, Esc gives 0
// (as does the key word 1); other keys are read and ignored.
int16_t wait_without_buttons(Machine& m) {
    MouseWatch watch(m);
    for (;;) {
        if (const std::optional<uint16_t> key = console::poll_key(m)) {
            const uint8_t character = static_cast<uint8_t>(*key);
            const uint8_t scan_code = static_cast<uint8_t>(*key >> 8);
            if (character == kReturn) return 1;
            if (*key == 1 || scan_code == kScanEscape) return 0;
            continue;
        }
        if (watch.read().buttons == 1) return 1;
        if (!watch.changed()) idle(m);
    }
}

}  // namespace

int16_t show_alert_graphics(Machine& m, int icon, std::string_view text, int16_t default_button,
                            std::string_view button_text) {
    const std::vector<std::string> lines = alert_lines(text);
    const std::vector<AlertButton> buttons = alert_buttons(button_text);
    size_t longest_line = 0;
    for (const std::string& line : lines) longest_line = std::max(longest_line, line.size());
    size_t longest_label = 0;
    for (const AlertButton& b : buttons) longest_label = std::max(longest_label, b.label.size());
    const int count = static_cast<int>(buttons.size());
    const int line_count = static_cast<int>(lines.size());
    const int button_cells = static_cast<int>(longest_label) + 2;
    const bool has_buttons = button_cells > 2;

    Layout l;
    l.h = font_height(m);
    l.fill = pair_high(m, kAlertPair);
    l.text = pair_low(m, kAlertPair);
    l.light = pair_low(m, kFramePair);
    l.dark = pair_high(m, kFramePair);
    l.button_width = button_cells * 8;
    // The count is at least 1 even for an empty button text, because alert_buttons starts with one
    // entry; the division by count below relies on it.
    const int row_width = l.button_width * count + (has_buttons ? (count - 1) * 8 : 0);
    const int text_width = static_cast<int>(longest_line) * 8 + (icon != 0 ? 40 : 0);
    int inner = 0;
    if (text_width < row_width) {
        inner = row_width;
        l.button_offset = 0;
    } else {
        inner = text_width;
        // Half of each button's share of the spare width goes to the left. One 32-pixel button
        // under 160 pixels of text without an icon gets 128 / 1 / 2 = 64. The 16 moves the row
        // right to allow for the icon.
        l.button_offset = ((text_width - row_width) / count) / 2 + (icon != 0 ? 16 : 0);
    }
    l.width = inner + 16;
    l.height = line_count * l.h + 2 * l.h + (has_buttons ? 2 * l.h : 0);
    const int mx = max_x(m), my = max_y(m);
    // Leaves with 0, the same result as Esc, before anything is saved or drawn.
    if (l.width >= mx - 8 || line_count > kMaxLines || l.h == 0) {
        wait_buttons_released(m);
        return 0;
    }
    l.x = (mx - l.width) >> 1;
    l.y = (my - l.height) >> 1;

    // Reaches one pixel beyond the box on every side.
    save_screen_area(m, l.x - 1, l.y - 1, l.x + l.width, l.y + l.height);
    fill_box(m, l.x, l.y, l.x + l.width - 1, l.y + l.height - 1, l.fill);
    draw_raised_frame(m, l.x, l.y, l.x + l.width - 1, l.y + l.height - 1, l.light, l.dark);
    if (icon != 0) draw_icon(m, l, icon);
    const int text_x = l.x + (icon != 0 ? 48 : 8);
    // The maximum is taken on signed numbers, since a narrow box makes the first term negative: a
    // width of 120 gives 15 - 16 = -1, and a 6-character line then sets the limit to 6.
    const size_t cut =
        static_cast<size_t>(std::max<int>(l.width / 8 - 16, static_cast<int>(longest_line)));
    int base = l.y + l.h + l.h / 2;
    for (const std::string& line : lines) {
        draw_text(m, std::string_view(line).substr(0, cut), text_x, base, l.text, l.fill);
        base += l.h;
    }
    // The button row starts where the next line of text would stand.
    l.button_top = base;

    int16_t chosen = 0;
    if (has_buttons) {
        for (int i = 0; i < count; ++i) draw_button(m, l, i, buttons[static_cast<size_t>(i)]);
        if (valid(default_button, count)) mark(m, l, default_button - 1, true);
        chosen = choose(m, l, buttons, default_button);
    } else {
        chosen = wait_without_buttons(m);
    }
    // The pointer goes first, so that it is not on the screen while the old pixels return. The
    // last wait keeps the click that closed the box from still being held when the caller goes on.
    hide_mouse(m);
    restore_screen_area(m);
    wait_buttons_released(m);
    return chosen;
}

}  // namespace zin::dialogs
