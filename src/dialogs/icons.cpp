/*
 * Computes the alert icons as 32 by 32 bit pictures, stamps a symbol into each outline, and packs
 * them into a glyph table in DOS memory. icon_glyphs picks the table height and allocates the
 * block; build then renders the pictures and writes them out in 8-pixel columns. Nothing is kept
 * between calls, so each successful call hands over a block of its own.
 */
#include "dialogs/icons.h"

#include <array>
#include <cstdlib>

#include "interp/core/machine.h"
#include "loader/far_memory.h"

namespace zin::dialogs {

namespace {

constexpr int kSize = 32;
using Picture = std::array<std::array<bool, kSize>, kSize>;

// Small symbols, one string per row, '#' a pixel.
constexpr std::array<const char*, 12> kExclamation = {"##", "##", "##", "##", "##", "##",
                                                      "##", "##", "  ", "  ", "##", "##"};
constexpr std::array<const char*, 12> kQuestion = {" #### ", "##  ##", "    ##", "    ##",
                                                   "   ## ", "  ##  ", "  ##  ", "  ##  ",
                                                   "      ", "      ", "  ##  ", "  ##  "};
constexpr std::array<const char*, 5> kStop = {
    "### ### ### ###", "#    #  # # # #", "###  #  # # ###", "  #  #  # # #  ", "###  #  ### #  "};

// Blanks leave the picture beneath as it was. There is no clipping, so left and top must keep each
// '#' inside the 32 by 32 picture.
template <size_t N>
void stamp(Picture& p, const std::array<const char*, N>& rows, int left, int top) {
    for (size_t r = 0; r < N; ++r)
        for (int c = 0; rows[r][c] != '\0'; ++c)
            if (rows[r][c] == '#')
                p[static_cast<size_t>(top + static_cast<int>(r))][static_cast<size_t>(left + c)] =
                    true;
}

// A triangle with its point up (or down), outlined two pixels thick.
Picture triangle(bool point_down) {
    Picture p{};
    for (int y = 1; y <= 30; ++y) {
        // The half-width grows from 0 at y 1 to 15 at y 30. At y 16 it is 15 * 15 / 29 = 7, so
        // columns 8 to 23 lie inside; inner is 4 there, which hollows columns 11 to 20.
        const int half = (y - 1) * 15 / 29;
        const int inner = y >= 5 && y <= 27 ? (y - 5) * 15 / 29 - 1 : -1;
        for (int x = 0; x < kSize; ++x) {
            const int d = x < 16 ? 15 - x : x - 16;
            const bool inside = d <= half;
            const bool hollow = d <= inner && y <= 27;
            if (inside && !hollow) {
                const int row = point_down ? 31 - y : y;
                p[static_cast<size_t>(row)][static_cast<size_t>(x)] = true;
            }
        }
    }
    return p;
}

Picture octagon() {
    Picture p{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Doubled coordinates put the centre, 15.5, on the whole number 31. In the top row dy
            // is 31, so dx may reach 13 and columns 9 to 22 are set.
            const int dx = std::abs(2 * x - 31), dy = std::abs(2 * y - 31);
            const bool inside = dx <= 31 && dy <= 31 && dx + dy <= 44;
            const bool hollow = dx <= 27 && dy <= 27 && dx + dy <= 38;
            p[static_cast<size_t>(y)][static_cast<size_t>(x)] = inside && !hollow;
        }
    return p;
}

std::array<Picture, 3> pictures() {
    std::array<Picture, 3> icons = {triangle(false), triangle(true), octagon()};
    stamp(icons[0], kExclamation, 15, 13);
    stamp(icons[1], kQuestion, 13, 6);
    stamp(icons[2], kStop, 9, 14);
    return icons;
}

// The rows of a table `height` rows high sample the 32-row pictures.
void build(interp::Machine& m, pc::FarPtr table, int height) {
    const std::array<Picture, 3> icons = pictures();
    for (int icon = 0; icon < 3; ++icon)
        for (int part = 0; part < 4; ++part)
            for (int row = 0; row < height; ++row) {
                // At height 28 the division skips picture rows 7, 15, 23 and 31; at height 16 it
                // takes the even rows only.
                const auto& source =
                    icons[static_cast<size_t>(icon)][static_cast<size_t>(row * kSize / height)];
                uint8_t bits = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (source[static_cast<size_t>(part * 8 + bit)])
                        bits |= static_cast<uint8_t>(0x80 >> bit);
                const int glyph = icon * 4 + part;
                m.mem.write8(table + static_cast<uint16_t>(glyph * height + row), bits);
            }
}

}  // namespace

// The height is stored before the allocation, so the caller gets it even with a null result.
pc::FarPtr icon_glyphs(interp::Machine& m, int font_height, uint16_t& height) {
    height = font_height == 14 ? 28 : font_height == 8 ? 16 : 32;
    const pc::FarPtr table = loader::far_alloc(m, uint32_t{kIconGlyphs} * height);
    if (!table.is_null()) build(m, table, height);
    return table;
}

}  // namespace zin::dialogs
