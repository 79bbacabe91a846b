#include "host/renderer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/rom_fonts.h"

namespace zin::host {

using pc::FarPtr;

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
constexpr int kGraphicsFrameWidth = 640;
constexpr int kGraphicsFrameHeight = 480;

// The cell of a monochrome attribute: normal, intense, reverse, underlined
// or invisible, in the palette's greys.
TextCell monochrome_cell(uint8_t character, uint8_t attribute, bool blink_enabled) {
    TextCell cell;
    cell.character = character;
    const bool intense = attribute & 0x08;
    const bool blink = blink_enabled && (attribute & 0x80);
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
    if (!blink_enabled && (attribute & 0x80) && cell.background) cell.background = 15;
    cell.blink = blink;
    return cell;
}

TextCell colour_cell(uint8_t character, uint8_t attribute, bool blink_enabled) {
    TextCell cell;
    cell.character = character;
    cell.foreground = attribute & 0x0F;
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

void render_text(pc::VirtualPc& pc, uint64_t time_ms, Frame& frame) {
    const TextScreen screen = read_text_screen(pc);
    const int widen = screen.columns <= 40 ? 2 : 1;
    const int cell_height = screen.char_height;
    frame.width = screen.columns * kCellWidth * widen;
    frame.height = screen.rows * cell_height;
    frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);

    const FarPtr font = pc::rom_font_for_height(cell_height);
    const int font_height = cell_height <= 10 ? 8 : cell_height <= 15 ? 14 : 16;
    const bool text_on = text_blink_visible(time_ms);
    const bool cursor_on = screen.cursor_shown && cursor_blink_visible(time_ms);
    auto& memory = pc.memory();

    for (int row = 0; row < screen.rows; ++row) {
        for (int column = 0; column < screen.columns; ++column) {
            const TextCell& cell = screen.at(row, column);
            const uint32_t fg = kDefaultPalette[cell.foreground];
            const uint32_t bg = kDefaultPalette[cell.background];
            const bool glyph_shown = !cell.blink || text_on;
            const bool line_graphics = cell.character >= 0xC0 && cell.character <= 0xDF;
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
                uint32_t* out = frame.pixels.data() +
                                static_cast<size_t>(row * cell_height + line) * frame.width +
                                column * kCellWidth * widen;
                for (int x = 0; x < kCellWidth; ++x) {
                    const uint32_t colour = (bits & (0x100 >> x)) ? fg : bg;
                    for (int w = 0; w < widen; ++w) *out++ = colour;
                }
            }
        }
    }
}

}  // namespace

bool in_text_mode(pc::VirtualPc& pc) {
    const uint8_t mode = pc.bda().video_mode() & 0x7F;
    return mode <= 3 || mode == kMonochromeMode;
}

TextScreen read_text_screen(pc::VirtualPc& pc) {
    TextScreen screen;
    const pc::BiosDataArea bda = pc.bda();
    const uint8_t mode = bda.video_mode() & 0x7F;
    screen.columns = std::clamp<int>(bda.columns(), 1, 132);
    screen.rows = std::clamp<int>(bda.rows_minus_one() + 1, 1, 60);
    screen.char_height = std::clamp<int>(static_cast<uint8_t>(bda.char_height()), 1, 32);
    const bool mono = mode == kMonochromeMode;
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
    return (time_ms / kTextHalfPeriodMs) % 2 == 0;
}

bool cursor_blink_visible(uint64_t time_ms) {
    return (time_ms / kCursorHalfPeriodMs) % 2 == 0;
}

void render_frame(pc::VirtualPc& pc, uint64_t time_ms, Frame& frame) {
    if (in_text_mode(pc)) return render_text(pc, time_ms, frame);
    // The graphics modes' renderers belong to the graphics adapters.
    frame.width = kGraphicsFrameWidth;
    frame.height = kGraphicsFrameHeight;
    frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);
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
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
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
