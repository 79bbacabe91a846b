// zinasm: assembles a ZIN-BASIC program written as text into an executable
// that carries its program image.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/assembler.h"
#include "tools/command_line.h"

// Turns one source file into an executable by way of an in-memory image: assemble_file builds the
// image, write_image turns it into bytes, and a single write puts them on disk. Each stage runs
// only when the one before it succeeded, so a source with errors leaves the output path untouched.
int main(int argc, char** argv) {
    CLI::App app{"zinasm: assemble a program image from zinasm source"};
    app.name("zinasm");
    app.set_version_flag("--version", std::string("zinasm ") + ZIN_VERSION);
    app.footer(
        "Exit status: 0 when the executable is written, 1 when the source does not assemble "
        "or the output cannot be written, 2 for a bad command line or a missing source file.");
    std::string source;
    std::string output;
    std::vector<std::string> include_dirs;
    app.add_option("SOURCE", source, "zinasm source file")->required();
    app.add_option("-o,--output", output, "executable to write (default: SOURCE with .exe)");
    // Each -I takes exactly one value. Without this limit, "-I inc main.zasm" would take main.zasm
    // as a second folder and leave SOURCE unset.
    app.add_option("-I,--include", include_dirs, "folder searched for .include files (repeatable)")
        ->allow_extra_args(false);
    if (const auto status = zin::tools::parse_command_line(app, "zinasm", argc, argv))
        return *status;

    std::error_code ec;
    // Tested before existence, since a folder exists too and would pass that test.
    if (std::filesystem::is_directory(source, ec)) {
        std::cerr << "zinasm: " << source << ": is a folder, not a source file\n";
        return zin::tools::kUsageStatus;
    }
    if (!std::filesystem::exists(source, ec)) {
        std::cerr << "zinasm: " << source << ": no such file\n";
        return zin::tools::kUsageStatus;
    }
    zin::tools::AsmOptions options;
    options.include_dirs = include_dirs;
    const zin::tools::AsmResult result = zin::tools::assemble_file(source, options);
    if (!result.ok()) {
        for (const zin::tools::Diagnostic& d : result.errors)
            std::cerr << "zinasm: " << d.text() << '\n';
        return 1;
    }
    // Only the last extension changes: demo/a.zasm becomes demo/a.exe, beside the source.
    if (output.empty()) output = std::filesystem::path(source).replace_extension(".exe").string();
    const std::vector<uint8_t> bytes = zin::tools::write_image(result.image);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the test below also catches a write that fails only
    // at this point, such as on a full disk.
    out.close();
    if (!out) {
        std::cerr << "zinasm: cannot write " << output << '\n';
        std::filesystem::remove(output);
        return 1;
    }
    return 0;
}
