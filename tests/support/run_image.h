// Runs a program image in-process, as `zinrun --display=none
// --clock=virtual` would, and returns what it printed and its exit status.
// For unit tests that build code word by word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/session.h"
#include "tools/image_file.h"

namespace zin::testing {

struct RunResult {
    std::string out;  // the screen text as the standard-output mirror shows it
    int status = 0;
};

// An image of one module holding `code` (words), with the given area sizes.
inline std::vector<uint8_t> image_of(const std::vector<uint16_t>& code,
                                     const std::array<uint16_t, 22>& area_sizes = {}) {
    tools::ImageFile image;
    image.area_sizes = area_sizes;
    tools::ImageModule module;
    for (uint16_t w : code) {
        module.code.push_back(static_cast<uint8_t>(w));
        module.code.push_back(static_cast<uint8_t>(w >> 8));
    }
    image.modules.push_back(module);
    return tools::write_image(image);
}

inline RunResult run_image(const std::vector<uint8_t>& bytes,
                           const std::vector<std::string>& args = {}) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zinrun-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "PROG.EXE";
    {
        std::ofstream out(program, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::FILE* capture = std::tmpfile();
    app::SessionOptions options;
    options.display = "none";
    options.clock = "virtual";
    options.program = program;
    options.program_args = args;
    options.drives.emplace_back(2, dir);
    options.screen_out = capture;
    RunResult result;
    result.status = app::run_session(options);
    std::fflush(capture);
    std::rewind(capture);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) result.out.append(buffer, n);
    std::fclose(capture);
    fs::remove_all(dir);
    return result;
}

}  // namespace zin::testing
