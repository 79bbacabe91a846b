// Integer trigonometry in whole degrees: a quarter-wave sine table and an
// eighth-wave tangent table, scaled by 32767.
#include <algorithm>
#include <cstdlib>

#include "graphics/curves.h"

namespace zin::graphics {

// Entry d, for 0 to 90 degrees, is sin d times 32767: entry 30 holds 16384.
const std::array<int16_t, 91> kSineTable = {
    0,     572,   1144,  1715,  2286,  2856,  3425,  3993,  4560,  5126,  5690,  6252,  6813,
    7371,  7927,  8481,  9032,  9580,  10126, 10668, 11207, 11743, 12275, 12803, 13328, 13848,
    14364, 14876, 15383, 15886, 16384, 16876, 17364, 17846, 18323, 18794, 19260, 19720, 20173,
    20621, 21062, 21497, 21925, 22347, 22762, 23170, 23571, 23964, 24351, 24730, 25101, 25465,
    25821, 26169, 26509, 26841, 27165, 27481, 27788, 28087, 28377, 28659, 28932, 29196, 29451,
    29697, 29934, 30162, 30381, 30591, 30791, 30982, 31163, 31335, 31498, 31650, 31794, 31927,
    32051, 32165, 32269, 32364, 32448, 32523, 32587, 32642, 32687, 32722, 32747, 32762, 32767,
};

// 45 degrees are enough, since vector_angle takes the ratio of the smaller side to the larger.
const std::array<int16_t, 46> kTangentTable = {
    0,     571,   1144,  1717,  2291,  2866,  3443,  4023,  4605,  5189,  5777,  6369,
    6964,  7564,  8169,  8779,  9395,  10017, 10646, 11282, 11926, 12578, 13238, 13908,
    14588, 15279, 15981, 16695, 17422, 18163, 18918, 19688, 20475, 21279, 22101, 22943,
    23806, 24691, 25600, 26534, 27494, 28483, 29503, 30555, 31642, 32767,
};

int table_sine(int angle) {
    int a = angle % 360;
    // % keeps the sign of the dividend, so -30 stays negative and becomes 330 here, read below as
    // minus entry 30, -16384.
    if (a < 0) a += 360;
    if (a <= 90) return kSineTable[static_cast<size_t>(a)];
    if (a <= 180) return kSineTable[static_cast<size_t>(180 - a)];
    if (a <= 270) return -kSineTable[static_cast<size_t>(a - 180)];
    return -kSineTable[static_cast<size_t>(360 - a)];
}

// The product is formed in 64 bits so that a radius beyond 16 bits (a mitre
// length) cannot wrap; for 16-bit radii it equals the 32-bit product.
int int_sin(int angle, int r) {
    // The division truncates toward zero: int_sin(30, 100) is 1638400 / 32767 = 50.
    return static_cast<int>(int64_t{r} * table_sine(angle) / 32767);
}

int int_cos(int angle, int r) {
    return int_sin(angle + 90, r);
}

// Whole degrees from 0 to 359, counter-clockwise from the right; dy is negated because screen y
// grows downward. Coincident points have equal sides and give 45.
int vector_angle(int x1, int y1, int x2, int y2) {
    const int dx = x2 - x1;
    const int dy = y1 - y2;
    const int a = std::abs(dx);
    const int b = std::abs(dy);
    int octant = 45;
    if (a != b) {
        // The sides differ here, so the divisor is at least 1. For dx 10 and dy 5 the ratio is
        // 16383: entry 26 (15981) fits, entry 27 (16695) does not, giving 26 degrees.
        const int64_t ratio = int64_t{std::min(a, b)} * 32767 / std::max(a, b);
        int k = 0;
        while (k < 45 && kTangentTable[static_cast<size_t>(k + 1)] <= ratio) ++k;
        octant = b > a ? 90 - k : k;
    }
    int angle;
    if (dx >= 0 && dy >= 0)
        angle = octant;
    else if (dx < 0 && dy >= 0)
        angle = 180 - octant;
    else if (dx < 0)
        angle = 180 + octant;
    else
        angle = 360 - octant;
    // A slight downward slope, such as dx 100 and dy -1, has octant 0 and gives 360, which becomes
    // 0.
    return angle % 360;
}

}  // namespace zin::graphics
