// The one renderer of zinrun: turns the display adapter's state (video
// memory, the mode and geometry in the BIOS data area, the cursor, blinking)
// into what the front ends show. Text modes are read into a `TextScreen`
// (cells with their palette colours resolved), which the terminal draws as
// it is and `render_frame` rasterises with the ROM font into an RGB frame
// for the window and for PNG screenshots, so all of them show the same
// screen.
//
// The adapter is a VGA: text cells are 9 pixels wide (characters C0h-DFh
// repeat their eighth column in the ninth, the others leave it blank), the
// 40-column modes double every pixel across, and the screen blinks at the
// VGA's rates (the cursor every 8 frames of 70 Hz, text every 16).
// Graphics modes plug into `render_frame` as the graphics adapters arrive;
// until then a graphics mode shows as a black 640x480 frame.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/virtual_pc.h"

namespace zin::host {

// 0x00RRGGBB pixels, row after row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    friend bool operator==(const Frame&, const Frame&) = default;
};

struct TextCell {
    uint8_t character = ' ';
    uint8_t foreground = 7;  // palette index 0-15
    uint8_t background = 0;
    bool blink = false;  // shown only in the blink phase's visible half
    bool underline = false;
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

struct TextScreen {
    int columns = 80;
    int rows = 25;
    int char_height = 16;
    std::vector<TextCell> cells;  // row after row
    bool cursor_shown = false;
    int cursor_row = 0;
    int cursor_column = 0;
    int cursor_top = 0;  // scan lines of the cursor within the cell, inclusive
    int cursor_bottom = 0;

    const TextCell& at(int row, int column) const { return cells[row * columns + column]; }
};

// The sixteen colours of the adapter's default palette.
extern const std::array<uint32_t, 16> kDefaultPalette;

// Whether the adapter is in a text mode (BIOS modes 0-3 and 7).
bool in_text_mode(pc::VirtualPc& pc);

// The text screen of the active page.
TextScreen read_text_screen(pc::VirtualPc& pc);

// Whether the blinking text and the cursor are in their visible half at
// `time_ms` of the run (both are at time 0).
bool text_blink_visible(uint64_t time_ms);
bool cursor_blink_visible(uint64_t time_ms);

// The whole screen as the monitor shows it at `time_ms` of the run.
void render_frame(pc::VirtualPc& pc, uint64_t time_ms, Frame& frame);

// Writes the frame as an 8-bit RGB PNG; false with `error` set when the host
// refuses.
bool write_png(const Frame& frame, const std::filesystem::path& path, std::string& error);
// Reads an RGB or RGBA PNG (alpha dropped); false with `error` set.
bool read_png(const std::filesystem::path& path, Frame& frame, std::string& error);

// The screenshot of --screenshot and {shot:F}: the screen at time 0 of the
// blink phases, so that a screenshot does not depend on when it was taken.
bool write_screenshot(pc::VirtualPc& pc, const std::filesystem::path& path, std::string& error);

}  // namespace zin::host
