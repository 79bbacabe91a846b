// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "interp/core/machine.h"

#include <array>
#include <cstdint>

namespace zin::console {

// ---- output channels ----

// The OutputChannel: 0 and up are file channels, negative values devices.
inline constexpr int16_t kScreen = -1;        // "CON:", control characters interpreted
inline constexpr int16_t kRawScreen = -2;     // "VID:", every byte a glyph
inline constexpr int16_t kFirstPrinter = -3;  // "LPT1:" ... "LPT4:" down to -6
inline constexpr int16_t kLastPrinter = -6;
inline constexpr int16_t kFirstSerial = -7;  // "COM1:" ... "COM4:" down to -10
inline constexpr int16_t kLastSerial = -10;
inline constexpr int16_t kMonoScreen = -11;  // "MON:", the second monochrome screen

// Channel indexes of the column table: file channels 0 to 99, the screen
// and the printer.
inline constexpr int16_t kScreenIndex = -1;
inline constexpr int16_t kPrinterIndex = -2;
inline constexpr int16_t kFirstColumnIndex = -2;
inline constexpr int16_t kLastColumnIndex = 99;

// ---- the text screen ----

inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr uint8_t kDefaultAttribute = 0x07;
// Bytes below it are control characters on the screen channel.
inline constexpr uint8_t kScreenControlThreshold = 0x20;

// The text-mode output window: where the screen writer stores text, with
// its cursor and its wrap and scroll rules. Columns and rows count from 0 at
// the top left of the screen; right and bottom are exclusive. Offsets are
// byte offsets from video_segment:0, two bytes (character, attribute) per
// cell. The writer keeps cursor_offset equal to row * bytes_per_row +
// column * 2.
struct TextWindow {
    // The displayed page's video memory: B800h on colour adapters, B000h on
    // monochrome ones, moved on by the start of the page the BIOS shows.
    uint16_t video_segment = kColourTextSegment;
    uint16_t cursor_offset = 0;
    uint16_t origin_offset = 0;  // the window's top left cell
    uint16_t left = 0, top = 0;
    uint16_t right = 80, bottom = 25;
    // Bytes from the cell after the right edge to the left edge of the next
    // row: bytes_per_row - 2 * width.
    uint16_t row_skip = 0;
    uint16_t width = 80, height = 25;
    uint16_t column = 0, row = 0;  // absolute cursor position
    // Counts the scrolls of the window; the line editor resets and reads it.
    uint16_t scroll_count = 0;
    uint16_t bytes_per_row = 160;
    uint16_t screen_columns = 80, screen_rows = 25;
    uint8_t attribute = kDefaultAttribute;
    uint8_t control_threshold = kScreenControlThreshold;
    uint8_t no_scroll = 0;  // nonzero: output at the bottom row overwrites it
    uint8_t no_wrap = 0;    // nonzero: output at the right edge is clipped
    // Set while the cursor is past the right edge with wrapping off: printed
    // bytes are counted but not stored until the next carriage return.
    uint8_t clipped = 0;
};

// The second monochrome screen at B000h: 80 by 25, attribute 07h, with its
// own cursor.
struct MonoCursor {
    uint8_t row = 0;     // 0 to 24
    uint8_t column = 0;  // 0 to 79
};

// The line editor's state while it edits the input buffer: where the text
// starts on the screen, its length, the cursor's index in it and the length
// last shown (to erase what a deletion leaves behind).
struct LineEditor {
    int start_column = 0, start_row = 0;  // absolute, may lie above the window after scrolling
    uint16_t length = 0;
    uint16_t cursor = 0;
    uint16_t shown_length = 0;
    bool editing = false;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Console;

    int16_t output_channel = kScreen;
    // The channel whose column output_column is: 0 to 99, the screen or the printer.
    int16_t channel_index = kScreenIndex;
    // Bytes printed on the current channel since its last carriage return,
    // counted modulo 256.
    uint8_t output_column = 0;
    // The ChannelColumnTable: the saved output_column of every channel index
    // from -2 to 99 while another one is current.
    std::array<uint8_t, kLastColumnIndex - kFirstColumnIndex + 1> channel_columns{};

    TextWindow window;
    MonoCursor mono;

    // The pair of graphics text colours that the attribute opcode sets
    // with the text attribute: the high nibble and the low nibble.
    uint8_t text_colour_first = 0;
    uint8_t text_colour_second = kDefaultAttribute;

    // Nonzero: a keyboard line read for input items starts with "? ".
    uint8_t input_prompt_flag = 0;
    LineEditor editor;

    // While set, what the screen writer stores is not handed to the screen
    // echo: the line editor's redisplays and the alert box are screen
    // geometry, which a text stream cannot show.
    bool echo_muted = false;

    // The entry of a channel index from -2 to 99.
    uint8_t& saved_column(int16_t index) {
        return channel_columns.at(static_cast<size_t>(index - kFirstColumnIndex));
    }
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::console
