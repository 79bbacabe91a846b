// The alert box in text modes: measuring its texts, choosing with keys,
// boxes too large to show, what it saves and restores, and the run time's
// own "Stop ?" question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_writer.h"
#include "console/state.h"
#include "data/string_heap.h"
#include "dialogs/alert.h"
#include "dialogs/state.h"
#include "host/key_script.h"
#include "interp/core/dispatch.h"
#include "pc/bios.h"
#include "pc/halt.h"
#include "support/handler_fixture.h"

namespace zin::dialogs {
namespace {

using interp::Op;

// ---- measuring ----

TEST(AlertText, LinesAndEscapes) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(alert_lines("a|b|c"), (Lines{"a", "b", "c"}));
    // In the C++ source two backslashes stand for one. The text here is a\|b, where the escaped
    // bar stays in the line. The next one is a\\|b, where the first backslash escapes the second,
    // so the bar is free again and splits.
    EXPECT_EQ(alert_lines("a\\|b"), (Lines{"a|b"}));
    EXPECT_EQ(alert_lines("a\\\\|b"), (Lines{"a\\", "b"}));
    EXPECT_EQ(alert_lines("end\\"), (Lines{"end"}));  // a backslash at the end is not shown
    // An empty text still makes one empty line, not an empty list.
    EXPECT_EQ(alert_lines(""), (Lines{""}));
}

TEST(AlertText, ButtonsAndHotKeys) {
    // hot_index is the position in the label once the underscore is removed: "O_K" becomes "OK"
    // with the K at 1. A button without a hot key has -1 and 0. The key is kept as a capital,
    // while the label keeps its case, as "_no" shows.
    struct Expected {
        std::string label;
        int hot_index;
        uint8_t hot_key;
    };
    const auto check = [](std::string_view text, const std::vector<Expected>& expected) {
        const std::vector<AlertButton> buttons = alert_buttons(text);
        // A wrong count leaves only this lambda, before the loop could index past the shorter
        // list; the later calls of check still run.
        ASSERT_EQ(buttons.size(), expected.size()) << text;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].label, expected[i].label) << text;
            EXPECT_EQ(buttons[i].hot_index, expected[i].hot_index) << text;
            EXPECT_EQ(buttons[i].hot_key, expected[i].hot_key) << text;
        }
    };
    check("_Yes|_no|Cancel", {{"Yes", 0, 'Y'}, {"no", 0, 'N'}, {"Cancel", -1, 0}});
    check("O_K", {{"OK", 1, 'K'}});
    check("ab_|c_", {{"ab", -1, 0}, {"c", -1, 0}});  // nothing after the underscore
    check("", {{"", -1, 0}});
    check("|", {{"", -1, 0}, {"", -1, 0}});
}

// ---- the dialog ----

class AlertTest : public testing::HandlerTest {
  protected:
    AlertTest() {
        echo_ = pc_.attach_screen_echo(
            [this](uint8_t byte) { echoed.push_back(static_cast<char>(byte)); });
    }
    void type(std::string_view keys) {
        // The member keeps the script alive after this returns. A new call replaces the earlier
        // script, and an empty one makes the next wait for a key end in a HaltError.
        script_ = std::make_unique<host::KeyScript>(host::parse_key_script(keys));
        script_->attach(pc_);
    }
    // The alert opcode with temporary strings.
    int32_t alert(std::string_view text, int32_t default_button, std::string_view buttons) {
        // The handler takes its arguments by position, so they go on in this order: icon, text,
        // default button, buttons. The four slots must leave just the result. The depth is checked
        // from the stack's base, so the stack has to be empty on entry, and the drop keeps it so
        // for a second alert in the same test.
        interp::push_int(m, kIconQuestion);
        data::push_temp_string(m, text);
        interp::push_int(m, default_button);
        data::push_temp_string(m, buttons);
        run(Op::alert);
        EXPECT_EQ(depth(), 1);
        const int32_t chosen = top_int();
        interp::drop(m);
        return chosen;
    }
    // Column and row count from 0. A cell is two bytes, character low and attribute high: column
    // 33 of row 11 is at (11 * 80 + 33) * 2 = 1826.
    uint16_t cell(int column, int row) {
        return m.mem.read16(pc::FarPtr(0xB800, static_cast<uint16_t>((row * 80 + column) * 2)));
    }
    // The default of 4000 bytes is 80 by 25 cells of two bytes.
    std::vector<uint8_t> screen(uint32_t bytes = 4000) {
        std::vector<uint8_t> out(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            out[i] = m.mem.read8(pc::FarPtr(0xB800, static_cast<uint16_t>(i)));
        return out;
    }
    // Each cell gets attribute 0x30 and a character that counts up and wraps after 256.
    // Neighbouring cells and neighbouring rows therefore differ, and a screen put back one cell or
    // row out of place would not compare equal.
    void fill_screen(uint32_t cells = 2000) {
        for (uint32_t i = 0; i < cells; ++i)
            m.mem.write16(pc::FarPtr(0xB800, static_cast<uint16_t>(2 * i)),
                          static_cast<uint16_t>(0x3000 + i % 0x100));
    }
    // The alert with the keys run out in the middle: the screen as it shows.
    void show_until_out_of_keys(std::string_view keys, std::string_view text,
                                std::string_view buttons) {
        // The HaltError leaves alert() before its drop, so the evaluation stack is not tidied
        // here. The box stays in screen memory for the caller to read.
        type(keys);
        try {
            alert(text, 1, buttons);
            FAIL() << "the alert ended";
        } catch (const HaltError& e) {
            EXPECT_EQ(e.status(), HaltStatus::OutOfKeys);
        }
    }
    std::string row_text(int row) {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text.push_back(static_cast<char>(cell(column, row) & 0xFF));
        // In a row of spaces only, find_last_not_of gives npos, and adding 1 wraps to 0, so the
        // result is empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // Members are destroyed in reverse order, so the subscription whose callback appends to this
    // string goes before the string does.
    std::string echoed;
    pc::Subscription echo_;
    std::unique_ptr<host::KeyScript> script_;
};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// Buttons count from 1, and a default outside 1 to 3 is passed on purpose.
struct ChoiceCase {
    const char* name;
    std::string keys;
    int32_t default_button;
    int32_t chosen;
};

class AlertChoice : public AlertTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(AlertChoice, Chooses) {
    const ChoiceCase& c = GetParam();
    type(c.keys);
    EXPECT_EQ(alert("Save the file?", c.default_button, "_Yes|_No|Cancel"), c.chosen);
    // Checks that the choice was made by the last key of the script and not by an earlier one.
    EXPECT_TRUE(pc_.keyboard().out_of_keys()) << "keys left over";
    EXPECT_EQ(data::validate_string_heap(m), "");
}

// With three buttons, Right from 3 goes to 1 and Left from 1 goes to 3. A default of 0 or 7 marks
// no button: an arrow then enters at one end, while Return alone hands the number back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, AlertChoice,
    ::testing::Values(ChoiceCase{"small_y", "y", 1, 1}, ChoiceCase{"capital_Y", "Y", 2, 1},
                      ChoiceCase{"n", "n", 1, 2},
                      ChoiceCase{"space_takes_the_button_without_a_hot_key", " ", 1, 3},
                      ChoiceCase{"other_keys_do_nothing", "q{F1}{Up}\\r", 2, 2},
                      ChoiceCase{"return_takes_the_marked_one", "\\r", 2, 2},
                      ChoiceCase{"esc_gives_0", "{Esc}", 1, 0},
                      ChoiceCase{"left_from_the_first_wraps", "{Left}\\r", 1, 3},
                      ChoiceCase{"right_from_the_last_wraps", "{Right}\\r", 3, 1},
                      ChoiceCase{"right_twice", "{Right}{Right}\\r", 1, 3},
                      ChoiceCase{"left_without_a_mark_takes_the_last", "{Left}\\r", 0, 3},
                      ChoiceCase{"right_without_a_mark_takes_the_first", "{Right}\\r", 7, 1},
                      ChoiceCase{"default_outside_comes_back", "\\r", 9, 9},
                      ChoiceCase{"negative_default", "\\r", -2, -2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertTest, BoxTooLargeIsNotShown) {
    fill_screen();
    const std::vector<uint8_t> before = screen();
    std::string fourteen = "1";
    for (int i = 2; i <= 14; ++i) fourteen += "|" + std::to_string(i);
    type("\\r");
    EXPECT_EQ(alert(fourteen, 1, "OK"), 1);  // 14 lines are shown
    type("");
    // The script is now empty, so a box that waited for a key would throw instead of returning the
    // default.
    EXPECT_EQ(alert(fourteen + "|15", 4, "OK"), 4);  // no key is read
    EXPECT_EQ(alert(std::string(77, 'x'), 5, "OK"), 5);
    // Twenty-seven buttons make the box too wide even though the text is a single character.
    EXPECT_EQ(alert("x", -3, "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P|Q|R|S|T|U|V|W|X|Y|Z|0"), -3);
    EXPECT_EQ(alert(std::string(76, 'x'), 5, ""), 5);  // 80 cells wide: one too many
    // This also covers the 14-line box that was shown: its cells must have been put back.
    EXPECT_EQ(screen(), before);
}

TEST_F(AlertTest, Layout) {
    // The empty script stops the alert with button 1 still marked, before anything is restored.
    show_until_out_of_keys("", "First|Second \\| line", "_Yes|_No|Cancel");
    // 15 text cells, 3 buttons of 8 cells: a box 29 wide from column 25,
    // rows 10 to 16 (counted from 1).
    EXPECT_EQ(row_text(9), std::string(24, ' ') + "\xC9" + std::string(28, '\xCD') + "\xBB");
    EXPECT_EQ(row_text(10), std::string(24, ' ') + "\xBA First" + std::string(22, ' ') + "\xBA");
    EXPECT_EQ(row_text(11),
              std::string(24, ' ') + "\xBA Second | line" + std::string(14, ' ') + "\xBA");
    // The marked button has a double frame, the others a single one.
    EXPECT_EQ(row_text(12), std::string(24, ' ') +
                                "\xBA \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB \xDA\xC4\xC4\xC4\xC4\xC4\xC4"
                                "\xBF \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF \xBA");
    // All buttons are as wide as the longest label, here 6 cells inside the frame. "Yes" leaves 3
    // spare cells, 2 to its left and 1 to its right. The literal is split before "Cancel" because
    // C is a hex digit and would be read as part of the escape.
    EXPECT_EQ(row_text(13), std::string(24, ' ') +
                                "\xBA \xBA  Yes \xBA \xB3  No  \xB3 \xB3"
                                "Cancel\xB3 \xBA");
    EXPECT_EQ(row_text(15), std::string(24, ' ') + "\xC8" + std::string(28, '\xCD') + "\xBC");
    // The hot keys show in the other intensity.
    EXPECT_EQ(cell(29, 13), 0x0F00 | 'Y');
    EXPECT_EQ(cell(30, 13), 0x0700 | 'e');
    EXPECT_EQ(cell(38, 13), 0x0F00 | 'N');
    EXPECT_EQ(echoed, "");  // the box is not echoed
}

TEST_F(AlertTest, ScreenAndConsoleComeBack) {
    fill_screen();
    const std::vector<uint8_t> before = screen();
    interp::push_int(m, 0x1E);
    run(Op::set_attribute);
    // The window, cursor, channel and column get unusual values, so that an alert which merely
    // reset them to defaults would fail below.
    console::set_window_bounds(console::state(m).window, 5, 3, 60, 20);
    console::place_cursor(console::state(m).window, 17, 9);
    console::state(m).window.no_wrap = 0xFF;
    console::state(m).output_channel = console::kRawScreen;
    console::state(m).output_column = 42;
    // This has to be a copy, since the alert works on the same console state.
    const console::TextWindow window = console::state(m).window;
    type("n");
    EXPECT_EQ(alert("Keep?", 1, "_Yes|_No"), 2);
    EXPECT_EQ(screen(), before);
    const console::TextWindow& after = console::state(m).window;
    EXPECT_EQ(after.left, window.left);
    EXPECT_EQ(after.right, window.right);
    EXPECT_EQ(after.top, window.top);
    EXPECT_EQ(after.bottom, window.bottom);
    EXPECT_EQ(after.cursor_offset, window.cursor_offset);
    EXPECT_EQ(after.attribute, 0x1E);
    EXPECT_EQ(after.no_wrap, 0xFF);
    EXPECT_EQ(console::state(m).output_channel, console::kRawScreen);
    EXPECT_EQ(console::state(m).output_column, 42);
    EXPECT_FALSE(console::state(m).echo_muted);
}

TEST_F(AlertTest, TallScreenIsRestoredWhole) {
    // 80 by 43: a box of 14 lines starts on row 13, above the middle 4000
    // bytes of the screen; the whole screen comes back.
    m.pc.bda().set_rows_minus_one(42);
    // The window is reset only after the row count has changed, so that it is set up for 43 rows.
    console::reset_text_window(m);
    fill_screen(80 * 43);
    const std::vector<uint8_t> before = screen(80 * 43 * 2);
    type("\\r");
    // The 13 bars make 14 lines, the greatest height still shown.
    EXPECT_EQ(alert(std::string(70, 'w') + std::string(13, '|'), 1, "OK"), 1);
    EXPECT_EQ(screen(80 * 43 * 2), before);
}

TEST_F(AlertTest, ButtonsEmptyTheBufferFirstButABoxWithoutDoesNot) {
    type("n");
    // Scan code 0x15 with character 0x79. Were it not thrown away, the answer would be 1 for Yes;
    // 2 shows that the scripted n was read.
    pc_.keyboard().press(0x1579);  // y, typed before the box opened
    EXPECT_EQ(alert("?", 1, "_Yes|_No"), 2);
    pc_.keyboard().press(0x1579);
    // With no scripted keys, the y pressed above is the only one. Emptying the buffer first would
    // end in a HaltError here.
    type("");
    EXPECT_EQ(alert("Done.", 1, ""), 0);  // the waiting key ends it
    EXPECT_TRUE(pc_.keyboard().buffer_empty());
}

TEST_F(AlertTest, StringArgumentsStayAsTheyWere) {
    const pc::FarPtr text = far_block(1);
    const pc::FarPtr buttons = text + 4;
    // Two 4-byte descriptors share the block, at offsets 0 and 4. They are made empty first
    // because string_assign replaces an existing string, and fresh memory need not hold a valid
    // one.
    data::fill_empty_descriptors(m, text, 2);
    data::push_temp_string(m, "Text|lines");
    data::string_assign(m, text);
    data::push_temp_string(m, "_A|_B");
    data::string_assign(m, buttons);
    type("b");
    interp::push_int(m, 0);
    // These are references to variables, not temporaries, so the alert must not release them as it
    // finishes.
    interp::push_far(m, text);
    interp::push_int(m, 1);
    interp::push_far(m, buttons);
    run(Op::alert);
    EXPECT_EQ(top_int(), 2);
    EXPECT_EQ(data::string_copy(m, text), "Text|lines");
    EXPECT_EQ(data::string_copy(m, buttons), "_A|_B");
    EXPECT_EQ(data::validate_string_heap(m), "");
}

TEST_F(AlertTest, StopQuestion) {
    interp::push_int(m, 0x1E);
    run(Op::set_attribute);
    type("{Right}\\r");
    // Button 1 is marked at the start: Right then Return gives 2, and Return alone gives 1 below.
    EXPECT_EQ(confirm_stop(m), 2);
    EXPECT_EQ(console::state(m).window.attribute, 0x1E);  // the program's attribute is back
    type("\\r");
    EXPECT_EQ(confirm_stop(m), 1);
    // While it is open it shows white on blue.
    type("");
    try {
        confirm_stop(m);
        FAIL() << "the question ended";
    } catch (const HaltError&) {
    }
    EXPECT_EQ(row_text(11), std::string(31, ' ') + "\xBA Stop ?        \xBA");
    EXPECT_EQ(cell(33, 11), 0x1700 | 'S');
}

TEST_F(AlertTest, DialogColourPairs) {
    // The first colour is the low byte and the second the high byte: 7 is 0x07 and 56 is 0x38.
    EXPECT_EQ(dialogs::state(m).colour_pairs[2], 0x3807);  // (7, 56)
    for (const int32_t pair : {8, 9, -1}) {
        interp::push_int(m, pair);
        interp::push_int(m, 0x1F);
        interp::push_int(m, 0x104);  // the low byte counts
        run(Op::set_dialog_colours);
    }
    // 0x1F goes low, and 0x104 is cut to 0x04 and goes high.
    EXPECT_EQ(dialogs::state(m).colour_pairs[8], 0x041F);
    EXPECT_EQ(dialogs::state(m).colour_pairs[0], 0x0700);  // 9 and -1 name no pair
    // The three arguments must be taken off even when the pair number is refused; otherwise slots
    // would remain from the rounds with 9 and -1.
    EXPECT_EQ(depth(), 0);
}

}  // namespace
}  // namespace zin::dialogs
