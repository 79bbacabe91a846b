// Graphics text: glyphs of the current font drawn through the driver, and
// the screen channel's text output in graphics modes, with its cursor, wrap
// and scroll rules inside the current window's work area.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/state.h"

namespace zin::graphics {

// The glyphs of `text` with (x, y), in screen pixels, the left end of the
// base line (the cell's bottom row); clipped to the clip rectangle, cells
// drawn opaque, with the text style.
void draw_text_at(interp::Machine& m, std::span<const uint8_t> text, int x, int y);

// The screen channel in graphics modes: carriage return, line feed,
// backspace and bell below the console's control threshold, every other
// byte a glyph.
void write_text_graphics(interp::Machine& m, std::span<const uint8_t> text);

// The screen operations in graphics modes: the work area cleared to the
// pattern background colour with the cursor at its top left; the text
// cursor as a character cell (from 0) and placed at one, clamped to the
// last whole cell of the screen.
void clear_graphics_screen(interp::Machine& m);
void graphics_cursor_cell(interp::Machine& m, int& column, int& row);
void place_graphics_cursor(interp::Machine& m, int column, int row);

}  // namespace zin::graphics
