// console_output: every printed byte of the run time goes through it to the
// current OutputChannel. The screen channels (-1 with control characters,
// -2 with every byte a glyph) go to the text-mode screen writer; the second
// monochrome screen (-11) has its own small writer and is not part of the
// screen echo, which shows the main screen only. Printers (-3 to -6) and
// serial ports (-7 to -10) receive the bytes through the BIOS printer and
// serial services, with the column counted as for files. File channels
// arrive with the channel table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "console/state.h"

namespace zin::interp {
struct Machine;
}

namespace zin::console {

// Output or input through a channel number that names nothing open.

// Sends the bytes to the current OutputChannel; nothing for none.
void console_output(interp::Machine& m, std::span<const uint8_t> bytes);

inline void console_output(interp::Machine& m, std::string_view text) {
    console_output(m, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline void console_output_byte(interp::Machine& m, uint8_t byte) {
    console_output(m, std::span(&byte, 1));
}

// The column rule of files, printers and serial ports: carriage return sets
// output_column to 0, backspace takes one off (not below 0), line feed
// leaves it, any other byte adds one.
void count_stream_column(State& s, uint8_t byte);

// Makes `index` (-2 to 99) the current channel index of the column table:
// output_column goes into the entry of the current index and comes back
// from the entry of the new one.
void switch_channel_column(State& s, int16_t index);

// The screen's column: the live output_column while the screen is the
// OutputChannel, else the one saved for it.
uint8_t screen_column(State& s);

// The second monochrome screen (B000h, 80 by 25): carriage return to column
// 0, line feed to the next row (scrolling rows 1-24 up at the bottom), any
// other byte stored with attribute 07h, the column stopping at 79.
// output_column is not changed.
void mono_screen_write(interp::Machine& m, std::span<const uint8_t> bytes);

}  // namespace zin::console
