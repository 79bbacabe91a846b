// The variable areas as the tools see them: the keyword that declares an
// area's variables in zinasm source, the prefix zindis gives the names it
// makes up and the element size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "interp/core/opcodes.h"
#include "tools/image_file.h"

namespace zin::tools {

struct AreaInfo {
    std::string_view keyword;  // `.var KEYWORD NAME, ...`
    std::string_view prefix;   // zindis names: PREFIX0, PREFIX1, ...
    std::string_view what;     // for messages: "a real variable"
};

extern const std::array<AreaInfo, kAreaCount> kAreas;

// Bytes per element of an area (the loader's table).
int area_element_size(int area);

// The area for a keyword (`real`, `proc`, ...) or a number 0..21 in text.
std::optional<int> find_area(std::string_view keyword);

// The operand fields of an opcode with the area each names, from the
// opcode table.
using interp::kNoArea;
using interp::operand_fields;
using interp::OperandField;
using interp::OperandFields;

}  // namespace zin::tools
