#include "host/terminal_front_end.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "host/keymap.h"
#include "host/pointer_overlay.h"
#include "host/renderer.h"
#include "host/terminal_input.h"
#include "pc/cp437.h"

namespace zin::host {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// Slightly longer than kFrameInterval, so a caller that comes back after this interval finds the
// next frame due.
constexpr uint32_t kFrameIntervalUs = 33333;
// How long a lone ESC waits for the rest of an escape sequence.
constexpr int kEscapeWaitMs = 40;

// No autowrap, cursor hidden, screen cleared, mouse reports on (presses,
// releases and moves with a button held, in the SGR form). The screen is
// drawn on the terminal's own screen, not an alternate one, so that the
// program's last screen (and a message such as "Error # 000") stays when
// the run ends. Leaving turns the mouse reports off again first.
constexpr char kEnterSequence[] =
    "\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kLeaveSequence[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?7h";

// The terminal's settings before zinrun took it over, for the crash and
// exit handlers, which can reach nothing else: a process has one terminal,
// and a signal handler sees only static storage.
struct SavedTerminal {
    struct termios settings;
    std::atomic<bool> taken{false};
};
SavedTerminal saved_terminal;

void write_all(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n <= 0) {
            // A signal that interrupts the write is no failure, so the same bytes are tried again;
            // on other errors the rest is dropped.
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: tcsetattr and write only.
void restore_terminal() {
    // The exchange lets one caller through: the destructor, a crash and the exit handler may all
    // arrive here, and the later ones must not reset the terminal again.
    if (!saved_terminal.taken.exchange(false)) return;
    write_all(kLeaveSequence, sizeof kLeaveSequence - 1);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal.settings);
}

extern "C" void on_crash_signal(int sig) {
    restore_terminal();
    // With the default action back in place, the raised signal ends the process as the crash would
    // have, so the parent sees the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void at_exit_restore() {
    restore_terminal();
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set by SIGWINCH: the terminal changed its size, so the next frame is drawn
// in full, at once (the signal also cuts short the wait for input).
std::atomic<bool> terminal_resized{false};

extern "C" void on_resize_signal(int) {
    terminal_resized.store(true);
}

// ANSI colour numbers of the PC's colours (the PC orders blue, green, red;
// ANSI red, green, blue).
int ansi_colour(uint8_t pc_colour) {
    // Bits 0 and 2 change places and bit 1 stays: PC 1 (blue) becomes 4, PC 6 becomes 3. Bit 3,
    // the brightness, is dropped here and handled by the caller.
    return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

}  // namespace

struct TerminalFrontEnd::Impl {
    std::string input;
    // Decoded input that waits for the next servicing step: a button that
    // changes twice in one read (a quick click) changes once per step, so
    // that a program that polls the buttons sees the press.
    std::deque<TerminalInput> pending;
    TextScreen shown;
    bool drawn = false;
    int term_rows = 0;
    int term_columns = 0;
    // The first screen row in the terminal's top row, and the terminal row
    // (1-based) of the notice that the terminal is too small (0: none).
    int shown_top = 0;
    int notice_row = 0;
    SteadyClock::time_point last_frame{};
    // A graphics screen is shown with half-block characters, two picture
    // rows a terminal row, in 24-bit colour: `picture` is its size in
    // terminal cells (0 while a text screen is shown) and `blocks` the
    // colour pairs on the terminal, to redraw only the cells that change.
    Frame frame;
    int picture_columns = 0;
    int picture_rows = 0;
    std::vector<uint64_t> blocks;
    struct sigaction saved_crash[std::size(kCrashSignals)]{};
    struct sigaction saved_resize {};

    ~Impl() {
        // The shell's prompt starts on a line of its own after everything
        // the program left on the screen, so none of it is written over.
        if (drawn) {
            const int row = last_used_row() + 1;
            const std::string out = row <= term_rows
                                        ? "\x1b[0m\x1b[" + std::to_string(row) + ";1H"
                                        : "\x1b[0m\x1b[" + std::to_string(term_rows) + ";1H\r\n";
            write_all(out.data(), out.size());
        }
        restore_terminal();
        for (size_t i = 0; i < std::size(kCrashSignals); ++i)
            sigaction(kCrashSignals[i], &saved_crash[i], nullptr);
        sigaction(SIGWINCH, &saved_resize, nullptr);
    }

    // The lowest terminal row (1-based) that shows something of the
    // program's (a character, a background colour, the notice); 0 when
    // nothing does.
    int last_used_row() const {
        if (picture_rows) return std::min(picture_rows, term_rows);
        if (notice_row) return notice_row;
        for (int row = shown.rows - 1; row >= shown_top; --row) {
            for (int column = 0; column < shown.columns; ++column) {
                const TextCell& cell = shown.at(row, column);
                if ((cell.character != ' ' && cell.character != 0 && cell.character != 0xFF) ||
                    cell.background != 0)
                    return std::min(row - shown_top + 1, term_rows);
            }
        }
        return 0;
    }

    // A report by character cell: the mouse goes to the cell's top left
    // in the driver's coordinates.
    void drive_mouse(pc::VirtualPc& pc, const TerminalInput& e) const {
        pc::MouseDriver* mouse = pc.mouse();
        if (!mouse) return;
        int columns = picture_columns, rows = picture_rows;
        if (!columns || !rows) {
            const TextScreen screen = read_text_screen(pc);
            columns = screen.columns;
            rows = screen.rows;
        }
        const int column = std::clamp(e.column, 0, columns - 1);
        const int row = std::clamp(e.row, 0, rows - 1);
        mouse->move_to(column * mouse->virtual_width() / columns,
                       row * mouse->virtual_height() / rows);
        if (e.moved) return;
        if (e.button == TerminalInput::Button::Left)
            mouse->set_button(pc::MouseButton::Left, e.pressed);
        else if (e.button == TerminalInput::Button::Right)
            mouse->set_button(pc::MouseButton::Right, e.pressed);
        else if (e.button == TerminalInput::Button::None && !e.pressed) {
            // The X10 form of a release names no button.
            mouse->set_button(pc::MouseButton::Left, false);
            mouse->set_button(pc::MouseButton::Right, false);
        }
    }

    void read_input(pc::VirtualPc& pc, int timeout_ms) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, pending.empty() ? timeout_ms : 0) > 0 && (fd.revents & POLLIN)) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) input.append(buffer, static_cast<size_t>(n));
        }
        if (input.empty() && pending.empty()) return;
        // A lone ESC may be the start of a sequence still on its way.
        if (input == "\x1b") {
            pollfd more{STDIN_FILENO, POLLIN, 0};
            if (::poll(&more, 1, kEscapeWaitMs) > 0) {
                char buffer[256];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n > 0) input.append(buffer, static_cast<size_t>(n));
            }
        }
        std::vector<TerminalInput> events;
        const size_t used = decode_terminal_input(input, true, events);
        input.erase(0, used);
        pending.insert(pending.end(), events.begin(), events.end());
        bool button_changed = false;
        while (!pending.empty()) {
            const TerminalInput e = pending.front();
            const bool changes_button = e.kind == TerminalInput::Kind::Mouse && !e.moved;
            if (changes_button && button_changed) break;
            button_changed = button_changed || changes_button;
            pending.pop_front();
            switch (e.kind) {
                case TerminalInput::Kind::Key:
                    pc.keyboard().press(e.key);
                    break;
                case TerminalInput::Kind::Break:
                    pc.press_ctrl_break();
                    break;
                case TerminalInput::Kind::Stop:
                    pc.request_stop();
                    break;
                case TerminalInput::Kind::Mouse:
                    drive_mouse(pc, e);
                    break;
            }
        }
    }

    void draw(pc::VirtualPc& pc) {
        last_frame = SteadyClock::now();
        const bool resized = terminal_resized.exchange(false);
        winsize size{};
        int rows = 25, columns = 80;
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row && size.ws_col) {
            rows = size.ws_row;
            columns = size.ws_col;
        }
        if (!in_text_mode(pc)) {
            draw_picture(pc, rows, columns, resized);
            return;
        }
        if (picture_rows) {
            // Back from a graphics screen: the text screen is drawn anew.
            picture_rows = picture_columns = 0;
            drawn = false;
        }
        const TextScreen screen = read_text_screen(pc);
        // A terminal smaller than the screen shows the rows around the
        // cursor and, on its last row, the size the screen needs.
        const bool small = rows < screen.rows || columns < screen.columns;
        const int visible_rows = small ? std::min(screen.rows, rows - 1) : screen.rows;
        const int visible_columns = std::min(columns, screen.columns);
        const int top =
            visible_rows < screen.rows
                ? std::clamp(screen.cursor_row - visible_rows + 1, 0, screen.rows - visible_rows)
                : 0;
        std::string out;
        const bool full = resized || !drawn || rows != term_rows || columns != term_columns ||
                          screen.rows != shown.rows || screen.columns != shown.columns ||
                          top != shown_top;
        if (full) out += "\x1b[0m\x1b[2J";
        term_rows = rows;
        term_columns = columns;
        shown_top = top;
        int sgr_fg = -1, sgr_bg = -1;
        bool sgr_blink = false;
        out += "\x1b[?25l";
        for (int row = 0; row < visible_rows; ++row) {
            int next_column = -1;  // where the terminal's cursor stands after the last glyph
            for (int column = 0; column < visible_columns; ++column) {
                const TextCell& cell = screen.at(top + row, column);
                if (!full && cell == shown.at(top + row, column)) continue;
                if (next_column != column)
                    out +=
                        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
                if (cell.foreground != sgr_fg || cell.background != sgr_bg ||
                    cell.blink != sgr_blink) {
                    const int fg = (cell.foreground & 8 ? 90 : 30) + ansi_colour(cell.foreground);
                    const int bg = (cell.background & 8 ? 100 : 40) + ansi_colour(cell.background);
                    out += "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) +
                           (cell.blink ? ";5m" : "m");
                    sgr_fg = cell.foreground;
                    sgr_bg = cell.background;
                    sgr_blink = cell.blink;
                }
                pc::append_cp437_utf8(out, cell.character);
                next_column = column + 1;
            }
        }
        notice_row = small ? visible_rows + 1 : 0;
        if (small && full) {
            const std::string notice = "zinrun: the screen needs " +
                                       std::to_string(screen.columns) + "x" +
                                       std::to_string(screen.rows) + ", the terminal is " +
                                       std::to_string(columns) + "x" + std::to_string(rows);
            out += "\x1b[" + std::to_string(notice_row) + ";1H\x1b[0;7m" +
                   notice.substr(0, static_cast<size_t>(columns)) + "\x1b[0m";
        }
        const int cursor_row = screen.cursor_row - top;
        if (screen.cursor_shown && cursor_row >= 0 && cursor_row < visible_rows &&
            screen.cursor_column < visible_columns) {
            out += "\x1b[" + std::to_string(cursor_row + 1) + ";" +
                   std::to_string(screen.cursor_column + 1) + "H\x1b[?25h";
        }
        write_all(out.data(), out.size());
        shown = screen;
        drawn = true;
    }

    // The graphics screen as the monitor shows it (4:3), as large as the
    // terminal allows: each terminal cell is an upper half block with the
    // mean colour of its upper picture area as foreground and of its lower
    // one as background.
    void draw_picture(pc::VirtualPc& pc, int rows, int columns, bool resized) {
        render_frame(pc, pc.clock().now_ms(), frame);
        overlay_pointer(pc, frame);
        if (frame.width <= 0 || frame.height <= 0) return;
        // Cells are about twice as tall as wide, so a cell holds two square
        // picture points.
        int width = columns;
        int height = width * 3 / 4;
        if ((height + 1) / 2 > rows) {
            height = rows * 2;
            width = std::max(1, height * 4 / 3);
        }
        const int cell_rows = std::max(1, (height + 1) / 2);
        const bool full = resized || !drawn || picture_columns != width ||
                          picture_rows != cell_rows || term_rows != rows || term_columns != columns;
        std::string out;
        if (full) {
            out += "\x1b[0m\x1b[2J";
            blocks.assign(static_cast<size_t>(width) * cell_rows, ~uint64_t{0});
        }
        picture_columns = width;
        picture_rows = cell_rows;
        term_rows = rows;
        term_columns = columns;
        notice_row = 0;
        shown = TextScreen{};
        shown.columns = shown.rows = 0;
        out += "\x1b[?25l";
        const auto mean = [&](int x, int y) {
            // The picture area of point (x, y) of a width x height grid.
            const int x0 = x * frame.width / width,
                      x1 = std::max(x0 + 1, (x + 1) * frame.width / width);
            const int y0 = y * frame.height / height,
                      y1 = std::max(y0 + 1, (y + 1) * frame.height / height);
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int py = y0; py < y1 && py < frame.height; ++py)
                for (int px = x0; px < x1 && px < frame.width; ++px) {
                    const uint32_t p = frame.pixels[static_cast<size_t>(py) * frame.width + px];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    ++n;
                }
            if (!n) return uint32_t{0};
            return ((r / n) << 16) | ((g / n) << 8) | (b / n);
        };
        const auto colour = [](uint32_t rgb) {
            return std::to_string((rgb >> 16) & 0xFF) + ";" + std::to_string((rgb >> 8) & 0xFF) +
                   ";" + std::to_string(rgb & 0xFF);
        };
        for (int row = 0; row < cell_rows; ++row) {
            int next_column = -1;
            for (int column = 0; column < width; ++column) {
                const uint32_t upper = mean(column, row * 2);
                const uint32_t lower = row * 2 + 1 < height ? mean(column, row * 2 + 1) : 0;
                const uint64_t pair = (uint64_t{upper} << 32) | lower;
                uint64_t& on_terminal = blocks[static_cast<size_t>(row) * width + column];
                if (pair == on_terminal) continue;
                on_terminal = pair;
                if (next_column != column)
                    out +=
                        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
                out += "\x1b[38;2;" + colour(upper) + ";48;2;" + colour(lower) + "m\u2580";
                next_column = column + 1;
            }
        }
        out += "\x1b[0m";
        write_all(out.data(), out.size());
        drawn = true;
    }
};

bool terminal_available() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::open(std::string& error) {
    if (!terminal_available()) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    struct termios settings;
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) {
        error = std::string("the terminal's settings cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    saved_terminal.settings = settings;
    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        sigaction(kCrashSignals[i], &crash, &impl->saved_crash[i]);
    struct sigaction resize {};
    resize.sa_handler = on_resize_signal;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, &impl->saved_resize);
    static const bool at_exit_registered = std::atexit(at_exit_restore) == 0;
    (void)at_exit_registered;

    // Raw keys: no line editing, no echo, no signals from Ctrl-C, Ctrl-\ or
    // Ctrl-Z (they are keys of the program), no flow control, no CR to NL.
    struct termios raw = settings;
    raw.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INPCK | ISTRIP | IXON));
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        error = std::string("the terminal cannot be set up: ") + std::strerror(errno);
        return nullptr;
    }
    saved_terminal.taken.store(true);
    write_all(kEnterSequence, sizeof kEnterSequence - 1);
    return std::unique_ptr<TerminalFrontEnd>(new TerminalFrontEnd(std::move(impl)));
}

TerminalFrontEnd::TerminalFrontEnd(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalFrontEnd::~TerminalFrontEnd() = default;

void TerminalFrontEnd::service(pc::VirtualPc& pc) {
    impl_->read_input(pc, 0);
    if (terminal_resized.load() || SteadyClock::now() - impl_->last_frame >= kFrameInterval)
        impl_->draw(pc);
}

void TerminalFrontEnd::wait(pc::VirtualPc& pc, uint32_t max_ms) {
    const auto until_frame = std::chrono::duration_cast<std::chrono::milliseconds>(
        impl_->last_frame + kFrameInterval - SteadyClock::now());
    const int timeout = std::clamp<int>(static_cast<int>(until_frame.count()), 0,
                                        static_cast<int>(std::min<uint32_t>(max_ms, 1000)));
    impl_->read_input(pc, timeout);
    if (terminal_resized.load() || SteadyClock::now() - impl_->last_frame >= kFrameInterval)
        impl_->draw(pc);
}

uint32_t TerminalFrontEnd::frame_interval_us() const {
    return kFrameIntervalUs;
}

void TerminalFrontEnd::present(pc::VirtualPc& pc) {
    impl_->draw(pc);
}

}  // namespace zin::host
