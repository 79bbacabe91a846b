/*
 * Writes text in graphics modes by drawing glyphs through the current driver. A byte string is
 * split at its active control codes; the runs between them are wrapped to the work area, drawn
 * with clipping and mirrored to the machine's text echo. All of it shares the TextArea position,
 * where x is the left edge of the next glyph and y the bottom pixel row of the line, both relative
 * to the area. The cursor functions convert that position to and from character cells.
 */
#include "graphics/text.h"

#include <algorithm>
#include <array>

#include "console/screen_writer.h"
#include "console/state.h"
#include "graphics/drawing.h"

namespace zin::graphics {

namespace {

using interp::Machine;

constexpr uint16_t kStyleBold = 0x0001;
constexpr uint16_t kStyleLight = 0x0004;
constexpr int kGlyphWidth = 8;

// Bold goes before light, so the thinning also applies to the widened strokes: bits 18h become 1Ch
// in bold, and light leaves 14h of them on an even row. Parity comes from the row within the
// glyph, so clipping the top does not shift the dot pattern.
uint8_t glyph_row(Machine& m, const Font& font, uint8_t code, int row, uint16_t style) {
    uint8_t bits = m.mem.read8(font.glyphs.linear() + uint32_t{code} * font.height +
                               static_cast<uint32_t>(row));
    if (style & kStyleBold) bits = static_cast<uint8_t>(bits | (bits >> 1));
    if (style & kStyleLight) bits &= (row & 1) ? 0xAA : 0x55;
    return bits;
}

void echo(Machine& m, uint8_t byte) {
    if (!console::state(m).echo_muted) m.pc.echo_screen_text(byte);
}

// y += h; at the work area's bottom the line stays and, unless scrolling is
// off, the area scrolls up by a line.
void new_line(Machine& m) {
    State& st = graphics::state(m);
    TextArea& t = st.text;
    const int h = st.model.font.height;
    console::TextWindow& w = console::state(m).window;
    // With 200 rows and an 8-row font, y = 191 still moves to 199; from 199 the area must scroll.
    if (t.y + h <= t.height - 1) {
        t.y = static_cast<int16_t>(t.y + h);
        return;
    }
    if (w.no_scroll) return;
    st.driver.scroll_text_area(m, t.left, t.top, t.width, t.y + 1);
    ++w.scroll_count;
}

// A run of glyphs: with wrapping on, those that would pass the right edge
// wait for the next line.
void write_run(Machine& m, const uint8_t* run, int count) {
    State& st = graphics::state(m);
    TextArea& t = st.text;
    console::State& cs = console::state(m);
    const bool wrap = !cs.window.no_wrap;
    while (count > 0) {
        int fit = count;
        if (wrap) {
            // The overflow is rounded up to whole glyphs. At x = 304 in a width of 320, five
            // glyphs overflow by 24 pixels, so three wait and two are drawn.
            const int overflow = t.x + kGlyphWidth * count - t.width;
            if (overflow > 0) fit = count - (overflow + kGlyphWidth - 1) / kGlyphWidth;
            if (fit <= 0) {
                // Nothing fits in the rest of this line, so the same run is tried again from the
                // left edge. At x = 0 a retry would never end, hence the forced single glyph.
                if (t.x != 0) {
                    t.x = 0;
                    new_line(m);
                    continue;
                }
                fit = 1;  // a work area narrower than a glyph
            }
        }
        draw_text_at(m, std::span(run, static_cast<size_t>(fit)), t.left + t.x + 1, t.top + t.y);
        // The mirror leaves out glyphs beyond the right edge, which wrapping
        // off cuts away.
        for (int i = 0; i < fit && t.x + kGlyphWidth * i < t.width; ++i)
            echo(m, console::mirror_glyph(run[i]));
        // Without wrapping x can grow past the area, so it is capped at the largest 16-bit signed
        // value.
        t.x = static_cast<int16_t>(std::min(t.x + kGlyphWidth * fit, 0x7FFF));
        cs.output_column = static_cast<uint8_t>(cs.output_column + fit);
        run += fit;
        count -= fit;
        // The line breaks as soon as its last whole cell is filled, not when the next glyph
        // arrives. A width of 100 counts as 96.
        if (wrap && t.x >= (t.width & ~7)) {
            t.x = 0;
            new_line(m);
        }
    }
}

// The threshold decides which of the four codes act; at 0 they are all drawn as glyphs.
bool is_control(uint8_t byte, uint8_t threshold) {
    return byte < threshold && (byte == 0x0D || byte == 0x0A || byte == 0x08 || byte == 0x07);
}

}  // namespace

// Here y is the bottom pixel row of the glyphs, and both coordinates are screen pixels. Glyphs
// wholly outside the clip rectangle are dropped; those on its edges are masked.
void draw_text_at(Machine& m, std::span<const uint8_t> text, int x, int y) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    const int h = s.font.height;
    const int length = static_cast<int>(text.size());
    if (length == 0 || h == 0) return;
    const Rect& c = s.clip;
    const int top = y + 1 - h;
    if (x > c.right || x + kGlyphWidth * length < c.left || top > c.bottom || y < c.top) return;
    int first = 0;
    while (first < length && x + kGlyphWidth * first + 7 < c.left) ++first;
    int last = length - 1;
    while (last >= first && x + kGlyphWidth * last > c.right) --last;
    if (first > last) return;
    // Wholly hidden glyphs are already dropped, so a cut is at most 7 pixels. With the clip's left
    // at 10 and a glyph at 4, the cut is 6 and the mask 03h.
    const int left_cut = c.left - (x + kGlyphWidth * first);
    const uint8_t left_mask = left_cut > 0 ? static_cast<uint8_t>(0xFF >> left_cut) : 0xFF;
    const int right_cut = x + kGlyphWidth * last + 7 - c.right;
    const uint8_t right_mask = right_cut > 0 ? static_cast<uint8_t>(0xFF << right_cut) : 0xFF;
    const int row_first = std::max(0, c.top - top);
    const int row_last = std::min(h - 1, c.bottom - top);
    const int rows = row_last - row_first + 1;
    const GraphicsDriver& d = st.driver;
    // One call serves the whole run, since draw_glyph_columns moves the position 8 pixels right
    // itself.
    d.begin_glyphs(m, x + kGlyphWidth * first, top + row_first);
    // 32 rows is the tallest user font that screen_mode.cpp accepts; a taller one would overrun
    // this buffer.
    std::array<uint8_t, 32> glyph{};
    for (int i = first; i <= last; ++i) {
        for (int r = 0; r < rows; ++r)
            glyph[static_cast<size_t>(r)] =
                glyph_row(m, s.font, text[static_cast<size_t>(i)], row_first + r, s.text_style);
        uint8_t mask = 0xFF;
        if (i == first) mask &= left_mask;
        // A lone glyph is both first and last and takes both masks.
        if (i == last) mask &= right_mask;
        d.draw_glyph_columns(m, glyph.data(), rows, mask);
    }
}

void write_text_graphics(Machine& m, std::span<const uint8_t> text) {
    State& st = graphics::state(m);
    if (st.model.font.height == 0) return;
    // The pointer must be off the screen before glyphs are drawn or the area scrolls.
    hide_mouse_pointer(m);
    TextArea& t = st.text;
    console::State& cs = console::state(m);
    const uint8_t threshold = cs.window.control_threshold;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        while (i < text.size() && !is_control(text[i], threshold)) ++i;
        if (i > start) write_run(m, text.data() + start, static_cast<int>(i - start));
        if (i == text.size()) break;
        const uint8_t control = text[i++];
        switch (control) {
            case 0x0D:
                t.x = 0;
                cs.output_column = 0;
                echo(m, control);
                break;
            case 0x0A:
                new_line(m);
                echo(m, control);
                break;
            case 0x08:
                // Backspace erases nothing and does not climb to the previous line, but the output
                // column is counted down separately.
                if (t.x >= kGlyphWidth) {
                    t.x = static_cast<int16_t>(t.x - kGlyphWidth);
                    echo(m, control);
                }
                if (cs.output_column > 0) --cs.output_column;
                break;
            // Only 07h gets here; the BIOS teletype service sounds the bell, and nothing is
            // echoed.
            default: {
                pc::Regs r;
                r.ax = 0x0E07;
                m.pc.int86(0x10, r);
                break;
            }
        }
    }
}

void clear_graphics_screen(Machine& m) {
    hide_mouse_pointer(m);
    State& st = graphics::state(m);
    TextArea& t = st.text;
    clear_area(m, t.left, t.top, t.width, t.height);
    t.x = 0;
    // The first line's y is its bottom row, one less than the font height.
    t.y = static_cast<int16_t>(st.model.font.height - 1);
}

void graphics_cursor_cell(Machine& m, int& column, int& row) {
    State& st = graphics::state(m);
    const int h = std::max<int>(st.model.font.height, 1);
    column = st.text.x / kGlyphWidth;
    // y is a bottom row: with an 8-row font, y = 15 gives 16 / 8 - 1 = row 1. The minimum height
    // of 1 above avoids dividing by zero.
    row = (st.text.y + 1) / h - 1;
}

void place_graphics_cursor(Machine& m, int column, int row) {
    State& st = graphics::state(m);
    const int h = std::max<int>(st.model.font.height, 1);
    // Limits come from the whole screen, not the text area, and are kept at 0 or more so that the
    // clamp's bounds stay in order.
    const int last_column = std::max(st.model.width / kGlyphWidth - 1, 0);
    const int last_row = std::max(st.model.lines / h - 1, 0);
    column = std::clamp(column, 0, last_column);
    row = std::clamp(row, 0, last_row);
    st.text.x = static_cast<int16_t>(column * kGlyphWidth);
    st.text.y = static_cast<int16_t>(row * h + h - 1);
}

}  // namespace zin::graphics
