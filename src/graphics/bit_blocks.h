// Bit blocks: screen rectangles copied into strings and drawn back with a
// put mode, the one screen area kept under a dialog, the screen copied in
// strips for the expanded-memory store, and the colour palette.
//
// A block string is a 6-byte header (width value W, rows H, planes of the
// mode it was taken in, 16 bits each) and the pixel data in the layout of
// the driver that took it (see block_size of each driver).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "graphics/state.h"

namespace zin::graphics {

inline constexpr uint32_t kBlockHeaderBytes = 6;
// A block whose data exceeds this cannot be taken (error 13).
inline constexpr uint32_t kMaxBlockData = 65535;

// The driver slots by memory organisation. The single-plane forms of modes
// 0Fh and 11h are the planar ones, which take the plane count from the
// ScreenModel.
void planar_put_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<const uint8_t> data, int mode);
void planar_get_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<uint8_t> data);
uint32_t planar_block_size(interp::Machine& m, int width, int rows);
void planar_save_area(interp::Machine& m, int x1, int y1, int x2, int y2);

// Bits per pixel 1 (Hercules, mode 6) or 2 (modes 4 and 5).
template <int Bits>
void packed_put_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<const uint8_t> data, int mode);
template <int Bits>
void packed_get_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<uint8_t> data);
template <int Bits>
uint32_t packed_block_size(interp::Machine& m, int width, int rows);
template <int Bits>
void packed_save_area(interp::Machine& m, int x1, int y1, int x2, int y2);

void vga256_put_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<const uint8_t> data, int mode);
void vga256_get_block(interp::Machine& m, int x, int y, int width, int rows,
                      std::span<uint8_t> data);
uint32_t vga256_block_size(interp::Machine& m, int width, int rows);
void vga256_save_area(interp::Machine& m, int x1, int y1, int x2, int y2);

// restore_area of every graphics driver: the kept area goes back by the
// storage it went to, which is then released.
void restore_saved_area(interp::Machine& m);

// Drops the kept area without drawing it: its DOS blocks, expanded-memory
// pages or temporary file are released (at the end of the run).
void release_saved_area(interp::Machine& m);

// The text driver's slots: no blocks.
void text_put_block(interp::Machine& m, int x, int y, int width, int rows,
                    std::span<const uint8_t> data, int mode);
void text_get_block(interp::Machine& m, int x, int y, int width, int rows, std::span<uint8_t> data);
uint32_t text_block_size(interp::Machine& m, int width, int rows);
void text_save_area(interp::Machine& m, int x1, int y1, int x2, int y2);

// The whole block string (header and data) of the screen rectangle (x1, y1)
// to (x2, y2), screen coordinates, clipped to the screen; empty when
// nothing of it is on the screen or the mode has no graphics. Error 13 when
// the data would exceed kMaxBlockData.
std::vector<uint8_t> take_block(interp::Machine& m, int x1, int y1, int x2, int y2);
// The string length take_block gives for the rectangle, 0 when empty.
uint32_t block_string_length(interp::Machine& m, int x1, int y1, int x2, int y2);
// Draws a block string with its top-left corner at the screen position in
// put mode 1 to 4 (taken modulo 4 after subtracting 1). A string whose
// length is not that of a block of the current layout draws nothing.
void draw_block(interp::Machine& m, int x, int y, std::span<const uint8_t> block, int mode);

// The screen rectangle in horizontal strips of whole rows, each a block
// string whose data fits in `record_bytes` (at least one row a strip),
// handed to `sink` in order; the rectangle is clipped to the screen first.
// Returns false when nothing of it is on the screen.
bool save_screen_strips(interp::Machine& m, int x1, int y1, int x2, int y2, uint32_t record_bytes,
                        const std::function<void(std::span<const uint8_t>)>& sink);
// Draws strips from `source` in replace mode, each at the row below the
// last, from (x, y), until the source gives an empty strip.
void restore_screen_strips(interp::Machine& m, int x, int y,
                           const std::function<std::vector<uint8_t>()>& source);

// Colour `index` 0 and up: the VGA colour register through the DAC ports
// (red c3, green c2, blue c1); below 0: the EGA palette register of the
// index's low byte set to c1 through the BIOS.
void set_palette(interp::Machine& m, int32_t index, uint8_t c1, uint8_t c2, uint8_t c3);

// The bit-block and palette opcodes.
void register_block_opcodes(interp::Machine& m);

}  // namespace zin::graphics
