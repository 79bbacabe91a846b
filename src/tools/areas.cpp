#include "tools/areas.h"

#include "interp/core/opcodes.h"
#include "loader/layout.h"

namespace zin::tools {

const std::array<AreaInfo, kAreaCount> kAreas = {{
    {"real", "R", "a real variable"},
    {"long", "L", "a 32-bit integer variable"},
    {"bool", "B", "a boolean variable"},
    {"int", "W", "a 16-bit integer variable"},
    {"byte", "Y", "a byte variable"},
    {"string", "S", "a string variable"},
    {"real_array", "RA", "a real array"},
    {"long_array", "LA", "a 32-bit integer array"},
    {"bool_array", "BA", "a boolean array"},
    {"int_array", "WA", "a 16-bit integer array"},
    {"byte_array", "YA", "a byte array"},
    {"string_array", "SA", "a string array"},
    {"proc", "PROC", "a procedure"},
    {"record_type", "TYPE", "a record type"},
    {"int_field", "IFLD", "an integer field"},
    {"real_field", "RFLD", "a real field"},
    {"string_field", "SFLD", "a string field"},
    {"record", "REC", "a record variable"},
    {"area18", "X", "an element of area 18"},
    {"nfunc", "FN", "a numeric function"},
    {"sfunc", "FS", "a string function"},
    {"label", "LBL", "a label"},
}};

int area_element_size(int area) {
    return loader::dseg::kAreaElementSizeTable[area];
}

std::optional<int> find_area(std::string_view keyword) {
    for (int k = 0; k < kAreaCount; ++k)
        if (kAreas[k].keyword == keyword) return k;
    if (!keyword.empty() && keyword.size() <= 2) {
        int value = 0;
        for (char c : keyword) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < kAreaCount) return value;
    }
    return std::nullopt;
}

OperandFields operand_fields(uint16_t op) {
    const interp::OpInfo& info = interp::op_info(op);
    const int kind = info.relocation_kind;
    OperandFields out;
    int word = 0;
    int word_fields = 0;  // fields of one word (w, v, j), for kinds 70 and 100..103
    for (char letter : info.layout) {
        OperandField field{letter, word, 0, std::nullopt};
        switch (letter) {
            case 'w':
            case 'v':
            case 'j':
                field.words = 1;
                break;
            case 'l':
                field.words = 2;
                break;
            case 'r':
                field.words = 4;
                break;
            default:
                field.words = 0;
                break;  // t, d: counted
        }
        if (letter == 'v') {
            if (kind >= 1 && kind <= kAreaCount) field.area = kind - 1;
            if (kind >= 65 && kind <= 69) field.area = kind - 65;
        }
        if (letter == 'w' || letter == 'v') {
            if (kind == 70 && word_fields < 2) field.area = 5;
            if (kind >= 100 && kind <= 103) {
                static constexpr int kSecond[] = {14, 15, 16, 13};
                if (word_fields == 0) field.area = 17;
                if (word_fields == 1) field.area = kSecond[kind - 100];
            }
        }
        if (field.words == 1) ++word_fields;
        word += field.words;
        if (out.count < static_cast<int>(out.fields.size())) out.fields[out.count++] = field;
    }
    return out;
}

}  // namespace zin::tools
