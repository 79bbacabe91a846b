// Line input: the line editor that edits the InputBuffer at the console
// cursor, whole lines read into string variables, and the input items that
// an input statement reads from the keyboard line (comma-separated, with
// quotes) or from the current channel.
//
// The line editor shows the text as it edits it, through console_output,
// wrapping and scrolling as the console window does. Its redisplays are
// screen geometry, so the screen echo gets only the finished line.
#pragma once

#include <cstdint>
#include <string>

namespace zin::interp {
struct Machine;
}

namespace zin::console {

// Edits the zero-terminated text in the InputBuffer (at most `max_length`
// characters, 255 at most) until Enter is pressed; leaves the line in the
// InputBuffer, makes the screen the output channel and starts a new line.
void edit_line(interp::Machine& m, uint16_t max_length);

// The InputBuffer's text.
std::string input_buffer_text(const interp::Machine& m);

// The next input item, also left in the InputBuffer: from the keyboard
// line when the output channel is a screen (-1, -2), else from the channel.
std::string read_input_item(interp::Machine& m);

// Empties the PendingInputLine (the end of an input statement).
void clear_pending_input(interp::Machine& m);

// One byte of input from the current channel.
int read_channel_byte(interp::Machine& m);
// read_channel_byte of a channel entry: a key's character from a screen, a
// line feed from a printer, a received byte from a serial port, the next
// byte of a stream (-1 at a tolerated end of file).
int read_channel_byte(interp::Machine& m, int16_t channel);

void register_line_input_opcodes(interp::Machine& m);

}  // namespace zin::console
