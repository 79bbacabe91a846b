#include "host/renderer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/rom_fonts.h"
#include "pc/video_modes.h"

namespace zin::host {

using pc::FarPtr;

// Indexed by the 4-bit colours of `TextCell`. Entry 6 is brown (AA5500), not the dark yellow that
// the pattern of its neighbours would give.
const std::array<uint32_t, 16> kDefaultPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int kCellWidth = 9;
// Blink half-periods: 8 and 16 frames of the VGA's 70 Hz text modes.
constexpr uint64_t kCursorHalfPeriodMs = 114;
constexpr uint64_t kTextHalfPeriodMs = 229;
// Bit 5 of the mode-control copy at 0040:0065: attribute bit 7 blinks.
constexpr uint8_t kBlinkEnable = 0x20;
constexpr uint8_t kMonochromeMode = 7;

// The cell of a monochrome attribute: normal, intense, reverse, underlined
// or invisible, in the palette's greys.
TextCell monochrome_cell(uint8_t character, uint8_t attribute, bool blink_enabled) {
    TextCell cell;
    cell.character = character;
    const bool intense = attribute & 0x08;
    const bool blink = blink_enabled && (attribute & 0x80);
    // Drops the intensity and blink bits, so 07h, 0Fh, 87h and 8Fh share one case. An attribute
    // that is neither 00h nor 70h here falls to the last branch and shows light on black: 01h
    // becomes grey 7 with an underline.
    const uint8_t low = attribute & 0x77;
    if (low == 0x00) {
        cell.foreground = cell.background = 0;
    } else if (low == 0x70) {
        cell.foreground = 0;
        cell.background = 7;
    } else {
        cell.foreground = intense ? 15 : 7;
        cell.background = 0;
        cell.underline = (attribute & 0x07) == 0x01;
    }
    // With blinking off, bit 7 brightens a lit background instead: F0h goes from 7 to 15. 87h
    // stays on black, because its background is 0.
    if (!blink_enabled && (attribute & 0x80) && cell.background) cell.background = 15;
    cell.blink = blink;
    return cell;
}

TextCell colour_cell(uint8_t character, uint8_t attribute, bool blink_enabled) {
    TextCell cell;
    cell.character = character;
    cell.foreground = attribute & 0x0F;
    // Bit 7 is either the blink flag or the background's top bit. Attribute 9Eh is yellow (14) on
    // 1 and blinking when blinking is enabled, and 14 on 9 and steady when it is not.
    if (blink_enabled) {
        cell.background = (attribute >> 4) & 0x07;
        cell.blink = attribute & 0x80;
    } else {
        cell.background = attribute >> 4;
    }
    return cell;
}

// The cursor's scan lines. Start and end lines given for an 8-line cell
// (as the BIOS's power-on shape 0607h) are stretched to the cell's height,
// as the VGA BIOS's cursor emulation does.
void cursor_lines(uint16_t shape, int height, TextScreen& screen) {
    // The start line is in the high byte and the end line in the low byte, five bits each. Bit 13
    // of the word hides the cursor, and so does a start below the end or outside the cell.
    const int start = (shape >> 8) & 0x1F;
    const int end = shape & 0x1F;
    screen.cursor_shown = !(shape & 0x2000) && start <= end && start < height;
    int top = start;
    int bottom = std::min(end, height - 1);
    if (height > 8 && end <= 7) {
        if (start >= 6) {
            // An underline cursor: the two lines above the bottom line.
            top = height - 3;
            bottom = height - 2;
        } else {
            top = start * height / 8;
            bottom = (end + 1) * height / 8 - 1;
        }
    }
    screen.cursor_top = top;
    screen.cursor_bottom = bottom;
}

// How the adapter draws a text cell: 9 pixels wide on a VGA and on the
// monochrome cards (characters C0h-DFh repeat their eighth column in the
// ninth), 8 on a CGA and an EGA; the cell height the card uses.
struct TextCellShape {
    int width = kCellWidth;
    int height = 16;
    // The VGA shows 40-column text twice as wide (720 pixels across).
    int widen = 1;
};

TextCellShape text_cell_shape(pc::VirtualPc& pc, const TextScreen& screen) {
    TextCellShape shape;
    const pc::AdapterKind kind = pc.video().kind();
    shape.height = screen.char_height;
    switch (kind) {
        case pc::AdapterKind::Vga:
            shape.widen = screen.columns <= 40 ? 2 : 1;
            break;
        case pc::AdapterKind::Mda:
        case pc::AdapterKind::Hercules:
            break;
        case pc::AdapterKind::Cga:
        case pc::AdapterKind::Ega:
        case pc::AdapterKind::Ega64:
            shape.width = 8;
            break;
    }
    return shape;
}

// 6-bit DAC components as 8-bit ones.
uint32_t rgb_of(const pc::VideoAdapter::DacEntry& e) {
    auto scale = [](uint8_t v) { return static_cast<uint32_t>(v & 0x3F) * 255 / 63; };
    return (scale(e.red) << 16) | (scale(e.green) << 8) | scale(e.blue);
}

// The sixteen colours that pixel (or text attribute) values 0-15 show as on
// an EGA or VGA: through the palette registers, then on a VGA through the
// DAC (with the colour select bits), on an EGA straight to the monitor.
std::array<uint32_t, 16> attribute_colours(const pc::VideoAdapter& a) {
    std::array<uint32_t, 16> colours{};
    const uint8_t control = a.attribute(static_cast<uint8_t>(pc::AttrReg::ModeControl));
    const uint8_t select = a.attribute(static_cast<uint8_t>(pc::AttrReg::ColourSelect));
    for (int i = 0; i < 16; ++i) {
        const uint8_t value = a.attribute(static_cast<uint8_t>(i));
        if (!a.is_vga()) {
            colours[i] = rgb_of(pc::palette_value_colour(value & 0x3F, a.display().signal));
            continue;
        }
        int index = (control & 0x80) ? (value & 0x0F) | ((select & 0x03) << 4) : value & 0x3F;
        index |= (select & 0x0C) << 4;
        colours[i] = rgb_of(a.dac(index & a.pel_mask()));
    }
    return colours;
}

// The colours of text attributes 0-15: the fixed colours of a CGA's
// (and the greys of a monochrome card's) monitor, the palette of an EGA
// or VGA.
std::array<uint32_t, 16> text_colours(pc::VirtualPc& pc, bool monochrome) {
    const pc::VideoAdapter& a = pc.video();
    if (!a.is_ega_class() || monochrome) return kDefaultPalette;
    return attribute_colours(a);
}

void render_text(pc::VirtualPc& pc, uint64_t time_ms, Frame& frame) {
    const TextScreen screen = read_text_screen(pc);
    const TextCellShape shape = text_cell_shape(pc, screen);
    const int widen = shape.widen;
    const int cell_width = shape.width;
    const int cell_height = shape.height;
    frame.width = screen.columns * cell_width * widen;
    frame.height = screen.rows * cell_height;
    frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);

    const bool monochrome =
        pc.video().is_monochrome() || (pc.bda().video_mode() & 0x7F) == kMonochromeMode;
    const std::array<uint32_t, 16> colours = text_colours(pc, monochrome);
    const FarPtr font = pc::rom_font_for_height(cell_height);
    const int font_height = cell_height <= 10 ? 8 : cell_height <= 15 ? 14 : 16;
    const bool text_on = text_blink_visible(time_ms);
    const bool cursor_on = screen.cursor_shown && cursor_blink_visible(time_ms);
    const int spare_bits = 9 - cell_width;  // glyph bits are laid out over 9 columns
    auto& memory = pc.memory();

    for (int row = 0; row < screen.rows; ++row) {
        for (int column = 0; column < screen.columns; ++column) {
            const TextCell& cell = screen.at(row, column);
            const uint32_t fg = colours[cell.foreground];
            const uint32_t bg = colours[cell.background];
            const bool glyph_shown = !cell.blink || text_on;
            const bool line_graphics =
                cell_width == 9 && cell.character >= 0xC0 && cell.character <= 0xDF;
            const bool cursor_here =
                cursor_on && row == screen.cursor_row && column == screen.cursor_column;
            for (int line = 0; line < cell_height; ++line) {
                uint16_t bits = 0;
                if (glyph_shown && line < font_height) {
                    const uint8_t b = memory.read8(
                        font + static_cast<uint16_t>(cell.character * font_height + line));
                    bits = static_cast<uint16_t>(b << 1);
                    if (line_graphics && (b & 1)) bits |= 1;
                }
                if (glyph_shown && cell.underline && line == cell_height - 1) bits = 0x1FF;
                if (cursor_here && line >= screen.cursor_top && line <= screen.cursor_bottom)
                    bits = 0x1FF;
                bits = static_cast<uint16_t>(bits >> spare_bits);
                uint32_t* out = frame.pixels.data() +
                                static_cast<size_t>(row * cell_height + line) * frame.width +
                                column * cell_width * widen;
                const uint16_t left = static_cast<uint16_t>(1u << (cell_width - 1));
                for (int x = 0; x < cell_width; ++x) {
                    const uint32_t colour = (bits & (left >> x)) ? fg : bg;
                    for (int w = 0; w < widen; ++w) *out++ = colour;
                }
            }
        }
    }
}

void start_frame(Frame& frame, int width, int height) {
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<size_t>(width) * height, 0);
}

// The four colours of CGA graphics: on a CGA from its colour select port
// (background in bits 0-3, intensity in bit 4, palette in bit 5; the
// black-and-white bit of the mode port gives cyan, red and white); on an
// EGA or VGA from the palette registers the BIOS set for the mode.
std::array<uint32_t, 4> cga_colours(const pc::VideoAdapter& a) {
    if (a.is_ega_class()) {
        const std::array<uint32_t, 16> all = attribute_colours(a);
        return {all[0], all[1], all[2], all[3]};
    }
    const uint8_t select = a.colour_select();
    const uint8_t intense = (select & 0x10) ? 8 : 0;
    // Palette 0: green, red, brown; palette 1: cyan, magenta, light grey;
    // black and white: cyan, red, light grey.
    std::array<uint8_t, 3> colours = {2, 4, 6};
    if (a.mode_control() & 0x04)
        colours = {3, 4, 7};
    else if (select & 0x20)
        colours = {3, 5, 7};
    return {kDefaultPalette[select & 0x0F], kDefaultPalette[colours[0] | intense],
            kDefaultPalette[colours[1] | intense], kDefaultPalette[colours[2] | intense]};
}

// CGA memory: even rows from B800:0000, odd rows from B800:2000, 80 bytes
// a row; two bits a pixel at 320 across, one bit at 640.
void render_cga(pc::VirtualPc& pc, bool four_colours, Frame& frame) {
    const pc::VideoAdapter& a = pc.video();
    const int width = four_colours ? 320 : 640;
    start_frame(frame, width, 200);
    std::array<uint32_t, 4> colours = cga_colours(a);
    if (!four_colours) {
        if (a.is_ega_class()) {
            const std::array<uint32_t, 16> all = attribute_colours(a);
            colours = {all[0], all[1], all[0], all[1]};
        } else {
            // The colour select value gives the foreground on black.
            colours = {0, kDefaultPalette[a.colour_select() & 0x0F], 0, 0};
        }
    }
    const uint8_t* memory = pc.memory().raw(FarPtr(0xB800, 0));
    uint32_t* out = frame.pixels.data();
    for (int y = 0; y < 200; ++y) {
        const uint8_t* row = memory + (y & 1) * 0x2000 + (y >> 1) * 80;
        for (int i = 0; i < 80; ++i) {
            const uint8_t byte = row[i];
            if (four_colours) {
                for (int p = 0; p < 4; ++p) *out++ = colours[(byte >> (6 - 2 * p)) & 3];
            } else {
                for (int p = 0; p < 8; ++p) *out++ = colours[(byte >> (7 - p)) & 1];
            }
        }
    }
}

// EGA/VGA bit planes: a pixel's colour takes bit p from plane p (masked by
// the colour plane enable register), rows start at the CRTC start address
// and follow each other at the CRTC offset.
void render_planar(pc::VirtualPc& pc, Frame& frame) {
    const pc::VideoAdapter& a = pc.video();
    const pc::VideoAdapter::Display& d = a.display();
    start_frame(frame, d.width, d.height);
    const std::array<uint32_t, 16> colours = attribute_colours(a);
    const uint8_t enable = a.attribute(static_cast<uint8_t>(pc::AttrReg::ColourPlaneEnable)) & 0x0F;
    const uint32_t start = (a.crtc(static_cast<uint8_t>(pc::CrtcReg::StartAddressHigh)) << 8) |
                           a.crtc(static_cast<uint8_t>(pc::CrtcReg::StartAddressLow));
    uint32_t stride = a.crtc(static_cast<uint8_t>(pc::CrtcReg::Offset)) * 2u;
    if (stride == 0) stride = d.bytes_per_line;
    const int bytes = d.width / 8;
    uint32_t* out = frame.pixels.data();
    for (int y = 0; y < d.height; ++y) {
        for (int i = 0; i < bytes; ++i) {
            const uint32_t word = a.planes_at(static_cast<uint16_t>(start + y * stride + i));
            for (int bit = 7; bit >= 0; --bit) {
                const uint32_t c = ((word >> bit) & 1) | ((word >> (bit + 7)) & 2) |
                                   ((word >> (bit + 14)) & 4) | ((word >> (bit + 21)) & 8);
                *out++ = colours[c & enable];
            }
        }
    }
}

// Mode 13h: one byte a pixel through the DAC.
void render_linear256(pc::VirtualPc& pc, Frame& frame) {
    const pc::VideoAdapter& a = pc.video();
    start_frame(frame, 320, 200);
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i) colours[i] = rgb_of(a.dac(i & a.pel_mask()));
    for (uint32_t i = 0; i < 320u * 200u; ++i)
        frame.pixels[i] =
            colours[a.plane_byte(static_cast<int>(i & 3), static_cast<uint16_t>(i >> 2))];
}

// Hercules graphics: 720x348, row y at (y mod 4) * 2000h + (y div 4) * 90
// of the page shown, bit 7 the leftmost pixel.
void render_hercules(pc::VirtualPc& pc, Frame& frame) {
    const pc::VideoAdapter& a = pc.video();
    start_frame(frame, 720, 348);
    const uint8_t* page = pc.memory().raw(FarPtr(a.hercules_segment(), 0));
    const uint32_t on = kDefaultPalette[7];
    uint32_t* out = frame.pixels.data();
    for (int y = 0; y < 348; ++y) {
        const uint8_t* row = page + (y & 3) * 0x2000 + (y >> 2) * 90;
        for (int i = 0; i < 90; ++i)
            for (int bit = 7; bit >= 0; --bit) *out++ = ((row[i] >> bit) & 1) ? on : 0;
    }
}

// Whether the adapter sends a picture at all: the CGA's and the monochrome
// cards' mode ports have a video enable bit.
bool display_enabled(const pc::VideoAdapter& a) {
    if (a.is_ega_class()) return true;
    return a.mode_control() & 0x08;
}

}  // namespace

bool in_text_mode(pc::VirtualPc& pc) {
    return pc.video().shown_layout() == pc::DisplayLayout::Text;
}

TextScreen read_text_screen(pc::VirtualPc& pc) {
    TextScreen screen;
    const pc::BiosDataArea bda = pc.bda();
    const uint8_t mode = bda.video_mode() & 0x7F;
    screen.columns = std::clamp<int>(bda.columns(), 1, 132);
    screen.rows = std::clamp<int>(bda.rows_minus_one() + 1, 1, 60);
    screen.char_height = std::clamp<int>(static_cast<uint8_t>(bda.char_height()), 1, 32);
    const bool mono = mode == kMonochromeMode || pc.video().is_monochrome();
    const uint16_t segment = mono ? 0xB000 : 0xB800;
    const uint16_t page_offset = bda.page_offset();
    const bool blink_enabled = bda.mode_control() & kBlinkEnable;
    auto& memory = pc.memory();
    screen.cells.resize(static_cast<size_t>(screen.columns) * screen.rows);
    for (int i = 0; i < screen.columns * screen.rows; ++i) {
        const FarPtr at(segment, static_cast<uint16_t>(page_offset + 2 * i));
        const uint8_t character = memory.read8(at);
        const uint8_t attribute = memory.read8(at + 1);
        screen.cells[i] = mono ? monochrome_cell(character, attribute, blink_enabled)
                               : colour_cell(character, attribute, blink_enabled);
    }
    const uint16_t position = bda.cursor_position(bda.active_page());
    screen.cursor_row = position >> 8;
    screen.cursor_column = position & 0xFF;
    cursor_lines(bda.cursor_shape(), screen.char_height, screen);
    if (screen.cursor_row >= screen.rows || screen.cursor_column >= screen.columns)
        screen.cursor_shown = false;
    return screen;
}

bool text_blink_visible(uint64_t time_ms) {
    // Visible for 0-228 ms, hidden for 229-457 ms, and so on.
    return (time_ms / kTextHalfPeriodMs) % 2 == 0;
}

bool cursor_blink_visible(uint64_t time_ms) {
    return (time_ms / kCursorHalfPeriodMs) % 2 == 0;
}

void render_frame(pc::VirtualPc& pc, uint64_t time_ms, Frame& frame) {
    const pc::VideoAdapter& a = pc.video();
    switch (a.shown_layout()) {
        case pc::DisplayLayout::Text:
            render_text(pc, time_ms, frame);
            break;
        case pc::DisplayLayout::Cga4:
            render_cga(pc, true, frame);
            break;
        case pc::DisplayLayout::Cga2:
            render_cga(pc, false, frame);
            break;
        case pc::DisplayLayout::Planar:
            render_planar(pc, frame);
            break;
        case pc::DisplayLayout::Linear256:
            render_linear256(pc, frame);
            break;
        case pc::DisplayLayout::Hercules:
            render_hercules(pc, frame);
            break;
    }
    if (!display_enabled(a)) std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
}

bool write_png(const Frame& frame, const std::filesystem::path& path, std::string& error) {
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(frame.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(frame.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(frame.pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory and written here: the library's own file writer
    // removes the file when a write fails, which would take away a device
    // or a file that only could not be replaced.
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, size, out) == size;
    const int saved_errno = errno;
    if (std::fclose(out) != 0 || !written) {
        error = path.string() + ": " + std::strerror(written ? errno : saved_errno);
        return false;
    }
    return true;
}

bool read_png(const std::filesystem::path& path, Frame& frame, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path.string() + ": " + image.message;
        return false;
    }
    // Must stand between the two libpng calls: the first sets the format found in the file, and
    // this one replaces it, so that libpng converts to RGB and PNG_IMAGE_SIZE counts three bytes a
    // pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's frame is touched only after the whole image has been read, so a failed read
    // leaves it as it was.
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] =
            (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return true;
}

bool write_screenshot(pc::VirtualPc& pc, const std::filesystem::path& path, std::string& error) {
    Frame frame;
    render_frame(pc, 0, frame);
    return write_png(frame, path, error);
}

}  // namespace zin::host
