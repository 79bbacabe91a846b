// Window frames in graphics modes: how a frame is divided into a title
// bar, an information line, sliders and gadget boxes by its kind flags,
// how it is drawn for the active and for the other windows, and how a
// click on it becomes an event code with its values.
#pragma once

#include <cstdint>

#include "dialogs/windows/state.h"

namespace zin::dialogs::windows {

// Gadget size G and line height L from the character height.
int gadget_size(interp::Machine& m);
int line_height(interp::Machine& m);

// Computes the frame rectangles and the work area of `w` for the outer
// rectangle and kind, enlarging the outer rectangle to the smallest that
// keeps the work area 16 pixels wide and two lines high.
void layout_window_frame(interp::Machine& m, WindowRecord& w, Box outer, uint16_t kind);

// Draws the frame of `w`, clipped to the screen and to `clip` (screen
// pixels, inclusive corners).
void draw_window_frame(interp::Machine& m, const WindowRecord& w, bool active, const Box& clip);

// Fills `area` with the desktop pattern and colours.
void fill_desktop(interp::Machine& m, const Box& area);

// One step of the window system's own waits, which read the mouse at
// every turn: while the mouse keeps changing the next reading comes at
// once (an idle step would let a scripted press and its release both pass
// between two readings); once it rests, time passes as in any input wait.
void mouse_wait_step(interp::Machine& m, const interp::MouseReading& now,
                     interp::MouseReading& last);

// What a click at (x, y) does on the current window's frame: the event
// code (3 for the work area, 0 for no part) and words 7 and 8.
struct FrameHit {
    int16_t code = 0;
    int16_t word7 = 0, word8 = 0;
};
FrameHit frame_hit_test(interp::Machine& m, WindowRecord& w, int x, int y, uint16_t buttons);

}  // namespace zin::dialogs::windows
