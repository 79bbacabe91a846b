// The text-mode screen writer: stores printed bytes with the current
// attribute at the cursor of the text window in video memory, with carriage
// return, line feed, tab, backspace and bell as controls below the control
// threshold, wrapping at the window's right edge (or clipping when wrapping
// is off) and scrolling the window at its bottom edge (or overwriting the
// last row when scrolling is off).
//
// The writer's cursor is the window's own; the hardware cursor (the BIOS
// cursor position in the data area) follows it when update_hardware_cursor
// is called, as the print statements do at their end.
//
// What reaches the screen is also handed to the virtual PC's screen echo, so
// that a front end without a screen shows the program's text as a stream:
// every glyph stored (glyphs that are control bytes in text, 00h-1Fh and
// 7Fh, as the placeholder of mirror_glyph), carriage return and line feed as
// themselves, a backspace that moved the cursor as 08h, the bell through the
// BIOS teletype. Wrapping and scrolling are screen geometry and send
// nothing; bytes dropped past the right edge with wrapping off send nothing.
#pragma once

#include <cstdint>
#include <span>

#include "console/state.h"

namespace zin::interp {
struct Machine;
}

namespace zin::console {

// What the screen echo receives for a glyph: the byte itself when it is
// text, a space for the blank glyph 00h, and "?" for the other glyphs of
// the control range (01h-1Fh, 7Fh), which a text stream cannot show as
// themselves.
uint8_t mirror_glyph(uint8_t byte);

// Writes bytes through the window rules above, in text modes.
void screen_write(interp::Machine& m, std::span<const uint8_t> bytes);

// Window geometry: sets the four bounds (already clamped to the screen,
// exclusive right and bottom), recomputes width, height, row skip and the
// origin offset, and puts the cursor at the window's top left.
void set_window_bounds(TextWindow& w, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);

// Puts the cursor at an absolute column and row and recomputes its offset.
void place_cursor(TextWindow& w, uint16_t column, uint16_t row);

// Takes the text segment, the displayed page, the columns and the rows from
// the BIOS data area and makes the window the whole screen with the cursor
// at the top left; attribute, flags and scroll count are kept. For the mode
// switch, which changes the screen under the window.
void reset_text_window(interp::Machine& m);

// True in the text modes (0-3, 7) of the BIOS data area.
bool text_mode(const interp::Machine& m);

// Moves the hardware cursor to the window's cursor (BIOS INT 10h function
// 02h, page 0): only in text modes and when the screen is the output channel.
void update_hardware_cursor(interp::Machine& m);

}  // namespace zin::console
