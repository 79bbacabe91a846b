// Screen operations: the window, the cursor, boxes, text rectangles saved in
// strings (also ones reaching outside the screen or cut short) and direct
// writes to the second screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_ops.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/string_heap.h"
#include "pc/bios.h"
#include "support/handler_fixture.h"

namespace zin::console {
namespace {

using interp::Op;

// Runs the screen opcodes on the emulated text memory and compares single cells, rows or the whole
// screen with what was there before. Arguments go on the stack in the order the opcode expects, by
// push() or run_with_int(), with far pointers and temporary strings pushed after the numbers.
// Opcode arguments count columns and rows from 1, while cell(), row_text() and the window fields
// count from 0, so most expected values are one less than the pushed ones.
class ScreenTest : public testing::HandlerTest {
  protected:
    void push(std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
    }
    void run_with_int(Op op, int32_t value) {
        interp::push_int(m, value);
        run(op);
    }
    // Returns the whole cell, character in the low byte and attribute in the high byte: 0x1E20 is
    // a blank with attribute 0x1E.
    uint16_t cell(int column, int row, uint16_t segment = kColourTextSegment) {
        return m.mem.read16(pc::FarPtr(segment, static_cast<uint16_t>((row * 80 + column) * 2)));
    }
    std::string row_text(int row) {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text.push_back(static_cast<char>(cell(column, row) & 0xFF));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Every cell a different value.
    void fill_screen() {
        // The value tells where a cell came from: column 1 of row 1 holds 0x1000 + 81. Copies can
        // thus be checked against their source position, and an untouched cell is recognised by
        // its own number.
        for (int i = 0; i < 80 * 25; ++i)
            m.mem.write16(pc::FarPtr(kColourTextSegment, static_cast<uint16_t>(2 * i)),
                          static_cast<uint16_t>(0x1000 + i));
    }
    std::vector<uint8_t> screen_bytes(uint16_t segment = kColourTextSegment) {
        // 80 * 25 cells of two bytes each.
        std::vector<uint8_t> bytes(4000);
        for (uint16_t i = 0; i < 4000; ++i) bytes[i] = m.mem.read8(pc::FarPtr(segment, i));
        return bytes;
    }
    pc::FarPtr variable() {
        const pc::FarPtr v = far_block(1);
        data::fill_empty_descriptors(m, v, 1);
        return v;
    }
    TextWindow& w() { return console::state(m).window; }
};

// ---- windows and the cursor ----

struct WindowCase {
    const char* name;
    Op op;
    std::vector<int32_t> args;
    // Expected edges, from 0, with right and bottom one past the last cell: the corners 11,6 and
    // 20,8 become 10, 5, 20, 8.
    uint16_t left, top, right, bottom;
};

class WindowSetting : public ScreenTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowSetting, Bounds) {
    const WindowCase& c = GetParam();
    // The cursor starts away from every expected corner, so the checks below prove that the opcode
    // moved it.
    place_cursor(w(), 40, 20);
    for (int32_t v : c.args) interp::push_int(m, v);
    run(c.op);
    EXPECT_EQ(w().left, c.left);
    EXPECT_EQ(w().top, c.top);
    EXPECT_EQ(w().right, c.right);
    EXPECT_EQ(w().bottom, c.bottom);
    EXPECT_EQ(w().width, c.right - c.left);
    // Bytes from the end of one window row to the start of the next: with 10 columns, 160 - 20 =
    // 140.
    EXPECT_EQ(w().row_skip, 160 - 2 * (c.right - c.left));
    EXPECT_EQ(w().column, c.left);  // the cursor at the top left
    EXPECT_EQ(w().row, c.top);
    EXPECT_EQ(depth(), 0);
}

// The corners are sorted before use. When both columns are equal the window takes columns 0 to 80,
// and when both rows are equal it takes rows 0 to 25. Only the low 16 bits of an argument are
// used, so 0x10003 is column 3 and left becomes 2. set_window_size takes a width and a height
// instead of a second corner: 31 and 10 give columns 30 to 39.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowSetting,
    ::testing::Values(
        WindowCase{"corners", Op::set_window, {11, 6, 20, 8}, 10, 5, 20, 8},
        WindowCase{"corners_in_any_order", Op::set_window, {20, 8, 11, 6}, 10, 5, 20, 8},
        WindowCase{
            "narrower_than_two_takes_the_width", Op::set_window, {10, 5, 10, 20}, 0, 4, 80, 20},
        WindowCase{"lower_than_two_takes_the_height", Op::set_window, {3, 7, 9, 7}, 2, 0, 9, 25},
        WindowCase{"clamped_to_the_screen", Op::set_window, {-5, 0, 200, 30}, 0, 0, 80, 25},
        WindowCase{"low_16_bits_count", Op::set_window, {0x10003, 1, 0x20009, 3}, 2, 0, 9, 3},
        WindowCase{"size", Op::set_window_size, {31, 7, 10, 3}, 30, 6, 40, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, ResetKeepsTheSizeAndTheCursor) {
    push({11, 6, 20, 8});
    run(Op::set_window);
    place_cursor(w(), 12, 6);
    run(Op::reset_window);
    // Only the edges go back to the full screen; the other fields still describe the window at
    // 11,6.
    EXPECT_EQ(w().left, 0);
    EXPECT_EQ(w().right, 80);
    EXPECT_EQ(w().bottom, 25);
    EXPECT_EQ(w().width, 10);  // the origin, size and row skip stay
    EXPECT_EQ(w().origin_offset, 5 * 160 + 10 * 2);
    EXPECT_EQ(w().column, 12);
}

struct CursorCase {
    const char* name;
    int32_t row, column;         // the arguments of 992 and 806
    uint16_t at_column, at_row;  // absolute result
};

class CursorPlacing : public ScreenTest, public ::testing::WithParamInterface<CursorCase> {};

// Places the cursor by row and column and compares the window fields, the BIOS copy and the values
// read back. Row 2, column 3 in this window is row 5 + 1 = 6, column 10 + 2 = 12 of the screen.
TEST_P(CursorPlacing, InTheWindow) {
    const CursorCase& c = GetParam();
    push({11, 6, 20, 8});  // columns 10-19, rows 5-7
    run(Op::set_window);
    push({c.row});
    run(Op::set_cursor_row);
    push({c.column});
    run(Op::set_cursor_column);
    EXPECT_EQ(w().column, c.at_column);
    EXPECT_EQ(w().row, c.at_row);
    // The byte offset of the cell in screen memory: row 6, column 12 is 6 * 160 + 24 = 984.
    EXPECT_EQ(w().cursor_offset, c.at_row * 160 + c.at_column * 2);
    const uint16_t bios = m.pc.bda().cursor_position(0);
    EXPECT_EQ(bios, (c.at_row << 8) | c.at_column);
    run(Op::cursor_row);
    // Reading back counts from 1 inside the window again, so the cell before the window gives 0
    // and the last row gives 3.
    EXPECT_EQ(top_int(), c.at_row - 5 + 1);
    run(Op::cursor_column);
    EXPECT_EQ(top_int(), c.at_column - 10 + 1);
}

INSTANTIATE_TEST_SUITE_P(Cursor, CursorPlacing,
                         ::testing::Values(CursorCase{"inside", 2, 3, 12, 6},
                                           CursorCase{"beyond", 9, 99, 19, 7},
                                           // 0 is the cell before the window; a negative place goes
                                           // to the last one.
                                           CursorCase{"zero", 0, 0, 9, 4},
                                           CursorCase{"negative", -20, -20, 19, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, PlacingTheCursorEndsClipping) {
    run_with_int(Op::set_wrap, 0);
    // Ten more than a row holds: without wrapping the output is cut at the right edge and the
    // window is marked as clipped.
    console_output(m, std::string(90, 'x'));
    EXPECT_TRUE(w().clipped);
    run_with_int(Op::set_cursor_column, 5);
    // Cell 4 held an x, so it turns to y only if output is accepted again.
    console_output(m, "y");
    EXPECT_EQ(cell(4, 0) & 0xFF, 'y');
}

TEST_F(ScreenTest, ClearScreenAttributeAndFlags) {
    fill_screen();
    push({11, 6, 20, 8});
    run(Op::set_window);
    run_with_int(Op::set_attribute, 0x1E);
    EXPECT_EQ(console::state(m).text_colour_first, 1);
    EXPECT_EQ(console::state(m).text_colour_second, 0xE);
    // Moved off the corner, so that its return there after clearing is visible.
    place_cursor(w(), 15, 7);
    run(Op::clear_screen);
    // These rows and columns lie outside the window too: clearing covers the whole screen, in the
    // new attribute, and not just the window.
    for (int row : {0, 12, 24})
        for (int column : {0, 40, 79}) EXPECT_EQ(cell(column, row), 0x1E20);
    EXPECT_EQ(w().column, 10);  // the window's top left
    EXPECT_EQ(w().row, 5);
    run_with_int(Op::set_wrap, 0);
    // The fields store the opposite of the argument: 0 turns wrapping off and sets the flag to
    // 0xFF.
    EXPECT_EQ(w().no_wrap, 0xFF);
    run_with_int(Op::set_wrap, 1);
    EXPECT_EQ(w().no_wrap, 0);
    run_with_int(Op::set_scroll, 0);
    EXPECT_EQ(w().no_scroll, 0xFF);
}

// ---- boxes ----

TEST_F(ScreenTest, Boxes) {
    fill_screen();
    // The first argument is the style, followed by the column and row of two opposite corners.
    push({1, 1, 1, 3, 3});
    run(Op::draw_box);  // single lines, a one-cell inside left alone
    EXPECT_EQ(row_text(0).substr(0, 3), "\xDA\xC4\xBF");
    EXPECT_EQ(cell(1, 1), 0x1000 + 81);
    EXPECT_EQ(row_text(2).substr(0, 3), "\xC0\xC4\xD9");
    // The bottom right corner comes first here. The box covers columns 6 to 10 and rows 1 to 5,
    // which are cells 5 to 9 and 0 to 4.
    push({7, 10, 5, 6, 1});
    run(Op::draw_filled_box);  // double lines, corners sorted, inside blanked
    EXPECT_EQ(row_text(0).substr(5, 5), "\xC9\xCD\xCD\xCD\xBB");
    for (int row = 1; row < 4; ++row) {
        EXPECT_EQ(cell(5, row) & 0xFF, 0xBA);
        EXPECT_EQ(cell(7, row), 0x0720);
        EXPECT_EQ(cell(9, row) & 0xFF, 0xBA);
    }
    EXPECT_EQ(row_text(4).substr(5, 5), "\xC8\xCD\xCD\xCD\xBC");
    // Style 0 draws the edges as blanks, so they show only against the filled screen.
    push({0, 20, 10, 23, 10});
    run(Op::draw_box);  // one row high: the bottom edge on the next row
    EXPECT_EQ(row_text(9).substr(19, 4), "    ");
    EXPECT_EQ(cell(19, 10) & 0xFF, ' ');
    EXPECT_EQ(cell(19, 11), 0x1000 + 11 * 80 + 19);  // nothing below
    // Drawing must leave the output channel and the full-width window as they were.
    EXPECT_EQ(console::state(m).output_channel, kScreen);
    EXPECT_EQ(w().right, 80);
    EXPECT_EQ(depth(), 0);
}

TEST_F(ScreenTest, BoxOutsideTheScreenStaysOnIt) {
    // Every corner goes to the last cell, where each character wraps and
    // scrolls; nothing lands after the screen.
    std::vector<uint8_t> after(16);
    // Remembers the bytes right behind the 4000 of the screen, to compare them after the drawing.
    for (uint16_t i = 0; i < after.size(); ++i)
        after[i] = m.mem.read8(pc::FarPtr(kColourTextSegment, static_cast<uint16_t>(4000 + i)));
    push({1, -5, 90, 200, 300});
    run(Op::draw_box);
    for (uint16_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(m.mem.read8(pc::FarPtr(kColourTextSegment, static_cast<uint16_t>(4000 + i))),
                  after[i]);
    EXPECT_EQ(depth(), 0);
}

// ---- text rectangles ----

TEST_F(ScreenTest, WholeScreenSavedAndRestored) {
    fill_screen();
    const std::vector<uint8_t> before = screen_bytes();
    const pc::FarPtr v = variable();
    push({1, 1, 80, 25});
    interp::push_far(m, v);
    run(Op::save_text_rect);
    // A header of 6 bytes (width, height and the mark 0xFFFF) and then 80 * 25 cells of 2 bytes.
    EXPECT_EQ(data::string_length(m, v), 4006);
    const data::StringView saved = data::string_view(m, v);
    EXPECT_EQ(pc::load16(saved.data), 80);
    EXPECT_EQ(pc::load16(saved.data + 2), 25);
    EXPECT_EQ(pc::load16(saved.data + 4), 0xFFFF);
    // Empties the screen first, so that equal bytes at the end can only come from the restore.
    run(Op::clear_screen);
    push({0, 0});  // 0 counts as 1
    interp::push_far(m, v);
    run(Op::restore_text_rect);
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_EQ(depth(), 0);
}

TEST_F(ScreenTest, RectangleFromAnyCornerAndElsewhere) {
    fill_screen();
    const pc::FarPtr v = variable();
    // The first corner stays the origin even though the second lies to its left. The size is the
    // distance between them plus one: 5 to 2 gives 4 columns, so columns 5 to 8 are saved and not
    // 2 to 5.
    push({5, 3, 2, 4});  // top left 5,3: 4 columns, 2 rows
    interp::push_far(m, v);
    run(Op::save_text_rect);
    EXPECT_EQ(data::string_length(m, v), 6 + 2 * 4 * 2);
    push({70, 20});
    interp::push_far(m, v);
    run(Op::restore_text_rect);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(cell(69 + column, 19 + row), 0x1000 + (2 + row) * 80 + 4 + column);
}

TEST_F(ScreenTest, RectanglesOutsideTheScreenNeverLeaveIt) {
    fill_screen();
    // Saving past the right and bottom edges: those cells come as blanks.
    const pc::FarPtr v = variable();
    // Four columns by three rows, of which only columns 79 and 80 in rows 24 and 25 are on the
    // screen. The string still gets the full size, 6 + 24 bytes.
    push({79, 24, 82, 26});
    interp::push_far(m, v);
    run(Op::save_text_rect);
    const data::StringView saved = data::string_view(m, v);
    ASSERT_EQ(saved.length, 6 + 2 * 4 * 3);
    EXPECT_EQ(pc::load16(saved.data + 6), 0x1000 + 23 * 80 + 78);
    EXPECT_EQ(pc::load16(saved.data + 6 + 2 * 2), 0x0720);  // column 81
    // Restoring it past the edges writes only the cells on the screen; the
    // memory after the screen is untouched.
    const uint8_t after_screen = m.mem.read8(pc::FarPtr(kColourTextSegment, 4000));
    // Only the first saved cell, from column 79 of row 24, fits at the last place of the screen.
    push({80, 25});
    interp::push_far(m, v);
    run(Op::restore_text_rect);
    EXPECT_EQ(cell(79, 24), 0x1000 + 23 * 80 + 78);
    EXPECT_EQ(m.mem.read8(pc::FarPtr(kColourTextSegment, 4000)), after_screen);
    // Negative places: only the rectangle's last column of its last row
    // (a blank) lands on the screen, in its first cell.
    push({-2, -1});
    interp::push_far(m, v);
    run(Op::restore_text_rect);
    EXPECT_EQ(cell(0, 0), 0x0720);
    EXPECT_EQ(cell(1, 0), 0x1001);
    EXPECT_EQ(cell(0, 1), 0x1000 + 80);
    EXPECT_EQ(depth(), 0);
}

TEST_F(ScreenTest, RestoreChecksTheMarkAndTheLength) {
    fill_screen();
    const std::vector<uint8_t> before = screen_bytes();
    // Without the mark: nothing happens.
    push({1, 1});
    // The bytes FF FE read as 0xFEFF, not the mark. The length is given because the header
    // contains zeros, and the literal is split because \xFE would otherwise take in the letters
    // abcd.
    data::push_temp_string(m, std::string("\x02\x00\x01\x00\xFF\xFE"
                                          "abcd",
                                          10));
    run(Op::restore_text_rect);
    EXPECT_EQ(screen_bytes(), before);
    // A header promising 80 by 25 cells on a string of two cells: two cells.
    push({1, 1});
    // The header says 80 by 25, but after its 6 bytes only 4 remain, so the copy has to stop at
    // the string's length.
    data::push_temp_string(m, std::string("\x50\x00\x19\x00\xFF\xFF"
                                          "A\x07"
                                          "B\x07",
                                          10));
    run(Op::restore_text_rect);
    EXPECT_EQ(cell(0, 0), 0x0741);
    EXPECT_EQ(cell(1, 0), 0x0742);
    // The third cell keeps its earlier value, put together from the bytes saved before the first
    // restore.
    EXPECT_EQ(cell(2, 0), before[4] | (before[5] << 8));
    // Shorter than a header.
    push({1, 1});
    data::push_temp_string(m, "\xFF\xFF");
    run(Op::restore_text_rect);
    EXPECT_EQ(data::validate_string_heap(m), "");  // the temporaries are released
}

TEST_F(ScreenTest, RectangleTooLongForAStringIsError13) {
    const pc::FarPtr v = variable();
    // The size is not cut to the screen: 6 + 200 * 200 * 2 = 80006 bytes are asked for, whereas a
    // whole screen needs just 4006.
    push({1, 1, 200, 200});
    interp::push_far(m, v);
    EXPECT_EQ(error_of(Op::save_text_rect), 13);
}

// ---- the second screen ----

struct MonoCase {
    const char* name;
    // The row's low byte is the row from 1 and its high byte the attribute, where 0 stands for
    // 0x07: 0x7001 is row 1 in 0x70.
    int32_t column, row;
    std::string text;
    int at;              // the cell of the first character, -1 for none
    std::string stored;  // what lands there
    uint8_t attribute;
};

class MonoWrite : public ScreenTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(MonoWrite, Stores) {
    const MonoCase& c = GetParam();
    for (uint16_t i = 0; i < 4000; i += 2) m.mem.write16(pc::FarPtr(kMonoTextSegment, i), 0x0720);
    // A marker right behind the screen, checked at the end to catch a write past the last cell.
    m.mem.write16(pc::FarPtr(kMonoTextSegment, 4000), 0xAAAA);
    push({c.column, c.row});
    data::push_temp_string(m, c.text);
    run(Op::write_mono_screen);
    int written = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint16_t value = cell(i % 80, i / 80, kMonoTextSegment);
        // A cell equal to the background counts as not written, so a case text must not contain a
        // blank in attribute 7.
        if (value == 0x0720) continue;
        ++written;
        ASSERT_GE(c.at, 0) << "wrote at cell " << i;
        // A character stored before or after the expected range makes at() throw, which fails the
        // test.
        EXPECT_EQ(value & 0xFF, static_cast<uint8_t>(c.stored.at(i - c.at)));
        EXPECT_EQ(value >> 8, c.attribute);
    }
    // Catches characters that never arrived, which the loop alone would pass over.
    EXPECT_EQ(written, static_cast<int>(c.stored.size()));
    EXPECT_EQ(m.mem.read16(pc::FarPtr(kMonoTextSegment, 4000)), 0xAAAA);
    EXPECT_EQ(w().column, 0);  // the main screen's cursor does not move
    EXPECT_EQ(data::validate_string_heap(m), "");
}

// Column 3, row 2 is cell 80 + 2 = 82. From column 79 just two characters fit before the row ends,
// and the third is dropped instead of going on to another row. A start outside the 80 by 25 cells
// writes nothing.
INSTANTIATE_TEST_SUITE_P(
    SecondScreen, MonoWrite,
    ::testing::Values(MonoCase{"plain", 3, 2, "abc", 82, "abc", 0x07},
                      MonoCase{"stops_at_column_80", 79, 25, "abc", 24 * 80 + 78, "ab", 0x07},
                      MonoCase{"attribute_in_the_row_high_byte", 1, 0x7001, "x", 0, "x", 0x70},
                      MonoCase{"row_0", 1, 0, "abc", -1, "", 0},
                      MonoCase{"row_26", 1, 26, "abc", -1, "", 0},
                      MonoCase{"column_81", 81, 1, "abc", -1, "", 0},
                      MonoCase{"empty", 1, 1, "", -1, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zin::console
