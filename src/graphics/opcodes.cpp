// The graphics opcodes and the subsystem's attach step. Drawing opcodes
// take 16-bit signed coordinates from the low words of their slots and add
// the origin; the clip rectangle opcodes take screen coordinates.
#include <algorithm>
#include <array>

#include "data/string_heap.h"
#include "graphics/bit_blocks.h"
#include "graphics/curves.h"
#include "graphics/drawing.h"
#include "graphics/drivers.h"
#include "graphics/screen_mode.h"
#include "graphics/subsystem.h"
#include "graphics/text.h"
#include "graphics/turtle.h"
#include "interp/core/machine.h"

namespace zin::graphics {

namespace {

using interp::Machine;
using interp::Op;

// Two corners as the program gave them, neither ordered nor moved by the origin.
struct Corners {
    int16_t x1, y1, x2, y2;
};
// The last operand lies on top of the stack, so the corners come off in reverse: a program pushes
// x1, y1, x2, y2.
Corners pop_corners(Machine& m) {
    Corners c{};
    c.y2 = pop16(m);
    c.x2 = pop16(m);
    c.y1 = pop16(m);
    c.x1 = pop16(m);
    return c;
}

// The bytes of a string operand, which is released when temporary.
std::string pop_text(Machine& m) {
    const pc::FarPtr text = data::pop_string(m);
    // The bytes are copied before the release, because the view refers to the heap string and must
    // not be used once that is gone.
    std::string bytes(data::string_view(m, text).text());
    data::string_release_temp(m, text);
    return bytes;
}

// ---- adapter, screen modes, fonts ----

// After the switch the run time yields to DOS (INT 28h) and to a
// multitasking host (INT 2Fh AX=1680h).
void op_screen_mode(Machine& m) {
    // Only the low byte of the operand counts, so 259 selects mode 3.
    set_screen_mode(m, static_cast<uint8_t>(interp::pop_int(m)));
    pc::Regs idle;
    m.pc.int86(0x28, idle);
    pc::Regs release;
    release.ax = 0x1680;
    m.pc.int86(0x2F, release);
}

void op_text_columns(Machine& m) {
    interp::push_int(m, text_columns(m));
}

void op_text_rows(Machine& m) {
    interp::push_int(m, text_rows(m));
}

void op_screen_colours(Machine& m) {
    interp::push_int(m, graphics::state(m).model.colours);
}

void op_text_segment(Machine& m) {
    interp::push_int(m, graphics::state(m).model.text_segment);
}

void op_video_mode(Machine& m) {
    const int mode = sync_video_mode(m);
    interp::push_int(m, mode);
}

void op_adapter_class(Machine& m) {
    // Programs see the enumerator's number, so renumbering AdapterClass would change their
    // results.
    interp::push_int(m, static_cast<int32_t>(graphics::state(m).model.adapter));
}

void op_load_font(Machine& m) {
    // The font is loaded first and select_font runs after it, the same order as when the user font
    // is dropped.
    load_font_file(m, pop_text(m));
    select_font(m);
}

void op_drop_font(Machine& m) {
    drop_user_font(m);
    select_font(m);
}

// ---- attributes ----

void op_set_colour(Machine& m) {
    // The low byte is stored without regard to the number of colours on the screen; 256 becomes 0.
    graphics::state(m).model.colour = static_cast<uint8_t>(interp::pop_int(m));
}

void op_set_background(Machine& m) {
    graphics::state(m).model.background = static_cast<uint8_t>(interp::pop_int(m));
}

// 0 counts as replace; values beyond 4 are ignored.
void op_set_write_mode(Machine& m) {
    const int32_t mode = interp::pop_int(m);
    // The range test also keeps raw values out: without it 0x118 would reach set_write_mode with a
    // nonzero high byte and be stored as 0x18.
    if (mode >= 0 && mode <= 4) set_write_mode(m, static_cast<uint16_t>(mode == 0 ? 1 : mode));
}

// 0 to 6 select a built-in pattern; any other value is the pattern itself.
void op_set_line_pattern(Machine& m) {
    const int32_t value = interp::pop_int(m);
    // 2 selects 0xF0F0 from the table, while 7 is taken as the bits 0x0007 and -1 as 0xFFFF, a
    // solid line.
    graphics::state(m).model.line_pattern =
        value >= 0 && value < static_cast<int32_t>(kLinePatterns.size())
            ? kLinePatterns[static_cast<size_t>(value)]
            : static_cast<uint16_t>(value);
}

void op_set_line_join(Machine& m) {
    graphics::state(m).model.line_join = static_cast<uint16_t>(interp::pop_int(m));
}

void op_set_line_end(Machine& m) {
    graphics::state(m).model.line_end = static_cast<uint16_t>(interp::pop_int(m));
}

void op_set_line_width(Machine& m) {
    // Widths 0 and 1 both draw thin lines, since the wide path is taken only above 1.
    graphics::state(m).model.line_width = static_cast<uint16_t>(interp::pop_int(m));
}

void op_set_fill_pattern(Machine& m) {
    select_fill_pattern(graphics::state(m).model, interp::pop_int(m));
}

// Rows that a text shorter than 8 bytes does not give are 0.
void op_set_fill_bits(Machine& m) {
    const std::string bits = pop_text(m);
    std::array<uint8_t, 8>& pattern = graphics::state(m).model.fill_pattern;
    pattern.fill(0);
    // Byte i becomes the pattern for screen rows with y & 7 equal to i, and bytes after the eighth
    // are ignored. A text of the single byte 0xF0 marks the left four of every eight pixels on
    // every eighth row.
    std::copy_n(bits.begin(), std::min<size_t>(bits.size(), pattern.size()), pattern.begin());
}

void op_set_text_style(Machine& m) {
    graphics::state(m).model.text_style = static_cast<uint16_t>(interp::pop_int(m));
}

// ---- origin and clipping ----

void op_set_origin(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    // Only later coordinates are affected. The clip rectangle is held in screen pixels and does
    // not move along.
    s.origin_y = pop16(m);
    s.origin_x = pop16(m);
}

void op_set_clip(Machine& m) {
    const Corners c = pop_corners(m);
    // No origin is added here, unlike in the drawing opcodes. set_clip puts the corners in order
    // and limits them to the screen.
    set_clip(graphics::state(m).model, c.x1, c.y1, c.x2, c.y2);
}

void op_set_clip_size(Machine& m) {
    const int16_t h = pop16(m);
    const int16_t w = pop16(m);
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    // The clip edges are inclusive, hence the - 1: x = 10 with w = 20 covers columns 10 to 29. The
    // sums are formed as int, so they cannot wrap at 16 bits before set_clip limits them.
    set_clip(graphics::state(m).model, x, y, x + w - 1, y + h - 1);
}

void op_reset_clip(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    // The origin goes back to the top left corner as well, so program and screen coordinates agree
    // again.
    s.origin_x = 0;
    s.origin_y = 0;
    reset_clip(s);
}

// ---- primitives ----

void plot(Machine& m, int16_t x, int16_t y) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    // The cursor moves even when the point is clipped away, and it is kept without the origin, so
    // that op_line_to can start from it.
    s.cursor_x = x;
    s.cursor_y = y;
    const int sx = screen_x(s, x);
    const int sy = screen_y(s, y);
    const Rect& c = s.clip;
    // The driver's plot_pixel gets only coordinates that passed this test; all four edges belong
    // to the visible area.
    if (sx >= c.left && sx <= c.right && sy >= c.top && sy <= c.bottom)
        st.driver.plot_pixel(m, sx, sy);
}

void op_plot(Machine& m) {
    hide_mouse_pointer(m);
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    plot(m, x, y);
}

// The colour holds for this point only.
void op_plot_colour(Machine& m) {
    hide_mouse_pointer(m);
    // The colour was pushed last, so it comes off before the coordinates.
    const uint8_t colour = static_cast<uint8_t>(interp::pop_int(m));
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    ScreenModel& s = graphics::state(m).model;
    // plot takes no colour argument, so the current colour is replaced for the call and put back
    // afterwards.
    const uint8_t kept = s.colour;
    s.colour = colour;
    plot(m, x, y);
    s.colour = kept;
}

void op_point_colour(Machine& m) {
    hide_mouse_pointer(m);
    const int16_t y = pop16(m);
    // x is read in place and not popped, because its slot receives the result: two operands go in
    // and one value stays.
    const int16_t x = static_cast<int16_t>(interp::slot_int(m));
    const ScreenModel& s = graphics::state(m).model;
    // A point outside the clip rectangle gives -1.
    interp::set_slot_int(m, 0, read_pixel_clipped(m, screen_x(s, x), screen_y(s, y)));
}

// A wide line is a wide polyline of its two points.
void line(Machine& m, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    ScreenModel& s = graphics::state(m).model;
    // The cursor is set before anything is drawn, so it ends at the second point even if the line
    // is clipped away. op_line_to passes the old cursor by value, so its start point is not lost
    // here.
    s.cursor_x = x2;
    s.cursor_y = y2;
    const std::array<Point, 2> ends = {Point{screen_x(s, x1), screen_y(s, y1)},
                                       Point{screen_x(s, x2), screen_y(s, y2)}};
    // draw_line always takes the thin path, so the width has to be tested here.
    if (s.line_width > 1) return draw_wide_polyline(m, ends);
    draw_line(m, ends[0].x, ends[0].y, ends[1].x, ends[1].y);
}

void op_line(Machine& m) {
    hide_mouse_pointer(m);
    const Corners c = pop_corners(m);
    line(m, c.x1, c.y1, c.x2, c.y2);
}

// The cursor is in program coordinates, so the origin applies once.
void op_line_to(Machine& m) {
    hide_mouse_pointer(m);
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    line(m, s.cursor_x, s.cursor_y, x, y);
}

// Each side leaves out its end pixel, so each corner is written once.
void op_rectangle(Machine& m) {
    hide_mouse_pointer(m);
    const Corners c = pop_corners(m);
    const ScreenModel& s = graphics::state(m).model;
    const int x1 = screen_x(s, c.x1), y1 = screen_y(s, c.y1);
    const int x2 = screen_x(s, c.x2), y2 = screen_y(s, c.y2);
    // The fifth point repeats the first to close the outline; five points make four sides. With a
    // line width above 1, draw_polyline passes the same points to draw_wide_polyline.
    const std::array<Point, 5> corners = {Point{x1, y1}, Point{x2, y1}, Point{x2, y2},
                                          Point{x1, y2}, Point{x1, y1}};
    draw_polyline(m, corners);
}

// Both corners are included: ordered, then the right and bottom ones + 1.
void op_fill_rect(Machine& m) {
    hide_mouse_pointer(m);
    const Corners c = pop_corners(m);
    const ScreenModel& s = graphics::state(m).model;
    int x1 = screen_x(s, c.x1), y1 = screen_y(s, c.y1);
    int x2 = screen_x(s, c.x2), y2 = screen_y(s, c.y2);
    // Ordering has to come before the + 1. For x from 10 to 5 this gives 5 to 11 exclusive, so
    // columns 5 to 10 are filled; adding first would give 6 to 10 exclusive and lose both outer
    // columns.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    fill_rectangle(m, x1, y1, x2 + 1, y2 + 1);
}

void op_draw_text(Machine& m) {
    hide_mouse_pointer(m);
    // The text lies on top of the coordinates. The local copy has to live until draw_text_at
    // returns, since the span only points into it.
    const std::string text = pop_text(m);
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    draw_text_at(m, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                 screen_x(s, x), screen_y(s, y));
}

// The screen for the mouse: its ranges, the halved modes and the origin
// that the polling opcodes subtract.
interp::GraphicsScreen screen_for_mouse(const Machine& m) {
    const State& st = m.state<State>();
    const ScreenModel& s = st.model;
    interp::GraphicsScreen screen;
    screen.graphics = s.text_mode == 0;
    // In text modes the remaining fields keep their defaults, so a caller has to look at
    // `graphics` first.
    if (!screen.graphics) return screen;
    screen.width = s.width;
    screen.lines = s.lines;
    screen.origin_x = s.origin_x;
    screen.origin_y = s.origin_y;
    screen.frame_segment = s.frame_segment;
    screen.bytes_per_line = s.bytes_per_line;
    // The driver set tells the layout, by the address of the set. For the packed drivers neither
    // test holds and the layout keeps its default.
    if (st.driver_set == &planar_driver_set())
        screen.layout = interp::PixelLayout::Planar;
    else if (st.driver_set == &vga256_driver_set())
        screen.layout = interp::PixelLayout::BytePerPixel;
    return screen;
}

void start_display(Machine& m) {
    // Runs in the StartDisplay phase and not during attach; until then the text driver set bound
    // by attach is in place.
    detect_adapter(m);
    load_rom_fonts(m);
}

}  // namespace

void attach(Machine& m) {
    // The state must be installed before anything else here, as the lines below fill it in and the
    // handlers fetch it on each call.
    State& st = m.install_state<State>();
    st.driver_set = &text_driver_set();
    // The table is copied into the state, so the driver slots are filled before any screen mode
    // has been set.
    st.driver = *st.driver_set->by_write_mode[0];
    // Pattern 8 has all bits set, so fills are solid until a program chooses otherwise.
    select_fill_pattern(st.model, kDefaultFillPattern);

    m.set_handler<op_screen_mode>(Op::screen_mode);
    m.set_handler<op_text_columns>(Op::text_columns);
    m.set_handler<op_text_rows>(Op::text_rows);
    m.set_handler<op_screen_colours>(Op::screen_colours);
    m.set_handler<op_text_segment>(Op::text_segment);
    m.set_handler<op_video_mode>(Op::video_mode);
    m.set_handler<op_adapter_class>(Op::adapter_class);
    m.set_handler<op_load_font>(Op::load_font);
    m.set_handler<op_drop_font>(Op::drop_font);

    m.set_handler<op_set_colour>(Op::set_colour);
    m.set_handler<op_set_background>(Op::set_background);
    m.set_handler<op_set_write_mode>(Op::set_write_mode);
    m.set_handler<op_set_line_pattern>(Op::set_line_pattern);
    m.set_handler<op_set_line_join>(Op::set_line_join);
    m.set_handler<op_set_line_end>(Op::set_line_end);
    m.set_handler<op_set_line_width>(Op::set_line_width);
    m.set_handler<op_set_fill_pattern>(Op::set_fill_pattern);
    m.set_handler<op_set_fill_bits>(Op::set_fill_bits);
    m.set_handler<op_set_text_style>(Op::set_text_style);

    m.set_handler<op_set_origin>(Op::set_origin);
    m.set_handler<op_set_clip>(Op::set_clip);
    m.set_handler<op_set_clip_size>(Op::set_clip_size);
    m.set_handler<op_reset_clip>(Op::reset_clip);

    m.set_handler<op_plot>(Op::plot);
    m.set_handler<op_plot_colour>(Op::plot_colour);
    m.set_handler<op_point_colour>(Op::point_colour);
    m.set_handler<op_line>(Op::line);
    m.set_handler<op_line_to>(Op::line_to);
    m.set_handler<op_rectangle>(Op::rectangle);
    m.set_handler<op_fill_rect>(Op::fill_rect);
    m.set_handler<op_draw_text>(Op::draw_text);
    // The curve, block and turtle groups register their own opcodes, so a new opcode of those
    // groups does not belong in the list above.
    register_curve_opcodes(m);
    register_block_opcodes(m);
    register_turtle_opcodes(m);

    // Phase hooks are added to the machine's phases, whereas the screen and console hooks below
    // are single slots: a later assignment to one of them would replace the function set here.
    m.hooks.add(interp::Phase::StartDisplay, start_display);
    m.hooks.add(interp::Phase::ShutdownMemory, release_saved_area);
    m.hooks.graphics_screen = screen_for_mouse;
    m.hooks.graphics_console.write_text = write_text_graphics;
    m.hooks.graphics_console.clear_screen = clear_graphics_screen;
    m.hooks.graphics_console.cursor_cell = graphics_cursor_cell;
    m.hooks.graphics_console.place_cursor = place_graphics_cursor;
}

}  // namespace zin::graphics
