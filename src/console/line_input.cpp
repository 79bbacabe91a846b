#include "console/line_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/keyboard_input.h"
#include "console/layout.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/number_parse.h"
#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "interp/core/inline_data.h"
#include "interp/core/machine.h"
#include "math/fpu.h"
#include "pc/serial_ports.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;

// The longest line and the longest item the InputBuffer holds.
constexpr uint16_t kLongestLine = dseg::kInputBufferSize - 1;
// A line read from a channel is cut after this many bytes; the rest of it
// stays for the next read.
constexpr size_t kLongestChannelLine = 261;

// Scan codes of the editing keys.
namespace scan {
constexpr uint8_t kHome = 0x47, kUp = 0x48, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kDelete = 0x53;
}  // namespace scan

uint8_t* input_buffer(Machine& m) {
    return m.ds + dseg::kInputBuffer;
}
uint8_t* pending_line(Machine& m) {
    return m.ds + dseg::kPendingInputLine;
}

size_t text_length(const uint8_t* text, size_t limit) {
    return static_cast<size_t>(std::find(text, text + limit, 0) - text);
}

void set_input_buffer(Machine& m, std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), kLongestLine);
    if (n > 0) std::memcpy(input_buffer(m), text.data(), n);
    input_buffer(m)[n] = 0;
}

bool reads_keyboard(const Machine& m) {
    return console::state(m).output_channel == kScreen ||
           console::state(m).output_channel == kRawScreen;
}

// Gives the string variable whose descriptor is at `variable` the bytes.
void assign_string(Machine& m, pc::FarPtr variable, std::string_view bytes) {
    data::string_alloc(m, variable, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(data::string_view(m, variable).data, bytes.data(), bytes.size());
}

// ---- the line editor ----

struct Cell {
    int column, row;
};

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Where index `i` of the edited text lies: the text runs from the start
// position across the rows of the window.
Cell text_cell(const TextWindow& w, const LineEditor& e, int i) {
    const int width = std::max(1, w.right - w.left);
    const int p = e.start_column - w.left + i;
    const int rows = floor_div(p, width);
    return {w.left + (p - rows * width), e.start_row + rows};
}

// Output that scrolled the window moved the start of the text up.
void follow_scrolling(TextWindow& w, LineEditor& e) {
    e.start_row -= w.scroll_count;
    w.scroll_count = 0;
}

// The graphics modes keep the text cursor in the graphics text output; the
// editor addresses it by character cell as in text modes.
const interp::Hooks::GraphicsConsole* graphics_cursor(Machine& m) {
    const interp::Hooks::GraphicsConsole& g = m.hooks.graphics_console;
    return !text_mode(m) && g.cursor_cell && g.place_cursor ? &g : nullptr;
}

// The console cursor's cell.
Cell cursor_now(Machine& m) {
    if (const auto* g = graphics_cursor(m)) {
        Cell c{};
        g->cursor_cell(m, c.column, c.row);
        return c;
    }
    const TextWindow& w = console::state(m).window;
    return {w.column, w.row};
}

// Puts the console cursor on a cell, kept inside the window.
void place_in_window(Machine& m, Cell c) {
    TextWindow& w = console::state(m).window;
    const int column = std::clamp<int>(c.column, w.left, std::max<int>(w.left, w.right - 1));
    const int row = std::clamp<int>(c.row, w.top, std::max<int>(w.top, w.bottom - 1));
    if (const auto* g = graphics_cursor(m)) return g->place_cursor(m, column, row);
    place_cursor(w, static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    w.clipped = 0;
}

// Shows the text, the cursor's cell at its end while editing, and spaces
// over whatever the last showing covered beyond that. Cells that scrolled
// off above the window are not printed.
void redisplay(Machine& m) {
    TextWindow& w = console::state(m).window;
    LineEditor& e = console::state(m).editor;
    follow_scrolling(w, e);
    const int cells = e.length + (e.editing && e.cursor == e.length ? 1 : 0);
    const int shown = std::max<int>(cells, e.shown_length);
    int first = 0;
    while (first < shown && text_cell(w, e, first).row < w.top) ++first;
    if (first < shown) {
        std::string bytes;
        for (int i = first; i < shown; ++i)
            bytes.push_back(i < e.length ? static_cast<char>(input_buffer(m)[i]) : ' ');
        place_in_window(m, text_cell(w, e, first));
        console_output(m, bytes);
        follow_scrolling(w, e);
    }
    e.shown_length = static_cast<uint16_t>(cells);
    if (e.editing) {
        place_in_window(m, text_cell(w, e, e.cursor));
        update_hardware_cursor(m);
    }
}

bool overwrite_mode(Machine& m) {
    pc::Regs r;
    r.set_ah(0x02);
    m.pc.int86(0x16, r);
    return r.al() & pc::shift::kInsert;
}

void type_character(Machine& m, uint8_t character, uint16_t max_length) {
    LineEditor& e = console::state(m).editor;
    uint8_t* text = input_buffer(m);
    if (max_length == 0) return;
    if (!overwrite_mode(m)) {
        if (e.length >= max_length) {
            beep(m);
            return;
        }
        std::memmove(text + e.cursor + 1, text + e.cursor, e.length - e.cursor);
        text[e.cursor] = character;
        ++e.length;
        ++e.cursor;
        return;
    }
    if (e.cursor >= e.length && e.length < max_length) {
        text[e.length++] = character;
        e.cursor = e.length;
    } else {
        if (e.cursor >= e.length) e.cursor = static_cast<uint16_t>(e.length - 1);
        text[e.cursor++] = character;
    }
    if (e.length == max_length && e.cursor >= max_length) e.cursor = max_length - 1;
}

// Keeps the echo muted while the editor redisplays, and the editor's
// state sound, whichever way the edit ends.
class EditScope {
  public:
    explicit EditScope(Machine& m) : m_(m), was_muted_(console::state(m).echo_muted) {
        console::state(m).echo_muted = true;
        console::state(m).editor.editing = true;
    }
    ~EditScope() {
        console::state(m_).echo_muted = was_muted_;
        console::state(m_).editor.editing = false;
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

  private:
    Machine& m_;
    bool was_muted_;
};

// ---- input items ----

// The next item of the PendingInputLine: a leading quotation mark makes it
// quoted; an unquoted item ends at a comma, a quoted one at a quotation
// mark followed by a comma (the mark is dropped) or at the end of the line
// (a closing mark there is dropped too). The rest after the comma stays
// pending.
std::string take_pending_item(Machine& m) {
    uint8_t* pending = pending_line(m);
    const std::string line(reinterpret_cast<const char*>(pending),
                           text_length(pending, dseg::kPendingInputLineSize - 1));
    size_t i = 0;
    const bool quoted = !line.empty() && line[0] == '"';
    if (quoted) i = 1;
    std::string item;
    bool more = false;  // a comma ended the item
    while (i < line.size()) {
        const char c = line[i];
        if (!quoted && c == ',') {
            more = true;
            ++i;
            break;
        }
        if (quoted && c == '"' && (i + 1 == line.size() || line[i + 1] == ',')) {
            more = i + 1 < line.size();
            i += more ? 2 : 1;
            break;
        }
        item.push_back(c);
        ++i;
    }
    const std::string rest = more ? line.substr(i) : std::string();
    std::memcpy(pending, rest.data(), rest.size());
    pending[rest.size()] = 0;
    return item;
}

std::string read_keyboard_item(Machine& m) {
    if (pending_line(m)[0] == 0) {
        if (console::state(m).input_prompt_flag) console_output(m, "? ");
        input_buffer(m)[0] = 0;
        edit_line(m, kLongestLine);
        const uint8_t* line = input_buffer(m);
        const size_t n = text_length(line, dseg::kInputBufferSize);
        std::memcpy(pending_line(m), line, n);
        pending_line(m)[n] = 0;
    }
    return take_pending_item(m);
}

// An item from the channel: the same rules on its bytes, a line feed (or
// CR LF) ending the line. The InputBuffer keeps the first 255 bytes of a
// longer item; the rest of it is read and dropped.
std::string read_channel_item(Machine& m) {
    std::string item;
    const auto append = [&item](int c) {
        if (item.size() < kLongestLine) item.push_back(static_cast<char>(c));
    };
    int c = read_channel_byte(m);
    const bool quoted = c == '"';
    if (quoted) c = read_channel_byte(m);
    for (;;) {
        if (c < 0 || c == '\n') break;
        if (c == '\r') {
            const int next = read_channel_byte(m);
            if (next < 0 || next == '\n') break;
            append('\r');
            c = next;
            continue;
        }
        if (!quoted && c == ',') break;
        if (quoted && c == '"') {
            const int next = read_channel_byte(m);
            if (next < 0 || next == ',' || next == '\n') break;
            if (next == '\r') {
                const int after = read_channel_byte(m);
                if (after < 0 || after == '\n') break;
                append('"');
                append('\r');
                c = after;
                continue;
            }
            append('"');
            c = next;
            continue;
        }
        append(c);
        c = read_channel_byte(m);
    }
    return item;
}

// A numeric item: a bad number typed at the keyboard beeps and reads a new
// line; from a channel it is error 47.
data::ParsedNumber read_number_item(Machine& m) {
    constexpr size_t kLongestNumberText = 256;
    for (;;) {
        const bool keyboard = reads_keyboard(m);
        const std::string item = read_input_item(m);
        const data::ParsedNumber number =
            data::parse_number(std::string_view(item).substr(0, kLongestNumberText));
        if (number.is_number()) return number;
        if (!keyboard) interp::raise_error(m, interp::kErrorNotANumber);
        beep(m);
        clear_pending_input(m);
    }
}

// A line from the channel: bytes up to a line feed (not kept) or 261 bytes;
// a carriage return before the line feed is dropped.
std::string read_channel_line(Machine& m) {
    std::string line;
    while (line.size() < kLongestChannelLine) {
        const int c = read_channel_byte(m);
        if (c < 0 || c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A keyboard line of at most `max_length` characters, starting from
// `initial`; a maximum of 0 gives the empty line at once.
std::string keyboard_line(Machine& m, uint16_t max_length, std::string_view initial) {
    if (max_length == 0) return {};
    set_input_buffer(m, initial.substr(0, max_length));
    edit_line(m, max_length);
    return input_buffer_text(m);
}

// The screen becomes the output channel, its column current.
void select_screen(Machine& m) {
    State& s = console::state(m);
    if (s.channel_index != kScreenIndex) switch_channel_column(s, kScreenIndex);
    s.output_channel = kScreen;
}

// ---- opcodes ----

// Edited at the keyboard, or read from the current channel.
void op_input_line(Machine& m) {
    const pc::FarPtr variable = data::pop_string(m);
    std::string line;
    if (reads_keyboard(m)) {
        input_buffer(m)[0] = 0;
        edit_line(m, kLongestLine);
        line = input_buffer_text(m);
    } else {
        line = read_channel_line(m);
    }
    assign_string(m, variable, line);
}

// Only the low byte of m counts; the screen becomes the output channel.
void op_input_line_max(Machine& m) {
    const uint16_t max_length = static_cast<uint16_t>(interp::pop_int(m) & 0xFF);
    const pc::FarPtr variable = data::pop_string(m);
    select_screen(m);
    assign_string(m, variable, keyboard_line(m, max_length, {}));
}

// Only the low byte of m counts; the line starts as s up to its first zero
// byte, cut to that many characters.
void op_input_line_edit(Machine& m) {
    const pc::FarPtr text = data::slot_string(m, 0);
    const uint16_t max_length = static_cast<uint16_t>(interp::slot_int(m, 1) & 0xFF);
    const pc::FarPtr variable = data::slot_string(m, 2);
    std::string initial = data::string_copy(m, text);
    initial = initial.substr(
        0, text_length(reinterpret_cast<const uint8_t*>(initial.data()), initial.size()));
    data::string_release_temp(m, text);
    interp::drop(m, 3);
    select_screen(m);
    assign_string(m, variable, keyboard_line(m, max_length, initial));
}

void op_input_string(Machine& m) {
    const pc::FarPtr variable = data::pop_string(m);
    assign_string(m, variable, read_input_item(m));
}

void op_input_real(Machine& m) {
    interp::push_real(m, read_number_item(m).as_real());
}

// A real is truncated as the real-to-integer conversion does.
void op_input_long(Machine& m) {
    const data::ParsedNumber number = read_number_item(m);
    if (number.kind == data::ParsedNumber::Kind::Integer) {
        interp::push_int(m, number.integer);
    } else {
        interp::push_int(m, math::convert_to_int32(m, math::ControlWord::Chop, number.real));
    }
}

void op_input_prompt(Machine& m) {
    ++console::state(m).input_prompt_flag;
}

}  // namespace

std::string input_buffer_text(const Machine& m) {
    const uint8_t* text = m.ds + dseg::kInputBuffer;
    return std::string(reinterpret_cast<const char*>(text),
                       text_length(text, dseg::kInputBufferSize));
}

void edit_line(Machine& m, uint16_t max_length) {
    max_length = std::min(max_length, kLongestLine);
    State& s = console::state(m);
    TextWindow& w = s.window;
    LineEditor& e = s.editor;
    const uint8_t threshold = s.output_channel == kScreen ? kScreenControlThreshold : 0;
    uint8_t* text = input_buffer(m);
    {
        EditScope scope(m);
        e.length =
            static_cast<uint16_t>(std::min<size_t>(text_length(text, max_length), max_length));
        e.cursor = 0;
        e.shown_length = 0;
        const Cell start = cursor_now(m);
        e.start_column = start.column;
        e.start_row = start.row;
        w.scroll_count = 0;
        for (;;) {
            redisplay(m);
            const uint16_t key = wait_key(m);
            const uint8_t character = static_cast<uint8_t>(key);
            const uint8_t scan_code = static_cast<uint8_t>(key >> 8);
            if (character == 0) {
                switch (scan_code) {
                    case scan::kDelete:
                        if (e.cursor < e.length) {
                            std::memmove(text + e.cursor, text + e.cursor + 1,
                                         e.length - e.cursor - 1);
                            --e.length;
                        }
                        break;
                    case scan::kLeft:
                        if (e.cursor > 0) --e.cursor;
                        break;
                    case scan::kRight:
                        if (e.cursor < e.length) ++e.cursor;
                        break;
                    case scan::kHome:
                    case scan::kUp:
                        e.cursor = 0;
                        break;
                    case scan::kEnd:
                    case scan::kDown:
                        e.cursor = e.length;
                        break;
                    default:
                        break;
                }
            } else if (character == '\r' || character == '\n') {
                break;
            } else if (character == 0x08) {
                if (e.cursor > 0) {
                    std::memmove(text + e.cursor - 1, text + e.cursor, e.length - e.cursor);
                    --e.length;
                    --e.cursor;
                }
            } else if (character == 0x1B && scan_code != 0) {
                // The Esc key empties the line; the redisplay blanks it.
                e.length = 0;
                e.cursor = 0;
            } else if (character >= threshold) {
                type_character(m, character, max_length);
            }
        }
        e.editing = false;
        redisplay(m);
        text[e.length] = 0;
        place_in_window(m, text_cell(w, e, e.length));
    }
    // The screen echo gets the finished line.
    if (!s.echo_muted)
        for (uint16_t i = 0; i < e.length; ++i) m.pc.echo_screen_text(mirror_glyph(text[i]));
    s.output_channel = kScreen;
    console_output(m, "\r\n");
    update_hardware_cursor(m);
}

std::string read_input_item(Machine& m) {
    const std::string item = reads_keyboard(m) ? read_keyboard_item(m) : read_channel_item(m);
    set_input_buffer(m, item);
    return item;
}

void clear_pending_input(Machine& m) {
    pending_line(m)[0] = 0;
}

int read_channel_byte(Machine& m) {
    return read_channel_byte(m, console::state(m).output_channel);
}

int read_channel_byte(Machine& m, int16_t channel) {
    if (channel == kScreen || channel == kRawScreen || channel == kMonoScreen)
        return wait_key(m) & 0xFF;
    if (channel <= kFirstPrinter && channel >= kLastPrinter) return '\n';
    if (channel <= kFirstSerial && channel >= kLastSerial) {
        // Receive (INT 14h function 02h), again while it times out, unless
        // a break is asked for.
        const uint16_t port = static_cast<uint16_t>((channel + 10) ^ 3);
        for (;;) {
            pc::Regs r;
            r.set_ah(0x02);
            r.dx = port;
            m.pc.int86(0x14, r);
            if (!(r.ah() & pc::serial_status::kTimeOut) || break_requested(m)) return r.al();
            interp::service_pc(m);
            m.pc.idle();
        }
    }
    if (channel >= 0) {
        if (!m.hooks.stream_input_byte) interp::raise_error(m, interp::kErrorChannelNotOpen);
        return m.hooks.stream_input_byte(m, channel);
    }
    return -1;
}

void register_line_input_opcodes(Machine& m) {
    m.set_handler<op_input_line>(Op::input_line);
    m.set_handler<op_input_line_max>(Op::input_line_max);
    m.set_handler<op_input_line_edit>(Op::input_line_edit);
    m.set_handler<op_input_string>(Op::input_string);
    m.set_handler<op_input_real>(Op::input_real);
    m.set_handler<op_input_long>(Op::input_long);
    m.set_handler<op_input_prompt>(Op::input_prompt);
}

}  // namespace zin::console
