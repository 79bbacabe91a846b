// The drawing attributes and the primitives built on the GraphicsDriver:
// write mode, fill patterns, the clip rectangle and the line clipper,
// lines, polylines, filled rectangles, the drawing state saved around
// dialogs. Coordinates here are screen pixels (the origin already added).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "graphics/state.h"

namespace zin::graphics {

inline constexpr size_t kFillPatternCount = 37;
inline constexpr int kDefaultFillPattern = 8;
inline constexpr int kOutOfRangeFillPattern = 1;
extern const std::array<std::array<uint8_t, 8>, kFillPatternCount> kFillPatterns;
// At the start of every drawing operation: the mouse pointer leaves the
// screen (the program's wish to see it stays, so the next mouse or input
// query brings it back), and drawing never meets it.
void hide_mouse_pointer(interp::Machine& m);

// A coordinate operand: the low word of the slot on top of the evaluation
// stack, removed.
int16_t pop16(interp::Machine& m);
// A program coordinate plus the origin, in 16 bits as the screen has them.
inline int screen_x(const ScreenModel& s, int x) {
    return static_cast<int16_t>(x + s.origin_x);
}
inline int screen_y(const ScreenModel& s, int y) {
    return static_cast<int16_t>(y + s.origin_y);
}

// Line patterns 0 to 6 by index.
extern const std::array<uint16_t, 7> kLinePatterns;

// The write mode: 1 to 4, or a raw value with a nonzero high byte whose low
// byte is stored as it is (a saved planar function value). Other values
// change nothing. Rebinds the driver's pixel writers.
void set_write_mode(interp::Machine& m, uint16_t mode);

// Indexes 37 and above (and negative ones, taken as unsigned) select
// pattern 1.
void select_fill_pattern(ScreenModel& s, int32_t index);
// select_fill_pattern after keeping the current pattern; pop puts it back.
void push_fill_pattern(ScreenModel& s, int32_t index);
void pop_fill_pattern(ScreenModel& s);

// Orders the corners, clamps them to the screen and stores the clip
// rectangle with its times-8 copy.
void set_clip(ScreenModel& s, int x1, int y1, int x2, int y2);
// Clip rectangle = screen rectangle.
void reset_clip(ScreenModel& s);

// Clips the line to the clip rectangle; false when nothing of it remains.
// `skip_end` is cleared when the end point moved, so the new end pixel is
// drawn.
bool clip_line(const ScreenModel& s, int& x1, int& y1, int& x2, int& y2, bool& skip_end);

// A line through the driver, clipped, with the line pattern.
void draw_line(interp::Machine& m, int x1, int y1, int x2, int y2);

struct Point {
    int x, y;
};
// count - 1 segments between consecutive points, each without its end
// pixel, so that a point shared by two segments is written once.
void draw_polyline(interp::Machine& m, std::span<const Point> points);

// x2 and y2 exclusive; corners in any order; clipped.
void fill_rectangle(interp::Machine& m, int x1, int y1, int x2, int y2);

// The colour of a pixel, or -1 outside the clip rectangle.
int read_pixel_clipped(interp::Machine& m, int x, int y);

// Around the run time's own drawing (dialogs): both clip rectangles, the
// fill pattern (then pattern 0), the line pattern (then solid), the two
// colours, the write mode (then replace) and the text style (then 0).
void save_drawing_state(interp::Machine& m);
void restore_drawing_state(interp::Machine& m);

// Fills a rectangle (x, y, width, height) with fill pattern 0 in replace
// mode, which is the pattern background colour on planar and 256-colour
// screens and colour 0 on the others; the pattern and the write mode are
// kept. For the text-area scroll and the clear screen.
void clear_area(interp::Machine& m, int x, int y, int width, int height);

}  // namespace zin::graphics
