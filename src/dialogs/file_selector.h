// The file selector: a modal dialog, in text and graphics modes, showing
// the drive and directory, the mask, a sorted list of sub-directories and
// matching files (or of the drives), a name field and Ok and Cancel. It
// returns the path of the chosen file, or an empty string after Cancel.
// The listing goes through the virtual DOS, so it shows only what lies on
// the mapped drives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

// A 16-byte list entry: type ('\\' a sub-directory, ' ' a file, '#' a
// drive), a space, the name in 8 cells, a dot (a space without extension),
// the extension in 3 cells, two zero bytes.
using DirectoryEntry = std::array<uint8_t, 16>;
DirectoryEntry make_entry(uint8_t type, std::string_view dos_name);
// Directories before files, each in the order of their name bytes.
void sort_entries(std::vector<DirectoryEntry>& entries);

// The path buffer and the mask from the path argument, with the current
// drive and directory when it names no drive.
struct PreparedPath {
    std::string path;  // drive letter, colon, the path without a final backslash
    std::string mask;
};
PreparedPath prepare_path(interp::Machine& m, std::string_view argument);

// The 12-character form of a name: 8 cells, a dot, 3 cells.
std::string field_form(std::string_view name);
// The chosen path: the path, a backslash, the field's name upper-cased
// without spaces and without a final dot.
std::string selection_result(std::string_view path, std::string_view field);

std::string run_file_selector(interp::Machine& m, std::string_view title, std::string_view path,
                              std::string_view name);

void register_file_selector(interp::Machine& m);

}  // namespace zin::dialogs
