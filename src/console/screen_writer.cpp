/*
 * Turns a stream of bytes into character and attribute words in video memory, starting at the
 * window's cursor. screen_write splits the bytes at the control threshold: glyphs are stored and
 * then pass the right-edge rule, which may lead on to the bottom-edge rule and a scroll, while
 * controls mostly move the cursor. All of it works on the one TextWindow in the console state, so
 * column, row and cursor_offset have to change together. The hardware cursor stays where it is
 * until update_hardware_cursor is called.
 */
#include "console/screen_writer.h"

#include "console/state.h"
#include "interp/core/machine.h"
#include "pc/bios.h"

namespace zin::console {

namespace {

pc::FarPtr cell(const TextWindow& w, uint16_t offset) {
    return pc::FarPtr(w.video_segment, offset);
}

// With 160 bytes per row, column 10 of row 2 gives 2 * 160 + 10 * 2 = 340.
uint16_t cell_offset(const TextWindow& w, uint16_t column, uint16_t row) {
    return static_cast<uint16_t>(row * w.bytes_per_row + column * 2);
}

// Hands a byte to the screen echo unless the echo is muted.
void echo(interp::Machine& m, uint8_t byte) {
    if (!console::state(m).echo_muted) m.pc.echo_screen_text(byte);
}

uint16_t blank(const TextWindow& w) {
    return static_cast<uint16_t>((w.attribute << 8) | 0x20);
}

// Every row of the window one row up, the last row blank in the current
// attribute. Cells outside the window do not move.
void scroll_window(interp::Machine& m, TextWindow& w) {
    // Going from the top down, each row is read before the next pass overwrites it; the opposite
    // order would copy the bottom row into all the others.
    for (uint16_t row = w.top; row + 1 < w.bottom; ++row) {
        for (uint16_t column = w.left; column < w.right; ++column) {
            const uint16_t below = m.mem.read16(cell(w, cell_offset(w, column, row + 1)));
            m.mem.write16(cell(w, cell_offset(w, column, row)), below);
        }
    }
    const uint16_t last = static_cast<uint16_t>(w.bottom - 1);
    for (uint16_t column = w.left; column < w.right; ++column)
        m.mem.write16(cell(w, cell_offset(w, column, last)), blank(w));
    ++w.scroll_count;
}

// The bottom-edge rule: a row at or past the window's bottom goes back to
// the last row, after scrolling unless scrolling is off.
void bottom_edge(interp::Machine& m, TextWindow& w) {
    if (w.row < w.bottom) return;
    if (!w.no_scroll) scroll_window(m, w);
    // Needed after a scroll too, since scrolling moves the cells but not the cursor.
    place_cursor(w, w.column, static_cast<uint16_t>(w.bottom - 1));
}

// The right-edge rule: clip with wrapping off, else on to the next row.
void right_edge(interp::Machine& m, TextWindow& w) {
    if (w.column < w.right) return;
    if (w.no_wrap) {
        w.clipped = 1;
        return;
    }
    // The row may equal the window's bottom for a moment here; bottom_edge brings it back before
    // anything is stored.
    place_cursor(w, w.left, static_cast<uint16_t>(w.row + 1));
    bottom_edge(m, w);
}

void put_glyph(interp::Machine& m, uint8_t byte) {
    State& s = console::state(m);
    TextWindow& w = s.window;
    // Counted before the clip test, so the print column advances even for bytes that are dropped.
    ++s.output_column;
    if (w.clipped) return;
    m.mem.write16(cell(w, w.cursor_offset), static_cast<uint16_t>((w.attribute << 8) | byte));
    echo(m, mirror_glyph(byte));
    w.cursor_offset = static_cast<uint16_t>(w.cursor_offset + 2);
    ++w.column;
    right_edge(m, w);
}

void put_control(interp::Machine& m, uint8_t byte) {
    State& s = console::state(m);
    TextWindow& w = s.window;
    switch (byte) {
        case 0x0D:
            s.output_column = 0;
            w.clipped = 0;
            place_cursor(w, w.left, w.row);
            echo(m, byte);
            break;
        case 0x0A:
            // A line feed keeps the column and leaves clipping on; only the row changes.
            place_cursor(w, w.column, static_cast<uint16_t>(w.row + 1));
            echo(m, byte);
            bottom_edge(m, w);
            break;
        // Tab stops follow output_column, not the window column: from 5 it prints three spaces,
        // from 8 none. The loop ends even while clipped, because put_glyph still counts.
        case 0x09:
            while (s.output_column % 8 != 0) put_glyph(m, ' ');
            break;
        case 0x08:
            if (w.column > w.left) {
                place_cursor(w, static_cast<uint16_t>(w.column - 1), w.row);
                // The test keeps the unsigned count from wrapping from 0 to 255.
                if (s.output_column > 0) --s.output_column;
                echo(m, byte);
            }
            break;
        case 0x07: {
            // The BIOS teletype beeps and echoes the bell itself.
            pc::Regs r;
            r.ax = 0x0E07;
            m.pc.int86(0x10, r);
            break;
        }
        default:
            break;  // other control bytes are ignored
    }
}

}  // namespace

uint8_t mirror_glyph(uint8_t byte) {
    if (byte == 0x00) return ' ';
    if (byte < 0x20 || byte == 0x7F) return '?';
    return byte;
}

void screen_write(interp::Machine& m, std::span<const uint8_t> bytes) {
    // A threshold of 0 makes every byte a glyph, including carriage return and line feed.
    const uint8_t threshold = console::state(m).window.control_threshold;
    for (const uint8_t byte : bytes) {
        if (byte >= threshold)
            put_glyph(m, byte);
        else
            put_control(m, byte);
    }
}

void set_window_bounds(TextWindow& w, uint16_t left, uint16_t top, uint16_t right,
                       uint16_t bottom) {
    w.left = left;
    w.top = top;
    w.right = right;
    w.bottom = bottom;
    w.width = static_cast<uint16_t>(right - left);
    w.height = static_cast<uint16_t>(bottom - top);
    // A window from column 10 to 70 on 160-byte rows is 60 wide and skips 160 - 120 = 40 bytes.
    w.row_skip = static_cast<uint16_t>(w.bytes_per_row - 2 * w.width);
    w.origin_offset = cell_offset(w, left, top);
    w.clipped = 0;
    place_cursor(w, left, top);
}

void place_cursor(TextWindow& w, uint16_t column, uint16_t row) {
    w.column = column;
    w.row = row;
    w.cursor_offset = cell_offset(w, column, row);
}

void reset_text_window(interp::Machine& m) {
    TextWindow& w = console::state(m).window;
    const pc::Bios& bios = m.pc.bios();
    const uint16_t page = m.pc.bda().page_offset();
    // The page's byte offset becomes paragraphs: an offset of 1000h moves segment B800h to B900h,
    // so cell offsets start from 0 on the displayed page.
    w.video_segment = static_cast<uint16_t>(bios.text_segment() + (page >> 4));
    w.screen_columns = bios.columns();
    w.screen_rows = bios.rows();
    w.bytes_per_row = static_cast<uint16_t>(w.screen_columns * 2);
    // Must follow bytes_per_row, from which the row skip and the offsets are computed.
    set_window_bounds(w, 0, 0, w.screen_columns, w.screen_rows);
}

bool text_mode(const interp::Machine& m) {
    const uint8_t mode = m.pc.bda().video_mode();
    return mode <= 3 || mode == 7;
}

void update_hardware_cursor(interp::Machine& m) {
    if (!text_mode(m) || console::state(m).output_channel != kScreen) return;
    const TextWindow& w = console::state(m).window;
    pc::Regs r;
    r.ax = 0x0200;
    r.bx = 0x0000;  // page 0
    // Row in the high byte, column in the low one: row 5, column 10 gives 050Ah.
    r.dx = static_cast<uint16_t>(((w.row & 0xFF) << 8) | (w.column & 0xFF));
    m.pc.int86(0x10, r);
}

}  // namespace zin::console
