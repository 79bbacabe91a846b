/*
 * Walks the current text page cell by cell in video memory, taking the character bytes and
 * skipping the attributes, and joins the rows into one UTF-8 string.
 */
#include "host/screen_dump.h"

#include "pc/bios_data_area.h"
#include "pc/cp437.h"

namespace zin::host {

std::string text_screen_dump(pc::VirtualPc& pc) {
    const pc::Memory& mem = pc.memory();
    const pc::BiosDataArea bda = pc.bda();
    const uint8_t mode = bda.video_mode();
    if (mode > 3 && mode != 7) return {};
    const int columns = static_cast<uint8_t>(bda.columns());
    const int rows = bda.rows_minus_one() + 1;
    const uint16_t page = bda.page_offset();
    const uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
    std::string out;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        size_t kept = 0;  // the length up to the last non-blank character
        for (int column = 0; column < columns; ++column) {
            const uint8_t c = mem.read8(
                pc::FarPtr(segment, static_cast<uint16_t>(page + (row * columns + column) * 2)));
            pc::append_cp437_utf8(line, c);
            // Measured in UTF-8 bytes after the append, so the cut below falls between characters.
            // NUL cells count as blank too, and a wholly blank row becomes an empty line.
            if (c != ' ' && c != 0) kept = line.size();
        }
        line.resize(kept);
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace zin::host
