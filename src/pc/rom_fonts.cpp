/*
 * Copies the glyph tables into the virtual ROM, points two interrupt vectors at them, and picks
 * the ROM copy for a character height.
 */
#include "pc/rom_fonts.h"

namespace zin::pc {

void install_rom_fonts(Memory& memory, Interrupts& interrupts) {
    const std::span<const uint8_t> whole(kGlyphs8x8);
    memory.write_rom(kRomFont8x8Low.linear(), whole.first(128 * 8));
    memory.write_rom(kRomFont8x8Whole.linear(), whole);
    memory.write_rom(kRomFont8x14.linear(), kGlyphs8x14);
    memory.write_rom(kRomFont8x16.linear(), kGlyphs8x16);
    // 0xC400 is 0xC000 + 128 * 8, so the whole-font copy written above also serves this vector.
    interrupts.set_vector(0x1F, kRomFont8x8High);
    interrupts.set_vector(0x43, kRomFont8x8Whole);
}

FarPtr rom_font_for_height(int height) {
    if (height <= 10) return kRomFont8x8Whole;
    if (height <= 15) return kRomFont8x14;
    return kRomFont8x16;
}

}  // namespace zin::pc
