// The adapter found at start-up, the fonts, the screen-mode switch with the
// drivers' init steps, the geometry of the ScreenModel and the reset of the
// drawing state that follows every switch to a graphics mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/state.h"

namespace zin::graphics {

// Start-up, in this order: the adapter class and text segment, then the
// ROM fonts (the 8x8 copy in a DOS block of its own; without it the run
// ends with -1).
void detect_adapter(interp::Machine& m);
void load_rom_fonts(interp::Machine& m);

// The BIOS mode switch and the binding of its driver; error 61 when the
// BIOS refuses a mode above 7.
void set_screen_mode(interp::Machine& m, uint8_t mode);

// The common tail of the graphics init slots.
void set_screen_geometry(interp::Machine& m, uint16_t frame_segment, uint16_t bytes_per_line,
                         uint16_t lines, uint16_t planes);
void reset_graphics_state(interp::Machine& m);
void select_font(interp::Machine& m);

// Opcode 614: the glyph table from a file, 256 glyphs of as many rows as
// the file holds whole 256-byte records (1 to 32). A file that cannot be
// opened changes nothing.
void load_font_file(interp::Machine& m, std::string_view name);
// Opcode 941.
void drop_user_font(interp::Machine& m);
// The window fields 14 and 15: the cell height asked for, and the address
// of a glyph table in the program's memory (0: none) that becomes the user
// font with that height (a height of 1 to 32 rows). Each reselects the font.
void request_font_height(interp::Machine& m, uint16_t height);
void use_program_font(interp::Machine& m, pc::FarPtr glyphs);

// Opcode 825: the video mode as the BIOS has it, the ScreenModel brought
// into line with it.
int sync_video_mode(interp::Machine& m);

// Text columns and rows of the screen, or of the current window in
// graphics modes.
int text_columns(interp::Machine& m);
int text_rows(interp::Machine& m);

}  // namespace zin::graphics
