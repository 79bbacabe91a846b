// The variable areas as the tools see them: the keyword that declares an
// area's variables in zinasm source, the prefix zindis gives the names it
// makes up, the element size, and which operand of an instruction names a
// variable of which area (from the opcode's layout and relocation kind).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// One operand field of an instruction: a layout letter and the words it
// occupies (counted fields occupy a variable length, `words` is 0 there).
struct OperandField {
    char letter;
    int first_word;  // index of its first operand word
    int words;
    std::optional<int> area;  // the variable area it names, if any
};

// The fields of an opcode's layout with the area each names: a `v` field of
// kind k (1..22) names area k-1, of kind 65..69 near area k-65; the two word
// fields of kind 70 name string variables; kinds 100..103 name a record
// variable and then a field (integer, real, string) or a record type.
struct OperandFields {
    std::array<OperandField, 8> fields{};
    int count = 0;
};
OperandFields operand_fields(uint16_t op);

}  // namespace zin::tools
