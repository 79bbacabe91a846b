/*
 * Lays out, draws and hit-tests the frame around a graphics-mode window: title bar with gadgets,
 * info line, sliders and size box. layout_window_frame turns an outer box and kind bits into the
 * work area, tracks and knobs kept in the WindowRecord; draw_window_frame and frame_hit_test only
 * read them, so a change of size, kind or slider values needs a new layout first. Boxes not kept
 * there come from helpers shared by both, which holds picture and mouse in step. A press on a
 * knob, title bar or size box runs a drag loop, and the FrameHit carries the result while the
 * record stays unchanged.
 */
#include "dialogs/windows/frames.h"

#include <algorithm>
#include <array>
#include <string>

#include <tuple>
#include "console/keyboard_input.h"
#include "dialogs/dialog_screen.h"
#include "dialogs/windows/menu_bar.h"
#include "graphics/drawing.h"
#include "graphics/state.h"
#include "graphics/text.h"
#include "interp/core/dispatch.h"

namespace zin::dialogs::windows {

using interp::Machine;

namespace {

// Colour pairs: low byte the colour of 1-bits, high byte that of 0-bits.
constexpr int kFramePair = 4;
// Pair numbers refer to the DialogColourSet in the machine's dialogs state and are looked up at
// each drawing, not cached here.
constexpr int kFrameBackgroundPair = 3;
constexpr int kDesktopPair = 2;
constexpr int kDesktopPattern = 4;
constexpr int kDottedPattern = 2;
constexpr int kSolidPattern = 8;
constexpr int kEmptyPattern = 0;
// Alternate bits set, so every second pixel of a line is drawn.
constexpr uint16_t kDottedLine = 0xAAAA;

// Gadget symbols are character codes drawn as one-character strings in the current font, not
// bitmaps of their own.
constexpr uint8_t kGlyphClose = 15;
constexpr uint8_t kGlyphFull = 25;
constexpr uint8_t kGlyphTop = 24;
constexpr uint8_t kGlyphUp = 30;
constexpr uint8_t kGlyphDown = 31;
constexpr uint8_t kGlyphLeft = 17;
constexpr uint8_t kGlyphRight = 16;
constexpr uint8_t kGlyphSize = 4;
constexpr uint8_t kGlyphBlank = 32;

graphics::ScreenModel& model(Machine& m) {
    return graphics::state(m).model;
}

// At least 1, so that the gadget and line heights derived from it stay positive even with a font
// height of 0.
int char_height(Machine& m) {
    return std::max<int>(model(m).font.height, 1);
}

// The drawing state of the program is kept around the frame's drawing,
// which works in screen pixels with its own clip rectangle.
class FrameDrawing {
  public:
    FrameDrawing(Machine& m, const Box& clip) : m_(m) {
        graphics::save_drawing_state(m);
        graphics::ScreenModel& s = model(m);
        // The origin is kept here as well and set to 0, because the boxes are already in screen
        // pixels and must not be shifted by the program's origin.
        origin_x_ = s.origin_x;
        origin_y_ = s.origin_y;
        s.origin_x = s.origin_y = 0;
        // The clip takes the last pixel inside, not the one after it: x 10 and w 20 give 10 to 29.
        graphics::set_clip(s, clip.x, clip.y, clip.x + clip.w - 1, clip.y + clip.h - 1);
        // True when no pixel of the clip can fall on the screen; callers may then return early,
        // and the destructor still puts the drawing state back.
        empty_ = clip.w <= 0 || clip.h <= 0 || clip.x > s.screen.right ||
                 clip.y > s.screen.bottom || clip.x + clip.w <= 0 || clip.y + clip.h <= 0;
    }
    ~FrameDrawing() {
        graphics::ScreenModel& s = model(m_);
        s.origin_x = origin_x_;
        s.origin_y = origin_y_;
        graphics::restore_drawing_state(m_);
    }
    // A copy would restore the drawing state a second time when it is destroyed.
    FrameDrawing(const FrameDrawing&) = delete;
    FrameDrawing& operator=(const FrameDrawing&) = delete;
    bool empty() const { return empty_; }

    // The exchanged form swaps the pair's two colours, which lets a knob stand out from a track
    // filled with the same pair.
    void fill(const Box& b, int pattern, int pair, bool exchanged = false) {
        if (b.w <= 0 || b.h <= 0) return;
        graphics::ScreenModel& s = model(m_);
        const uint8_t low = dialogs::pair_low(m_, pair), high = dialogs::pair_high(m_, pair);
        s.colour = exchanged ? high : low;
        s.background = exchanged ? low : high;
        graphics::select_fill_pattern(s, pattern);
        graphics::fill_rectangle(m_, b.x, b.y, b.x + b.w, b.y + b.h);
    }
    void line(int x1, int y1, int x2, int y2, uint8_t colour, uint16_t pattern = 0xFFFF) {
        graphics::ScreenModel& s = model(m_);
        s.colour = colour;
        s.line_pattern = pattern;
        graphics::draw_line(m_, x1, y1, x2, y2);
        // Back to a solid line, so that a dotted pattern does not carry over into the next
        // drawing.
        s.line_pattern = 0xFFFF;
    }
    // Plain outlines are drawn in the frame's dark colour (colour 1 where
    // the screen has two).
    void outline(const Box& b) {
        if (b.w <= 0 || b.h <= 0) return;
        const uint8_t colour =
            dialogs::two_colour_mode(m_) ? 1 : dialogs::pair_high(m_, kFramePair);
        const int r = b.x + b.w - 1, btm = b.y + b.h - 1;
        line(b.x, b.y, r, b.y, colour);
        line(r, b.y, r, btm, colour);
        line(r, btm, b.x, btm, colour);
        line(b.x, btm, b.x, b.y, colour);
    }
    // Two pixels thick in the frame pair: the top and left edges in its
    // light colour, the bottom and right ones in its dark colour; sunken
    // exchanges them. Where the screen has two colours the light edges are
    // cleared and dotted and the dark ones solid in colour 1, so that
    // sunken puts the dots on the bottom and right edges.
    void raised(const Box& b, bool sunken = false) {
        if (b.w <= 0 || b.h <= 0) return;
        const bool mono = dialogs::two_colour_mode(m_);
        // With the default pair 4, 003Fh, the light colour is 3Fh and the dark one 0.
        uint8_t light = dialogs::pair_low(m_, kFramePair),
                dark = dialogs::pair_high(m_, kFramePair);
        if (sunken) std::swap(light, dark);
        const int r = b.x + b.w - 1, btm = b.y + b.h - 1;
        // Draws one of the two pixel rows of an edge pair; i counts inwards from the box's border,
        // so the thickness stays inside the box.
        auto edges = [&](bool top_left, int i, uint8_t colour, uint16_t pattern) {
            if (top_left) {
                line(b.x, b.y + i, r, b.y + i, colour, pattern);
                line(b.x + i, b.y, b.x + i, btm, colour, pattern);
            } else {
                line(b.x, btm - i, r, btm - i, colour, pattern);
                line(r - i, b.y, r - i, btm, colour, pattern);
            }
        };
        // Both rows of the top and left edges come first, so that the
        // bottom and right edges end cleanly in the corners.
        for (const bool top_left : {true, false})
            for (int i = 0; i < 2; ++i) {
                if (!mono) {
                    edges(top_left, i, top_left ? light : dark, 0xFFFF);
                } else if (top_left != sunken) {
                    // A dotted line sets only every second pixel, so the edge is first cleared
                    // with a solid line in colour 0; otherwise old pixels would show between the
                    // dots.
                    edges(top_left, i, 0, 0xFFFF);
                    edges(top_left, i, 1, kDottedLine);
                } else {
                    edges(top_left, i, 1, 0xFFFF);
                }
            }
    }
    void text(const std::string& t, int x, int bottom, uint8_t colour) {
        model(m_).colour = colour;
        graphics::draw_text_at(m_, std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()),
                               x, bottom);
    }

  private:
    Machine& m_;
    int16_t origin_x_ = 0, origin_y_ = 0;
    bool empty_ = false;
};

// Copies a zero-terminated string out of the machine's memory. A null pointer gives an empty
// string, and reading stops after 255 characters if no zero byte comes first.
std::string far_text(Machine& m, pc::FarPtr at) {
    std::string out;
    if (at.is_null()) return out;
    for (uint16_t i = 0; i < 255; ++i) {
        const uint8_t c = m.mem.read8(at + i);
        if (c == 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Lets callers compute in int and narrows to the 16-bit fields in one place.
Box box(int x, int y, int w, int h) {
    return Box{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
               static_cast<int16_t>(h)};
}

// The right and bottom borders are exclusive: x 10 with w 5 covers 10 to 14. A box without width
// or height contains no point.
bool inside(const Box& b, int x, int y) {
    return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

// The gadget boxes of the title bar.
struct TitleBoxes {
    Box bar, close, full, top, title;
};
// Gadgets take squares from both ends and the title gets what is left. With a font height of 8 the
// gadget size is 12, so a bar at x 0, 200 wide, with all three has close at 0, top at 188, full at
// 176 and a title of 164 pixels from 12.
TitleBoxes title_boxes(Machine& m, const WindowRecord& w) {
    const int g = gadget_size(m);
    TitleBoxes t;
    t.bar = box(w.outer.x, w.outer.y, w.outer.w, g);
    int left = t.bar.x, right = t.bar.x + t.bar.w;
    if (w.kind & CloseBox) {
        t.close = box(left, t.bar.y, g, g);
        left += g;
    }
    if (w.kind & TopBox) {
        right -= g;
        t.top = box(right, t.bar.y, g, g);
    }
    if (w.kind & FullBox) {
        right -= g;
        t.full = box(right, t.bar.y, g, g);
    }
    t.title = box(left, t.bar.y, right - left, g);
    return t;
}

// Sits directly below the title bar, or at the top of the window without one. The kind is not
// tested for the info line itself; callers do that.
Box info_line(Machine& m, const WindowRecord& w) {
    const int g = gadget_size(m);
    return box(w.outer.x, w.outer.y + ((w.kind & TitleBar) ? g : 0), w.outer.w, g);
}

Box size_box(Machine& m, const WindowRecord& w) {
    const int g = gadget_size(m);
    return box(w.outer.x + w.outer.w - g, w.outer.y + w.outer.h - g, g, g);
}

// Track length and knob along it, by the slider's position and size.
void place_knob(Machine& m, const Box& track, bool vertical, int pos, int size, Box& knob) {
    const int length = vertical ? track.h : track.w;
    const int g = gadget_size(m);
    // Size and position are in thousandths. A track of 104 with size 500 gives a knob of 500 * 100
    // / 1000 = 50; the 4 pixels left out are a margin of 2 at each end.
    int knob_size = static_cast<int>(int32_t{size} * (length - 4) / 1000);
    // Half a gadget is the least, so a very small size still leaves a knob that can be seen and
    // caught.
    knob_size = std::max(knob_size, g / 2);
    // In the same example position 1000 gives 1000 * 50 / 1000 + 2 = 52, so the knob ends 2 pixels
    // before the track does. The max keeps the travel from going negative when the knob fills the
    // track.
    const int offset =
        static_cast<int>(int32_t{pos} * std::max(length - knob_size - 4, 0) / 1000) + 2;
    if (vertical)
        knob = box(track.x + 1, track.y + offset, track.w - 2, knob_size);
    else
        knob = box(track.x + offset, track.y + 1, knob_size, track.h - 2);
}

void gadget(FrameDrawing& d, Machine& m, const Box& b, uint8_t glyph, bool with_glyph) {
    // A gadget the window does not have keeps a box without width and is skipped here, so callers
    // need not test the kind.
    if (b.w <= 0) return;
    d.fill(b, kEmptyPattern, kFrameBackgroundPair);
    // The glyph's cell comes before the frame, which stays whole around it.
    if (with_glyph) {
        const int h = char_height(m);
        const int g = gadget_size(m);
        const std::string t(1, static_cast<char>(glyph));
        // Centres a glyph 8 pixels wide: the gadget is h + 4 wide, which leaves (h - 4) / 2 on
        // each side. The vertical part (g - line_height) / 2 comes to 1.
        d.text(t, b.x + (h - 4) / 2, b.y + (g - line_height(m)) / 2 + h - 1, 0);
    }
    d.raised(b);
}

// An inactive window shows only a flat, outlined track without a knob, and its arrow boxes stay
// blank.
void slider(FrameDrawing& d, Machine& m, const WindowRecord& w, bool vertical, bool active) {
    const Box& track = vertical ? w.vtrack : w.htrack;
    const Box& knob = vertical ? w.vknob : w.hknob;
    const bool arrows = w.kind & (vertical ? VerticalArrows : HorizontalArrows);
    const int g = gadget_size(m);
    if (active) {
        d.fill(track, kDottedPattern, kFrameBackgroundPair);
        d.raised(track);
        // Where the screen has two colours the track's pattern comes out
        // in one colour, so the knob takes the other.
        if (dialogs::two_colour_mode(m))
            d.fill(knob, kSolidPattern, kFrameBackgroundPair, true);
        else
            d.fill(knob, kEmptyPattern, kFrameBackgroundPair);
        d.raised(knob, true);
    } else {
        d.fill(track, kEmptyPattern, kFrameBackgroundPair);
        d.outline(track);
    }
    if (!arrows) return;
    if (vertical) {
        // The arrows lie just outside the track, in the space layout_window_frame took off both
        // its ends; frame_hit_test looks for them in the same places.
        gadget(d, m, box(track.x, track.y - g, g, g), kGlyphUp, active);
        gadget(d, m, box(track.x, track.y + track.h, g, g), kGlyphDown, active);
    } else {
        gadget(d, m, box(track.x - g, track.y, g, g), kGlyphLeft, active);
        gadget(d, m, box(track.x + track.w, track.y, g, g), kGlyphRight, active);
    }
}

// The mouse until the buttons change from `held`, reading it as the
// program would; a run whose scripted mouse has ended stops here as it
// would in any other wait.
interp::MouseReading read_mouse(Machine& m) {
    return m.hooks.poll_mouse ? m.hooks.poll_mouse(m) : interp::MouseReading{};
}

interp::MouseReading wait_release(Machine& m, uint16_t held) {
    // No real reading is expected to have buttons FFFFh, so the first pass counts as a change and
    // is serviced at once instead of going into the idle wait.
    interp::MouseReading last{0, 0, 0xFFFF, 0};
    for (;;) {
        const interp::MouseReading r = read_mouse(m);
        // Any change of the buttons ends the wait, a second button going down included.
        if (r.buttons != held) return r;
        mouse_wait_step(m, r, last);
    }
}

// The inner block ends the first FrameDrawing before the wait, so the program's own drawing state
// is in force while the machine is serviced; the second one draws the edges raised again.
void press_gadget(Machine& m, const Box& b, uint16_t buttons) {
    {
        FrameDrawing d(m, b);
        d.raised(b, true);
    }
    wait_release(m, buttons);
    FrameDrawing d(m, b);
    d.raised(b);
}

// The dotted outline under exclusive or, drawn and erased the same way.
void xor_outline(Machine& m, int x1, int y1, int x2, int y2) {
    graphics::ScreenModel& s = model(m);
    const Box screen = box(0, 0, s.width, s.lines);
    FrameDrawing d(m, screen);
    graphics::set_write_mode(m, 3);
    s.background = 0;
    // The corners are put in order first, so that the same rectangle is traced in the same
    // direction each time and its dots fall on the same pixels. Only then does a second call erase
    // the first.
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    d.line(left, top, right, top, 15, kDottedLine);
    d.line(right, top, right, bottom, 15, kDottedLine);
    d.line(right, bottom, left, bottom, 15, kDottedLine);
    d.line(left, bottom, left, top, 15, kDottedLine);
}

}  // namespace

// One step of a mouse loop: a new reading is serviced without the idle wait, so that dragging
// stays fluent, and an unchanged one goes through the normal input wait. The caller must keep
// `last` between calls.
void mouse_wait_step(Machine& m, const interp::MouseReading& now, interp::MouseReading& last) {
    const bool changed = now.x != last.x || now.y != last.y || now.buttons != last.buttons;
    last = now;
    if (changed) {
        interp::service_pc(m);
        return;
    }
    console::input_wait_step(m);
}

int gadget_size(Machine& m) {
    return char_height(m) + 4;
}

int line_height(Machine& m) {
    return char_height(m) + 2;
}

// Cuts the parts of the frame off the outer box until the work area remains. With a font height of
// 8, a title bar and a vertical slider, an outer box of 0, 0, 200, 100 gives a track at 188, 12 of
// 12 by 88 and a work area at 1, 12 of 187 by 87.
void layout_window_frame(Machine& m, WindowRecord& w, Box outer, uint16_t kind) {
    const int h = char_height(m);
    const int g = gadget_size(m);
    outer.w = std::max<int16_t>(outer.w, 30);
    outer.h = std::max<int16_t>(outer.h, 30);
    w.kind = kind;
    // Runs again with a larger outer box while the work area is too small. What the frame takes
    // off is fixed, so one widening and one heightening are enough.
    for (;;) {
        Box work = outer;
        if (kind & TitleBar) {
            work.y = static_cast<int16_t>(work.y + g);
            work.h = static_cast<int16_t>(work.h - g);
        }
        if (kind & InfoLine) {
            work.y = static_cast<int16_t>(work.y + g);
            work.h = static_cast<int16_t>(work.h - g);
        }
        // The slider and the size box share one strip, so its height comes off once even with
        // both.
        if (kind & (HorizontalSlider | SizeBox)) work.h = static_cast<int16_t>(work.h - g);
        w.vtrack = Box{};
        if (kind & (VerticalSlider | SizeBox)) {
            w.vtrack = box(work.x + work.w - g, work.y, g, work.h);
            // An arrow gadget at each end shortens the track by two gadget sizes.
            if (kind & VerticalArrows) w.vtrack = box(w.vtrack.x, work.y + g, g, work.h - 2 * g);
            // The column plus one pixel for the left border; without a column, one pixel on each
            // side.
            work.w = static_cast<int16_t>(work.w - (g + 1));
        } else {
            work.w = static_cast<int16_t>(work.w - 2);
        }
        work.x = static_cast<int16_t>(work.x + 1);
        w.htrack = Box{};
        if (kind & HorizontalSlider) {
            w.htrack = box(work.x, work.y + work.h, work.w, g);
            if (kind & HorizontalArrows)
                w.htrack = box(work.x + g, work.y + work.h, work.w - 2 * g, g);
        } else {
            work.h = static_cast<int16_t>(work.h - 1);
        }
        if (work.w <= 15) {
            // Brings the work width to 17 on the next pass: a width of 10 widens the window by 7.
            outer.w = static_cast<int16_t>(outer.w + (17 - work.w));
            continue;
        }
        if (work.h < 2 * h) {
            // Two text lines are the least height. With a font height of 8, a work height of 12
            // adds 5 and gives 17.
            outer.h = static_cast<int16_t>(outer.h + (2 * h - work.h) + 1);
            continue;
        }
        w.outer = outer;
        w.work = work;
        break;
    }
    // A size box alone reserves the column too and so set a track above; without a slider it must
    // not remain.
    if (!(kind & VerticalSlider)) w.vtrack = Box{};
    w.vknob = w.hknob = Box{};
    if (kind & VerticalSlider) place_knob(m, w.vtrack, true, w.vpos, w.vsize, w.vknob);
    if (kind & HorizontalSlider) place_knob(m, w.htrack, false, w.hpos, w.hsize, w.hknob);
}

// Draws only within the clip box, so part of a frame can be repainted. Reads the tracks, knobs and
// work area as the last layout left them.
void draw_window_frame(Machine& m, const WindowRecord& w, bool active, const Box& clip) {
    FrameDrawing d(m, clip);
    if (d.empty()) return;
    const int g = gadget_size(m);
    const int l = line_height(m);
    // The border is two pixels thick, one outside the outer box and one inside it. It comes first
    // because the bars and gadgets drawn later cover parts of the inner one.
    d.raised(box(w.outer.x - 1, w.outer.y - 1, w.outer.w + 2, w.outer.h + 2));
    if (w.kind & TitleBar) {
        const TitleBoxes t = title_boxes(m, w);
        d.fill(t.title, active ? kDottedPattern : kSolidPattern, kFrameBackgroundPair);
        d.outline(t.title);
        std::string title = far_text(m, w.title);
        // Characters count as 8 pixels wide, with one kept free at each end. A title box of 164
        // has room for 18; a title of 5 is centred at (164 - 40) / 2 = 62, and a longer one is cut
        // and starts 8 pixels in.
        const size_t room = static_cast<size_t>(std::max(t.title.w / 8 - 2, 0));
        int x;
        if (title.size() <= room) {
            x = t.title.x + (t.title.w - static_cast<int>(title.size()) * 8) / 2;
        } else {
            title.resize(room);
            x = t.title.x + 8;
        }
        d.text(title, x, t.title.y + l - 1, 0);
        gadget(d, m, t.close, kGlyphClose, active);
        gadget(d, m, t.full, kGlyphFull, active);
        gadget(d, m, t.top, kGlyphTop, active);
    }
    if (w.kind & InfoLine) {
        const Box info = info_line(m, w);
        d.fill(info, active ? kSolidPattern : kEmptyPattern, kFrameBackgroundPair);
        std::string text = far_text(m, w.info);
        if (!text.empty()) {
            d.line(info.x, info.y + info.h - 1, info.x + info.w - 1, info.y + info.h - 1, 0);
            // The info text starts at the very edge without a margin, so it is cut to the whole
            // characters that fit the full width.
            text.resize(std::min(text.size(), static_cast<size_t>(std::max(info.w / 8, 0))));
            d.text(text, info.x, info.y + l - 1, 0);
        }
    }
    if (w.kind & VerticalSlider) {
        slider(d, m, w, true, active);
    } else if (w.kind & SizeBox) {
        // The size box makes the layout reserve the whole column, so without a slider the strip
        // has to be cleared here.
        d.fill(box(w.outer.x + w.outer.w - g, w.work.y, g, w.work.h), kEmptyPattern,
               kFrameBackgroundPair);
    }
    if (w.kind & HorizontalSlider) {
        slider(d, m, w, false, active);
    } else if (w.kind & SizeBox) {
        d.fill(box(w.outer.x, w.outer.y + w.outer.h - g, w.outer.w - g, g), kEmptyPattern,
               kFrameBackgroundPair);
    }
    // Two sliders leave a free square where they meet; without a size box a blank gadget fills it.
    const bool both = (w.kind & VerticalSlider) && (w.kind & HorizontalSlider);
    if (w.kind & SizeBox)
        gadget(d, m, size_box(m, w), kGlyphSize, active);
    else if (both)
        gadget(d, m, size_box(m, w), kGlyphBlank, active);
}

void fill_desktop(Machine& m, const Box& area) {
    FrameDrawing d(m, area);
    if (d.empty()) return;
    d.fill(area, kDesktopPattern, kDesktopPair);
}

// The pointer becomes the flat hand while an outline is dragged.
class DragPointer {
  public:
    explicit DragPointer(Machine& m) : m_(m) {
        if (m.hooks.set_pointer_shape) m.hooks.set_pointer_shape(m, kDragShape);
    }
    // Runs on every way out of a drag, so the normal shape comes back without a call at each
    // return.
    ~DragPointer() {
        if (m_.hooks.set_pointer_shape) m_.hooks.set_pointer_shape(m_, 0);
    }
    DragPointer(const DragPointer&) = delete;
    DragPointer& operator=(const DragPointer&) = delete;

  private:
    static constexpr uint32_t kDragShape = 4;
    Machine& m_;
};

// Returns the top left corner at which button 1 was let go. The bounds are inclusive and apply to
// the whole rectangle, not to the pointer.
std::pair<int, int> drag_rectangle(Machine& m, int x, int y, int w, int h, int bound_x, int bound_y,
                                   int bound_right, int bound_bottom, interp::MouseReading at) {
    DragPointer pointer(m);
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    xor_outline(m, x, y, x + w - 1, y + h - 1);
    int px = at.x, py = at.y;
    interp::MouseReading last = at;
    for (;;) {
        const interp::MouseReading r = read_mouse(m);
        // The outline is redrawn only when something changed; a released button also comes this
        // way, so the last outline is erased before the return.
        if (r.x != px || r.y != py || r.buttons != 1) {
            if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
            xor_outline(m, x, y, x + w - 1, y + h - 1);
            // Adds the movement since the last reading, which keeps the point where the outline
            // was gripped: pressed at 50 with x at 40, a move to 57 gives x 47.
            x += r.x - px;
            y += r.y - py;
            px = r.x;
            py = r.y;
            if (x < bound_x)
                x = bound_x;
            else if (x + w - 1 > bound_right)
                x = bound_right - w + 1;
            if (y < bound_y)
                y = bound_y;
            else if (y + h - 1 > bound_bottom)
                y = bound_bottom - h + 1;
            // Tested after the move and the limits, so the movement that came with the release
            // still counts and the result lies within the bounds.
            if (r.buttons != 1) return {x, y};
            xor_outline(m, x, y, x + w - 1, y + h - 1);
        }
        mouse_wait_step(m, r, last);
    }
}

// The top left corner stays fixed and the lower right one follows the pointer. Returns the width
// and height, never below the minimum.
std::pair<int, int> drag_size(Machine& m, int x, int y, int min_w, int min_h,
                              interp::MouseReading at) {
    DragPointer pointer(m);
    auto corner = [&](const interp::MouseReading& r) {
        return std::pair<int, int>{std::max<int>(x + min_w, r.x), std::max<int>(y + min_h, r.y)};
    };
    auto [cx, cy] = corner(at);
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    xor_outline(m, x, y, cx, cy);
    interp::MouseReading last = at;
    int px = at.x, py = at.y;
    for (;;) {
        const interp::MouseReading r = read_mouse(m);
        if (r.x != px || r.y != py || r.buttons != 1) {
            if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
            xor_outline(m, x, y, cx, cy);
            px = r.x;
            py = r.y;
            std::tie(cx, cy) = corner(r);
            if (r.buttons != 1) return {cx - x, cy - y};
            xor_outline(m, x, y, cx, cy);
        }
        mouse_wait_step(m, r, last);
    }
}

// Finds the part of the frame under the pointer and, for most gadgets, handles the press to its
// end before returning. Only button 1 alone works the frame; other buttons can at most report the
// work area, code 3.
FrameHit frame_hit_test(Machine& m, WindowRecord& w, int x, int y, uint16_t buttons) {
    FrameHit hit;
    if (!inside(w.outer, x, y)) return hit;
    const int g = gadget_size(m);
    if (buttons == 1) {
        // Sliders: the arrows beside the track, the track around the knob,
        // the knob itself.
        for (const bool vertical : {false, true}) {
            if (!(w.kind & (vertical ? VerticalSlider : HorizontalSlider))) continue;
            const Box& track = vertical ? w.vtrack : w.htrack;
            const Box& knob = vertical ? w.vknob : w.hknob;
            const bool arrows = w.kind & (vertical ? VerticalArrows : HorizontalArrows);
            const int along = vertical ? y : x;
            const int across = vertical ? x : y;
            const int start = vertical ? track.y : track.x;
            const int length = vertical ? track.h : track.w;
            const int side = vertical ? track.x : track.y;
            // Off this slider's strip, so the other slider and then the rest of the frame are
            // tried.
            if (across < side || across >= side + g) continue;
            if (arrows && along >= start - g && along < start) {
                hit.code = vertical ? 7 : 9;
            } else if (arrows && along >= start + length && along < start + length + g) {
                hit.code = vertical ? 8 : 10;
            } else if (along >= start && along < start + length) {
                const int knob_start = vertical ? knob.y : knob.x;
                const int knob_size = vertical ? knob.h : knob.w;
                if (along < knob_start)
                    hit.code = vertical ? 11 : 13;
                else if (along >= knob_start + knob_size)
                    hit.code = vertical ? 12 : 14;
                else
                    hit.code = vertical ? 15 : 16;
                if (hit.code == 15 || hit.code == 16) {
                    // The knob moves along the whole track, so that its ends
                    // give 0 and 1000.
                    const interp::MouseReading at{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                  buttons, 0};
                    // Across the slider the bounds are the knob's own edges, so it can move only
                    // along the track.
                    const Box inner = vertical ? Box{knob.x, track.y, knob.w, track.h}
                                               : Box{track.x, knob.y, track.w, knob.h};
                    const auto [kx, ky] =
                        drag_rectangle(m, knob.x, knob.y, knob.w, knob.h, inner.x, inner.y,
                                       inner.x + inner.w - 1, inner.y + inner.h - 1, at);
                    // A track of 104 with a knob of 50 leaves 54 pixels of travel: moved by 27 it
                    // gives 500, by 54 it gives 1000. Without any travel the result is 0.
                    const int moved = (vertical ? ky : kx) - start;
                    const int free_length = length - knob_size;
                    hit.word7 = static_cast<int16_t>(
                        free_length <= 0 ? 0 : int32_t{moved} * 1000 / free_length);
                }
            } else {
                continue;
            }
            // Only the arrows wait for the release here; a press on the track beside the knob
            // returns at once, and a knob's drag has already ended with the release.
            if (hit.code >= 7 && hit.code <= 10) wait_release(m, buttons);
            return hit;
        }
        if (w.kind & TitleBar) {
            const TitleBoxes t = title_boxes(m, w);
            const std::pair<const Box*, int16_t> boxes[] = {
                {&t.close, 4}, {&t.top, 6}, {&t.full, 5}};
            // The gadgets come before the bar as a whole, because the bar's box covers them too
            // and would take their presses as a drag.
            for (const auto& [b, code] : boxes) {
                if (b->w > 0 && inside(*b, x, y)) {
                    press_gadget(m, *b, buttons);
                    hit.code = code;
                    return hit;
                }
            }
            if (inside(t.bar, x, y)) {
                const interp::MouseReading at{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                              buttons, 0};
                // With a menu bar the window's top edge stops below it; sideways and downwards the
                // window may go past the screen.
                const int top = menu_bar_height(m) ? line_height(m) : 0;
                const auto [nx, ny] = drag_rectangle(m, w.outer.x, w.outer.y, w.outer.w, w.outer.h,
                                                     -2000, top, 1999, top + 1999, at);
                hit.code = 17;
                hit.word7 = static_cast<int16_t>(nx);
                hit.word8 = static_cast<int16_t>(ny);
                return hit;
            }
        }
        if ((w.kind & InfoLine) && inside(info_line(m, w), x, y)) {
            hit.code = 19;
            return hit;
        }
        if ((w.kind & SizeBox) && inside(size_box(m, w), x, y)) {
            const interp::MouseReading at{static_cast<int16_t>(x), static_cast<int16_t>(y), buttons,
                                          0};
            // The frame's share of the width plus 16, the least work width that
            // layout_window_frame accepts without widening; the height keeps two text lines in the
            // same way.
            const int min_w = w.outer.w - w.work.w + 16;
            const int min_h = w.outer.h - w.work.h + 2 * char_height(m);
            const auto [nw, nh] = drag_size(m, w.outer.x, w.outer.y, min_w, min_h, at);
            hit.code = 18;
            hit.word7 = static_cast<int16_t>(nw);
            hit.word8 = static_cast<int16_t>(nh);
            return hit;
        }
    }
    // Reached with any buttons when no gadget took the press; a point on the bare border keeps the
    // default hit.
    if (inside(w.work, x, y)) hit.code = 3;
    return hit;
}

}  // namespace zin::dialogs::windows
