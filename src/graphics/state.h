// The graphics subsystem's state: the adapter found at start-up, the fonts,
// the ScreenModel (screen geometry and every drawing attribute) and the
// GraphicsDriver of the current screen mode.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "interp/core/machine.h"

namespace zin::graphics {

// The display adapter, set once at start-up.
enum class AdapterClass : uint16_t {
    Mda = 0,       // monochrome text only
    Hercules = 1,  // monochrome graphics card
    Cga = 2,
    EgaVga = 3,
};

inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kPlanarSegment = 0xA000;

// The largest screen the geometry takes from the BIOS data area: lines and
// bytes per line beyond these are cut, so that a data area a program has
// written to cannot make drawing leave the row table or the 16-bit
// coordinates.
inline constexpr uint16_t kMaxLines = 1024;
inline constexpr uint16_t kMaxBytesPerLine = 512;

// The video mode of Hercules graphics, which has no BIOS mode number.
inline constexpr int8_t kHerculesGraphicsMode = -1;

// Write modes as programs give them; the planar driver keeps the graphics
// controller's function value instead (see ScreenModel::write_mode).
enum class WriteMode : uint8_t { Replace = 1, Or = 2, Xor = 3, And = 4 };

// An inclusive rectangle: left, top, right, bottom.
struct Rect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A glyph table of 256 glyphs, `height` bytes each, one byte per row, bit 7
// the leftmost pixel.
struct Font {
    pc::FarPtr glyphs;
    uint16_t height = 0;
};

struct FontSet {
    Font font8x8;   // the copy made at start-up
    Font font8x14;  // vector 43h after the BIOS set mode 10h (0Fh)
    Font font8x16;  // vector 43h after the BIOS set mode 12h (11h)
    Font user;      // loaded from a file by opcode 614, or a program's table
    // The user font's glyphs lie in the program's memory (set through the
    // window fields), not in a block of the run time's own.
    bool user_in_program = false;
    // The cell height a program asked for (0: none), which steers the
    // choice among the ROM fonts while no user font is loaded.
    uint16_t requested_height = 0;
};

struct ScreenModel {
    AdapterClass adapter = AdapterClass::Mda;
    uint16_t text_segment = kMonoSegment;
    int8_t video_mode = 3;
    uint8_t keep_memory = 0;
    uint16_t text_mode = 0xFFFF;  // 0 in graphics modes
    uint16_t frame_segment = 0;
    uint16_t bytes_per_line = 0;
    uint16_t lines = 0;
    uint16_t planes = 1;
    uint16_t colours = 2;
    uint16_t width = 0;  // pixels, derived from bytes_per_line
    Rect clip;
    Rect clip8;  // the clip rectangle times 8, for the line clipper
    Rect screen;
    Rect screen8;
    Rect saved_clip, saved_clip8;  // while a dialog draws
    int16_t origin_x = 0, origin_y = 0;
    int16_t cursor_x = 0, cursor_y = 0;  // graphics cursor, program coordinates
    uint8_t colour = 15;
    uint8_t background = 0;
    // Planar driver: the graphics controller's function value (00h, 10h,
    // 18h, 08h); other drivers: the write mode 1 to 4.
    uint16_t write_mode = 1;
    uint16_t line_pattern = 0xFFFF;
    uint16_t line_join = 0, line_end = 0, line_width = 1;
    uint16_t outline_colours = 0x0F0F, outline_flag = 0;
    std::array<uint8_t, 8> fill_pattern{};
    std::array<uint8_t, 8> saved_fill_pattern{};
    Font font;

    // The rest of the drawing state kept while a dialog draws.
    struct SavedAttributes {
        uint16_t line_pattern = 0xFFFF;
        uint16_t write_mode = 1;
        uint16_t text_style = 0;
        uint8_t colour = 15;
        uint8_t background = 0;
    } saved;

    // Internal drawing flags.
    bool skip_end = false;  // draw_line leaves out the last pixel
    uint16_t text_style = 0;
    // The mode number handed to the bit-block code at every geometry change.
    int8_t block_mode = 3;
};

// The one screen area kept by save_area until restore_area: whole bytes
// of the frame rows, and where they went.
struct SavedArea {
    enum class Storage : uint8_t { None, DisplayMemory, Conventional, Expanded, File };
    Storage storage = Storage::None;
    int first_byte = 0, bytes_per_row = 0;
    int first_row = 0, rows = 0;
    int planes = 1;
    // DisplayMemory: the offset in the plane window; Conventional: one DOS
    // block per plane; Expanded: the EMS handle; File: the DOS handle.
    uint16_t spare_offset = 0;
    std::array<uint16_t, 4> segments{};
    uint16_t handle = 0;
    std::array<char, 16> file_name{};
};

// The drawing turtle: position, heading, the two scales and the pen as the
// program reads them back, and the integer position last drawn from.
struct TurtleState {
    std::array<double, 6> fields{0, 0, 0, 0, 0, -1};
    int16_t x = 0, y = 0;
};

// The position where the next glyphs go, set by begin_glyphs.
struct GlyphPosition {
    int x = 0, y = 0;
};

// The fifteen operations of a screen mode, in slot order. Coordinates are
// screen pixels; plot_pixel, read_pixel and fill_span do not clip.
struct GraphicsDriver {
    void (*init)(interp::Machine&);
    void (*plot_pixel)(interp::Machine&, int x, int y);
    int (*read_pixel)(interp::Machine&, int x, int y);
    void (*draw_line)(interp::Machine&, int x1, int y1, int x2, int y2);
    void (*fill_span)(interp::Machine&, int x1, int x2, int y, uint8_t pattern);
    // One 8-pixel column of `count` glyph rows at the glyph position, the
    // pixels outside `mask` (bit 7 the leftmost) left alone; the position
    // moves 8 pixels right.
    void (*draw_glyph_columns)(interp::Machine&, const uint8_t* rows, int count, uint8_t mask);
    // Moves the rectangle (x, y, width, height) up by one font cell and
    // clears the freed band.
    void (*scroll_text_area)(interp::Machine&, int x, int y, int width, int height);
    void (*begin_glyphs)(interp::Machine&, int x, int y);
    // The bit-block operations (bit_blocks.h). put_block draws the pixel
    // data of a block of `width` by `rows` (header values) with its
    // top-left corner at (x, y), combined in put mode 0 to 3 (replace, or,
    // exclusive or, and), clipped to the clip rectangle; `data` holds
    // exactly block_size(width, rows) bytes. get_block copies the
    // rectangle of `width` by `rows` at (x, y), which lies on the screen,
    // into block_size bytes of `data`. save_area keeps the screen under the
    // inclusive rectangle for one restore_area.
    void (*put_block)(interp::Machine&, int x, int y, int width, int rows,
                      std::span<const uint8_t> data, int mode);
    void (*get_block)(interp::Machine&, int x, int y, int width, int rows, std::span<uint8_t> data);
    uint32_t (*block_size)(interp::Machine&, int width, int rows);
    void (*save_area)(interp::Machine&, int x1, int y1, int x2, int y2);
    void (*restore_area)(interp::Machine&);
    void (*begin_draw)(interp::Machine&);
    void (*end_draw)(interp::Machine&);
};

// A driver set: the driver tables of one memory organisation, one per write
// mode for the drivers that bind the combining step into their pixel
// writers (the planar driver's four are the same table).
struct DriverSet {
    std::array<const GraphicsDriver*, 4> by_write_mode;
};

// The graphics text output position inside the work area of the current
// window (the whole screen): x in pixels from its left, y the bottom pixel
// row of the current text line.
struct TextArea {
    int16_t left = 0, top = 0, width = 0, height = 0;
    int16_t x = 0, y = 0;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Graphics;

    ScreenModel model;
    FontSet fonts;
    GraphicsDriver driver{};
    const DriverSet* driver_set = nullptr;
    // Modes 0Fh and 11h: the one-bit driver with linear pixel addressing.
    bool linear_mono = false;
    GlyphPosition glyphs;
    TextArea text;
    // Row start offsets in the frame segment, one per pixel row, for the
    // packed drivers' interleaved layouts.
    std::array<uint16_t, kMaxLines> row_offsets{};
    SavedArea saved_area;
    TurtleState turtle;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::graphics
