// Screen operations: clearing the screen, the text attribute, the text
// window with its wrap and scroll flags, placing and asking for the cursor,
// character boxes, text rectangles saved in strings and direct writes to
// the second monochrome screen. Columns and rows of the opcodes count from
// 1. Rectangles that reach outside the screen, and strings shorter than
// their header says, never make a copy leave the screen or the string:
// cells outside the screen are saved as blanks and not restored.
#pragma once

#include <cstdint>

namespace zin::interp {
struct Machine;
}

namespace zin::console {

// Box styles: spaces, single lines, double lines (any other style).
inline constexpr int kBoxSpaces = 0;
inline constexpr int kBoxSingle = 1;
inline constexpr int kBoxDouble = 2;

// A character box from (x1, y1) to (x2, y2), corners included, through
// console_output on the screen channel over the whole screen; `filled`
// prints spaces inside, else the inside is left as it is.
void draw_box(interp::Machine& m, int style, int x1, int y1, int x2, int y2, bool filled);

// Puts the cursor at column x and row y of the window (from 1); a position
// before the screen's start or past the window's last column or row goes
// to that last column or row.
void move_cursor_in_window(interp::Machine& m, int x, int y);

// The window bounds become the whole screen (its origin, size and row skip
// stay).
void reset_window_bounds(interp::Machine& m);

// Ends the run naming `what` when the screen is in a graphics mode, which
// these operations do not support yet.
void require_text_mode(const interp::Machine& m, const char* what);

void register_screen_opcodes(interp::Machine& m);

}  // namespace zin::console
