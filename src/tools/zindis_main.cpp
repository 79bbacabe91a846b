// zindis: lists the program image of an executable as zinasm source that
// assembles back to the same image.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/command_line.h"
#include "tools/disassembler.h"

// Reads a whole executable into memory, parses its image and prints the image as source on
// standard output. Messages go to standard error, so a redirected listing holds source text alone.
// With --linked, the image is also linked in a virtual PC, and the disassembler gets the result as
// an extra view.
int main(int argc, char** argv) {
    CLI::App app{"zindis: list the program image of an executable as zinasm source"};
    app.name("zindis");
    app.set_version_flag("--version", std::string("zindis ") + ZIN_VERSION);
    app.footer(
        "Exit status: 0 after the listing, 1 when the file holds no readable program image, "
        "2 for a bad command line or a file that cannot be read.");
    std::string file;
    bool linked = false;
    app.add_option("FILE", file, "executable with a program image")->required();
    app.add_flag("--linked", linked,
                 "show the jump targets and frame sizes the structure pass writes");
    if (const auto status = zin::tools::parse_command_line(app, "zindis", argc, argv))
        return *status;

    std::error_code ec;
    // On Linux a folder can open as a stream and fail only when read, so it is ruled out first.
    if (std::filesystem::is_directory(file, ec)) {
        std::cerr << "zindis: " << file << ": is a folder, not an executable\n";
        return zin::tools::kUsageStatus;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "zindis: cannot read " << file << '\n';
        return zin::tools::kUsageStatus;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    const std::optional<zin::tools::ImageFile> image = zin::tools::read_image(bytes, error);
    if (!image) {
        std::cerr << "zindis: " << file << ": " << error << '\n';
        return 1;
    }
    // Writing the parsed image again and comparing shows whether the file holds anything the image
    // does not carry. A difference only gives a note; the listing follows and the status stays 0.
    if (zin::tools::write_image(*image) != bytes)
        std::cerr << "zindis: " << file
                  << ": note: the file holds bytes outside the program image (MZ header or "
                  << "data after the end marker); the listing reproduces the image only\n";
    zin::tools::DisasmOptions options;
    options.source_name = file;
    // Declared outside the if because options keeps a pointer to it that disassemble uses below.
    zin::tools::LinkedView view;
    if (linked) {
        view = zin::tools::link_view(*image);
        options.linked = &view;
    }
    std::cout << zin::tools::disassemble(*image, options);
    return 0;
}
