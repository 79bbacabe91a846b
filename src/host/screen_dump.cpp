/*
 * Walks the page's character bytes in video memory, skipping the attributes, and builds the text
 * row by row.
 */
#include "host/screen_dump.h"

#include "pc/bios.h"
#include "pc/cp437.h"

namespace zin::host {

std::string text_screen_dump(pc::VirtualPc& pc) {
    const pc::Memory& mem = pc.memory();
    const auto bda8 = [&mem](uint16_t offset) {
        return mem.read8(pc::FarPtr(pc::bda::kSegment, offset));
    };
    const uint8_t mode = bda8(pc::bda::kVideoMode);
    // Outside the text modes the result is an empty string.
    if (mode > 3 && mode != 7) return {};
    const int columns = bda8(pc::bda::kColumns);
    const int rows = bda8(pc::bda::kRowsMinusOne) + 1;
    const uint16_t page = mem.read16(pc::FarPtr(pc::bda::kSegment, pc::bda::kPageOffset));
    const uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
    std::string out;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        size_t kept = 0;  // the length up to the last non-blank character
        for (int column = 0; column < columns; ++column) {
            const uint8_t c = mem.read8(
                pc::FarPtr(segment, static_cast<uint16_t>(page + (row * columns + column) * 2)));
            pc::append_cp437_utf8(line, c);
            if (c != ' ' && c != 0) kept = line.size();
        }
        // `kept` counts UTF-8 bytes and is taken after a whole character is appended, so the cut
        // can't split one. Inner blanks survive; a blank row keeps 0 bytes and leaves just its
        // newline.
        line.resize(kept);
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace zin::host
