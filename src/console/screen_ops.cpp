#include "console/screen_ops.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/string_heap.h"
#include "interp/core/machine.h"
#include "pc/halt.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;

// The saved text rectangle: columns, rows and this mark, then the cells.
constexpr uint16_t kTextRectangleMark = 0xFFFF;
constexpr uint32_t kTextRectangleHeader = 6;
constexpr uint16_t kBlankCell = 0x0720;

// The low 16 bits of an integer slot, as a signed coordinate.
int pop_coordinate(Machine& m) {
    return static_cast<int16_t>(interp::pop_int(m));
}

struct BoxGlyphs {
    uint8_t top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};
constexpr BoxGlyphs kSpaceBox = {' ', ' ', ' ', ' ', ' ', ' '};
constexpr BoxGlyphs kSingleBox = {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4};
constexpr BoxGlyphs kDoubleBox = {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD};

void print_repeated(Machine& m, uint8_t glyph, int count) {
    if (count > 0)
        console_output(m, std::string(static_cast<size_t>(count), static_cast<char>(glyph)));
}

// A cell of the text screen for the text rectangles: column and row from 0.
bool on_screen(const TextWindow& w, int column, int row) {
    return column >= 0 && row >= 0 && column < w.screen_columns && row < w.screen_rows;
}
pc::FarPtr screen_cell(const TextWindow& w, int column, int row) {
    return pc::FarPtr(w.video_segment, static_cast<uint16_t>(row * w.bytes_per_row + column * 2));
}

// The window from corners counted from 1 and inclusive, in any order: the
// bounds are clamped to the screen, and a window narrower or lower than 2
// cells takes the whole screen's width or height.
void set_window_from_corners(Machine& m, int x1, int y1, int x2, int y2) {
    TextWindow& w = console::state(m).window;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int columns = w.screen_columns;
    const int rows = w.screen_rows;
    int left = std::clamp(x1 - 1, 0, columns);
    int top = std::clamp(y1 - 1, 0, rows);
    int right = std::clamp(x2, 0, columns);
    int bottom = std::clamp(y2, 0, rows);
    if (right - left < 2) {
        left = 0;
        right = columns;
    }
    if (bottom - top < 2) {
        top = 0;
        bottom = rows;
    }
    set_window_bounds(w, static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                      static_cast<uint16_t>(right), static_cast<uint16_t>(bottom));
}

// Cursor row or column n (from 1) of the window: first + n - 1, or the last
// one when that is negative or past it.
int window_place(int first, int end, int n) {
    const int at = first + n - 1;
    return at < 0 || at > end - 1 ? end - 1 : at;
}

void place_keeping_clip(TextWindow& w, int column, int row) {
    place_cursor(w, static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    if (w.column < w.right) w.clipped = 0;
}

// The graphics branch of a screen operation: null in text modes. In
// graphics modes without a graphics subsystem the operation is not
// available.
const interp::Hooks::GraphicsConsole* graphics_branch(Machine& m, const char* what) {
    if (text_mode(m)) return nullptr;
    const interp::Hooks::GraphicsConsole& g = m.hooks.graphics_console;
    if (!g.clear_screen || !g.cursor_cell || !g.place_cursor) require_text_mode(m, what);
    return &g;
}

// ---- opcodes ----

// The whole screen goes blank, not only the window, in the current
// attribute.
void op_clear_screen(Machine& m) {
    if (const auto* g = graphics_branch(m, "clearing the screen")) return g->clear_screen(m);
    TextWindow& w = console::state(m).window;
    const uint16_t blank = static_cast<uint16_t>((w.attribute << 8) | ' ');
    const uint32_t cells = uint32_t{w.screen_columns} * w.screen_rows;
    for (uint32_t i = 0; i < cells; ++i)
        m.mem.write16(pc::FarPtr(w.video_segment, static_cast<uint16_t>(2 * i)), blank);
    place_keeping_clip(w, w.left, w.top);
}

// The graphics text colours are the attribute's two nibbles, the high one
// first.
void op_set_attribute(Machine& m) {
    const uint8_t attribute = static_cast<uint8_t>(interp::pop_int(m));
    State& s = console::state(m);
    s.window.attribute = attribute;
    s.text_colour_first = attribute >> 4;
    s.text_colour_second = attribute & 0x0F;
}

void op_set_window(Machine& m) {
    const int y2 = pop_coordinate(m);
    const int x2 = pop_coordinate(m);
    const int y1 = pop_coordinate(m);
    const int x1 = pop_coordinate(m);
    set_window_from_corners(m, x1, y1, x2, y2);
}

void op_set_window_size(Machine& m) {
    const int height = pop_coordinate(m);
    const int width = pop_coordinate(m);
    const int y = pop_coordinate(m);
    const int x = pop_coordinate(m);
    set_window_from_corners(m, x, y, x + width - 1, y + height - 1);
}

void op_reset_window(Machine& m) {
    reset_window_bounds(m);
}

// The no-wrap flag is the low byte minus 1: 1 wraps, 0 clips.
void op_set_wrap(Machine& m) {
    console::state(m).window.no_wrap = static_cast<uint8_t>(interp::pop_int(m) - 1);
}

// The no-scroll flag is the low byte minus 1: 1 scrolls, 0 overwrites.
void op_set_scroll(Machine& m) {
    console::state(m).window.no_scroll = static_cast<uint8_t>(interp::pop_int(m) - 1);
}

void op_set_cursor_row(Machine& m) {
    const int n = pop_coordinate(m);
    if (const auto* g = graphics_branch(m, "placing the cursor")) {
        int column = 0, row = 0;
        g->cursor_cell(m, column, row);
        return g->place_cursor(m, column, n - 1);
    }
    TextWindow& w = console::state(m).window;
    place_keeping_clip(w, w.column, window_place(w.top, w.bottom, n));
    update_hardware_cursor(m);
}

void op_set_cursor_column(Machine& m) {
    const int n = pop_coordinate(m);
    if (const auto* g = graphics_branch(m, "placing the cursor")) {
        int column = 0, row = 0;
        g->cursor_cell(m, column, row);
        return g->place_cursor(m, n - 1, row);
    }
    TextWindow& w = console::state(m).window;
    place_keeping_clip(w, window_place(w.left, w.right, n), w.row);
    update_hardware_cursor(m);
}

void op_cursor_row(Machine& m) {
    if (const auto* g = graphics_branch(m, "the cursor position")) {
        int column = 0, row = 0;
        g->cursor_cell(m, column, row);
        return interp::push_int(m, row + 1);
    }
    const TextWindow& w = console::state(m).window;
    interp::push_int(m, w.row - w.top + 1);
}

void op_cursor_column(Machine& m) {
    if (const auto* g = graphics_branch(m, "the cursor position")) {
        int column = 0, row = 0;
        g->cursor_cell(m, column, row);
        return interp::push_int(m, column + 1);
    }
    const TextWindow& w = console::state(m).window;
    interp::push_int(m, w.column - w.left + 1);
}

template <bool Filled>
void op_draw_box(Machine& m) {
    const int y2 = pop_coordinate(m);
    const int x2 = pop_coordinate(m);
    const int y1 = pop_coordinate(m);
    const int x1 = pop_coordinate(m);
    const int style = interp::pop_int(m);
    draw_box(m, style, x1, y1, x2, y2, Filled);
}

// The rectangle has its top left at (x1, y1) and |x2 - x1| + 1 columns and
// |y2 - y1| + 1 rows. Cells outside the screen are saved as blanks.
void op_save_text_rect(Machine& m) {
    const pc::FarPtr variable = data::pop_string(m);
    const int y2 = pop_coordinate(m);
    const int x2 = pop_coordinate(m);
    const int y1 = pop_coordinate(m);
    const int x1 = pop_coordinate(m);
    const int columns = std::abs(x2 - x1) + 1;
    const int rows = std::abs(y2 - y1) + 1;
    const int first_column = (x1 == 0 ? 1 : x1) - 1;
    const int first_row = (y1 == 0 ? 1 : y1) - 1;
    const uint64_t length = kTextRectangleHeader + 2ull * static_cast<uint64_t>(columns) * rows;
    // Too long for a string: error 13 from the allocation.
    data::string_alloc(m, variable, static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)));
    const data::StringView saved = data::string_view(m, variable);
    if (saved.length != length) return;
    pc::store16(saved.data, static_cast<uint16_t>(columns));
    pc::store16(saved.data + 2, static_cast<uint16_t>(rows));
    pc::store16(saved.data + 4, kTextRectangleMark);
    const TextWindow& w = console::state(m).window;
    uint8_t* cell = saved.data + kTextRectangleHeader;
    for (int row = first_row; row < first_row + rows; ++row) {
        for (int column = first_column; column < first_column + columns; ++column, cell += 2) {
            const uint16_t value =
                on_screen(w, column, row) ? m.mem.read16(screen_cell(w, column, row)) : kBlankCell;
            pc::store16(cell, value);
        }
    }
}

// A string without the mark changes nothing. Cells outside the screen, and
// cells that the string is too short to hold, are left alone.
void op_restore_text_rect(Machine& m) {
    const pc::FarPtr text = data::slot_string(m, 0);
    const int y = static_cast<int16_t>(interp::slot_int(m, 1));
    const int x = static_cast<int16_t>(interp::slot_int(m, 2));
    const data::StringView saved = data::string_view(m, text);
    if (saved.length >= kTextRectangleHeader && pc::load16(saved.data + 4) == kTextRectangleMark) {
        const int columns = pc::load16(saved.data);
        const int rows = pc::load16(saved.data + 2);
        const int first_column = (x == 0 ? 1 : x) - 1;
        const int first_row = (y == 0 ? 1 : y) - 1;
        const TextWindow& w = console::state(m).window;
        uint32_t at = kTextRectangleHeader;
        for (int row = 0; row < rows && at + 2 <= saved.length; ++row) {
            for (int column = 0; column < columns && at + 2 <= saved.length; ++column, at += 2) {
                const int c = first_column + column;
                const int r = first_row + row;
                if (on_screen(w, c, r))
                    m.mem.write16(screen_cell(w, c, r), pc::load16(saved.data + at));
            }
        }
    }
    data::string_release_temp(m, text);
    interp::drop(m, 3);
}

// The row is (y and FFh) and the attribute (y >> 8 and FFh, 07h for 0). The
// text stops at column 80; nothing is written outside the 80 by 25 screen.
void op_write_mono_screen(Machine& m) {
    constexpr int kColumns = 80;
    constexpr int kRows = 25;
    const pc::FarPtr text = data::slot_string(m, 0);
    const uint32_t position = static_cast<uint32_t>(interp::slot_int(m, 1));
    const int x = static_cast<int16_t>(interp::slot_int(m, 2));
    const int row = position & 0xFF;
    uint8_t attribute = static_cast<uint8_t>(position >> 8);
    if (attribute == 0) attribute = kDefaultAttribute;
    if (row >= 1 && row <= kRows && x >= 1 && x <= kColumns) {
        const data::StringView bytes = data::string_view(m, text);
        const int count = std::min<int>(bytes.length, kColumns - x + 1);
        for (int i = 0; i < count; ++i) {
            const uint16_t offset = static_cast<uint16_t>(((row - 1) * kColumns + x - 1 + i) * 2);
            m.mem.write16(pc::FarPtr(kMonoTextSegment, offset),
                          static_cast<uint16_t>((attribute << 8) | bytes.data[i]));
        }
    }
    data::string_release_temp(m, text);
    interp::drop(m, 3);
}

}  // namespace

void require_text_mode(const Machine& m, const char* what) {
    if (!text_mode(m))
        throw HaltError(HaltStatus::Unsupported,
                        std::string(what) + " in graphics modes is not available yet");
}

void reset_window_bounds(Machine& m) {
    TextWindow& w = console::state(m).window;
    w.left = 0;
    w.top = 0;
    w.right = w.screen_columns;
    w.bottom = w.screen_rows;
}

void move_cursor_in_window(Machine& m, int x, int y) {
    if (const auto* g = graphics_branch(m, "placing the cursor"))
        return g->place_cursor(m, x - 1, y - 1);
    TextWindow& w = console::state(m).window;
    place_keeping_clip(w, window_place(w.left, w.right, x), window_place(w.top, w.bottom, y));
}

void draw_box(Machine& m, int style, int x1, int y1, int x2, int y2, bool filled) {
    console::state(m).output_channel = kScreen;
    reset_window_bounds(m);
    const BoxGlyphs& g = style == kBoxSpaces   ? kSpaceBox
                         : style == kBoxSingle ? kSingleBox
                                               : kDoubleBox;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int inside = x2 - x1 - 1;
    move_cursor_in_window(m, x1, y1);
    console_output_byte(m, g.top_left);
    print_repeated(m, g.horizontal, inside);
    console_output_byte(m, g.top_right);
    for (int y = y1 + 1; y < y2; ++y) {
        move_cursor_in_window(m, x1, y);
        console_output_byte(m, g.vertical);
        if (filled)
            print_repeated(m, ' ', inside);
        else
            move_cursor_in_window(m, x2, y);
        console_output_byte(m, g.vertical);
    }
    move_cursor_in_window(m, x1, y1 == y2 ? y1 + 1 : y2);
    console_output_byte(m, g.bottom_left);
    print_repeated(m, g.horizontal, inside);
    console_output_byte(m, g.bottom_right);
}

void register_screen_opcodes(Machine& m) {
    m.set_handler<op_clear_screen>(Op::clear_screen);
    m.set_handler<op_set_attribute>(Op::set_attribute);
    m.set_handler<op_set_window>(Op::set_window);
    m.set_handler<op_set_window_size>(Op::set_window_size);
    m.set_handler<op_reset_window>(Op::reset_window);
    m.set_handler<op_set_wrap>(Op::set_wrap);
    m.set_handler<op_set_scroll>(Op::set_scroll);
    m.set_handler<op_set_cursor_row>(Op::set_cursor_row);
    m.set_handler<op_set_cursor_column>(Op::set_cursor_column);
    m.set_handler<op_cursor_row>(Op::cursor_row);
    m.set_handler<op_cursor_column>(Op::cursor_column);
    m.set_handler<op_draw_box<false>>(Op::draw_box);
    m.set_handler<op_draw_box<true>>(Op::draw_filled_box);
    m.set_handler<op_save_text_rect>(Op::save_text_rect);
    m.set_handler<op_restore_text_rect>(Op::restore_text_rect);
    m.set_handler<op_write_mono_screen>(Op::write_mono_screen);
}

}  // namespace zin::console
