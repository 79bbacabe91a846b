#include "dialogs/alert.h"
#include "dialogs/subsystem.h"

#include <algorithm>
#include <vector>

#include "console/keyboard_input.h"
#include "console/screen_ops.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/string_heap.h"
#include "dialogs/alert_graphics.h"
#include "dialogs/dialog_screen.h"
#include "dialogs/file_selector.h"
#include "dialogs/popup_menu.h"
#include "dialogs/state.h"
#include "dialogs/text_screen.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"

namespace zin::dialogs {

namespace {

using console::TextWindow;
using interp::Machine;
using interp::Op;

constexpr uint8_t kInternalAttribute = 0x17;  // white on blue
constexpr uint8_t kHighlight = 0x08;          // the intensity bit of an attribute
constexpr uint32_t kScreenSaveBytes = 8000;
constexpr int kLongestBox = 17;  // box lines (text lines + 2) must stay below it

// Keys that the box reacts to.
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;

// Where the box and its buttons lie, in screen cells counted from 1.
struct TextLayout {
    int x, y;           // the box's top left corner
    int width;          // the box spans columns x to x + width
    int button_cells;   // the longest label + 2
    int button_offset;  // of the button row inside the box
    int button_row;     // the top row of the button frames
    bool has_buttons;   // some label has characters
};

int button_base(const TextLayout& t, int index) {
    return t.x + t.button_offset + 1 + index * (t.button_cells + 1);
}

void draw_button_frame(Machine& m, const TextLayout& t, int index, int style) {
    const int base = button_base(t, index);
    console::draw_box(m, style, base + 1, t.button_row, base + t.button_cells, t.button_row + 2,
                      false);
}

void draw_button(Machine& m, const TextLayout& t, int index, const AlertButton& button) {
    draw_button_frame(m, t, index, console::kBoxSingle);
    const int length = static_cast<int>(button.label.size());
    const int column = button_base(t, index) + (t.button_cells + 3 - length) / 2;
    const int row = t.button_row + 1;
    console::move_cursor_in_window(m, column, row);
    console::console_output(m, button.label);
    if (button.hot_index >= 0) {
        // The hot key's cell shows in the other intensity.
        const TextWindow& w = console::state(m).window;
        const int c = column - 1 + button.hot_index;
        const int r = row - 1;
        if (c >= 0 && c < w.screen_columns && r >= 0 && r < w.screen_rows) {
            const pc::FarPtr cell(w.video_segment,
                                  static_cast<uint16_t>(r * w.bytes_per_row + c * 2 + 1));
            m.mem.write8(cell, m.mem.read8(cell) ^ kHighlight);
        }
    }
}

bool valid_button(int number, int count) {
    return number >= 1 && number <= count;
}

// The button whose label row the pointer's cell lies on, strictly between
// the button's frame columns (from 1), or 0. A cell is 8 by 8 pixels of the
// driver's coordinates, 16 wide below 80 columns.
int button_at(Machine& m, const TextLayout& t, int count, const interp::MouseReading& mouse) {
    const int cell_x = mouse.x / (m.pc.bda().columns() < 80 ? 16 : 8) + 1;
    const int cell_y = mouse.y / 8 + 1;
    if (cell_y != t.button_row + 1) return 0;
    for (int i = 0; i < count; ++i) {
        const int base = button_base(t, i);
        if (cell_x > base + 1 && cell_x < base + t.button_cells) return i + 1;
    }
    return 0;
}

// Waits for the choice: Return, Esc, a hot key, cursor left and right, the
// left button on a button.
int16_t choose(Machine& m, const TextLayout& t, const std::vector<AlertButton>& buttons,
               int16_t default_button) {
    const int count = static_cast<int>(buttons.size());
    m.pc.keyboard().flush();
    wait_buttons_released(m);
    show_mouse(m);
    MouseWatch watch(m);
    int marked = default_button;
    for (;;) {
        const std::optional<uint16_t> key = console::poll_key(m);
        if (!key) {
            const interp::MouseReading mouse = watch.read();
            if (mouse.buttons == 1)
                if (const int hit = button_at(m, t, count, mouse)) return static_cast<int16_t>(hit);
            if (!watch.changed()) idle(m);
            continue;
        }
        const uint8_t character = static_cast<uint8_t>(*key);
        const uint8_t scan_code = static_cast<uint8_t>(*key >> 8);
        if (character == kReturn) return static_cast<int16_t>(marked);
        if (character == kEscape) return 0;
        if (character != 0) {
            const uint8_t masked = character & 0xDF;
            for (int i = 0; i < count; ++i)
                if (buttons[i].hot_key == masked) return static_cast<int16_t>(i + 1);
        }
        int next = marked;
        if (scan_code == kScanLeft)
            next = valid_button(marked, count) && marked > 1 ? marked - 1 : count;
        if (scan_code == kScanRight)
            next = valid_button(marked, count) && marked < count ? marked + 1 : 1;
        if (next != marked) {
            if (valid_button(marked, count))
                draw_button_frame(m, t, marked - 1, console::kBoxSingle);
            draw_button_frame(m, t, next - 1, console::kBoxDouble);
            marked = next;
        }
    }
}

int16_t show_alert_text_mode(Machine& m, std::string_view text, int16_t default_button,
                             std::string_view button_text) {
    const std::vector<std::string> lines = alert_lines(text);
    const std::vector<AlertButton> buttons = alert_buttons(button_text);
    size_t longest_line = 0;
    for (const std::string& line : lines) longest_line = std::max(longest_line, line.size());
    size_t longest_label = 0;
    for (const AlertButton& b : buttons) longest_label = std::max(longest_label, b.label.size());

    const TextWindow& w = console::state(m).window;
    const int count = static_cast<int>(buttons.size());
    TextLayout t{};
    t.button_cells = static_cast<int>(longest_label) + 2;
    t.has_buttons = t.button_cells > 2;
    const int text_cells = static_cast<int>(longest_line) + 2;
    const int row_cells = (t.button_cells + 1) * count;
    t.button_offset = row_cells < text_cells ? (text_cells - row_cells) / 2 : 0;
    t.width = std::max(text_cells, row_cells) + 2;
    const int box_lines = static_cast<int>(lines.size()) + 2;
    if (t.width >= w.screen_columns || box_lines >= kLongestBox) return default_button;
    t.x = std::max(1, (w.screen_columns - t.width) / 2);
    t.y = std::max(1, (w.screen_rows - box_lines) / 2);
    t.button_row = t.y + 1 + static_cast<int>(lines.size());

    console::draw_box(m, console::kBoxDouble, t.x, t.y, t.x + t.width, t.y + box_lines + 2, true);
    for (size_t i = 0; i < lines.size(); ++i) {
        console::move_cursor_in_window(m, t.x + 2, t.y + 1 + static_cast<int>(i));
        console::console_output(m, lines[i]);
    }
    int16_t chosen = 0;
    if (!t.has_buttons) {
        // Any key or the left button ends a box without buttons.
        MouseWatch watch(m);
        for (;;) {
            if (console::poll_key(m) || watch.read().buttons == 1) break;
            if (!watch.changed()) idle(m);
        }
    } else {
        for (int i = 0; i < count; ++i) draw_button(m, t, i, buttons[i]);
        if (valid_button(default_button, count))
            draw_button_frame(m, t, default_button - 1, console::kBoxDouble);
        chosen = choose(m, t, buttons, default_button);
    }
    wait_buttons_released(m);
    hide_mouse(m);
    return chosen;
}

// The chosen button is sign-extended from 16 bits; only the low two bits of
// the icon count.
void op_alert(Machine& m) {
    const pc::FarPtr buttons = data::slot_string(m, 0);
    const auto default_button = static_cast<int16_t>(interp::slot_int(m, 1));
    const pc::FarPtr text = data::slot_string(m, 2);
    const int icon = interp::slot_int(m, 3) & 3;
    // The dialog reads both texts up to a zero byte.
    std::string message = data::string_copy(m, text);
    std::string labels = data::string_copy(m, buttons);
    message.resize(std::min(message.size(), message.find('\0')));
    labels.resize(std::min(labels.size(), labels.find('\0')));
    const int16_t chosen = run_alert(m, icon, message, default_button, labels);
    data::string_release_temp(m, buttons);
    data::string_release_temp(m, text);
    interp::drop(m, 3);
    interp::set_slot_int(m, 0, chosen);
}

// Pairs 0 to 8 exist; other numbers are ignored. The text-mode dialogs draw
// in the console's attribute; the pairs colour the dialogs of the graphics
// modes.
void op_set_dialog_colours(Machine& m) {
    const uint8_t high = static_cast<uint8_t>(interp::pop_int(m));
    const uint8_t low = static_cast<uint8_t>(interp::pop_int(m));
    const uint32_t pair = static_cast<uint32_t>(interp::pop_int(m));
    if (pair < static_cast<uint32_t>(kColourPairs))
        dialogs::state(m).colour_pairs[pair] = static_cast<uint16_t>((high << 8) | low);
}

}  // namespace

pc::FarPtr screen_save_buffer(Machine& m) {
    if (m.screen_save_buffer.is_null())
        m.screen_save_buffer = loader::far_alloc(m, kScreenSaveBytes);
    if (m.screen_save_buffer.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    return m.screen_save_buffer;
}

// The pointer goes first, so that the copy holds no trace of it. The whole
// text screen is saved when it fits the buffer (80 by 50 does),
// so the box never leaves part of itself behind on a tall screen. Graphics
// modes keep only the console state: their dialogs save the screen area
// under them through the driver.
SavedConsole save_text_screen(Machine& m) {
    hide_mouse(m);
    const console::State& s = console::state(m);
    SavedConsole saved{s.window,        s.output_channel, s.channel_index,
                       s.output_column, s.echo_muted,     0};
    if (!console::text_mode(m)) return saved;
    const TextWindow& w = s.window;
    saved.screen_bytes =
        std::min<uint32_t>(kScreenSaveBytes, uint32_t{w.screen_columns} * w.screen_rows * 2);
    const pc::FarPtr buffer = screen_save_buffer(m);
    for (uint32_t i = 0; i < saved.screen_bytes; ++i)
        m.mem.write8(buffer + static_cast<uint16_t>(i),
                     m.mem.read8(pc::FarPtr(w.video_segment, static_cast<uint16_t>(i))));
    return saved;
}

void restore_text_screen(Machine& m, const SavedConsole& saved) {
    const pc::FarPtr buffer = m.screen_save_buffer;
    for (uint32_t i = 0; i < saved.screen_bytes; ++i)
        m.mem.write8(pc::FarPtr(saved.window.video_segment, static_cast<uint16_t>(i)),
                     m.mem.read8(buffer + static_cast<uint16_t>(i)));
    console::State& s = console::state(m);
    s.window = saved.window;
    s.output_channel = saved.output_channel;
    s.channel_index = saved.channel_index;
    s.output_column = saved.output_column;
    s.echo_muted = saved.echo_muted;
}

std::vector<std::string> alert_lines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 < text.size()) lines.back().push_back(text[++i]);
        } else if (text[i] == '|') {
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    return lines;
}

std::vector<AlertButton> alert_buttons(std::string_view buttons) {
    std::vector<AlertButton> result(1);
    for (size_t i = 0; i < buttons.size(); ++i) {
        AlertButton& b = result.back();
        if (buttons[i] == '|') {
            result.emplace_back();
        } else if (buttons[i] == '_') {
            if (i + 1 < buttons.size() && buttons[i + 1] != '|') {
                b.hot_index = static_cast<int>(b.label.size());
                b.hot_key = static_cast<uint8_t>(buttons[i + 1]) & 0xDF;
                b.label.push_back(buttons[++i]);
            }
        } else {
            b.label.push_back(buttons[i]);
        }
    }
    return result;
}

int16_t show_alert(Machine& m, int icon, std::string_view text, int16_t default_button,
                   std::string_view buttons) {
    if (graphics_mode(m)) return show_alert_graphics(m, icon, text, default_button, buttons);
    return show_alert_text_mode(m, text, default_button, buttons);
}

int16_t run_alert(Machine& m, int icon, std::string_view text, int16_t default_button,
                  std::string_view buttons) {
    const SavedConsole saved = save_text_screen(m);
    console::state(m).echo_muted = true;
    int16_t chosen = 0;
    if (graphics_mode(m)) {
        const GraphicsDialogScope scope(m);
        chosen = show_alert(m, icon, text, default_button, buttons);
    } else {
        chosen = show_alert(m, icon, text, default_button, buttons);
    }
    restore_text_screen(m, saved);
    return chosen;
}

int16_t show_alert_internal(Machine& m, int icon, std::string_view text, int16_t default_button,
                            std::string_view buttons) {
    // White on blue for the duration; the program's attribute comes back.
    const uint8_t attribute = console::state(m).window.attribute;
    console::state(m).window.attribute = kInternalAttribute;
    const int16_t chosen = run_alert(m, icon, text, default_button, buttons);
    console::state(m).window.attribute = attribute;
    return chosen;
}

int stop_question(Machine& m) {
    return show_alert_internal(m, kIconQuestion, "Stop ?", 1, "OK|Cont");
}

// Pair 8, the alert box's, keeps what the program set.
static void reset_colour_pairs(Machine& m) {
    std::copy(kDefaultColourPairs.begin(), kDefaultColourPairs.begin() + 8,
              dialogs::state(m).colour_pairs.begin());
}

void attach(Machine& m) {
    m.install_state<State>();
    m.hooks.graphics_mode_set = reset_colour_pairs;
    m.hooks.confirm_stop = stop_question;
    m.set_handler<op_alert>(Op::alert);
    m.set_handler<op_set_dialog_colours>(Op::set_dialog_colours);
    register_popup_menu(m);
    register_file_selector(m);
}

}  // namespace zin::dialogs
