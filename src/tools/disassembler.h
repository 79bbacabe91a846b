// zindis as a library: program image -> zinasm source that assembles back
// to the same image. Variables get names made of their area's prefix and
// element number (R0, L3, PROC1, ...); whatever does not decode as an
// instruction is listed as .word / .byte rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/image_file.h"

namespace zin::tools {

// An entry that the structure pass wrote into a definition table
// (procedures, numeric and string functions, labels).
struct LinkedDefinition {
    int area = 0;
    uint32_t element = 0;
    int module = -1;  // -1 when the address lies in no module
    uint16_t offset = 0;
};

// A module as the structure pass leaves it.
struct LinkedModule {
    std::vector<uint8_t> code;
    int result = 0;       // what the pass returned (0, or a structure error number)
    std::string failure;  // not empty: the module could not be linked
};

struct LinkedView {
    std::vector<LinkedModule> modules;
    std::vector<LinkedDefinition> definitions;
    std::string failure;  // not empty: the image could not be linked at all
};

// Loads the image into a virtual PC and runs the structure pass over every
// module as linking does (all modules share the definition tables), without
// threading or running anything.
LinkedView link_view(const ImageFile& image);

struct DisasmOptions {
    std::string source_name;             // named in the heading comment
    const LinkedView* linked = nullptr;  // show jump targets and frame sizes
};

std::string disassemble(const ImageFile& image, const DisasmOptions& options = {});

}  // namespace zin::tools
