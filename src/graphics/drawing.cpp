/*
 * Turns drawing requests into calls on the bound driver and keeps the attributes those calls
 * depend on. Requests share the ScreenModel inside the machine's State: the clip rectangle with
 * its times-8 copy, the fill pattern, the line settings and the write mode. Rectangle fills and
 * pixel reads are clipped here before the driver sees them, while draw_line hands its coordinates
 * on as they are. The write mode also decides which driver table is bound, so it has to change
 * through set_write_mode and not by a plain assignment.
 */
#include "graphics/drawing.h"

#include <algorithm>
#include <utility>

#include "graphics/curves.h"
#include "graphics/drivers.h"

namespace zin::graphics {

// Rows 0 to 7 of each pattern, bit 7 the leftmost pixel.
const std::array<std::array<uint8_t, 8>, kFillPatternCount> kFillPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00, 0x11},
    {0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55},
    {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA, 0x77},
    {0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF},
    {0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},
    {0x20, 0x40, 0x80, 0x41, 0x22, 0x14, 0x08, 0x10},
    {0x00, 0x00, 0x10, 0x28, 0x00, 0x00, 0x01, 0x82},
    {0x02, 0x02, 0xAA, 0x50, 0x20, 0x20, 0xAA, 0x05},
    {0x40, 0x80, 0x00, 0x08, 0x04, 0x02, 0x00, 0x20},
    {0x66, 0xC6, 0xD8, 0x18, 0x81, 0x8D, 0x0C, 0x60},
    {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00},
    {0xF8, 0x6C, 0xC6, 0x8F, 0x1F, 0x36, 0x63, 0xF1},
    {0xAA, 0x00, 0x88, 0x14, 0x22, 0x41, 0x88, 0x00},
    {0x08, 0x00, 0xAA, 0x00, 0x08, 0x00, 0x88, 0x00},
    {0x77, 0x98, 0xF8, 0xF8, 0x77, 0x89, 0x8F, 0x8F},
    {0x80, 0x80, 0x41, 0x3E, 0x08, 0x08, 0x14, 0xE3},
    {0x81, 0x42, 0x24, 0x18, 0x06, 0x01, 0x80, 0x80},
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},
    {0x08, 0x1C, 0x3E, 0x7F, 0xFF, 0x7F, 0x3E, 0x1C},
    {0x11, 0x22, 0x44, 0xFF, 0x88, 0x44, 0x22, 0xFF},
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},
    {0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33},
    {0x11, 0xA2, 0x44, 0xA8, 0x11, 0x2A, 0x44, 0x8A},
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x60, 0xC0, 0x81, 0x03, 0x06, 0x0C, 0x18, 0x30},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
}};

// Bit 15 belongs to the first pixel of a line and the word rotates left by one per pixel, so a
// pattern repeats every 16 pixels: 0xF0F0 gives four on, four off.
const std::array<uint16_t, 7> kLinePatterns = {0x0000, 0xFFFF, 0xF0F0, 0xAAAA,
                                               0xFAFA, 0xFF00, 0xFF66};

namespace {

// The planar driver keeps the graphics controller's function value.
constexpr std::array<uint8_t, 4> kPlanarFunctions = {0x00, 0x10, 0x18, 0x08};

// The cast loses nothing as long as both limits fit 16 bits, and std::clamp needs lo <= hi.
int16_t clamp16(int v, int lo, int hi) {
    return static_cast<int16_t>(std::clamp(v, lo, hi));
}

// The products are cut to 16 bits, so an edge can be 4095 at most: 4095 * 8 is 32760, but 4096 * 8
// would wrap to -32768.
Rect times8(const Rect& r) {
    return Rect{static_cast<int16_t>(r.left * 8), static_cast<int16_t>(r.top * 8),
                static_cast<int16_t>(r.right * 8), static_cast<int16_t>(r.bottom * 8)};
}

// Cohen-Sutherland outcode bits.
constexpr int kLeftOf = 1, kAbove = 2, kRightOf = 4, kBelow = 8;

// A point on an edge counts as inside and gives 0. Beyond a corner two bits are set, for example 3
// for left and above.
int outcode(const Rect& r, int x, int y) {
    int code = 0;
    if (x < r.left) code |= kLeftOf;
    if (y < r.top) code |= kAbove;
    if (x > r.right) code |= kRightOf;
    if (y > r.bottom) code |= kBelow;
    return code;
}

// Truncates toward zero, as the division of a 32-bit product does. The
// product is formed in 64 bits: with both ends 8 times the -3840 to 4095
// range, a difference can exceed 16 bits and a 32-bit product would wrap.
int move_along(int a1, int a2, int b1, int b2, int edge) {
    // b1 and b2 must differ. clip_line ensures it, since it moves an end only to an edge that the
    // other end is not beyond.
    const int64_t product = int64_t{a2 - a1} * (edge - b1);
    return a1 + static_cast<int>(product / (b2 - b1));
}

// Halves round up: (v + 4) / 8 toward minus infinity.
int from8(int v) {
    // 12 (one and a half pixels) gives 2, and -12 gives -1.
    return (v + 4) >> 3;
}

// As unsigned numbers negative coordinates are 32768 or more, so they fail the upper test. A value
// equal to a limit fails too.
bool strictly_inside(uint16_t v, int16_t lo, int16_t hi) {
    return v > static_cast<uint16_t>(lo) && v < static_cast<uint16_t>(hi);
}

}  // namespace

// Higher bits are dropped, so an operand of 65535 arrives as -1.
int16_t pop16(interp::Machine& m) {
    return static_cast<int16_t>(interp::pop_int(m));
}

void hide_mouse_pointer(interp::Machine& m) {
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
}

void set_write_mode(interp::Machine& m, uint16_t mode) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    // The nonzero high byte marks a raw value: 0xFF18 stores 0x18, which the range test below
    // would turn away.
    if (mode & 0xFF00) {
        s.write_mode = mode & 0xFF;
    } else if (mode >= 1 && mode <= 4) {
        // On the planar driver mode 3 is kept as 0x18, elsewhere as 3. The stored value can
        // therefore go back in only in the raw form.
        s.write_mode = st.driver_set == &planar_driver_set() ? kPlanarFunctions[mode - 1] : mode;
    } else {
        return;
    }
    bind_driver(m);
}

void select_fill_pattern(ScreenModel& s, int32_t index) {
    const uint32_t i = static_cast<uint32_t>(index);
    s.fill_pattern = kFillPatterns[i < kFillPatternCount ? i : kOutOfRangeFillPattern];
}

// There is one saved pattern, not a stack: a second push before the pop overwrites the first one.
void push_fill_pattern(ScreenModel& s, int32_t index) {
    s.saved_fill_pattern = s.fill_pattern;
    select_fill_pattern(s, index);
}

void pop_fill_pattern(ScreenModel& s) {
    s.fill_pattern = s.saved_fill_pattern;
}

void set_clip(ScreenModel& s, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int right = s.screen.right;
    const int bottom = s.screen.bottom;
    // Both edges are inclusive, so a rectangle wholly off the screen still leaves a strip: with a
    // right edge of 639, x from 700 to 800 becomes 639 to 639.
    s.clip = Rect{clamp16(x1, 0, right), clamp16(y1, 0, bottom), clamp16(x2, 0, right),
                  clamp16(y2, 0, bottom)};
    s.clip8 = times8(s.clip);
}

void reset_clip(ScreenModel& s) {
    s.clip = s.screen;
    s.clip8 = s.screen8;
}

bool clip_line(const ScreenModel& s, int& x1, int& y1, int& x2, int& y2, bool& skip_end) {
    const Rect& c = s.clip;
    // Quick way out for lines wholly within the rectangle. An end on the border takes the long way
    // and comes back unchanged.
    if (strictly_inside(static_cast<uint16_t>(x1), c.left, c.right) &&
        strictly_inside(static_cast<uint16_t>(x2), c.left, c.right) &&
        strictly_inside(static_cast<uint16_t>(y1), c.top, c.bottom) &&
        strictly_inside(static_cast<uint16_t>(y2), c.top, c.bottom))
        return true;
    // These limits keep 8 times a coordinate within 16 bits (-30720 to 32760). One coordinate
    // beyond them makes the whole line count as invisible.
    for (const int v : {x1, y1, x2, y2})
        if (v < -3840 || v > 4095) return false;
    const Rect& r = s.clip8;
    // The work is done in eighths of a pixel, so a cut keeps three fraction bits until the final
    // rounding.
    int ax = x1 * 8, ay = y1 * 8, bx = x2 * 8, by = y2 * 8;
    const int end_x = bx, end_y = by;
    bool swapped = false;
    for (;;) {
        int ca = outcode(r, ax, ay);
        const int cb = outcode(r, bx, by);
        if ((ca | cb) == 0) break;
        if (ca & cb) return false;
        // Only end a is ever moved, so when it is already inside the ends trade places.
        if (ca == 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            swapped = !swapped;
            ca = cb;
        }
        if (ca & kLeftOf) {
            // From (-80, 0) to (80, 80) with the left edge at 0, ay becomes 0 + 80 * 80 / 160 =
            // 40. The new point may still lie beyond another edge, so the loop tests it again.
            ay = move_along(ay, by, ax, bx, r.left);
            ax = r.left;
        } else if (ca & kAbove) {
            ax = move_along(ax, bx, ay, by, r.top);
            ay = r.top;
        } else if (ca & kRightOf) {
            ay = move_along(ay, by, ax, bx, r.right);
            ax = r.right;
        } else {
            ax = move_along(ax, bx, ay, by, r.bottom);
            ay = r.bottom;
        }
    }
    // The caller's direction comes back, because the line pattern starts at the first end and
    // skip_end concerns the second.
    if (swapped) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (bx != end_x || by != end_y) skip_end = false;
    x1 = from8(ax);
    y1 = from8(ay);
    x2 = from8(bx);
    y2 = from8(by);
    return true;
}

void draw_line(interp::Machine& m, int x1, int y1, int x2, int y2) {
    graphics::state(m).driver.draw_line(m, x1, y1, x2, y2);
}

void draw_polyline(interp::Machine& m, std::span<const Point> points) {
    ScreenModel& s = graphics::state(m).model;
    if (s.line_width > 1) return draw_wide_polyline(m, points);
    // With this flag the last point stays unwritten as well, which suits closed outlines that end
    // on their first point. It must be cleared afterwards, or single lines would lose their end
    // pixel.
    s.skip_end = true;
    for (size_t i = 1; i < points.size(); ++i)
        draw_line(m, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    s.skip_end = false;
}

void fill_rectangle(interp::Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const Rect& c = s.clip;
    if (x1 > c.right || y1 > c.bottom || x2 < c.left || y2 < c.top) return;
    // The far ends are exclusive, so the limit is one past the clip edge: with a right edge of
    // 639, an x2 of 700 becomes 640 and the span stops at 639.
    x1 = std::clamp<int>(x1, c.left, c.right + 1);
    x2 = std::clamp<int>(x2, c.left, c.right + 1);
    y1 = std::clamp<int>(y1, c.top, c.bottom + 1);
    y2 = std::clamp<int>(y2, c.top, c.bottom + 1);
    if (x1 == x2) return;
    const GraphicsDriver& d = st.driver;
    d.begin_draw(m);
    // The pattern row comes from the screen row, not from the top of the rectangle, so
    // neighbouring fills join without a seam.
    for (int y = y1; y < y2; ++y) d.fill_span(m, x1, x2, y, s.fill_pattern[y & 7]);
    d.end_draw(m);
}

int read_pixel_clipped(interp::Machine& m, int x, int y) {
    State& st = graphics::state(m);
    const Rect& c = st.model.clip;
    // The driver is asked only for pixels inside the clip rectangle. The -1 cannot be mistaken for
    // a colour, and flood_fill relies on that to reject its seed.
    if (x < c.left || x > c.right || y < c.top || y > c.bottom) return -1;
    return st.driver.read_pixel(m, x, y);
}

void save_drawing_state(interp::Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    s.saved_clip = s.clip;
    s.saved_clip8 = s.clip8;
    // This uses the same single slot as push_fill_pattern, so a push made before
    // restore_drawing_state would lose the caller's pattern.
    push_fill_pattern(s, 0);
    s.saved.line_pattern = s.line_pattern;
    s.saved.colour = s.colour;
    s.saved.background = s.background;
    s.saved.write_mode = s.write_mode;
    s.saved.text_style = s.text_style;
    s.line_pattern = 0xFFFF;
    s.text_style = 0;
    // Comes after the old mode has been saved, since it overwrites write_mode and rebinds the
    // driver.
    set_write_mode(m, 1);
}

// The write mode goes back in its raw form, which also restores a planar
// function value.
void restore_drawing_state(interp::Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    s.clip = s.saved_clip;
    s.clip8 = s.saved_clip8;
    pop_fill_pattern(s);
    s.line_pattern = s.saved.line_pattern;
    s.colour = s.saved.colour;
    s.background = s.saved.background;
    s.text_style = s.saved.text_style;
    set_write_mode(m, static_cast<uint16_t>(0xFF00 | (s.saved.write_mode & 0xFF)));
}

void clear_area(interp::Machine& m, int x, int y, int width, int height) {
    ScreenModel& s = graphics::state(m).model;
    const uint16_t write_mode = s.write_mode;
    // Kept in a local and not through push_fill_pattern, so a pattern already saved by
    // save_drawing_state survives. The clip rectangle still limits the clearing.
    const std::array<uint8_t, 8> pattern = s.fill_pattern;
    s.fill_pattern = kFillPatterns[0];
    set_write_mode(m, 1);
    fill_rectangle(m, x, y, x + width, y + height);
    set_write_mode(m, static_cast<uint16_t>(0xFF00 | (write_mode & 0xFF)));
    s.fill_pattern = pattern;
}

}  // namespace zin::graphics
