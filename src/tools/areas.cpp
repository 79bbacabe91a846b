/*
 * Describes the variable areas by number and finds an area from text. The area number is the index
 * into both the table here and the loader's size table, so the two must keep the same order.
 */
#include "tools/areas.h"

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

// There is no range check: `area` must be a valid index, such as one that find_area returned.
int area_element_size(int area) {
    return loader::dseg::kAreaElementSizeTable[area];
}

// Keywords are matched exactly, case included, before numbers are tried. One or two decimal digits
// then count as an area number: "7" and "07" both give 7, while "22" is past the last area and
// gives nothing.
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

}  // namespace zin::tools
