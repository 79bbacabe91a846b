// The character fonts in the ROM of the virtual PC: 8x8, 8x14 and 8x16, 256
// glyphs each in code page 437, one byte per row with bit 7 the leftmost
// pixel. The tables are built from the system's console fonts when zinrun
// is built (src/tools/rom_fonts_main.cpp).
//
// Where they lie, as on the real machine: the first half of the 8x8 font at
// F000:FA6E, its second half where INT 1Fh points; INT 43h points at the
// whole 8x8 font (the graphics-mode font of the CGA modes) until a mode set
// chooses another.
#pragma once

#include <array>
#include <cstdint>

#include "pc/interrupts.h"
#include "pc/memory.h"

namespace zin::pc {

extern const std::array<uint8_t, 256 * 8> kGlyphs8x8;
extern const std::array<uint8_t, 256 * 14> kGlyphs8x14;
extern const std::array<uint8_t, 256 * 16> kGlyphs8x16;

inline constexpr FarPtr kRomFont8x8Low{0xF000, 0xFA6E};    // characters 0-127
inline constexpr FarPtr kRomFont8x8Whole{0xF000, 0xC000};  // characters 0-255
inline constexpr FarPtr kRomFont8x8High{0xF000, 0xC400};   // characters 128-255
inline constexpr FarPtr kRomFont8x14{0xF000, 0xC800};
inline constexpr FarPtr kRomFont8x16{0xF000, 0xD600};

// Writes the fonts into the ROM and sets INT 1Fh and INT 43h.
void install_rom_fonts(Memory& memory, Interrupts& interrupts);

// The ROM font for a character height: 8, 14 or 16 rows (others take the
// nearest).
FarPtr rom_font_for_height(int height);

}  // namespace zin::pc
