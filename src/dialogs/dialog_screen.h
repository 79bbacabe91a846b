// What every dialog of the graphics modes draws with, and the steps around
// every dialog: colours from the DialogColourSet (forced to 1 on 0 in
// two-colour modes), filled boxes, the raised frame, graphics text at a base
// line, exclusive-or bars, the screen area saved through the driver, and the
// mouse read for a dialog's loop. Coordinates are screen pixels, corners
// inclusive.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/core/hooks.h"

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

bool graphics_mode(interp::Machine& m);
bool two_colour_mode(interp::Machine& m);
// The largest coordinates of the screen (width - 1, height - 1) and the
// cell height of the current graphics font.
int max_x(interp::Machine& m);
int max_y(interp::Machine& m);
int font_height(interp::Machine& m);

// The low and high byte of pair `n` of the DialogColourSet.
uint8_t pair_low(interp::Machine& m, int n);
uint8_t pair_high(interp::Machine& m, int n);

// The drawing and pattern background colours, both forced to 1 and 0 in
// two-colour modes (`on` a colour that is not 0 gives 1).
void set_colours(interp::Machine& m, uint8_t colour, uint8_t background);

// A box filled in `colour`.
void fill_box(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t colour);
// A solid line in `colour`.
void solid_line(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t colour);
// A rectangle outline in `colour`.
void outline(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t colour);
// The frame two pixels thick: the top and left edges light, the bottom and
// right edges dark. In two-colour modes the light edges are cleared and then
// dotted, the dark edges solid in colour 1.
void draw_raised_frame(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t light,
                       uint8_t dark);
// Takes away a frame drawn two pixels outside (x1, y1)-(x2, y2): in the
// dialog's `fill` colour, or in two-colour modes as two outlines in colour 0.
void clear_outer_frame(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t fill);
// Graphics text with `y` its bottom row, in the given colours.
void draw_text(interp::Machine& m, std::string_view text, int x, int y, uint8_t colour,
               uint8_t background);
// Inverts the box with an exclusive-or fill in `colour`.
void xor_box(interp::Machine& m, int x1, int y1, int x2, int y2, uint8_t colour);

// The screen under a dialog through the current driver.
void save_screen_area(interp::Machine& m, int x1, int y1, int x2, int y2);
void restore_screen_area(interp::Machine& m);

// The mouse, for a dialog's loop: read (zeros without a mouse), the pointer
// hidden and shown, and a wait until no button is held.
interp::MouseReading read_mouse(interp::Machine& m);
void hide_mouse(interp::Machine& m);
void show_mouse(interp::Machine& m);
void wait_buttons_released(interp::Machine& m);
// The mouse as a dialog's loop reads it: changed() tells whether the last
// read differs from the one before. A loop waits a turn only when nothing
// changed. A press of the left button that came and went between two
// reads (the driver's press count says so) reads as the button held at
// the place of the press, so a quick click is never lost.
class MouseWatch {
  public:
    explicit MouseWatch(interp::Machine& m);
    interp::MouseReading read();
    bool changed() const { return changed_; }
    const interp::MouseReading& last() const { return last_; }

  private:
    interp::Machine& m_;
    interp::MouseReading last_;
    bool changed_ = false;
};

// One turn of a dialog's wait: ends the run with "out of keys" when the
// script has nothing more to give.
void idle(interp::Machine& m);
// Waits for `changes` changes of the BIOS tick count.
void wait_ticks(interp::Machine& m, int changes);

// Around a graphics dialog: the pointer hidden, the drawing state saved and
// the whole screen the clip rectangle; afterwards the drawing state back.
class GraphicsDialogScope {
  public:
    explicit GraphicsDialogScope(interp::Machine& m);
    ~GraphicsDialogScope();
    GraphicsDialogScope(const GraphicsDialogScope&) = delete;
    GraphicsDialogScope& operator=(const GraphicsDialogScope&) = delete;

  private:
    interp::Machine& m_;
};

}  // namespace zin::dialogs
