// The pixel walk of draw_line, shared by every driver: n = the larger of
// |dx| and |dy| steps with two error terms, the line pattern's top bit
// deciding each pixel, and the end pixel unless the line skips it. The
// driver's `put(x, y, on)` writes one pixel; `on` is the pattern bit.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zin::graphics::detail {

template <class Put>
inline void walk_line(int x1, int y1, int x2, int y2, bool skip_end, uint16_t pattern, Put&& put) {
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x2 < x1 ? -1 : 1;
    const int sy = y2 < y1 ? -1 : 1;
    const int n = dx > dy ? dx : dy;
    int ex = -(n / 2);
    int ey = ex;
    int x = x1;
    int y = y1;
    for (int i = 0; i < n; ++i) {
        put(x, y, (pattern & 0x8000) != 0);
        pattern = static_cast<uint16_t>((pattern << 1) | (pattern >> 15));
        ex += dx;
        if (ex > 0) {
            ex -= n;
            x += sx;
        }
        ey += dy;
        if (ey > 0) {
            ey -= n;
            y += sy;
        }
    }
    if (!skip_end) put(x, y, (pattern & 0x8000) != 0);
}

}  // namespace zin::graphics::detail
