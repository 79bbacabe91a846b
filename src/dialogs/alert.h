// The alert box: a modal box, centred on the screen, with lines of message
// text and a row of push buttons, that returns the number of the button
// chosen (from 1), or 0 when it is left with Esc. The program shows it with
// the alert opcode; the run time asks its own "Stop ?" with it.
//
// Message text: "|" starts a new line; a backslash shows the next character
// as it is ("\|" a bar, "\\" one backslash); a backslash at the very end is
// not shown. Button text: "|" separates the labels; an underscore shows the
// next character highlighted and makes it the button's hot key (AND DFh,
// so letters in either case); an underscore at the end of a label is not
// shown and gives no hot key.
//
// Text modes draw the box with characters: a filled double-line box, the
// lines, each button a single-line frame (double while it is the marked
// one) with its label. Return chooses the marked button, Esc gives 0, a
// hot key its button (a button without one takes Space), cursor left and
// right move the mark round the row. The text screen and the console state
// are saved before and put back after, and the screen echo is muted while
// the box is open. A box that does not fit the screen is not shown: the
// default button comes back at once. The left mouse button on a button's
// label chooses it. Graphics modes draw the box with pixels
// (alert_graphics.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

// Icons (only the low two bits count; text modes show none).
inline constexpr int kIconNone = 0;
inline constexpr int kIconWarning = 1;
inline constexpr int kIconQuestion = 2;
inline constexpr int kIconStop = 3;

// The measured parts of an alert.
struct AlertButton {
    std::string label;    // underscores removed
    int hot_index = -1;   // the highlighted character in the label, or -1
    uint8_t hot_key = 0;  // 0 for none
};
std::vector<std::string> alert_lines(std::string_view text);
std::vector<AlertButton> alert_buttons(std::string_view buttons);

// The dialog itself, with the console's current attribute; saves and
// restores nothing around it.
int16_t show_alert(interp::Machine& m, int icon, std::string_view text, int16_t default_button,
                   std::string_view buttons);

// The dialog as the alert opcode shows it: the text screen and console
// state saved around it.
int16_t run_alert(interp::Machine& m, int icon, std::string_view text, int16_t default_button,
                  std::string_view buttons);

// The run time's own questions: as run_alert, in white on blue (attribute
// 17h) for the duration.
int16_t show_alert_internal(interp::Machine& m, int icon, std::string_view text,
                            int16_t default_button, std::string_view buttons);

// The run time's own "Stop ?" question: 1 = OK, 2 = Cont.
int stop_question(interp::Machine& m);

}  // namespace zin::dialogs
