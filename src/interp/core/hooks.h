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
    // fonts, expanded memory.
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
