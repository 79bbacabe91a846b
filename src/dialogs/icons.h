// The IconGlyphSet: the alert box's three icons (1 warning, 2 question,
// 3 stop), each four 8-pixel glyphs side by side, in glyph tables of 32,
// 28 and 16 rows that the graphics text draws like a font (glyphs 0-3 the
// warning, 4-7 the question, 8-11 the stop sign).
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

inline constexpr int kIconGlyphs = 12;

// The glyph table for a font of `font_height` rows: 28 rows beside a
// 14-row font, 16 beside an 8-row one, else 32, built in a DOS block that
// the caller frees (null when DOS refuses it); its height comes back in
// `height`.
pc::FarPtr icon_glyphs(interp::Machine& m, int font_height, uint16_t& height);

}  // namespace zin::dialogs
