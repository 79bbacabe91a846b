// One run of a program: the virtual PC with its drives, the process with
// its PSP and environment, the front end, and the run time on top.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/key_script.h"
#include "pc/video_adapter.h"

namespace zin::app {

struct SessionOptions {
    std::string display = "auto";
    std::string clock = "real";
    std::filesystem::path program;
    std::vector<std::string> program_args;
    std::vector<std::pair<int, std::filesystem::path>> drives;
    // The final screen as PNG, and the speaker as WAV, when not empty.
    std::filesystem::path screenshot;
    std::filesystem::path wav;
    // Where the headless front end mirrors the screen text.
    std::FILE* screen_out = stdout;
    // Keys typed into the run (--keys, --keys-file) when `keys_given`; else,
    // in a run without a keyboard, keys read as they are needed from
    // `key_stream_fd` (a piped standard input) unless it is -1.
    std::vector<host::KeyItem> keys;
    bool keys_given = false;
    int key_stream_fd = -1;
    // In the window and the terminal: once `keys` are typed the real
    // keyboard takes over, unless `keys_then_exit` ends the run there (as a
    // run without a keyboard always does).
    bool keys_then_exit = false;
    // The window stays with the program's last screen, its title saying how
    // the program ended, until a key, a click or closing; unless
    // `exit_at_end`.
    bool exit_at_end = false;
    // --dump-screen: a file for the final text screen, "-" for standard
    // output (after everything else), empty for none.
    std::string dump_screen;
    // Host files of the printer ports (--lpt1 ...) and serial ports (--com1 ...).
    std::array<std::filesystem::path, 4> printer_files;
    std::array<std::filesystem::path, 4> serial_files;
    // Expanded memory in KB (--ems=SIZE); 0 for a machine without it.
    uint32_t ems_kb = 2048;
    // --adapter: the display adapter of the machine.
    pc::AdapterKind adapter = pc::AdapterKind::Vga;
    // -v: notes on standard error about what the run met (a file without a
    // program image, no sound device, a window that did not open).
    bool verbose = false;
};

// Runs the program; returns zinrun's exit status (the program's exit code,
// or one of zinrun's own statuses after a message on standard error).
int run_session(const SessionOptions& options);

}  // namespace zin::app
