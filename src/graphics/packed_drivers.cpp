// The drivers of the packed layouts (Hercules, CGA four-colour, one bit per
// pixel), the 256-colour driver of mode 13h and the text driver. Packed
// pixels are bits of a byte, bit 7 the leftmost; a row starts at the offset
// that init put into the row table (interleaved banks or linear rows).
#include <algorithm>
#include <array>
#include <utility>

#include "graphics/detail/line_walker.h"
#include "graphics/drawing.h"
#include "graphics/drivers.h"

namespace zin::graphics {

namespace {

using interp::Machine;

// The CGA colour bytes: colour 0 to 3 over the four pixels of a byte.
constexpr std::array<uint8_t, 4> kCgaColourBytes = {0x00, 0x55, 0xAA, 0xFF};

// The combining step of the packed drivers: the colour bits into the
// pixels of `mask`. Mode 4 clears the colour's bits.
template <WriteMode W>
inline uint8_t combine_bits(uint8_t old, uint8_t bits, uint8_t mask) {
    // Bits outside the mask are dropped first, so neighbouring pixels keep their value in every
    // mode. With old 0xFF, bits 0xFF and mask 0x10, Xor gives 0xEF.
    bits &= mask;
    if constexpr (W == WriteMode::Replace) return static_cast<uint8_t>((old & ~mask) | bits);
    if constexpr (W == WriteMode::Or) return static_cast<uint8_t>(old | bits);
    if constexpr (W == WriteMode::Xor) return static_cast<uint8_t>(old ^ bits);
    // The complement makes colour 0 leave the pixel alone. In two-bit pixels, colour 1 over colour
    // 3 at mask 0xC0 turns 0xC0 into 0x80, which is colour 2.
    if constexpr (W == WriteMode::And) return static_cast<uint8_t>(old & ~bits);
}

// The 256-colour driver's combining step on a whole pixel.
template <WriteMode W>
inline uint8_t combine_byte(uint8_t old, uint8_t colour) {
    if constexpr (W == WriteMode::Replace) return colour;
    if constexpr (W == WriteMode::Or) return static_cast<uint8_t>(old | colour);
    if constexpr (W == WriteMode::Xor) return static_cast<uint8_t>(old ^ colour);
    // A plain AND with the colour, unlike the packed And: here colour 0 clears the pixel, and 0x0F
    // with colour 0x03 gives 0x03.
    if constexpr (W == WriteMode::And) return static_cast<uint8_t>(old & colour);
}

// A segment counts in units of 16 bytes, so 0xB800 becomes linear address 0xB8000.
uint32_t frame(const State& st) {
    return uint32_t{st.model.frame_segment} << 4;
}

// ---- packed layouts: Bits = 1 or 2 bits per pixel ----

template <int Bits>
struct Packed {
    // 8 or 4, a power of two, which lets the methods below use x & (kPixelsPerByte - 1) as the
    // pixel's place within its byte.
    static constexpr int kPixelsPerByte = 8 / Bits;
    static constexpr uint8_t kPixelBits = (1 << Bits) - 1;

    // The colour is repeated over the whole byte, so one value serves whichever pixels a mask
    // selects. With one bit per pixel only the lowest colour bit counts: colour 2 draws as 0.
    static uint8_t colour_byte(uint8_t colour) {
        if constexpr (Bits == 1) return (colour & 1) ? 0xFF : 0x00;
        return kCgaColourBytes[colour & 3];
    }
    // Distance from the pixel's lowest bit to bit 0. For two bits per pixel and x = 5, the place
    // is 1 and the shift (3 - 1) * 2 = 4, so pixel_mask gives 0x30.
    static int shift(int x) { return (kPixelsPerByte - 1 - (x & (kPixelsPerByte - 1))) * Bits; }
    static uint8_t pixel_mask(int x) { return static_cast<uint8_t>(kPixelBits << shift(x)); }
    // Neither coordinate is checked here. A negative y would turn into a huge table index through
    // the cast, so callers must pass a position inside the screen.
    static uint32_t address(const State& st, int x, int y) {
        return frame(st) + st.row_offsets[static_cast<size_t>(y)] + x / kPixelsPerByte;
    }
    // The pixels of a byte from pixel x of it on, and before an exclusive
    // end e within it.
    static uint8_t left_mask(int x) {
        // For two bits per pixel and x = 6, two pixels are skipped and 0xFF >> 4 leaves 0x0F.
        return static_cast<uint8_t>(0xFF >> ((x & (kPixelsPerByte - 1)) * Bits));
    }
    static uint8_t right_mask(int e) {
        const int used = e & (kPixelsPerByte - 1);
        // An end on a byte boundary means that the whole last byte belongs to the span; the shift
        // alone would give an empty mask there. With one bit per pixel, e = 11 uses three pixels
        // and gives 0xE0.
        return used == 0 ? 0xFF : static_cast<uint8_t>(~(0xFF >> (used * Bits)));
    }
};

// Reads the byte, changes one pixel and writes it back, because the other pixels share that byte.
// It does no clipping.
template <int Bits, WriteMode W>
void packed_plot(Machine& m, int x, int y) {
    using P = Packed<Bits>;
    State& st = graphics::state(m);
    const uint32_t at = P::address(st, x, y);
    m.mem.write8(
        at, combine_bits<W>(m.mem.read8(at), P::colour_byte(st.model.colour), P::pixel_mask(x)));
}

template <int Bits>
int packed_read(Machine& m, int x, int y) {
    using P = Packed<Bits>;
    State& st = graphics::state(m);
    // The shift brings the pixel down to bit 0 and the mask removes its left neighbours, so the
    // result is 0 to 1 or 0 to 3.
    return (m.mem.read8(P::address(st, x, y)) >> P::shift(x)) & P::kPixelBits;
}

// Modes 0Fh and 11h: row y at y * 80.
template <WriteMode W>
void linear_plot(Machine& m, int x, int y) {
    State& st = graphics::state(m);
    // The row comes from bytes_per_line and not from the row table. With 80 bytes per line, x = 10
    // and y = 2 give offset 161 and the mask 0x20.
    const uint32_t at = frame(st) + uint32_t(y) * st.model.bytes_per_line + x / 8;
    m.mem.write8(at, combine_bits<W>(m.mem.read8(at), Packed<1>::colour_byte(st.model.colour),
                                     static_cast<uint8_t>(0x80 >> (x & 7))));
}

// The counterpart of linear_plot with the same address formula; bind_linear_mono installs the two
// together, so a change to one must be made in the other.
int linear_read(Machine& m, int x, int y) {
    State& st = graphics::state(m);
    const uint32_t at = frame(st) + uint32_t(y) * st.model.bytes_per_line + x / 8;
    return (m.mem.read8(at) >> (7 - (x & 7))) & 1;
}

// 0-bits of the line pattern write nothing.
template <int Bits, WriteMode W>
void packed_line(Machine& m, int x1, int y1, int x2, int y2) {
    using P = Packed<Bits>;
    State& st = graphics::state(m);
    bool skip_end = st.model.skip_end;
    // Clipping has to come before the walk, since the address calculation in the callback has no
    // bounds check. When clip_line returns false, nothing is drawn.
    if (!clip_line(st.model, x1, y1, x2, y2, skip_end)) return;
    const uint8_t bits = P::colour_byte(st.model.colour);
    detail::walk_line(x1, y1, x2, y2, skip_end, st.model.line_pattern, [&](int x, int y, bool on) {
        if (!on) return;
        const uint32_t at = P::address(st, x, y);
        m.mem.write8(at, combine_bits<W>(m.mem.read8(at), bits, P::pixel_mask(x)));
    });
}

// The colour bits ANDed with the pattern byte, so 0-bits of the pattern
// write colour 0 in replace mode.
template <int Bits, WriteMode W>
void packed_span(Machine& m, int x1, int x2, int y, uint8_t pattern) {
    using P = Packed<Bits>;
    // The larger coordinate is the exclusive end whichever way the ends are given: 10 and 3 cover
    // pixels 3 to 9.
    if (x1 > x2) std::swap(x1, x2);
    // This return is needed at column 0: with both ends 0, (0 - 1) / 8 truncates to 0, both edge
    // masks are 0xFF and a whole byte would be written.
    if (x1 == x2) return;
    State& st = graphics::state(m);
    // The pattern is aligned to screen bytes, not to x1, so adjoining spans continue it without a
    // seam. With two bits per pixel it masks bits, not pixels: colour 3 under pattern 0x55 comes
    // out as colour 1.
    const uint8_t bits = static_cast<uint8_t>(P::colour_byte(st.model.colour) & pattern);
    const uint32_t row = frame(st) + st.row_offsets[static_cast<size_t>(y)];
    const int first = x1 / P::kPixelsPerByte;
    // Taken from the last pixel inside the span, so an end of 16 at eight pixels per byte stops at
    // byte 1 and does not touch byte 2.
    const int last = (x2 - 1) / P::kPixelsPerByte;
    for (int b = first; b <= last; ++b) {
        // Both edge masks apply when the span lies within one byte: with one bit per pixel, 2 to 5
        // gives 0x3F & 0xF8 = 0x38, the pixels 2, 3 and 4.
        uint8_t mask = 0xFF;
        if (b == first) mask &= P::left_mask(x1);
        if (b == last) mask &= P::right_mask(x2);
        const uint32_t at = row + static_cast<uint32_t>(b);
        m.mem.write8(at, combine_bits<W>(m.mem.read8(at), bits, mask));
    }
}

// Sets the position that the glyph functions read and then advance, so one call here serves a
// whole run of glyphs on the same line.
void packed_begin_glyphs(Machine& m, int x, int y) {
    graphics::state(m).glyphs = GlyphPosition{x, y};
}

// Two-colour glyphs: the glyph bits as they are when the colour is odd,
// inverted when it is even, straddling two bytes at the bit offset.
template <WriteMode W>
void mono_glyphs(Machine& m, const uint8_t* rows, int count, uint8_t mask) {
    State& st = graphics::state(m);
    GlyphPosition& g = st.glyphs;
    const bool odd = st.model.colour & 1;
    // The shift rounds down where a division would round towards zero. A glyph at x = -3 gets byte
    // -1 and bit 5: put drops the first part, and the glyph's last five columns land in byte 0.
    const int byte = g.x >> 3;
    const int bit = g.x & 7;
    const int bytes_per_line = st.model.bytes_per_line;
    for (int r = 0; r < count; ++r) {
        const uint8_t glyph = odd ? rows[r] : static_cast<uint8_t>(~rows[r]);
        // Only columns are clipped below; g.y + r goes straight into the row table, so every glyph
        // row must lie within it.
        const uint32_t row = frame(st) + st.row_offsets[static_cast<size_t>(g.y + r)];
        const auto put = [&](int b, uint8_t bits, uint8_t pixels) {
            // The mask, not the glyph, decides which pixels are written, so in replace mode the
            // cell's background is overwritten too. An empty mask or a byte beyond the line's
            // edges is skipped.
            if (b < 0 || b >= bytes_per_line || pixels == 0) return;
            const uint32_t at = row + static_cast<uint32_t>(b);
            m.mem.write8(at, combine_bits<W>(m.mem.read8(at), bits, pixels));
        };
        // At bit offset 3 a full mask splits into 0x1F here and 0xE0 in the next byte; the glyph
        // bits are split in the same way, which keeps them under their mask.
        put(byte, static_cast<uint8_t>(glyph >> bit), static_cast<uint8_t>(mask >> bit));
        if (bit)
            put(byte + 1, static_cast<uint8_t>(glyph << (8 - bit)),
                static_cast<uint8_t>(mask << (8 - bit)));
    }
    // The advance is eight pixels even when the mask covers fewer columns.
    g.x += 8;
}

// Four-colour glyphs: 1-bits in the colour, 0-bits in the pattern
// background colour, pixel by pixel.
template <WriteMode W>
void cga4_glyphs(Machine& m, const uint8_t* rows, int count, uint8_t mask) {
    using P = Packed<2>;
    State& st = graphics::state(m);
    GlyphPosition& g = st.glyphs;
    const uint8_t fg = P::colour_byte(st.model.colour);
    const uint8_t bg = P::colour_byte(st.model.background);
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < 8; ++i) {
            // Columns whose mask bit is 0 stay untouched, not even filled with the background.
            if (!(mask & (0x80 >> i))) continue;
            const int x = g.x + i;
            // Clipping is per pixel and horizontal only; rows are not tested before the table
            // lookup in address.
            if (x < 0 || x >= st.model.width) continue;
            const uint32_t at = P::address(st, x, g.y + r);
            const uint8_t bits = (rows[r] & (0x80 >> i)) ? fg : bg;
            m.mem.write8(at, combine_bits<W>(m.mem.read8(at), bits, P::pixel_mask(x)));
        }
    }
    g.x += 8;
}

// Moves whole bytes of the rows up by the font's cell height, then clears
// the freed band.
template <int Bits>
void packed_scroll(Machine& m, int x, int y, int width, int height) {
    using P = Packed<Bits>;
    State& st = graphics::state(m);
    const int h = st.model.font.height;
    // An area no taller than one cell has no row to move up, so all of it is cleared.
    if (width <= 0 || height <= h) return clear_area(m, x, y, width, height);
    // The move works on whole bytes, so pixels beside the area that share its edge bytes move as
    // well. With one bit per pixel, x = 4 and width = 8 move columns 0 to 15.
    const int first = x / P::kPixelsPerByte;
    const int last = (x + width - 1) / P::kPixelsPerByte;
    // Going from top to bottom, each row is read before it is overwritten. With y = 0, height 24
    // and a cell of 8, rows 8 to 23 go to 0 to 15 and rows 16 to 23 are then cleared.
    for (int row = y; row < y + height - h; ++row) {
        const uint32_t to = frame(st) + st.row_offsets[static_cast<size_t>(row)];
        const uint32_t from = frame(st) + st.row_offsets[static_cast<size_t>(row + h)];
        for (int b = first; b <= last; ++b)
            m.mem.write8(to + static_cast<uint32_t>(b),
                         m.mem.read8(from + static_cast<uint32_t>(b)));
    }
    clear_area(m, x, y + height - h, width, h);
}

// ---- mode 13h ----

uint32_t vga256_address(const State& st, int x, int y) {
    return frame(st) + uint32_t(y) * st.model.bytes_per_line + static_cast<uint32_t>(x);
}

template <WriteMode W>
void vga256_plot(Machine& m, int x, int y) {
    State& st = graphics::state(m);
    const uint32_t at = vga256_address(st, x, y);
    m.mem.write8(at, combine_byte<W>(m.mem.read8(at), st.model.colour));
}

int vga256_read(Machine& m, int x, int y) {
    return m.mem.read8(vga256_address(graphics::state(m), x, y));
}

// 0-bits of the line pattern write the pattern background colour.
template <WriteMode W>
void vga256_line(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    bool skip_end = st.model.skip_end;
    if (!clip_line(st.model, x1, y1, x2, y2, skip_end)) return;
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    detail::walk_line(x1, y1, x2, y2, skip_end, st.model.line_pattern, [&](int x, int y, bool on) {
        const uint32_t at = vga256_address(st, x, y);
        // The background is combined by the write mode as well, so in Xor mode a 0-bit still
        // changes the pixel unless the background colour is 0.
        m.mem.write8(at, combine_byte<W>(m.mem.read8(at), on ? fg : bg));
    });
}

// The pattern byte rotates left per pixel from bit 7 at x1: in this mode
// the pattern is aligned to the span's start.
template <WriteMode W>
void vga256_span(Machine& m, int x1, int x2, int y, uint8_t pattern) {
    if (x1 > x2) std::swap(x1, x2);
    State& st = graphics::state(m);
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    uint32_t at = vga256_address(st, x1, y);
    // Equal ends need no early return, as the loop then does not run. The address advances with x
    // because each pixel is one byte.
    for (int x = x1; x < x2; ++x, ++at) {
        m.mem.write8(at, combine_byte<W>(m.mem.read8(at), (pattern & 0x80) ? fg : bg));
        // Bit 7 re-enters at bit 0, so the pattern repeats every eight pixels: 0x81 becomes 0x03.
        pattern = static_cast<uint8_t>((pattern << 1) | (pattern >> 7));
    }
}

template <WriteMode W>
void vga256_glyphs(Machine& m, const uint8_t* rows, int count, uint8_t mask) {
    State& st = graphics::state(m);
    GlyphPosition& g = st.glyphs;
    const uint8_t fg = st.model.colour;
    const uint8_t bg = st.model.background;
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < 8; ++i) {
            const int x = g.x + i;
            // The range test comes before the address is formed; without it a column past the edge
            // would land in the neighbouring row.
            if (!(mask & (0x80 >> i)) || x < 0 || x >= st.model.width) continue;
            const uint32_t at = vga256_address(st, x, g.y + r);
            m.mem.write8(at, combine_byte<W>(m.mem.read8(at), (rows[r] & (0x80 >> i)) ? fg : bg));
        }
    }
    g.x += 8;
}

void vga256_scroll(Machine& m, int x, int y, int width, int height) {
    State& st = graphics::state(m);
    const int h = st.model.font.height;
    if (width <= 0 || height <= h) return clear_area(m, x, y, width, height);
    // One byte per pixel lets the move keep to the exact width, without the edge effect of
    // packed_scroll. The rows again go from top to bottom, so that overlapping rows are read
    // before they are overwritten.
    for (int row = y; row < y + height - h; ++row) {
        const uint32_t to = vga256_address(st, x, row);
        const uint32_t from = vga256_address(st, x, row + h);
        for (int i = 0; i < width; ++i)
            m.mem.write8(to + static_cast<uint32_t>(i),
                         m.mem.read8(from + static_cast<uint32_t>(i)));
    }
    clear_area(m, x, y + height - h, width, h);
}

// ---- the text driver ----

void text_plot(Machine&, int, int) {}
// Every position reads as colour 0. Like the empty functions around it, this fills a table slot,
// so calls through the driver table need no test for text mode.
int text_read(Machine&, int, int) {
    return 0;
}
void text_line(Machine&, int, int, int, int) {}
void text_span(Machine&, int, int, int, uint8_t) {}
void text_glyphs(Machine&, const uint8_t*, int, uint8_t) {}
void text_scroll(Machine&, int, int, int, int) {}
void text_begin_glyphs(Machine&, int, int) {}

// ---- the tables ----

template <WriteMode W>
constexpr GraphicsDriver kHerculesDriver = {
    init_hercules,  packed_plot<1, W>, packed_read<1>,      packed_line<1, W>, packed_span<1, W>,
    mono_glyphs<W>, packed_scroll<1>,  packed_begin_glyphs, no_operation,      no_operation,
    no_operation,   no_save_area,      no_operation,        no_operation,      no_operation,
};

// Differs from kHerculesDriver only in the init function. The entries are positional and must keep
// the member order of GraphicsDriver.
template <WriteMode W>
constexpr GraphicsDriver kMonoDriver = {
    init_packed,    packed_plot<1, W>, packed_read<1>,      packed_line<1, W>, packed_span<1, W>,
    mono_glyphs<W>, packed_scroll<1>,  packed_begin_glyphs, no_operation,      no_operation,
    no_operation,   no_save_area,      no_operation,        no_operation,      no_operation,
};

template <WriteMode W>
constexpr GraphicsDriver kCga4Driver = {
    init_packed,    packed_plot<2, W>, packed_read<2>,      packed_line<2, W>, packed_span<2, W>,
    cga4_glyphs<W>, packed_scroll<2>,  packed_begin_glyphs, no_operation,      no_operation,
    no_operation,   no_save_area,      no_operation,        no_operation,      no_operation,
};

// packed_begin_glyphs can be shared because it only stores a position and does not depend on the
// pixel layout.
template <WriteMode W>
constexpr GraphicsDriver kVga256Driver = {
    init_planar,      vga256_plot<W>, vga256_read,         vga256_line<W>, vga256_span<W>,
    vga256_glyphs<W>, vga256_scroll,  packed_begin_glyphs, no_operation,   no_operation,
    no_operation,     no_save_area,   no_operation,        no_operation,   no_operation,
};

constexpr GraphicsDriver kTextDriver = {
    init_text,    text_plot,    text_read,         text_line,    text_span,
    text_glyphs,  text_scroll,  text_begin_glyphs, no_operation, no_operation,
    no_operation, no_save_area, no_operation,      no_operation, no_operation,
};

// The order Replace, Or, Xor, And must match the index (write_mode - 1) & 3 in bind_driver. The
// other sets and kLinearPlots depend on the same order.
constexpr DriverSet kHerculesSet = {
    {&kHerculesDriver<WriteMode::Replace>, &kHerculesDriver<WriteMode::Or>,
     &kHerculesDriver<WriteMode::Xor>, &kHerculesDriver<WriteMode::And>}};
constexpr DriverSet kMonoSet = {{&kMonoDriver<WriteMode::Replace>, &kMonoDriver<WriteMode::Or>,
                                 &kMonoDriver<WriteMode::Xor>, &kMonoDriver<WriteMode::And>}};
constexpr DriverSet kCga4Set = {{&kCga4Driver<WriteMode::Replace>, &kCga4Driver<WriteMode::Or>,
                                 &kCga4Driver<WriteMode::Xor>, &kCga4Driver<WriteMode::And>}};
constexpr DriverSet kVga256Set = {{&kVga256Driver<WriteMode::Replace>,
                                   &kVga256Driver<WriteMode::Or>, &kVga256Driver<WriteMode::Xor>,
                                   &kVga256Driver<WriteMode::And>}};
// The text functions ignore the write mode, but all four slots are filled so that each index of
// bind_driver finds a driver.
constexpr DriverSet kTextSet = {{&kTextDriver, &kTextDriver, &kTextDriver, &kTextDriver}};

constexpr std::array<void (*)(Machine&, int, int), 4> kLinearPlots = {
    linear_plot<WriteMode::Replace>, linear_plot<WriteMode::Or>, linear_plot<WriteMode::Xor>,
    linear_plot<WriteMode::And>};

}  // namespace

void no_operation(Machine&) {}
void no_save_area(Machine&, int, int, int, int) {}

const DriverSet& hercules_driver_set() {
    return kHerculesSet;
}
const DriverSet& cga4_driver_set() {
    return kCga4Set;
}
const DriverSet& mono_driver_set() {
    return kMonoSet;
}
const DriverSet& vga256_driver_set() {
    return kVga256Set;
}
const DriverSet& text_driver_set() {
    return kTextSet;
}

const DriverSet& driver_set_for_mode(AdapterClass adapter, int8_t mode) {
    // Tested first, so this mode takes precedence over the range test and the switch below.
    if (mode == kHerculesGraphicsMode) return hercules_driver_set();
    // The mode is signed, so byte values from 0x80 up arrive as negative numbers and select the
    // planar set.
    if (mode > 0x13 || mode < 0) return planar_driver_set();
    switch (mode) {
        case 4:
        case 5:
            return cga4_driver_set();
        case 6:
        case 0x0F:
        case 0x11:
            return mono_driver_set();
        case 7:
            return adapter == AdapterClass::EgaVga ? text_driver_set() : hercules_driver_set();
        case 0x0D:
        case 0x0E:
        case 0x10:
        case 0x12:
            return planar_driver_set();
        case 0x13:
            return vga256_driver_set();
        // Reached by modes 0 to 3 and 8 to 0x0C.
        default:
            return text_driver_set();
    }
}

// Except in the planar driver, the write mode is built into the chosen functions, so a new write
// mode takes effect there only after another call. The same holds for a change of driver_set or
// linear_mono.
void bind_driver(Machine& m) {
    State& st = graphics::state(m);
    const bool planar = st.driver_set == &planar_driver_set();
    // Write modes 1 to 4 map to 0 to 3, and the mask keeps other values inside the table: 0
    // selects slot 3 and 5 selects slot 0.
    const size_t index = planar ? 0 : static_cast<size_t>((st.model.write_mode - 1) & 3);
    // The table is copied, so the entries replaced afterwards change only this state and not the
    // shared constant.
    st.driver = *st.driver_set->by_write_mode[index];
    // Must follow the copy, which would otherwise overwrite the linear functions.
    if (st.linear_mono) bind_linear_mono(m);
}

void bind_linear_mono(Machine& m) {
    State& st = graphics::state(m);
    // Only single-pixel access is replaced; lines, spans, glyphs and scrolling still find their
    // rows through the row table.
    st.driver.plot_pixel = kLinearPlots[static_cast<size_t>((st.model.write_mode - 1) & 3)];
    st.driver.read_pixel = linear_read;
}

}  // namespace zin::graphics
