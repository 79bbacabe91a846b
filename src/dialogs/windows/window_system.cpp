/*
 * Runs the window stack: opcodes pop their operands, change the shared State and draw frames,
 * while the contents of the windows are left to the program. Where contents were lost, a rectangle
 * goes into the redraw queue, and polling hands it out as event 21 ahead of keys and mouse.
 * `current` is the window with the active frame, which clicks are tested against; `selected` is
 * the one whose work area drawing and text use, and the two can differ. After a move or a resize,
 * select copies the new work area into the origin, the clip rectangle and the text area.
 */
#include "dialogs/windows/window_system.h"

#include <algorithm>
#include <string>

#include "console/keyboard_input.h"
#include "data/string_heap.h"
#include "dialogs/windows/frames.h"
#include "dialogs/windows/menu_bar.h"
#include "graphics/bit_blocks.h"
#include "graphics/drawing.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "interp/core/error_codes.h"
#include "loader/far_memory.h"
#include "pc/bios_data_area.h"

namespace zin::dialogs::windows {

using interp::Machine;
using interp::Op;

namespace {

// Every frame part but the information line: 0xFF for the eight lower bits plus SizeBox, 0x200.
constexpr uint16_t kDefaultKind = 0x2FF;
constexpr int kDesktop = 0;
// BIOS timer ticks, about 18.2 a second, so ten of them are a little over half a second.
constexpr int kWaitTicks = 10;
constexpr uint16_t kF1 = 0x3B00;

graphics::ScreenModel& model(Machine& m) {
    return graphics::state(m).model;
}

bool graphics_mode(Machine& m) {
    return model(m).text_mode == 0;
}

int16_t pop16(Machine& m) {
    return static_cast<int16_t>(interp::pop_int(m));
}

// `lowest` is 0 where the desktop is a valid target and 1 where a real window is needed.
int window_number(Machine& m, int32_t n, int lowest) {
    if (n < lowest || n > 4) interp::raise_error(m, interp::kErrorWindowNumber);
    return static_cast<int>(n);
}

Box box(int x, int y, int w, int h) {
    return Box{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
               static_cast<int16_t>(h)};
}

// Corners (left, top, right + 1, bottom + 1).
struct Span {
    int l, t, r, b;
    bool empty() const { return l >= r || t >= b; }
    Box as_box() const { return box(l, t, r - l, b - t); }
};
Span span(const Box& b) {
    return Span{b.x, b.y, b.x + b.w, b.y + b.h};
}
// Rectangles that do not overlap give a span with l >= r or t >= b, so test empty() before
// as_box(), which would yield a zero or negative size.
Span meet(const Span& a, const Span& c) {
    return Span{std::max(a.l, c.l), std::max(a.t, c.t), std::min(a.r, c.r), std::min(a.b, c.b)};
}

Box screen_box(Machine& m) {
    const graphics::ScreenModel& s = model(m);
    return box(0, 0, s.width, s.lines);
}

// The desktop: the whole screen (the menu bar, when there is one, is not
// part of its work area).
void layout_desktop(Machine& m) {
    // The whole record starts over, cursor and text pointers included; desktop_follows_menu_bar
    // therefore copies those back afterwards.
    WindowRecord& d = state(m).records[kDesktop];
    d = WindowRecord{};
    d.outer = screen_box(m);
    d.work = d.outer;
    const int bar = menu_bar_height(m);
    d.work.y = static_cast<int16_t>(bar);
    d.work.h = static_cast<int16_t>(d.work.h - bar);
    d.cursor_y = static_cast<int16_t>(std::max<int>(model(m).font.height, 1) - 1);
}

// ---- the text cursor and the drawing area of the selected window ----

void store_cursor(Machine& m) {
    // The live cursor is in the graphics text area, and the record holds a copy that can be out of
    // date until this runs.
    State& st = state(m);
    const graphics::TextArea& t = graphics::state(m).text;
    WindowRecord& w = st.records[st.selected];
    w.cursor_x = t.x;
    w.cursor_y = t.y;
}

// Origin and clip rectangle to the work area of window n.
void clip_to(Machine& m, int n) {
    // Leaves `selected` and the text area alone, so op_clip_to_window moves the origin and the
    // clip without selecting the window.
    const WindowRecord& w = state(m).records[static_cast<size_t>(n)];
    graphics::ScreenModel& s = model(m);
    s.origin_x = w.work.x;
    s.origin_y = w.work.y;
    graphics::set_clip(s, w.work.x, w.work.y, w.work.x + w.work.w - 1, w.work.y + w.work.h - 1);
}

// Window n becomes the one that drawing and the screen channel use.
void select(Machine& m, int n) {
    State& st = state(m);
    // The cursor must be stored before `selected` changes, or it would end up in the new window's
    // record. Selecting the same window again keeps its cursor and takes over a changed work area.
    store_cursor(m);
    st.selected = static_cast<uint8_t>(n);
    const WindowRecord& w = st.records[static_cast<size_t>(n)];
    graphics::state(m).text =
        graphics::TextArea{w.work.x, w.work.y, w.work.w, w.work.h, w.cursor_x, w.cursor_y};
    clip_to(m, n);
}

// ---- stacking ----

void raise_to_top(State& st, int n) {
    // {0, 0, 1, 2} becomes {0, 0, 2, 1} when 1 is raised, and {0, 1, 2, 3} when 3 is new. Four
    // entries for four windows mean that the one pushed out for a new window is a 0.
    auto& o = st.order;
    auto it = std::find(o.begin(), o.end(), n);
    if (it == o.end()) {
        // The bottom entry is pushed out.
        std::rotate(o.begin(), o.begin() + 1, o.end());
    } else {
        std::rotate(it, it + 1, o.end());
    }
    o.back() = static_cast<uint8_t>(n);
}

void take_out(State& st, int n) {
    auto& o = st.order;
    auto it = std::find(o.begin(), o.end(), n);
    if (it == o.end()) return;
    // Moves the entry to the front and the ones below it up by one, which keeps the zeros at the
    // bottom: {0, 1, 2, 3} without 2 becomes {0, 0, 1, 3}.
    std::rotate(o.begin(), it, it + 1);
    o.front() = 0;
}

int topmost(const State& st) {
    for (int i = kStackEntries - 1; i >= 0; --i)
        if (st.order[static_cast<size_t>(i)] != 0 && st.open[st.order[static_cast<size_t>(i)]])
            return st.order[static_cast<size_t>(i)];
    return kDesktop;
}

// ---- visible parts ----

void subtract(const std::vector<Span>& covers, size_t i, Span r, std::vector<Box>& out) {
    // Cuts r by covers[i] and passes each remaining piece on to the next cover; what is left after
    // the last one is visible. The pieces do not overlap: strips above and below take the full
    // width, those at the sides just the rows of the cut. A 100 by 100 area at (0, 0) with a cover
    // from (20, 30) to (60, 70) leaves, as x, y, w, h, (0, 0, 100, 30), (0, 30, 20, 40), (60, 30,
    // 40, 40) and (0, 70, 100, 30).
    if (i == covers.size()) {
        out.push_back(r.as_box());
        return;
    }
    const Span c = meet(r, covers[i]);
    if (c.empty()) return subtract(covers, i + 1, r, out);
    if (c.l == r.l && c.t == r.t && c.r == r.r && c.b == r.b) return;
    if (c.t > r.t) subtract(covers, i + 1, Span{r.l, r.t, r.r, c.t}, out);
    if (c.l > r.l) subtract(covers, i + 1, Span{r.l, c.t, c.l, c.b}, out);
    if (c.r < r.r) subtract(covers, i + 1, Span{c.r, c.t, r.r, c.b}, out);
    if (c.b < r.b) subtract(covers, i + 1, Span{r.l, c.b, r.r, r.b}, out);
}

// ---- redraw after a change ----

void redraw_area(Machine& m, const Box& a) {
    State& st = state(m);
    const Span area = span(a);
    // Each other window is drawn through its visible parts, so its frame does not paint over a
    // window above it. Work areas are not repainted here; the program does that when it receives
    // the queued rectangles.
    for (int n = 4; n >= 1; --n) {
        if (!st.open[static_cast<size_t>(n)] || n == st.current) continue;
        for (const Box& part : visible_parts(m, n, false)) {
            const Span piece = meet(span(part), area);
            if (!piece.empty())
                draw_window_frame(m, st.records[static_cast<size_t>(n)], false, piece.as_box());
        }
    }
    for (const Box& part : visible_parts(m, kDesktop, true)) {
        const Span piece = meet(span(part), area);
        if (!piece.empty()) fill_desktop(m, piece.as_box());
    }
    // The current window's frame comes last and is drawn in full, not just within the area,
    // because after a move or a resize it may lie elsewhere.
    if (st.current != kDesktop)
        draw_window_frame(m, st.records[st.current], true, screen_box(m));
    else
        fill_desktop(m, meet(area, span(st.records[kDesktop].work)).as_box());
    if (a.y < menu_bar_height(m)) draw_menu_bar(m);
}

// A window's outer rectangle with the edge of its frame, drawn one pixel
// outside it.
Box with_border(const Box& b) {
    return box(b.x - 1, b.y - 1, b.w + 2, b.h + 2);
}

void queue_box(Machine& m, const Box& b) {
    queue_redraw(m, b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
}

// ---- opening and selecting ----

void make_current(Machine& m, int n) {
    State& st = state(m);
    const int previous = st.current;
    // The stack is updated first. Then the old frame is drawn as inactive and the new one after
    // it, so that the new frame lies on top where the two overlap.
    st.current = static_cast<uint8_t>(n);
    if (n != kDesktop) raise_to_top(st, n);
    if (previous != n && previous != kDesktop && st.open[static_cast<size_t>(previous)])
        draw_window_frame(m, st.records[static_cast<size_t>(previous)], false, screen_box(m));
    if (n != kDesktop)
        draw_window_frame(m, st.records[static_cast<size_t>(n)], true, screen_box(m));
    select(m, n);
}

void open_window(Machine& m, int n, Box outer, uint16_t kind) {
    State& st = state(m);
    if (graphics::state(m).model.font.height == 0) return;
    WindowRecord& w = st.records[static_cast<size_t>(n)];
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    // The layout may enlarge the rectangle, and the frame is drawn from the record, so this must
    // come before make_current.
    layout_window_frame(m, w, outer, kind);
    w.cursor_x = 0;
    w.cursor_y = static_cast<int16_t>(model(m).font.height - 1);
    st.open[static_cast<size_t>(n)] = true;
    make_current(m, n);
}

Box default_geometry(Machine& m, int n) {
    const graphics::ScreenModel& s = model(m);
    // Windows 1 to 4 get the quarters of the screen below a strip of h + 5 rows. With 640 by 480
    // and height 16, a quarter is 320 by 229 and window 4 lies at (320, 250).
    const int h = s.font.height;
    const int w = s.width / 2;
    const int height = (s.lines - h - 5) / 2;
    const int x = (n == 2 || n == 4) ? w : 0;
    const int y = (n >= 3) ? h + 5 + height : h + 5;
    return box(x, y, w, height);
}

void reset_desktop(Machine& m) {
    // Open windows stay open and keep their order; just `current` and `selected` go to the
    // desktop.
    layout_desktop(m);
    make_current(m, kDesktop);
}

void select_window(Machine& m, int n) {
    State& st = state(m);
    if (!graphics_mode(m)) return;
    if (n == kDesktop) return reset_desktop(m);
    if (!st.open[static_cast<size_t>(n)])
        return open_window(m, n, default_geometry(m, n), kDefaultKind);
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    // Taken before the window is raised, since afterwards nothing covers it. One part equal to the
    // work area means that it was fully visible, and its pixels need no redraw.
    const std::vector<Box> before = visible_parts(m, n, true);
    const WindowRecord& w = st.records[static_cast<size_t>(n)];
    const bool covered = before.size() != 1 || !(before.front() == w.work);
    make_current(m, n);
    if (covered) queue_box(m, w.work);
}

std::string pop_text(Machine& m) {
    const pc::FarPtr text = data::pop_string(m);
    std::string bytes(data::string_view(m, text).text());
    data::string_release_temp(m, text);
    return bytes;
}

void store_text(Machine& m, pc::FarPtr& slot, const std::string& text) {
    loader::far_free(m, slot);
    // Cleared before the allocation, so that a failing one does not leave the slot pointing at the
    // freed block. Longer texts are cut to 255 characters plus the closing zero.
    slot = pc::FarPtr{};
    const size_t length = std::min<size_t>(text.size(), 255);
    slot = loader::far_alloc_or_fail(m, static_cast<uint32_t>(length + 1));
    for (size_t i = 0; i < length; ++i)
        m.mem.write8(slot + static_cast<uint16_t>(i), static_cast<uint8_t>(text[i]));
    m.mem.write8(slot + static_cast<uint16_t>(length), 0);
}

// ---- opcodes ----

void op_open_window(Machine& m) {
    // Operands come off in reverse: the program pushed number, x, y, w, h and kind. The pops in
    // one declaration run from left to right, so their order must stay.
    const uint16_t kind = static_cast<uint16_t>(interp::pop_int(m));
    const int16_t h = pop16(m), w = pop16(m), y = pop16(m), x = pop16(m);
    const int n = window_number(m, interp::pop_int(m), 1);
    open_window(m, n, box(x, y, w, h), kind);
}

// In text modes the window opcodes that draw only remove their operands
// (closing also resets the origin and the clip rectangle).
void op_close_window(Machine& m) {
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) {
        graphics::ScreenModel& s = model(m);
        s.origin_x = s.origin_y = 0;
        graphics::reset_clip(s);
        return;
    }
    const int n = window_number(m, number, 1);
    State& st = state(m);
    if (!st.open[static_cast<size_t>(n)]) return;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    // Closed and out of the stack before anything is drawn, so the parts it covered count as
    // visible and topmost finds the next window.
    st.open[static_cast<size_t>(n)] = false;
    take_out(st, n);
    const Box border = with_border(st.records[static_cast<size_t>(n)].outer);
    if (st.selected == n) st.selected = kDesktop;
    st.current = static_cast<uint8_t>(topmost(st));
    queue_box(m, border);
    redraw_area(m, border);
    select(m, st.current);
}

void op_select_window(Machine& m) {
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) return;
    select_window(m, window_number(m, number, 0));
}

void op_draw_in_window(Machine& m) {
    // Neither the stack nor the active frame changes. The clip rectangle is the whole work area,
    // covered parts included; the visible-rectangle opcodes list what can be seen.
    const int n = window_number(m, interp::pop_int(m), 0);
    select(m, n);
}

void op_clip_to_window(Machine& m) {
    clip_to(m, window_number(m, interp::pop_int(m), 0));
}

// The pixels of a window's work area follow it to its new place as block
// copies in horizontal bands. The bands go in the order that reads every
// row before it is overwritten, so the old and new places may overlap;
// only what lay on the screen is carried, and only the new work area is
// drawn into.
void move_work_pixels(Machine& m, const Box& from, const Box& to) {
    graphics::ScreenModel& s = model(m);
    const Span seen = meet(span(from), Span{0, 0, s.width, s.lines});
    if (seen.empty()) return;
    const int dx = to.x - from.x, dy = to.y - from.y;
    // The length for a single row includes the block header, which is taken off to find how many
    // rows fit into one block; at least one row goes at a time.
    const uint32_t row_bytes = graphics::block_string_length(m, seen.l, seen.t, seen.r - 1, seen.t);
    const int band = static_cast<int>(std::max<uint32_t>(
        graphics::kMaxBlockData / std::max<uint32_t>(row_bytes - graphics::kBlockHeaderBytes, 1),
        1));
    const graphics::Rect kept = s.clip, kept8 = s.clip8;
    graphics::set_clip(s, to.x, to.y, to.x + to.w - 1, to.y + to.h - 1);
    const int rows = seen.b - seen.t;
    const int bands = (rows + band - 1) / band;
    for (int i = 0; i < bands; ++i) {
        // Moving down starts with the lowest band. With 100 rows, bands of 40 and dy 10, rows 80
        // to 99 go to 90 to 109 first, then 40 to 79, which are still intact, to 50 to 89.
        const int k = dy > 0 ? bands - 1 - i : i;
        const int top = seen.t + k * band;
        const int bottom = std::min(top + band, seen.b) - 1;
        const std::vector<uint8_t> block = graphics::take_block(m, seen.l, top, seen.r - 1, bottom);
        graphics::draw_block(m, seen.l + dx, top + dy, block, 1);
    }
    s.clip = kept;
    s.clip8 = kept8;
}

void op_move_window(Machine& m) {
    int16_t y = pop16(m);
    const int16_t x = pop16(m);
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) return;
    const int n = window_number(m, number, 1);
    State& st = state(m);
    // Leaves room for the bar, h + 4 rows, and the frame edge one row above the window: with
    // height 16 the smallest y is 21.
    if (!st.menus.empty()) y = std::max<int16_t>(y, static_cast<int16_t>(model(m).font.height + 5));
    if (st.current != n) interp::raise_error(m, interp::kErrorWindowNotCurrent);
    WindowRecord& w = st.records[static_cast<size_t>(n)];
    const Box old = w.outer;
    const Box old_work = w.work;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    store_cursor(m);
    layout_window_frame(m, w, box(x, y, old.w, old.h), w.kind);
    // The pixels are copied before redraw_area, which paints frames and desktop over the old
    // place.
    move_work_pixels(m, old_work, w.work);
    const int dx = w.work.x - old_work.x, dy = w.work.y - old_work.y;
    const Box area = with_border(old);
    redraw_area(m, area);
    // The parts of the old rectangle that the new one leaves free, each
    // with the frame's edge drawn one pixel outside it.
    const Span o = span(area), nw = span(with_border(w.outer));
    const Span common = meet(o, nw);
    // Moved right by 20, an old span of 9 to 111 and a new one of 29 to 131 queue columns 9 to 29.
    // The side strips keep to the common rows, because the corners already belong to the strip
    // above or below.
    if (common.empty()) {
        queue_box(m, area);
    } else {
        if (nw.t > o.t) queue_box(m, Span{o.l, o.t, o.r, nw.t + 1}.as_box());
        if (nw.b < o.b) queue_box(m, Span{o.l, nw.b - 1, o.r, o.b}.as_box());
        if (nw.l > o.l) queue_box(m, Span{o.l, common.t, nw.l + 1, common.b}.as_box());
        if (nw.r < o.r) queue_box(m, Span{nw.r - 1, common.t, o.r, common.b}.as_box());
    }
    // What lay off the screen before comes into view at its new place.
    const Span screen = span(screen_box(m));
    const Span seen = meet(o, screen);
    // Pixels that were off the screen could not be copied. Those parts of the old rectangle are
    // queued at their shifted position; queue_redraw cuts off what is still outside.
    if (!seen.empty() && (seen.l != o.l || seen.t != o.t || seen.r != o.r || seen.b != o.b)) {
        std::vector<Box> outside;
        subtract({seen}, 0, o, outside);
        for (const Box& b : outside) queue_box(m, box(b.x + dx, b.y + dy, b.w, b.h));
    }
    select(m, n);
}

void op_resize_window(Machine& m) {
    const int16_t h = pop16(m), w = pop16(m);
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) return;
    const int n = window_number(m, number, 1);
    State& st = state(m);
    if (st.current != n) interp::raise_error(m, interp::kErrorWindowNotCurrent);
    WindowRecord& r = st.records[static_cast<size_t>(n)];
    const Box old = r.outer;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    store_cursor(m);
    layout_window_frame(m, r, box(old.x, old.y, w, h), r.kind);
    redraw_area(m, with_border(old));
    // Covers the old and the new size from the same corner: going from 100 by 80 to 60 by 120
    // queues 100 by 120.
    queue_box(m, box(old.x, old.y, std::max(old.w, r.outer.w), std::max(old.h, r.outer.h)));
    select(m, n);
}

void op_maximize_window(Machine& m) {
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) return;
    const int n = window_number(m, number, 0);
    State& st = state(m);
    if (n == kDesktop) return reset_desktop(m);
    WindowRecord& r = st.records[static_cast<size_t>(n)];
    const Box desk = st.records[kDesktop].work;
    // One pixel is left on each side for the frame edge outside the outer rectangle: a desktop
    // area of (0, 20, 640, 460) gives (1, 21, 638, 458).
    layout_window_frame(m, r, box(desk.x + 1, desk.y + 1, desk.w - 2, desk.h - 2), r.kind);
    if (st.open[static_cast<size_t>(n)]) {
        redraw_area(m, screen_box(m));
        if (st.selected == n) select(m, n);
    }
}

void op_clear_window(Machine& m) {
    const int32_t number = interp::pop_int(m);
    if (!graphics_mode(m)) return;
    const int n = window_number(m, number, 0);
    State& st = state(m);
    if (!st.open[static_cast<size_t>(n)]) return;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    graphics::ScreenModel& s = model(m);
    // Filling part by part leaves the windows above untouched.
    for (const Box& part : visible_parts(m, n, true)) {
        if (n == kDesktop) {
            fill_desktop(m, part);
            continue;
        }
        const graphics::Rect kept = s.clip, kept8 = s.clip8;
        graphics::set_clip(s, part.x, part.y, part.x + part.w - 1, part.y + part.h - 1);
        graphics::fill_rectangle(m, part.x, part.y, part.x + part.w, part.y + part.h);
        s.clip = kept;
        s.clip8 = kept8;
    }
    WindowRecord& w = st.records[static_cast<size_t>(n)];
    w.cursor_x = 0;
    w.cursor_y = static_cast<int16_t>(s.font.height - 1);
    // The live cursor must be set too, or the next store_cursor would write the old one back into
    // the record.
    if (st.selected == n) {
        graphics::state(m).text.x = w.cursor_x;
        graphics::state(m).text.y = w.cursor_y;
    }
}

void set_text(Machine& m, bool title) {
    const std::string text = pop_text(m);
    const int n = window_number(m, interp::pop_int(m), 0);
    State& st = state(m);
    WindowRecord& w = st.records[static_cast<size_t>(n)];
    store_text(m, title ? w.title : w.info, text);
    // The text is stored in any case; a window that is not current shows it when its frame is next
    // drawn.
    if (n == st.current && n != kDesktop && graphics_mode(m)) {
        if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
        draw_window_frame(m, w, true, screen_box(m));
    }
}

void op_set_window_title(Machine& m) {
    set_text(m, true);
}

void op_set_window_info(Machine& m) {
    set_text(m, false);
}

void op_window_field(Machine& m) {
    const int32_t k = interp::pop_int(m);
    State& st = state(m);
    // Fields belong to the selected window, which need not be the current one. An unknown number
    // pushes 0, so the stack effect stays the same.
    const WindowRecord& w = st.records[st.selected];
    int32_t v = 0;
    const graphics::ScreenModel& s = model(m);
    switch (k) {
        case 0:
            v = w.outer.x;
            break;
        case 1:
            v = w.outer.y;
            break;
        case 2:
            v = w.outer.w;
            break;
        case 3:
            v = w.outer.h;
            break;
        case 4:
            v = w.work.x;
            break;
        case 5:
            v = w.work.y;
            break;
        case 6:
            v = w.work.w;
            break;
        case 7:
            v = w.work.h;
            break;
        case 8:
            v = w.vpos;
            break;
        case 9:
            v = w.vsize;
            break;
        case 10:
            v = w.hpos;
            break;
        case 11:
            v = w.hsize;
            break;
        case 12:
            v = w.kind;
            break;
        case 13:
            v = w.kind_subset;
            break;
        case 14:
            v = s.font.height;
            break;
        case 15:
            v = static_cast<int32_t>(s.font.glyphs.packed());
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            // 16 reads index 3, the topmost window, and 19 reads index 0, the lowest entry.
            v = st.order[static_cast<size_t>(kStackEntries - 1 - (k - 16))];
            break;
        default:
            break;
    }
    interp::push_int(m, v);
}

void op_set_window_field(Machine& m) {
    const int32_t v = interp::pop_int(m);
    const int32_t k = interp::pop_int(m);
    State& st = state(m);
    WindowRecord& w = st.records[st.selected];
    if (k >= 8 && k <= 11) {
        // Values are held to 0 to 1000, so 1200 becomes 1000. The table below is in the order of
        // fields 8 to 11, and the layout is computed again with the new value.
        const int16_t c = static_cast<int16_t>(std::clamp<int32_t>(v, 0, 1000));
        int16_t* fields[] = {&w.vpos, &w.vsize, &w.hpos, &w.hsize};
        *fields[k - 8] = c;
        layout_window_frame(m, w, w.outer, w.kind);
        if (st.selected == st.current && st.current != kDesktop && graphics_mode(m)) {
            if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
            draw_window_frame(m, w, true, screen_box(m));
        }
    } else if (k == 13) {
        // Only parts that the window has can be in the subset: 0x30 with kind 0x10 leaves 0x10.
        w.kind_subset = static_cast<uint16_t>(v & w.kind);
    } else if (k == 14) {
        graphics::request_font_height(m, static_cast<uint16_t>(v));
    } else if (k == 15) {
        graphics::use_program_font(m, pc::FarPtr::unpack(static_cast<uint32_t>(v)));
    }
}

void push_rect(Machine& m, const Box& b) {
    interp::push_int(m, b.h);
    interp::push_int(m, b.w);
    interp::push_int(m, b.y);
    interp::push_int(m, b.x);
}

void next_visible(Machine& m) {
    State& st = state(m);
    // Past the end an empty rectangle is pushed, however often the program asks, and serves as the
    // end mark.
    if (st.visible_read < st.visible.size())
        push_rect(m, st.visible[st.visible_read++]);
    else
        push_rect(m, Box{});
}

void op_first_visible_rect(Machine& m) {
    const int n = window_number(m, interp::pop_int(m), 0);
    State& st = state(m);
    // A snapshot: later changes to the stack do not show until the list is started again.
    st.visible = visible_parts(m, n, true);
    st.visible_read = 0;
    next_visible(m);
}

void op_next_visible_rect(Machine& m) {
    next_visible(m);
}

void op_intersect_rects(Machine& m) {
    const int32_t h2 = interp::pop_int(m), w2 = interp::pop_int(m), y2 = interp::pop_int(m),
                  x2 = interp::pop_int(m);
    const int32_t h1 = interp::pop_int(m), w1 = interp::pop_int(m), y1 = interp::pop_int(m),
                  x1 = interp::pop_int(m);
    const int32_t x = std::max(x1, x2), y = std::max(y1, y2);
    const int32_t w = std::min(x1 + w1, x2 + w2) - x;
    const int32_t h = std::min(y1 + h1, y2 + h2) - y;
    // The flag is pushed first and so lies below the rectangle. Rectangles that just touch count
    // as meeting: (0, 0, 10, 10) and (10, 0, 5, 5) give w 0, h 5 and -1.
    interp::push_int(m, w >= 0 && h >= 0 ? -1 : 0);
    interp::push_int(m, h);
    interp::push_int(m, w);
    interp::push_int(m, y);
    interp::push_int(m, x);
}

int window_at(Machine& m, int x, int y) {
    const State& st = state(m);
    // From the top down, so the first hit is the window seen there; no hit gives the desktop.
    for (int i = kStackEntries - 1; i >= 0; --i) {
        const int n = st.order[static_cast<size_t>(i)];
        if (n == 0 || !st.open[static_cast<size_t>(n)]) continue;
        const Box& b = st.records[static_cast<size_t>(n)].outer;
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return n;
    }
    return kDesktop;
}

void op_window_at(Machine& m) {
    const int16_t y = pop16(m), x = pop16(m);
    interp::push_int(m, window_at(m, x, y));
}

void op_poll_window_event(Machine& m) {
    poll_event(m);
}

void op_wait_window_event(Machine& m) {
    const uint32_t start = m.pc.bda().tick_count();
    // The first reading counts as a change, so the first turn does not idle.
    interp::MouseReading last{0, 0, 0xFFFF, 0};
    for (;;) {
        poll_event(m);
        const EventRecord& e = state(m).event;
        if (e.words[1] != 0 || console::break_requested(m)) return;
        // The difference is unsigned: when the BIOS count falls back to 0 at midnight it becomes
        // huge, and the wait ends early instead of hanging.
        if (m.pc.bda().tick_count() - start >= static_cast<uint32_t>(kWaitTicks)) return;
        const interp::MouseReading now{e.words[2], e.words[3], static_cast<uint16_t>(e.words[4]),
                                       0};
        mouse_wait_step(m, now, last);
    }
}

void op_event_word(Machine& m) {
    const int32_t k = interp::pop_int(m);
    const State& st = state(m);
    interp::push_int(m, k >= 0 && k < 15 ? st.event.words[static_cast<size_t>(k)] : 0);
}

void op_clear_redraw_queue(Machine& m) {
    State& st = state(m);
    st.redraw_read = st.redraw_write = 0;
}

interp::MouseReading mouse_now(Machine& m) {
    return m.hooks.poll_mouse ? m.hooks.poll_mouse(m) : interp::MouseReading{};
}

// The drags work in 16-bit screen coordinates, so that edges computed from
// any operands stay in range.
int32_t pop_coordinate(Machine& m) {
    return std::clamp<int32_t>(interp::pop_int(m), INT16_MIN, INT16_MAX);
}

void op_drag_rect(Machine& m) {
    int32_t bh = pop_coordinate(m), bw = pop_coordinate(m);
    const int32_t by = pop_coordinate(m), bx = pop_coordinate(m);
    const int32_t h = pop_coordinate(m), w = pop_coordinate(m);
    const int32_t y = pop_coordinate(m), x = pop_coordinate(m);
    if (bw == 0 && bh == 0) {
        bw = model(m).screen.right;
        bh = model(m).screen.bottom;
    }
    const auto [nx, ny] =
        drag_rectangle(m, x, y, w, h, bx, by, bx + bw - 1, by + bh - 1, mouse_now(m));
    interp::push_int(m, ny);
    interp::push_int(m, nx);
}

void op_drag_size(Machine& m) {
    const int32_t min_h = pop_coordinate(m), min_w = pop_coordinate(m);
    const int32_t y = pop_coordinate(m), x = pop_coordinate(m);
    const auto [w, h] = drag_size(m, x, y, min_w, min_h, mouse_now(m));
    interp::push_int(m, h);
    interp::push_int(m, w);
}

void release_titles(Machine& m) {
    for (WindowRecord& w : state(m).records) {
        loader::far_free(m, w.title);
        loader::far_free(m, w.info);
        w.title = w.info = pc::FarPtr{};
    }
}

}  // namespace

std::vector<Box> visible_parts(Machine& m, int n, bool work_area) {
    State& st = state(m);
    std::vector<Span> covers;  // nearest above the target first
    bool found = false;
    for (int i = kStackEntries - 1; i >= -1; --i) {
        const int entry = i >= 0 ? st.order[static_cast<size_t>(i)] : kDesktop;
        // For the desktop, an empty slot matches as well. That ends the search early but loses no
        // cover, because the zeros lie below the windows.
        if (entry == n) {
            found = true;
            break;
        }
        // A closed window or an empty slot is entered as an empty span, which covers nothing.
        if (entry != 0 && st.open[static_cast<size_t>(entry)])
            covers.push_back(span(st.records[static_cast<size_t>(entry)].outer));
        else
            covers.push_back(Span{0, 0, 0, 0});
    }
    std::vector<Box> out;
    if (!found || !st.open[static_cast<size_t>(n)]) return out;
    const WindowRecord& w = st.records[static_cast<size_t>(n)];
    const Box area = work_area ? w.work : w.outer;
    if (area.w <= 0 || area.h <= 0) return out;
    // The cover directly above the target comes first.
    std::reverse(covers.begin(), covers.end());
    subtract(covers, 0, span(area), out);
    return out;
}

void queue_redraw(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = state(m);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The corners are inclusive, a Span is not, hence the + 1. What lies off the screen is cut,
    // and nothing is queued if no pixel remains.
    const Span s = meet(Span{x1, y1, x2 + 1, y2 + 1}, span(screen_box(m)));
    if (s.empty()) return;
    st.redraw[st.redraw_write] = s.as_box();
    st.redraw_write = static_cast<uint8_t>((st.redraw_write + 1) % kRedrawSlots);
    // Equal positions would read as empty, so the ring holds at most 7 boxes and a new one then
    // drops the oldest: with read 0 and write 7, write becomes 0 and read 1.
    if (st.redraw_write == st.redraw_read)
        st.redraw_read = static_cast<uint8_t>((st.redraw_read + 1) % kRedrawSlots);
}

void poll_event(Machine& m) {
    State& st = state(m);
    EventRecord& e = st.event;
    e.words.fill(0);
    e.words[9] = st.current;
    const interp::MouseReading mouse =
        m.hooks.poll_mouse ? m.hooks.poll_mouse(m) : interp::MouseReading{};
    e.words[2] = mouse.x;
    e.words[3] = mouse.y;
    e.words[4] = static_cast<int16_t>(mouse.buttons);
    e.words[6] = static_cast<int16_t>(m.pc.bda().keyboard_flags());
    // Waiting redraws go out one per call and before any input; a key stays unread until the queue
    // is empty. The width replaces the current window's number in word 9.
    if (st.redraw_read != st.redraw_write) {
        const Box b = st.redraw[st.redraw_read];
        st.redraw_read = static_cast<uint8_t>((st.redraw_read + 1) % kRedrawSlots);
        e.words[7] = b.x;
        e.words[8] = b.y;
        e.words[9] = b.w;
        e.words[10] = b.h;
        e.words[1] = 21;
        return;
    }
    // A menu interaction that ends with a choice reports it; a cancelled
    // one reports nothing.
    auto report = [&e](const std::optional<MenuChoice>& choice) {
        if (!choice) return;
        e.words[1] = 20;
        e.words[0] = choice->index;
        e.words[7] = choice->menu;
        e.words[8] = choice->item;
    };
    if (const std::optional<uint16_t> key = console::poll_key(m)) {
        e.words[5] = static_cast<int16_t>(*key);
        // F1 opens the bar when there is one. If it is cancelled, word 1 stays 0 while word 5
        // still holds the key.
        if (*key == kF1 && !st.menus.empty() && graphics_mode(m))
            report(run_menu_bar(m, -1));
        else
            e.words[1] = 1;
        return;
    }
    if (mouse.buttons == 0 || !graphics_mode(m)) return;
    if (mouse.y < menu_bar_height(m)) {
        report(run_menu_bar(m, mouse.x));
        return;
    }
    FrameHit hit;
    if (st.current != kDesktop)
        hit = frame_hit_test(m, st.records[st.current], mouse.x, mouse.y, mouse.buttons);
    // Code 0 means that the click missed the current window's frame and work area; word 7 then
    // names the window under the mouse, 0 for the desktop.
    if (hit.code == 0) {
        e.words[1] = 2;
        e.words[7] = static_cast<int16_t>(window_at(m, mouse.x, mouse.y));
        return;
    }
    e.words[1] = hit.code;
    e.words[7] = hit.word7;
    e.words[8] = hit.word8;
}

void desktop_follows_menu_bar(Machine& m) {
    State& st = state(m);
    // layout_desktop wipes the record, so what must outlive the change is kept here.
    const WindowRecord kept = st.records[kDesktop];
    layout_desktop(m);
    st.records[kDesktop].cursor_x = kept.cursor_x;
    st.records[kDesktop].cursor_y = kept.cursor_y;
    st.records[kDesktop].title = kept.title;
    st.records[kDesktop].info = kept.info;
    if (st.selected == kDesktop) {
        // The text stays where it is on the screen.
        store_cursor(m);
        WindowRecord& d = st.records[kDesktop];
        const int h = std::max<int>(model(m).font.height, 1);
        // Cursor rows count from the top of the work area. When a bar of 20 rows appears, row 35
        // becomes 35 + 0 - 20 = 15; the result is held between the first text line and the last
        // row.
        d.cursor_y = static_cast<int16_t>(
            std::clamp(d.cursor_y + kept.work.y - d.work.y, h - 1, std::max(h - 1, d.work.h - 1)));
        // The live cursor is set as well, because select stores it into the record first.
        graphics::state(m).text.y = d.cursor_y;
        select(m, kDesktop);
    }
}

void reset_window_system(Machine& m) {
    State& st = state(m);
    // Must run while the records still hold the pointers; the assignment below wipes them.
    release_titles(m);
    st.records = {};
    st.open = {true, false, false, false, false};
    st.order = {};
    st.current = st.selected = kDesktop;
    st.redraw_read = st.redraw_write = 0;
    st.visible.clear();
    st.visible_read = 0;
    layout_desktop(m);
}

void attach(Machine& m) {
    m.install_state<State>();
    m.set_handler<op_open_window>(Op::open_window);
    m.set_handler<op_close_window>(Op::close_window);
    m.set_handler<op_select_window>(Op::select_window);
    m.set_handler<op_select_window>(Op::select_window_alt);
    m.set_handler<op_draw_in_window>(Op::draw_in_window);
    m.set_handler<op_clip_to_window>(Op::clip_to_window);
    m.set_handler<op_move_window>(Op::move_window);
    m.set_handler<op_resize_window>(Op::resize_window);
    m.set_handler<op_maximize_window>(Op::maximize_window);
    m.set_handler<op_clear_window>(Op::clear_window);
    m.set_handler<op_set_window_title>(Op::set_window_title);
    m.set_handler<op_set_window_info>(Op::set_window_info);
    m.set_handler<op_window_field>(Op::window_field);
    m.set_handler<op_set_window_field>(Op::set_window_field);
    m.set_handler<op_first_visible_rect>(Op::first_visible_rect);
    m.set_handler<op_next_visible_rect>(Op::next_visible_rect);
    m.set_handler<op_intersect_rects>(Op::intersect_rects);
    m.set_handler<op_window_at>(Op::window_at);
    m.set_handler<op_poll_window_event>(Op::poll_window_event);
    m.set_handler<op_wait_window_event>(Op::wait_window_event);
    m.set_handler<op_event_word>(Op::event_word);
    m.set_handler<op_clear_redraw_queue>(Op::clear_redraw_queue);
    m.set_handler<op_drag_rect>(Op::drag_rect);
    m.set_handler<op_drag_size>(Op::drag_size);
    register_menu_opcodes(m);
    m.hooks.reset_windows = reset_window_system;
    // The pop-up menu's result reads as a menu choice from the event record.
    m.hooks.popup_menu_result = [](Machine& machine, int16_t result) {
        // Code 20 is the one that poll_event reports for the menu bar; words 7 and 8 are left as
        // they are.
        EventRecord& e = state(machine).event;
        e.words[0] = result;
        e.words[1] = 20;
    };
    m.hooks.poll_window_event = [](Machine& machine) -> uint16_t {
        poll_event(machine);
        return static_cast<uint16_t>(state(machine).event.words[1]);
    };
}

}  // namespace zin::dialogs::windows
