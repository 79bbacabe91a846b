// The planar driver of the EGA and VGA graphics modes: four bit planes
// behind the A000h window, written through the graphics controller in
// write mode 2 (the colour's bits go to the planes, the bit mask selects the
// pixels of the byte, the function register combines them with the latches
// that a read of the byte has loaded) and read back plane by plane through
// read map select.
#include <algorithm>
#include <utility>

#include "graphics/detail/line_walker.h"
#include "graphics/drawing.h"
#include "graphics/drivers.h"

namespace zin::graphics {

namespace {

using interp::Machine;

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kControllerIndex = 0x3CE;

// Graphics controller and sequencer registers.
enum class Gc : uint8_t { Function = 3, ReadMap = 4, Mode = 5, BitMask = 8 };
constexpr uint8_t kMapMask = 2;

void gc(Machine& m, Gc index, uint8_t value) {
    m.pc.ports().write8(kControllerIndex, static_cast<uint8_t>(index));
    m.pc.ports().write8(kControllerIndex + 1, value);
}

void sequencer(Machine& m, uint8_t index, uint8_t value) {
    m.pc.ports().write8(kSequencerIndex, index);
    m.pc.ports().write8(kSequencerIndex + 1, value);
}

uint32_t address(const State& st, int x, int y) {
    return (uint32_t{st.model.frame_segment} << 4) + uint32_t(y) * st.model.bytes_per_line +
           static_cast<uint32_t>(x >> 3);
}

// The colour into the pixels of `mask` at `at`: the read loads the latches
// that the function combines with.
void write_masked(Machine& m, uint32_t at, uint8_t mask, uint8_t colour) {
    gc(m, Gc::BitMask, mask);
    (void)m.mem.read8(at);
    m.mem.write8(at, colour);
}

void planar_begin_draw(Machine& m) {
    gc(m, Gc::Function, static_cast<uint8_t>(graphics::state(m).model.write_mode));
    gc(m, Gc::Mode, 2);
    sequencer(m, kMapMask, 0x0F);
}

void planar_end_draw(Machine& m) {
    gc(m, Gc::Mode, 0);
    gc(m, Gc::Function, 0);
    gc(m, Gc::BitMask, 0xFF);
}

void planar_plot(Machine& m, int x, int y) {
    State& st = graphics::state(m);
    gc(m, Gc::Function, static_cast<uint8_t>(st.model.write_mode));
    gc(m, Gc::Mode, 2);
    write_masked(m, address(st, x, y), static_cast<uint8_t>(0x80 >> (x & 7)), st.model.colour);
    planar_end_draw(m);
}

// Planes 3 to 0 give bits 3 to 0 of the colour.
int planar_read(Machine& m, int x, int y) {
    State& st = graphics::state(m);
    const uint32_t at = address(st, x, y);
    const int bit = 7 - (x & 7);
    int colour = 0;
    for (int plane = 3; plane >= 0; --plane) {
        gc(m, Gc::ReadMap, static_cast<uint8_t>(plane));
        colour = (colour << 1) | ((m.mem.read8(at) >> bit) & 1);
    }
    return colour;
}

// 0-bits of the line pattern write the pattern background colour.
void planar_line(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    bool skip_end = st.model.skip_end;
    if (!clip_line(st.model, x1, y1, x2, y2, skip_end)) return;
    planar_begin_draw(m);
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    detail::walk_line(x1, y1, x2, y2, skip_end, st.model.line_pattern, [&](int x, int y, bool on) {
        write_masked(m, address(st, x, y), static_cast<uint8_t>(0x80 >> (x & 7)), on ? fg : bg);
    });
    planar_end_draw(m);
}

// Between begin_draw and end_draw: the pattern's 1-bits in the colour, its
// 0-bits in the pattern background colour, edge masks on the first and the
// last byte and whole bytes between. The bit mask is loaded only when it
// changes.
void planar_span(Machine& m, int x1, int x2, int y, uint8_t pattern) {
    if (x1 > x2) std::swap(x1, x2);
    if (x1 == x2) return;
    State& st = graphics::state(m);
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    const int first = x1 >> 3;
    const int last = (x2 - 1) >> 3;
    const uint32_t row = address(st, 0, y);
    for (int pass = 0; pass < 2; ++pass) {
        const uint8_t bits = pass == 0 ? pattern : static_cast<uint8_t>(~pattern);
        if (bits == 0) continue;
        const uint8_t colour = pass == 0 ? fg : bg;
        int loaded = -1;
        for (int b = first; b <= last; ++b) {
            uint8_t mask = bits;
            if (b == first) mask &= static_cast<uint8_t>(0xFF >> (x1 & 7));
            if (b == last && (x2 & 7)) mask &= static_cast<uint8_t>(~(0xFF >> (x2 & 7)));
            if (mask == 0) continue;
            if (mask != loaded) {
                gc(m, Gc::BitMask, mask);
                loaded = mask;
            }
            const uint32_t at = row + static_cast<uint32_t>(b);
            (void)m.mem.read8(at);
            m.mem.write8(at, colour);
        }
    }
}

void planar_begin_glyphs(Machine& m, int x, int y) {
    graphics::state(m).glyphs = GlyphPosition{x, y};
}

// The cell opaque: glyph 1-bits in the colour, 0-bits in the pattern
// background colour, straddling two bytes at the bit offset.
void planar_glyphs(Machine& m, const uint8_t* rows, int count, uint8_t mask) {
    State& st = graphics::state(m);
    GlyphPosition& g = st.glyphs;
    const int byte = g.x >> 3;
    const int bit = g.x & 7;
    const int bytes_per_line = st.model.bytes_per_line;
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    planar_begin_draw(m);
    for (int r = 0; r < count; ++r) {
        const uint32_t row = address(st, 0, g.y + r);
        const auto put = [&](int b, uint8_t glyph, uint8_t pixels) {
            if (b < 0 || b >= bytes_per_line || pixels == 0) return;
            const uint32_t at = row + static_cast<uint32_t>(b);
            if (const uint8_t on = glyph & pixels) write_masked(m, at, on, fg);
            if (const uint8_t off = static_cast<uint8_t>(~glyph & pixels))
                write_masked(m, at, off, bg);
        };
        put(byte, static_cast<uint8_t>(rows[r] >> bit), static_cast<uint8_t>(mask >> bit));
        if (bit)
            put(byte + 1, static_cast<uint8_t>(rows[r] << (8 - bit)),
                static_cast<uint8_t>(mask << (8 - bit)));
    }
    planar_end_draw(m);
    g.x += 8;
}

// Write mode 1 copies the four planes of a byte through the latches: a read
// of the source loads them, a write of the destination stores them.
void planar_scroll(Machine& m, int x, int y, int width, int height) {
    State& st = graphics::state(m);
    const int h = st.model.font.height;
    if (width <= 0 || height <= h) return clear_area(m, x, y, width, height);
    const int first = x >> 3;
    const int last = (x + width - 1) >> 3;
    sequencer(m, kMapMask, 0x0F);
    gc(m, Gc::Mode, 1);
    for (int row = y; row < y + height - h; ++row) {
        const uint32_t to = address(st, 0, row);
        const uint32_t from = address(st, 0, row + h);
        for (int b = first; b <= last; ++b) {
            (void)m.mem.read8(from + static_cast<uint32_t>(b));
            m.mem.write8(to + static_cast<uint32_t>(b), 0);
        }
    }
    gc(m, Gc::Mode, 0);
    clear_area(m, x, y + height - h, width, h);
}

constexpr GraphicsDriver kPlanarDriver = {
    init_planar,   planar_plot,   planar_read,         planar_line,       planar_span,
    planar_glyphs, planar_scroll, planar_begin_glyphs, no_operation,      no_operation,
    no_operation,  no_save_area,  no_operation,        planar_begin_draw, planar_end_draw,
};

constexpr DriverSet kPlanarSet = {{&kPlanarDriver, &kPlanarDriver, &kPlanarDriver, &kPlanarDriver}};

}  // namespace

const DriverSet& planar_driver_set() {
    return kPlanarSet;
}

}  // namespace zin::graphics
