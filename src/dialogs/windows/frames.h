// Window frames in graphics modes: how a frame is divided into a title
// bar, an information line, sliders and gadget boxes by its kind flags,
// how it is drawn for the active and for the other windows, and how a
// click on it becomes an event code with its values.
#pragma once

#include <cstdint>
#include <utility>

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

// Drags the dotted outline of (x, y, w, h) with the mouse while the left
// button alone is held, kept inside the bound rectangle (inclusive right
// and bottom edges); the final top left corner. `at` is where the mouse
// was when the drag began.
std::pair<int, int> drag_rectangle(interp::Machine& m, int x, int y, int w, int h, int bound_x,
                                   int bound_y, int bound_right, int bound_bottom,
                                   interp::MouseReading at);
// Drags the bottom right corner of a rectangle whose top left stays at
// (x, y), at least min_w by min_h; the final width and height.
std::pair<int, int> drag_size(interp::Machine& m, int x, int y, int min_w, int min_h,
                              interp::MouseReading at);

// What a click at (x, y) does on the current window's frame: the event
// code (3 for the work area, 0 for no part) and words 7 and 8.
struct FrameHit {
    int16_t code = 0;
    int16_t word7 = 0, word8 = 0;
};
FrameHit frame_hit_test(interp::Machine& m, WindowRecord& w, int x, int y, uint16_t buttons);

}  // namespace zin::dialogs::windows
