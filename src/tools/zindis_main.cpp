// zindis: lists the program image of an executable as zinasm source that
// assembles back to the same image.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/disassembler.h"

int main(int argc, char** argv) {
    CLI::App app{"zindis: list the program image of an executable as zinasm source"};
    std::string file;
    bool linked = false;
    app.add_option("FILE", file, "executable with a program image")->required();
    app.add_flag("--linked", linked,
                 "show the jump targets and frame sizes the structure pass writes");
    CLI11_PARSE(app, argc, argv);

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "zindis: cannot read " << file << '\n';
        return 1;
    }
    // The parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    const std::optional<zin::tools::ImageFile> image = zin::tools::read_image(bytes, error);
    if (!image) {
        std::cerr << file << ": " << error << '\n';
        return 1;
    }
    // Builds the file again from the parsed image and compares it with the input byte for byte. A
    // difference is only a note on stderr; the listing still goes to stdout.
    if (zin::tools::write_image(*image) != bytes)
        std::cerr << file << ": note: the file holds bytes outside the program image (MZ header or "
                  << "data after the end marker); the listing reproduces the image only\n";
    zin::tools::DisasmOptions options;
    options.source_name = file;
    // Lives outside the if because options holds a pointer to it until disassemble has run;
    // without --linked that pointer stays null. Link failures travel as texts in the view and do
    // not change the exit code.
    zin::tools::LinkedView view;
    if (linked) {
        view = zin::tools::link_view(*image);
        options.linked = &view;
    }
    std::cout << zin::tools::disassemble(*image, options);
    return 0;
}
