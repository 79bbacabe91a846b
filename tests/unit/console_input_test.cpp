// Keyboard and line input: the line editor's keys, its redisplay over rows
// and across scrolling, input items with quotes, numeric items with their
// retry, and the line and key opcodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/layout.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/string_heap.h"
#include "host/key_script.h"
#include "pc/bios.h"
#include "pc/halt.h"
#include "support/handler_fixture.h"

namespace zin::console {
namespace {

using interp::Op;

// Drives the line editor and the input opcodes with scripted keys and records what they send out.
// A test loads keys with type(), calls the editor or runs an opcode, then looks at the returned
// text, the screen memory, the echo or the beep count. The echo hook is attached once, in the
// constructor, so beeps and echoed add up over the whole test and later expectations include the
// earlier steps.
class InputTest : public testing::HandlerTest {
  protected:
    InputTest() {
        // Byte 7 is the bell; it is counted apart so that the echoed text can be compared without
        // it.
        echo_ = pc_.attach_screen_echo([this](uint8_t byte) {
            if (byte == 0x07)
                ++beeps;
            else
                echoed.push_back(static_cast<char>(byte));
        });
    }

    void print(std::string_view text) { console_output(m, text); }

    void type(std::string_view keys) {
        // Held in a member so that the script outlives this call and is still there when the code
        // under test reads its keys.
        script_ = std::make_unique<host::KeyScript>(host::parse_key_script(keys));
        script_->attach(pc_);
    }

    std::string edit(std::string_view keys, uint16_t max_length = 255,
                     std::string_view initial = {}) {
        type(keys);
        std::string text(initial);
        // edit_line starts from the text already in the input buffer, so the buffer is set on each
        // call. The extra byte is the terminating zero; with no initial text it alone makes the
        // line empty.
        std::memcpy(m.ds + dseg::kInputBuffer, text.c_str(), text.size() + 1);
        edit_line(m, max_length);
        return input_buffer_text(m);
    }

    std::string row_text(int row) {
        std::string text;
        // A cell is two bytes with the character first, hence the factor 2: column 10 of row 5 is
        // at (5 * 80 + 10) * 2 = 820.
        for (int column = 0; column < 80; ++column)
            text.push_back(static_cast<char>(
                m.mem.read8(pc::FarPtr(0xB800, static_cast<uint16_t>((row * 80 + column) * 2)))));
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
        // empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // A string variable in far memory, empty.
    pc::FarPtr variable() {
        const pc::FarPtr v = far_block(1);
        data::fill_empty_descriptors(m, v, 1);
        return v;
    }

    int beeps = 0;
    std::string echoed;
    pc::Subscription echo_;
    std::unique_ptr<host::KeyScript> script_;
};

// ---- the line editor ----

struct EditCase {
    const char* name;
    std::string keys;
    uint16_t max_length;
    std::string initial;
    std::string text;
    int beeps;
    int16_t channel = kScreen;
};

class EditKeys : public InputTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeys, EditsTheLine) {
    const EditCase& c = GetParam();
    console::state(m).output_channel = c.channel;
    EXPECT_EQ(edit(c.keys, c.max_length, c.initial), c.text);
    EXPECT_EQ(beeps, c.beeps);
    // The editor must leave the normal screen selected even when it was entered on the raw one.
    EXPECT_EQ(console::state(m).output_channel, kScreen);
    EXPECT_TRUE(pc_.keyboard().out_of_keys()) << "keys left over";
}

// The editor starts in insert mode and {Ins} switches to overwriting. With a limit of 3, abcd
// loses the d with a beep, while in overwrite mode X replaces c and Y replaces X, giving abY
// silently. Deleting inside abcd goes bcd, then back over the c to bd. Literals are split after
// \x90 and \x1b because a hex escape would otherwise swallow the following b.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, EditKeys,
    ::testing::Values(
        EditCase{"typed", "abc\\r", 255, "", "abc", 0},
        EditCase{"full_line_beeps_in_insert_mode", "abcd\\r", 3, "", "abc", 1},
        EditCase{"full_line_replaces_its_last_in_overwrite_mode", "{Ins}abcXY\\r", 3, "", "abY", 0},
        EditCase{"overwrite_in_the_middle", "abc{Home}{Ins}X\\r", 10, "", "Xbc", 0},
        EditCase{"insert_in_the_middle", "ac{Left}b\\r", 10, "", "abc", 0},
        EditCase{"backspace_at_the_start_does_nothing", "ab{Home}{Bksp}\\r", 10, "", "ab", 0},
        EditCase{"delete_at_the_end_does_nothing", "ab{Del}\\r", 10, "", "ab", 0},
        EditCase{"delete_and_backspace_inside", "abcd{Home}{Del}{End}{Left}{Bksp}\\r", 10, "", "bd",
                 0},
        EditCase{"escape_empties_the_line", "abc{Esc}x\\r", 10, "", "x", 0},
        EditCase{"keypad_escape_is_a_control_character",
                 "a\xE2\x86\x90"
                 "b\\r",
                 10, "", "ab", 0},
        EditCase{"home_end_up_down", "bc{Home}a{End}d{Up}<{Down}>\\r", 10, "", "<abcd>", 0},
        EditCase{"right_stops_at_the_end", "ac{Left}b{Right}{Right}d\\r", 10, "", "abcd", 0},
        EditCase{"other_extended_keys_are_ignored", "a{F1}{PgUp}b\\r", 10, "", "ab", 0},
        EditCase{"control_characters_are_ignored_on_the_screen", "a{Ctrl-A}\tb\\r", 10, "", "ab",
                 0},
        EditCase{"every_code_is_typed_on_the_raw_screen",
                 "a{Ctrl-A}\xE2\x86\x90"
                 "b\\r",
                 10, "",
                 "a\x01\x1b"
                 "b",
                 0, kRawScreen},
        EditCase{"line_feed_ends_the_line", "ab{Ctrl-Enter}", 10, "", "ab", 0},
        EditCase{"initial_text_is_edited_from_its_start", "!{End}?\\r", 10, "xyz", "!xyz?", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The line is at its longest as abc, in cells 0 to 2, and the cell after it, which held the 4, is
// expected blank too. The 5 in cell 4 survives.
TEST_F(InputTest, RedisplayErasesWhatTheLineLost) {
    print("12345678");
    place_cursor(console::state(m).window, 0, 0);
    EXPECT_EQ(edit("abc{Bksp}{Bksp}{Home}{Del}x\\r"), "x");
    EXPECT_EQ(row_text(0), "x   5678");  // only the cells the line used are blanked
}

TEST_F(InputTest, LineWrapsAndFollowsScrollingInANarrowWindow) {
    TextWindow& w = console::state(m).window;
    // Fills ten columns of four rows, so that any scrolling or blanking outside the window would
    // show as a missing #.
    for (int row = 0; row < 4; ++row) {
        place_cursor(w, 0, static_cast<uint16_t>(row));
        print("##########");
    }
    set_window_bounds(w, 2, 0, 7, 3);  // columns 2-6, rows 0-2
    // Three cells are left on this row, so the nine characters of the finished line lay out as
    // Xab, cdefg and h. The last scroll moves Xab out of the window.
    place_cursor(w, 4, 2);
    EXPECT_EQ(edit("abcdefgh{Home}X\\r"), "Xabcdefgh");
    // The line started on row 2 at column 4 and scrolled up twice while it
    // grew; the final new line scrolled once more.
    EXPECT_EQ(row_text(0), "##cdefg###");
    EXPECT_EQ(row_text(1), "##h    ###");
    EXPECT_EQ(row_text(2), "##     ###");
    EXPECT_EQ(row_text(3), "##########");  // below the window
    // The echo shows the finished line only.
    EXPECT_EQ(echoed,
              "##########"
              "##########"
              "##########"
              "##########"
              "Xabcdefgh\r\n");
}

// The script has no Enter, so the editor runs out of keys in the middle of the line and the
// exception leaves the cursor where it was at that moment.
TEST_F(InputTest, CursorSitsAtTheEditingPosition) {
    place_cursor(console::state(m).window, 10, 5);
    try {
        edit("abcd{Left}{Left}");
        FAIL() << "the keys did not run out";
    } catch (const HaltError& e) {
        EXPECT_EQ(e.status(), HaltStatus::OutOfKeys);
    }
    // Start column 10, plus 4 typed characters, less 2 steps left.
    EXPECT_EQ(console::state(m).window.column, 12);
    EXPECT_EQ(console::state(m).window.row, 5);
    // The BIOS word has the row in the high byte and the column in the low byte: 0x050C is row 5,
    // column 12.
    const uint16_t bios = m.pc.bda().cursor_position(0);
    EXPECT_EQ(bios, 0x050C);
    EXPECT_EQ(row_text(5), "          abcd");
}

// ---- input items ----

TEST_F(InputTest, ItemsOfOneLineWithQuotes) {
    // Six lines give nine items. A quote followed by more text belongs to the item, so "a"b" reads
    // as a"b, and an unclosed quote ends with the line. After the comma of 1, nothing is left, so
    // the ninth item comes from a new line, the empty one.
    type("12,\"a,b\",x\\r\"a\"b\",c\\r\"abc\"\\r\"ab\\r1,\\r\\r");
    for (const char* item : {"12", "a,b", "x", "a\"b", "c", "abc", "ab", "1", ""})
        EXPECT_EQ(read_input_item(m), item);
    EXPECT_TRUE(pc_.keyboard().out_of_keys());
    EXPECT_EQ(echoed, "12,\"a,b\",x\r\n\"a\"b\",c\r\n\"abc\"\r\n\"ab\r\n1,\r\n\r\n");
}

TEST_F(InputTest, PromptAndTheEndOfAnInputStatement) {
    type("1,2\\r3\\r");
    // With the flag set, "? " is written before a line is read. Ending the statement clears it, so
    // the echo shows the prompt only before the first line.
    console::state(m).input_prompt_flag = 1;
    EXPECT_EQ(read_input_item(m), "1");
    run(Op::output_to_screen);  // the statement ends: the 2 is dropped
    EXPECT_EQ(console::state(m).input_prompt_flag, 0);
    EXPECT_EQ(read_input_item(m), "3");
    EXPECT_EQ(echoed, "? 1,2\r\n3\r\n");
}

TEST_F(InputTest, BadNumbersAtTheKeyboardAreReadAgain) {
    // abc and the empty line have no number, so each beeps and is asked for again with a new
    // prompt. 12abc is accepted for its leading 12.
    type("abc\\r\\r12abc\\r-2.9\\r&H10\\r");
    console::state(m).input_prompt_flag = 1;
    run(Op::input_real);
    EXPECT_EQ(top_real(), 12.0);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(echoed, "? abc\r\n? \r\n? 12abc\r\n");
    run(Op::input_long);
    EXPECT_EQ(top_int(), -2);  // truncated
    run(Op::input_long);
    EXPECT_EQ(top_int(), 16);
}

TEST_F(InputTest, ChannelItemsAndLines) {
    // A printer reads as line feeds: empty items and lines, and error 47
    // for a number, which the keyboard would ask again for.
    console::state(m).output_channel = kFirstPrinter;
    EXPECT_EQ(read_input_item(m), "");
    EXPECT_EQ(error_of(Op::input_real), 47);
    const pc::FarPtr v = variable();
    interp::push_far(m, v);
    run(Op::input_line);
    EXPECT_EQ(data::string_copy(m, v), "");
    // The monochrome screen reads keys without the editor: items end at a
    // comma or a line feed.
    console::state(m).output_channel = kMonoScreen;
    // The quoted comma does not end the item, and the carriage return after "e" is not kept.
    // Nothing typed on this channel reaches the echo.
    type("ab,\"c,d\"{Ctrl-Enter}\"e\"\r{Ctrl-Enter}");
    EXPECT_EQ(read_input_item(m), "ab");
    EXPECT_EQ(read_input_item(m), "c,d");
    EXPECT_EQ(read_input_item(m), "e");
    EXPECT_EQ(echoed, "");
}

TEST_F(InputTest, LineOpcodes) {
    const pc::FarPtr v = variable();
    // The first two lines serve the first two opcodes, and the keys from {End} on serve
    // input_line_edit.
    type("one\\rtwo\\r{End}!\\r");
    interp::push_far(m, v);
    run(Op::input_line);
    EXPECT_EQ(data::string_copy(m, v), "one");
    interp::push_far(m, v);
    // Only the low byte is the limit: 0x102 gives 2, so the o of two is refused with a beep.
    interp::push_int(m, 0x102);  // at most 2 characters
    run(Op::input_line_max);
    EXPECT_EQ(data::string_copy(m, v), "tw");
    EXPECT_EQ(beeps, 1);
    interp::push_far(m, v);
    interp::push_int(m, 4);
    data::push_temp_string(m, "hello");  // its first 4 characters
    run(Op::input_line_edit);
    EXPECT_EQ(data::string_copy(m, v), "hell");
    EXPECT_EQ(beeps, 2);
    // At most 0 characters: the empty line, no key read.
    interp::push_far(m, v);
    // The script is used up by now, so an attempt to read a key would raise HaltError here.
    interp::push_int(m, 0);
    data::push_temp_string(m, "hello");
    run(Op::input_line_edit);
    EXPECT_EQ(data::string_copy(m, v), "");
    EXPECT_EQ(depth(), 0);
    EXPECT_EQ(data::validate_string_heap(m), "");
}

// ---- the key opcodes ----

TEST_F(InputTest, KeyOpcodes) {
    type("{F1}a{Esc}xy{Left}z");
    run(Op::inkey_string);
    // An extended key gives a zero byte and its scan code. The length 2 is spelled out because the
    // literal would otherwise end at the zero.
    EXPECT_EQ(data::string_copy(m, data::slot_string(m)), std::string("\0\x3B", 2));
    run(Op::inkey_string);
    EXPECT_EQ(data::string_copy(m, data::slot_string(m)), "a");
    run(Op::inkey_code);
    // Scan code 1 in the high byte, character 0x1B in the low byte.
    EXPECT_EQ(top_int(), 0x011B);
    // The low byte, 4, is the count: x, y, {Left} and z are all taken, but the string stops before
    // {Left}. That z is gone too is shown by the next opcode finding no key.
    interp::push_int(m, 0x104);  // four keys: the cursor key ends the string
    run(Op::input_keys);
    EXPECT_EQ(data::string_copy(m, data::slot_string(m)), "xy");
    run(Op::inkey_code);  // nothing left: no key, no wait
    EXPECT_EQ(top_int(), 0);
    run(Op::inkey_string);
    EXPECT_EQ(data::string_length(m, data::slot_string(m)), 0);
    EXPECT_THROW(run(Op::wait_key), HaltError);
}

}  // namespace
}  // namespace zin::console
