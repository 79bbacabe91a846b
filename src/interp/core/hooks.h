// Where the core meets the subsystems above it. The start-up, run and exit
// sequences and the dispatch engine call these steps without knowing who
// provides them; each subsystem's attach step registers its own. A step
// list runs in the order the subsystems were attached; a single hook left
// empty falls back to the behaviour of a run time without that subsystem.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "interp/core/error_codes.h"

namespace zin::interp {

struct Machine;

// The points of a run at which subsystems take part, in the order in which
// a run meets them.
enum class Phase : uint8_t {
    // Start-up, after the DOS allocation strategy is set: the string heap. A
    // step that cannot get its memory ends the process with -8.
    StartMemory,
    // Start-up, after the run time's interrupt hooks: the coprocessor.
    StartCoprocessor,
    // Start-up, after the interpreter stack: the display adapter and its
    // fonts.
    StartDisplay,
    // Start-up, after the display: expanded memory.
    StartDevices,
    // Each time the dispatch engine starts a run: the random generators'
    // seeds.
    RunStart,
    // The parts of clear_program_data.
    ClearProgramData,
    // Every file channel of the program closed.
    CloseChannels,
    // The first steps of shutdown_and_exit: the mouse hooks.
    ShutdownDevices,
    // shutdown_and_exit after the DOS strategy is restored: the EMS handles.
    ShutdownMemory,
    // The language library's exit, before DOS closes its files: every
    // stream flushed and closed. Its steps never raise.
    CloseStreams,
    Count,
};

using Step = void (*)(Machine&);

// The mouse as poll_mouse reads it: the position in screen pixels (x
// halved where the driver counts 640 columns for 320), the buttons (bit 0
// left, bit 1 right) and the BIOS keyboard flags word.
struct MouseReading {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons = 0;
    uint16_t shift_state = 0;
};

// How the frame buffer of a graphics mode holds its pixels, for the
// pointers that the run time draws itself: EGA/VGA bit planes written
// through the graphics controller, one byte per pixel, or neither.
enum class PixelLayout : uint8_t { Other, Planar, BytePerPixel };

// The screen as the drawing subsystem models it, for the mouse: whether a
// graphics mode is in force, the screen rectangle's size in pixels, the
// drawing origin and where the pixels lie.
struct GraphicsScreen {
    bool graphics = false;
    uint16_t width = 0;
    uint16_t lines = 0;
    int16_t origin_x = 0;
    int16_t origin_y = 0;
    PixelLayout layout = PixelLayout::Other;
    uint16_t frame_segment = 0;
    uint16_t bytes_per_line = 0;
};

struct Hooks {
    std::array<std::vector<Step>, static_cast<size_t>(Phase::Count)> steps;

    void add(Phase phase, Step step) { steps[static_cast<size_t>(phase)].push_back(step); }

    // A RuntimeError caught by the dispatch loop: resume at a trap block or
    // the error procedure, or return through the error recovery point. The
    // default ends the run with the error.
    void (*handle_runtime_error)(Machine&, ErrorCode) = nullptr;
    // The decoded engine: runs translated code from the instruction pointer
    // for as long as there is any there, and returns with the state in the
    // machine and the instruction pointer at an instruction that is to run
    // threaded. Without it every instruction runs threaded.
    void (*run_decoded)(Machine&) = nullptr;
    // A requested break (event bit 7) and the statement hook (bit 6) at a
    // checking statement marker.
    void (*handle_break)(Machine&) = nullptr;
    void (*run_statement_hook)(Machine&) = nullptr;
    // The run time's "Stop ?" question: 1 = OK, 2 = Cont. Without a dialog
    // the answer is OK.
    int (*confirm_stop)(Machine&) = nullptr;
    // console_output: every byte the run time prints. Without a console
    // nothing is shown.
    void (*console_output)(Machine&, std::span<const uint8_t>) = nullptr;
    // The file channels' part of console output and channel input, for an
    // OutputChannel that refers to a stream: the bytes appended to the
    // stream, and the next byte read from it (-1 at a tolerated end of
    // file). Without file channels such a channel is not open.
    void (*stream_output)(Machine&, int16_t stream, std::span<const uint8_t>) = nullptr;
    int (*stream_input_byte)(Machine&, int16_t stream) = nullptr;

    // The mouse pointer, for drawing, dialogs, events and mode switches:
    // init_mouse at the end of every screen-mode switch; hide_pointer before
    // every drawing operation (the wanted state stays, so the next mouse or
    // input query shows it again); show_pointer for the dialogs;
    // set_pointer_shape with a shape operand; poll_mouse shows the pointer
    // when it is wanted and reads the mouse. Without a mouse subsystem
    // nothing happens and the mouse reads as zeros.
    void (*init_mouse)(Machine&) = nullptr;
    void (*hide_pointer)(Machine&) = nullptr;
    void (*show_pointer)(Machine&) = nullptr;
    void (*set_pointer_shape)(Machine&, uint32_t shape) = nullptr;
    MouseReading (*poll_mouse)(Machine&) = nullptr;
    // The drawing subsystem's screen model. Without it the screen is what
    // the BIOS mode byte says, with the origin at (0, 0).
    GraphicsScreen (*graphics_screen)(const Machine&) = nullptr;
    // Every switch to a graphics mode: the dialogs' colour pairs 0 to 7 go
    // back to their defaults. Without dialogs nothing happens.
    void (*graphics_mode_set)(Machine&) = nullptr;
    // At every screen-mode switch: the graphics windows closed, the desktop
    // current and selected.
    void (*reset_windows)(Machine&) = nullptr;
    // One poll of the window system's events (as opcode 903 polls): the
    // event type, 0 when none is pending.
    uint16_t (*poll_window_event)(Machine&) = nullptr;
    // The pop-up menu opcode's result, which the window system also keeps in
    // its event record as a menu choice. Without windows it is not kept.
    void (*popup_menu_result)(Machine&, int16_t result) = nullptr;
    // The screen channel and the screen operations in graphics modes, which
    // draw into the frame buffer. Without graphics they are not available
    // there.
    struct GraphicsConsole {
        // write_text_graphics: printed bytes in the current window.
        void (*write_text)(Machine&, std::span<const uint8_t>) = nullptr;
        // The clear screen: the window's work area, the cursor to its top left.
        void (*clear_screen)(Machine&) = nullptr;
        // The text cursor as a character cell of the window, from 0.
        void (*cursor_cell)(Machine&, int& column, int& row) = nullptr;
        void (*place_cursor)(Machine&, int column, int row) = nullptr;
    } graphics_console;
};

// Runs the steps registered for `phase`.
void run_phase(Machine& m, Phase phase);

// clear_program_data: frees and resets every string, array and record of
// the program and every subsystem's program state.
void clear_program_data(Machine& m);
// Closes every file channel of the program.
void close_all_channels(Machine& m);
// Hands printed bytes to console_output.
void print_bytes(Machine& m, std::span<const uint8_t> bytes);
inline void print_bytes(Machine& m, std::string_view text) {
    print_bytes(m, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace zin::interp
