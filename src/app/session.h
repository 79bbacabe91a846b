// One run of a program: the virtual PC with its drives, the process with
// its PSP and environment, the front end, and the run time on top.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zin::app {

struct SessionOptions {
    std::string display = "auto";
    std::string clock = "real";
    std::filesystem::path program;
    std::vector<std::string> program_args;
    std::vector<std::pair<int, std::filesystem::path>> drives;
    // Where the headless front end mirrors the screen text.
    std::FILE* screen_out = stdout;
};

// Runs the program; returns zinrun's exit status (the program's exit code,
// or one of zinrun's own statuses after a message on standard error).
int run_session(const SessionOptions& options);

}  // namespace zin::app
