// The graphics window system: the window table with its stacking order,
// opening, closing, selecting, moving and sizing windows, the visible
// parts of a window, the queue of rectangles the program is asked to
// redraw, and the event record filled by polling.
#pragma once

#include "dialogs/windows/state.h"

namespace zin::dialogs::windows {

// After every switch to a graphics mode: every window closed, the desktop
// current and selected, the queues emptied.
void reset_window_system(interp::Machine& m);

// The visible parts of window n's work area (or outer rectangle), in the
// order they are found, without the closing zero entry.
std::vector<Box> visible_parts(interp::Machine& m, int n, bool work_area);

// Adds the rectangle with these inclusive corners, clipped to the screen.
void queue_redraw(interp::Machine& m, int x1, int y1, int x2, int y2);

// The desktop's work area: the screen below the menu bar, if there is one.
void desktop_follows_menu_bar(interp::Machine& m);

// Opcode 903.
void poll_event(interp::Machine& m);

void attach(interp::Machine& m);

}  // namespace zin::dialogs::windows
