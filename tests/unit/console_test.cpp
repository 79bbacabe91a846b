/*
 * Checks console output by printing bytes into an emulated PC and reading back text memory, the
 * window state and the bytes passed to the screen echo. A fixture gives each test a new virtual PC
 * and interpreter machine. Tests then either send bytes straight to console_output or push
 * arguments on the evaluation stack and call the handler of a print opcode. Parameterized suites
 * derived from the fixture run tables of cases, and a last test runs a whole program image. The
 * output channel, the output column and the text window all live in console::state(m), and tests
 * change them directly before printing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "pc/bios.h"
#include "runtime/subsystems.h"
#include "support/run_image.h"

namespace zin::console {
namespace {

using interp::Op;

// A fresh machine on a fresh PC, with the screen echo captured.
class ConsoleTest : public ::testing::Test {
  protected:
    // Starting the evaluation stack at its base lets tests compare m.sp with that same base after
    // a handler and so prove that it popped exactly what was pushed.
    ConsoleTest() {
        echo_ = pc.attach_screen_echo(
            [this](uint8_t byte) { echoed.push_back(static_cast<char>(byte)); });
        m.sp = interp::dseg::kEvalStackBase;
    }

    void print(std::string_view text) { console_output(m, text); }

    // Dispatch takes two steps: the opcode number selects a reference in handler_table, and that
    // reference selects the handler. The handler is called directly, without an interpreter loop,
    // so the caller must have set up the stack and, for opcodes with inline operands, the
    // instruction pointer.
    void run(Op op) {
        const uint16_t reference = m.handler_table[static_cast<uint16_t>(op)];
        m.handlers[reference].load()(m);
    }

    // A cell is one 16-bit word with the character in the low byte and the attribute in the high
    // byte. Rows are taken as 80 cells wide, so column 5 of row 24 is at (24 * 80 + 5) * 2 = 3850;
    // a 40-column screen cannot be read through this helper.
    uint16_t cell(int column, int row, uint16_t segment = kColourTextSegment) {
        return m.mem.read16(pc::FarPtr(segment, static_cast<uint16_t>((row * 80 + column) * 2)));
    }

    // The characters of one screen row, trailing blanks removed.
    std::string row_text(int row, uint16_t segment = kColourTextSegment) {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text.push_back(static_cast<char>(cell(column, row, segment) & 0xFF));
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
        // the empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // The BIOS cursor of page 0 as (column, row).
    std::pair<int, int> bios_cursor() {
        // The position word holds the column in its low byte and the row in its high byte: 0x0100
        // is column 0, row 1.
        const uint16_t pos = m.pc.bda().cursor_position(0);
        return {pos & 0xFF, pos >> 8};
    }

    // Gives each row its own letter, 'A' on row 0 to 'Y' on row 24, so a test can tell which row
    // ended up where. It writes memory directly, so neither the cursor nor the echo is affected.
    void fill_rows_with_markers() {
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column)
                m.mem.write16(
                    pc::FarPtr(kColourTextSegment, static_cast<uint16_t>((row * 80 + column) * 2)),
                    static_cast<uint16_t>(0x0700 | ('A' + row)));
    }

    // Returns a reference into the live state, so assigning through it changes how the next print
    // behaves.
    TextWindow& w() { return console::state(m).window; }

    // Must stay declared before the machine, whose initializer uses it to create the process and
    // takes it as its first argument.
    pc::VirtualPc pc;
    interp::Machine m{pc,
                      pc.dos().create_process("C:\\TEST.EXE", "", {}, interp::dseg::kParagraphs),
                      runtime::subsystems()};
    // Members are destroyed in reverse order, so this string outlives the subscription declared
    // below it, whose callback appends here.
    std::string echoed;
    pc::Subscription echo_;
};

TEST_F(ConsoleTest, StartsAsTheWholeScreen) {
    EXPECT_EQ(console::state(m).output_channel, kScreen);
    EXPECT_EQ(w().video_segment, 0xB800);
    // The right and bottom bounds are exclusive: the last usable cell is column 79 of row 24.
    EXPECT_EQ(w().right, 80);
    EXPECT_EQ(w().bottom, 25);
    EXPECT_EQ(w().attribute, 0x07);
    EXPECT_EQ(w().column, 0);
    EXPECT_EQ(w().row, 0);
}

// Cases of the tables below show as their names in messages.
template <typename Case>
requires requires(const Case& c) {
    // Restricts the printer to types with a name member, so other types keep googletest's own
    // output.
    c.name;
}
// googletest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as the case structs.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct WrapCase {
    const char* name;
    uint16_t left, right;  // window columns, exclusive right
    bool no_wrap;
    int length;  // printed "0123456789" repeated
    // Screen coordinates, not relative to the window: seven bytes in the window of columns 10 to
    // 14 end at column 12 of row 1.
    int cursor_column, cursor_row;
    // Counts printed bytes from 0 wherever the window lies, and goes on counting across wraps and
    // for bytes that are clipped.
    int output_column;
    std::string row0;
    std::string row1;
};

class WrapTest : public ConsoleTest, public ::testing::WithParamInterface<WrapCase> {};

// Each character depends on its position, so a lost or shifted cell shows up in the comparison;
// digits(12) is "012345678901".
std::string digits(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + i % 10));
    return text;
}

TEST_P(WrapTest, RightEdge) {
    const WrapCase& c = GetParam();
    // The cursor is not placed explicitly; the narrow cases rely on the first byte landing in the
    // left bound, column 10.
    set_window_bounds(w(), c.left, 0, c.right, 25);
    w().no_wrap = c.no_wrap;
    print(digits(c.length));
    EXPECT_EQ(w().column, c.cursor_column);
    EXPECT_EQ(w().row, c.cursor_row);
    // The offset has to follow row and column even when clipped: Clips81 ends at column 80 of row
    // 0, offset 160, which is also the offset of the first cell of row 1.
    EXPECT_EQ(w().cursor_offset, w().row * 160 + w().column * 2);
    EXPECT_EQ(console::state(m).output_column, c.output_column);
    EXPECT_EQ(row_text(0), c.row0);
    EXPECT_EQ(row_text(1), c.row1);
}

// The two narrow cases print the same seven digits into five columns. With wrapping, "56" goes to
// row 1; without it, the cursor rests on the exclusive right bound 15 and the two digits are lost,
// though the output column still reaches 7.
INSTANTIATE_TEST_SUITE_P(
    Console, WrapTest,
    ::testing::Values(WrapCase{"Within", 0, 80, false, 79, 79, 0, 79, digits(79), ""},
                      // The cursor moves on as soon as the last column is written.
                      WrapCase{"Exactly80", 0, 80, false, 80, 0, 1, 80, digits(80), ""},
                      WrapCase{"Wraps81", 0, 80, false, 81, 1, 1, 81, digits(80), "0"},
                      // With wrapping off the 81st byte is dropped but counted.
                      WrapCase{"Clips81", 0, 80, true, 81, 80, 0, 81, digits(80), ""},
                      WrapCase{"NarrowWindow", 10, 15, false, 7, 12, 1, 7, "          01234",
                               "          56"},
                      WrapCase{"NarrowClipped", 10, 15, true, 7, 15, 0, 7, "          01234", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, CarriageReturnEndsClipping) {
    w().no_wrap = 1;
    print(digits(85));
    EXPECT_EQ(w().clipped, 1);
    // The carriage return clears the clipped flag and takes the column back to 0, so "AB" replaces
    // the first two digits of the same row and the output column ends at 2.
    print("\rAB");
    EXPECT_EQ(w().clipped, 0);
    EXPECT_EQ(console::state(m).output_column, 2);
    EXPECT_EQ(row_text(0), "AB" + digits(80).substr(2));
    // The mirror shows what reached the screen, not the dropped bytes.
    EXPECT_EQ(echoed, digits(80) + "\rAB");
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrollsTheWholeScreen) {
    fill_rows_with_markers();
    w().attribute = 0x1E;
    // Column 5 shows that a line feed moves down without returning to the left edge. The scroll
    // drops the 'A' row, so 'B' arrives on row 0 and 'Y' on row 23.
    place_cursor(w(), 5, 24);
    print("\n");
    EXPECT_EQ(w().row, 24);
    EXPECT_EQ(w().column, 5);
    EXPECT_EQ(w().scroll_count, 1);
    EXPECT_EQ(row_text(0), std::string(80, 'B'));
    EXPECT_EQ(row_text(23), std::string(80, 'Y'));
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(cell(0, 24), 0x1E20);  // cleared in the current attribute
}

TEST_F(ConsoleTest, WrapOnTheBottomRowScrolls) {
    place_cursor(w(), 78, 24);
    // Two bytes fill columns 78 and 79. The wrap after "y" scrolls the screen once, which carries
    // "xy" up to row 23 before "z" is written at the left edge.
    print("xyz");
    EXPECT_EQ(w().scroll_count, 1);
    EXPECT_EQ(row_text(23), std::string(78, ' ') + "xy");
    EXPECT_EQ(row_text(24), "z");
    EXPECT_EQ(w().row, 24);
    EXPECT_EQ(w().column, 1);
}

TEST_F(ConsoleTest, ScrollMovesOnlyTheWindow) {
    fill_rows_with_markers();
    set_window_bounds(w(), 10, 5, 20, 8);  // columns 10-19, rows 5-7
    place_cursor(w(), 10, 7);
    print("\n");
    // Rows 5 to 7 held 'F', 'G' and 'H'. After one scroll inside the window row 5 shows 'G', row 6
    // shows 'H' and row 7 is blank.
    EXPECT_EQ(cell(10, 5) & 0xFF, 'G');
    EXPECT_EQ(cell(19, 6) & 0xFF, 'H');
    EXPECT_EQ(cell(15, 7) & 0xFF, ' ');
    // Around the window nothing moved.
    EXPECT_EQ(cell(9, 5) & 0xFF, 'F');
    // Column 20 is the exclusive right bound, so this cell just outside the window keeps its 'H'.
    EXPECT_EQ(cell(20, 7) & 0xFF, 'H');
    EXPECT_EQ(cell(15, 4) & 0xFF, 'E');
    EXPECT_EQ(cell(15, 8) & 0xFF, 'I');
}

TEST_F(ConsoleTest, NoScrollOverwritesTheLastRow) {
    fill_rows_with_markers();
    w().no_scroll = 1;
    place_cursor(w(), 0, 24);
    // With scrolling off the line feed leaves the cursor on row 24, so "new" overwrites three of
    // the 80 'Y' markers and row 23 keeps its 'X'.
    print("\r\nnew");
    EXPECT_EQ(w().scroll_count, 0);
    EXPECT_EQ(row_text(23), std::string(80, 'X'));
    EXPECT_EQ(row_text(24), "new" + std::string(77, 'Y'));
    EXPECT_EQ(w().row, 24);
}

TEST_F(ConsoleTest, AttributeGoesWithEveryCharacter) {
    w().attribute = 0x4F;
    print("Hi");
    w().attribute = 0x70;
    print("!");
    // 0x4F48 is attribute 0x4F over 'H' (0x48). Changing the attribute affects later characters
    // and leaves cells already written as they are.
    EXPECT_EQ(cell(0, 0), 0x4F48);
    EXPECT_EQ(cell(1, 0), 0x4F69);
    EXPECT_EQ(cell(2, 0), 0x7021);
    EXPECT_EQ(cell(3, 0), 0x0720);  // untouched
}

TEST_F(ConsoleTest, WritesAtTheSegmentOfTheWindow) {
    w().video_segment = kMonoTextSegment;
    print("M");
    EXPECT_EQ(cell(0, 0, kMonoTextSegment), 0x074D);
    // The colour screen still holds its initial blank, a space with attribute 0x07.
    EXPECT_EQ(cell(0, 0), 0x0720);
}

struct ColumnCase {
    const char* name;
    // Passed to console_output as raw bytes, so control codes can be listed as plain numbers.
    std::vector<uint8_t> bytes;
    int output_column;
    int cursor_column;
};

class ColumnTest : public ConsoleTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnTest, OutputColumn) {
    const ColumnCase& c = GetParam();
    console_output(m, c.bytes);
    EXPECT_EQ(console::state(m).output_column, c.output_column);
    EXPECT_EQ(w().column, c.cursor_column);
}

// A tab pads with spaces to the next multiple of 8, so at column 9 it prints seven. A backspace at
// column 0 does nothing, which is why two of them followed by 'a' still end at column 1.
INSTANTIATE_TEST_SUITE_P(
    Console, ColumnTest,
    ::testing::Values(ColumnCase{"Counts", {'a', 'b', 'c'}, 3, 3},
                      ColumnCase{"CarriageReturn", {'a', 'b', 13, 'c'}, 1, 1},
                      ColumnCase{"LineFeedKeepsIt", {'a', 'b', 10}, 2, 2},
                      ColumnCase{"Backspace", {'a', 'b', 8}, 1, 1},
                      ColumnCase{"BackspaceAtTheLeftColumn", {8, 8, 'a'}, 1, 1},
                      // A tab at column 8 prints nothing, at 9 up to 16, at 0 nothing.
                      ColumnCase{"TabAtZero", {9}, 0, 0},
                      ColumnCase{"TabAt8", {'1', '2', '3', '4', '5', '6', '7', '8', 9}, 8, 8},
                      ColumnCase{
                          "TabAt9", {'1', '2', '3', '4', '5', '6', '7', '8', '9', 9}, 16, 16},
                      ColumnCase{"OtherControlsIgnored", {1, 2, 27, 'x', 0x1F}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, OutputColumnCountsModulo256) {
    print(std::string(300, 'x'));
    // The count wraps at 256, leaving 44, while the cursor is unaffected: 300 bytes fill three
    // rows of 80 and put 60 on the fourth.
    EXPECT_EQ(console::state(m).output_column, 300 - 256);
    EXPECT_EQ(w().row, 3);
    EXPECT_EQ(w().column, 300 - 240);
}

TEST_F(ConsoleTest, RawScreenDrawsControlBytesAsGlyphs) {
    console::state(m).output_channel = kRawScreen;
    std::vector<uint8_t> bytes;
    for (int b = 0; b < 32; ++b) bytes.push_back(static_cast<uint8_t>(b));
    console_output(m, bytes);
    for (int b = 0; b < 32; ++b) EXPECT_EQ(cell(b, 0), 0x0700 | b) << b;
    EXPECT_EQ(console::state(m).output_column, 32);
    EXPECT_EQ(w().column, 32);
    // Bytes 10 and 13 were among those printed, yet the row is unchanged: on this channel they are
    // drawn, not obeyed.
    EXPECT_EQ(w().row, 0);
    // The mirror gets no control effects from them.
    EXPECT_EQ(echoed, " " + std::string(31, '?'));
}

TEST_F(ConsoleTest, ScreenChannelInterpretsControls) {
    // The tab takes "c" to column 8, bytes 0x01 and 0x1B print nothing, and the backspace makes
    // "e" replace "d" at column 9. The literal is split because a hex escape takes in every hex
    // digit after it, so "\x1Bd" would be read as one escape.
    print(
        "ab\tc\x01\x1B"
        "d\x08"
        "e\r\nf");
    EXPECT_EQ(row_text(0), "ab      ce");
    EXPECT_EQ(row_text(1), "f");
    EXPECT_EQ(w().control_threshold, 0x20);
}

TEST_F(ConsoleTest, BellGoesThroughTheBiosTeletype) {
    // Split for the same reason as above: 'b' is a hex digit and would otherwise become part of
    // the bell's escape.
    print(
        "a\x07"
        "b");
    EXPECT_EQ(row_text(0), "ab");
    EXPECT_EQ(echoed,
              "a\x07"
              "b");
    EXPECT_EQ(bios_cursor(), std::make_pair(0, 0));  // the bell does not move the cursor
}

struct MirrorCase {
    const char* name;
    std::string printed;
    std::string echoed;
};

class MirrorTest : public ConsoleTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorTest, EchoedBytes) {
    print(GetParam().printed);
    EXPECT_EQ(echoed, GetParam().echoed);
}

// A backspace reaches the mirror only when it moved the cursor: after "ab" it is echoed, at column
// 0 it is not. The tab after "a" starts at column 1 and so becomes seven spaces.
INSTANTIATE_TEST_SUITE_P(
    Console, MirrorTest,
    ::testing::Values(MirrorCase{"Text", "Hello\r\n", "Hello\r\n"},
                      MirrorCase{"HighBytesAsThemselves", "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
                      // The screen wraps; the mirror keeps the line whole.
                      MirrorCase{"NoNewLineAtWrap", std::string(85, 'w'), std::string(85, 'w')},
                      MirrorCase{"TabAsSpaces", "a\tb", "a       b"},
                      MirrorCase{"BackspaceThatMoved", "ab\x08", "ab\x08"},
                      MirrorCase{"BackspaceThatDidNot",
                                 "\x08"
                                 "a",
                                 "a"},
                      MirrorCase{"IgnoredControls",
                                 "a\x01\x1B"
                                 "b",
                                 "ab"},
                      MirrorCase{"DeleteGlyph", "\x7F", "?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, UnattachedDevicesFailAsMissingOnes) {
    struct Case {
        int16_t channel;
        interp::ErrorCode error;
        int column_after;
    };
    // Where the expected column is 1, the first byte was counted before the error stopped the
    // print, and "y" was not reached. Channels 0 and 99 fail before anything is counted.
    for (const Case c : {Case{-3, 57, 1}, Case{-6, 57, 1}, Case{-7, 58, 1}, Case{-10, 58, 1},
                         Case{0, 24, 0}, Case{99, 24, 0}}) {
        console::state(m).output_channel = c.channel;
        // The column must be reset for each case, or the count left by the previous channel would
        // be added to this one.
        console::state(m).output_column = 0;
        try {
            print("xy");
            // Without this, a channel that raised no error would skip the catch block and its
            // check of the error code.
            ADD_FAILURE() << "no error on channel " << c.channel;
        } catch (const interp::RuntimeError& e) {
            EXPECT_EQ(e.code, c.error) << c.channel;
        }
        EXPECT_EQ(console::state(m).output_column, c.column_after) << c.channel;
    }
    EXPECT_EQ(row_text(0), "");
    EXPECT_EQ(echoed, "");
    // An error raised here would not be caught and would fail the test, so this also checks that
    // the channel stays silent.
    console::state(m).output_channel = -12;  // no device: ignored
    print("xy");
    EXPECT_EQ(row_text(0), "");
}

TEST_F(ConsoleTest, EveryChannelKeepsItsColumn) {
    State& s = console::state(m);
    print("abc");
    // The switch comes before output_channel changes: it saves the live column under the channel
    // that is still current, then loads the column of the new one. Here the screen's 3 is saved
    // and channel 7 starts at 0.
    switch_channel_column(s, 7);
    s.output_channel = 7;
    EXPECT_EQ(s.output_column, 0);
    // While another channel is current this yields the screen's saved column; at the end of the
    // test, with the screen current again, it yields the live one.
    EXPECT_EQ(screen_column(s), 3);
    s.output_column = 5;
    switch_channel_column(s, kPrinterIndex);
    s.output_channel = kFirstPrinter;
    EXPECT_EQ(s.saved_column(7), 5);
    switch_channel_column(s, kScreenIndex);
    s.output_channel = kScreen;
    EXPECT_EQ(s.output_column, 3);
    print("d");
    EXPECT_EQ(screen_column(s), 4);
    EXPECT_EQ(w().column, 4);
}

TEST_F(ConsoleTest, SecondMonochromeScreen) {
    console::state(m).output_channel = kMonoScreen;
    // An arbitrary nonzero value: this screen keeps its position in state.mono, so the shared
    // output column must still be 7 after printing.
    console::state(m).output_column = 7;
    print("ab\x01\r\ncd");
    // Byte 0x01 is drawn as a glyph here, although the carriage return and line feed after it are
    // obeyed.
    EXPECT_EQ(row_text(0, kMonoTextSegment).substr(0, 3), "ab\x01");
    EXPECT_EQ(row_text(1, kMonoTextSegment).substr(0, 2), "cd");
    EXPECT_EQ(cell(0, 1, kMonoTextSegment), 0x0763);
    EXPECT_EQ(console::state(m).output_column, 7);
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(row_text(0), "");  // the main screen is untouched

    // The column stops at 79; at the bottom the screen scrolls.
    print("\r" + std::string(85, 'z'));
    EXPECT_EQ(row_text(1, kMonoTextSegment), std::string(80, 'z'));
    // Moves the cursor to the bottom by hand, so the next line feed has to scroll; that lifts the
    // 'z' row from row 1 to row 0.
    console::state(m).mono.row = 24;
    print("\n");
    EXPECT_EQ(console::state(m).mono.row, 24);
    EXPECT_EQ(row_text(0, kMonoTextSegment), std::string(80, 'z'));
    EXPECT_EQ(row_text(24, kMonoTextSegment), "");
}

TEST_F(ConsoleTest, NewLineMovesTheHardwareCursor) {
    print("abc");
    EXPECT_EQ(bios_cursor(), std::make_pair(0, 0));  // only print statements move it
    // Printing moved only the window's own cursor to column 3; this opcode copies that position to
    // the BIOS.
    run(Op::update_cursor);
    EXPECT_EQ(bios_cursor(), std::make_pair(3, 0));
    // The newline opcode does both jobs: it prints carriage return and line feed and also moves
    // the BIOS cursor.
    run(Op::newline);
    EXPECT_EQ(bios_cursor(), std::make_pair(0, 1));
    EXPECT_EQ(echoed, "abc\r\n");

    console::state(m).output_channel = kRawScreen;  // the raw screen leaves it alone
    print("de");
    run(Op::update_cursor);
    EXPECT_EQ(bios_cursor(), std::make_pair(0, 1));
}

TEST_F(ConsoleTest, WindowFollowsTheBiosScreen) {
    m.pc.bda().set_columns(40);
    m.pc.bda().set_page_offset(0x0800);
    // Moves the cursor off the origin, so the zeros checked below prove that the reset put it
    // back.
    place_cursor(w(), 7, 7);
    reset_text_window(m);
    // The page offset of 0x0800 bytes is 0x80 paragraphs of 16 bytes, which gives segment 0xB800 +
    // 0x80.
    EXPECT_EQ(w().video_segment, 0xB880);
    EXPECT_EQ(w().bytes_per_row, 80);
    EXPECT_EQ(w().right, 40);
    EXPECT_EQ(w().row_skip, 0);
    EXPECT_EQ(w().column, 0);
    EXPECT_EQ(w().row, 0);
    print(digits(41));
    EXPECT_EQ(w().row, 1);
    EXPECT_EQ(w().column, 1);
    // The 41st digit is '0' (40 % 10). It wraps to the start of row 1, which is 80 bytes into the
    // page because a row has 40 cells of two bytes.
    EXPECT_EQ(m.mem.read8(pc::FarPtr(0xB800, 0x0800 + 80)), '0');
}

// ---- print opcodes ----

struct SpacingCase {
    const char* name;
    Op op;
    // Reached by printing this many dots before the opcode runs.
    int start_column;
    int argument;  // pushed for 960 and 961
    std::string expected;
};

class SpacingTest : public ConsoleTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(SpacingTest, Prints) {
    const SpacingCase& c = GetParam();
    print(std::string(static_cast<size_t>(c.start_column), '.'));
    // Drops the dots, so the comparison sees only what the opcode printed.
    echoed.clear();
    // Only these two opcodes take an argument. Pushing one for the others would leave it on the
    // stack and fail the check of m.sp below.
    if (c.op == Op::print_tab || c.op == Op::print_spaces) interp::push_int(m, c.argument);
    run(c.op);
    EXPECT_EQ(echoed, c.expected);
    EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase);
}

// Zones are 16 columns wide: from column 5 eleven spaces remain, and from column 16 a full zone is
// printed. A tab position behind the current column starts a new line first, so going from 10 to 5
// gives a line break and five spaces. Position 0x104 counts as 4.
INSTANTIATE_TEST_SUITE_P(
    Console, SpacingTest,
    ::testing::Values(SpacingCase{"Space", Op::print_space, 3, 0, " "},
                      SpacingCase{"ZoneAt0", Op::print_zone, 0, 0, std::string(16, ' ')},
                      SpacingCase{"ZoneAt5", Op::print_zone, 5, 0, std::string(11, ' ')},
                      SpacingCase{"ZoneAt15", Op::print_zone, 15, 0, " "},
                      SpacingCase{"ZoneAt16", Op::print_zone, 16, 0, std::string(16, ' ')},
                      SpacingCase{"TabAhead", Op::print_tab, 3, 10, std::string(7, ' ')},
                      SpacingCase{"TabHere", Op::print_tab, 10, 10, ""},
                      SpacingCase{"TabBehind", Op::print_tab, 10, 5, "\r\n     "},
                      // Only the low byte of the position counts.
                      SpacingCase{"TabLowByte", Op::print_tab, 0, 0x104, "    "},
                      SpacingCase{"Spaces", Op::print_spaces, 0, 3, "   "},
                      SpacingCase{"SpacesLowByte", Op::print_spaces, 0, 0x102, "  "},
                      SpacingCase{"NewLine", Op::newline, 4, 0, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, SpacingEndsOnTheSecondScreen) {
    // That screen keeps no output column; zones and tab positions still end.
    console::state(m).output_channel = kMonoScreen;
    console::state(m).output_column = 3;
    run(Op::print_zone);
    interp::push_int(m, 20);
    run(Op::print_tab);
    // The output column stays at 3 throughout, so both opcodes measure from it: the zone prints 16
    // - 3 = 13 spaces and the tab 20 - 3 = 17.
    EXPECT_EQ(console::state(m).mono.column, 13 + 17);
}

TEST_F(ConsoleTest, CharacterOpcodes) {
    // The value holds 'A', 'B', 'C' and 'D' from its lowest byte up. The three opcodes print its
    // first one, two and four bytes, giving "A", "AB" and "ABCD".
    interp::push_int(m, 0x44434241);
    run(Op::print_char);
    interp::push_int(m, 0x44434241);
    run(Op::print_char2);
    interp::push_int(m, 0x44434241);
    run(Op::print_char4);
    EXPECT_EQ(row_text(0), "AABABCD");
    EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase);
}

TEST_F(ConsoleTest, InlineTextSkipsItsPadding) {
    // A module in free memory: 327 "odd" (3 bytes + 1 fill byte), then 327 "".
    const uint16_t segment = 0x5000;
    const uint8_t code[] = {0x47, 0x01, 3, 0, 'o', 'd', 'd', 0, 0x47, 0x01, 0, 0, 0xEE, 0xEE};
    for (size_t i = 0; i < sizeof code; ++i)
        m.mem.write8(pc::FarPtr(segment, static_cast<uint16_t>(i)), code[i]);
    // Offset 2 is just past the opcode word, where a handler expects its operands to begin.
    m.enter_module(segment, 2);
    run(Op::print_text);
    // Two bytes of length, three of text and one fill byte take the pointer from 2 to 8, the next
    // opcode word.
    EXPECT_EQ(m.ip, 8);
    // Steps over the second opcode word by hand. Its length is 0, so only the length word is
    // skipped and the pointer ends at 12.
    m.ip = 10;
    run(Op::print_text);
    EXPECT_EQ(m.ip, 12);
    EXPECT_EQ(row_text(0), "odd");
}

struct NumberCase {
    const char* name;
    Op op;
    std::vector<double> reals;  // pushed first, as reals
    std::vector<int32_t> ints;  // then these, as integers
    std::string expected;
};

class NumberTest : public ConsoleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTest, Prints) {
    const NumberCase& c = GetParam();
    for (double r : c.reals) interp::push_real(m, r);
    // Push order matters: print_real_fixed gets its value first, then the width 8 and the two
    // decimals.
    for (int32_t i : c.ints) interp::push_int(m, i);
    run(c.op);
    EXPECT_EQ(echoed, c.expected);
    EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase);
    // Printing starts at column 0 and the expected texts hold no control bytes, so the column
    // equals the text length.
    EXPECT_EQ(console::state(m).output_column, static_cast<int>(c.expected.size()));
}

// The digit forms print exactly the requested count: 255 in four hex digits is padded to "00FF",
// while 5 (binary 101) in two digits loses its top bit and gives "01". For decimals the sign takes
// one of the places, so -42 in five gives "-0042".
INSTANTIATE_TEST_SUITE_P(
    Console, NumberTest,
    ::testing::Values(NumberCase{"Real", Op::print_real, {-2.5}, {}, "-2.5"},
                      NumberCase{"RealWhole", Op::print_real, {3}, {}, "3"},
                      NumberCase{"RealSmall", Op::print_real, {0.0000001}, {}, "1.0E-007"},
                      NumberCase{"Fixed", Op::print_real_fixed, {2.375}, {8, 2}, "    2.38"},
                      NumberCase{"Long", Op::print_long, {}, {-42}, "-42"},
                      NumberCase{"Hex", Op::print_hex, {}, {-1}, "FFFFFFFF"},
                      NumberCase{"Octal", Op::print_oct, {}, {8}, "10"},
                      NumberCase{"Binary", Op::print_bin, {}, {0}, "0"},
                      NumberCase{"HexDigits", Op::print_hex_digits, {}, {255, 4}, "00FF"},
                      NumberCase{"OctalDigits", Op::print_oct_digits, {}, {8, 3}, "010"},
                      NumberCase{"BinaryDigits", Op::print_bin_digits, {}, {5, 2}, "01"},
                      NumberCase{"DecimalDigits", Op::print_dec_digits, {}, {-42, 5}, "-0042"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a whole program ----

TEST(ConsoleProgram, PrintsThroughTheMirror) {
    // Text is packed two characters to a word, low byte first, after a word with its length.
    // "Hello" has five, so the high byte of its last word is the fill byte; "12" fills its word
    // exactly.
    const std::vector<uint16_t> code = {
        327, 5, 'H' | ('e' << 8), 'l' | ('l' << 8), 'o',  // print_text "Hello"
        251,                                              // print_space
        327, 2, '1' | ('2' << 8),                         // print_text "12"
        255,                                              // newline
        0,
    };
    const testing::RunResult result = testing::run_image(testing::image_of(code));
    EXPECT_EQ(result.status, 0);
    // The captured output has a bare line feed here, where the screen echo in the tests above
    // shows carriage return and line feed.
    EXPECT_EQ(result.out, "Hello 12\n");
}

}  // namespace
}  // namespace zin::console
