// The driver sets, one per memory organisation, and how the current
// GraphicsDriver is bound from them.
//
//   planar    0Dh, 0Eh, 10h, 12h, modes above 13h: EGA/VGA bit planes at
//             A000h through graphics-controller write mode 2
//   hercules  Hercules graphics: B000h, four banks of 2000h
//   cga4      4 and 5: B800h, 2 bits per pixel, odd rows from 2000h
//   mono      6 (interleaved like CGA at B800h), 0Fh and 11h (linear at
//             A000h): 1 bit per pixel
//   vga256    13h: A000h, one byte per pixel
//   text      the text modes: no graphics
//
// The packed drivers and the 256-colour driver have one table per write
// mode, each with its combining step compiled into its pixel writers, so
// that no pixel tests the write mode; the planar driver loads the mode into
// the adapter at begin_draw instead.
#pragma once

#include "graphics/state.h"

namespace zin::graphics {

const DriverSet& planar_driver_set();
const DriverSet& hercules_driver_set();
const DriverSet& cga4_driver_set();
const DriverSet& mono_driver_set();
const DriverSet& vga256_driver_set();
const DriverSet& text_driver_set();

// The driver set that the mode driver table gives for a video mode on the
// adapter (mode 7 is text on EGA/VGA).
const DriverSet& driver_set_for_mode(AdapterClass adapter, int8_t video_mode);

// Makes the table of the current driver set for the current write mode the
// GraphicsDriver, with the linear pixel writers in modes 0Fh and 11h.
void bind_driver(interp::Machine& m);

// The linear one-bit pixel writers of modes 0Fh and 11h (row y at y * 80).
void bind_linear_mono(interp::Machine& m);

// The init slots (screen_mode.cpp).
void init_planar(interp::Machine& m);
void init_hercules(interp::Machine& m);
void init_packed(interp::Machine& m);
void init_text(interp::Machine& m);

// The slots that do nothing: the bit-block slots of every driver until bit
// blocks exist, and every slot of the text driver.
void no_operation(interp::Machine& m);
void no_save_area(interp::Machine& m, int x1, int y1, int x2, int y2);

}  // namespace zin::graphics
