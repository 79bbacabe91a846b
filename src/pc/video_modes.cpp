/*
 * Looks up display modes per adapter and works out the colours each starts with, from constant
 * tables and with no state of its own. A mode found by number and adapter gives a monitor signal,
 * mode and signal together give sixteen attribute palette values, and value and signal give a DAC
 * colour. The same signal has to be used in the last two steps, because the bits of a palette
 * value mean different things under each one. The 256-entry VGA colour set is computed separately,
 * by index alone.
 */
#include "pc/video_modes.h"

namespace zin::pc {

namespace {

using L = DisplayLayout;

// The adapters that have a mode, one bit per AdapterKind.
constexpr uint8_t bit(AdapterKind kind) {
    // The mask is eight bits wide, so an enumerator of 8 or more would be cut to zero and its
    // adapter would match no mode.
    return static_cast<uint8_t>(1u << static_cast<int>(kind));
}
constexpr uint8_t kEgaVga = bit(AdapterKind::Ega) | bit(AdapterKind::Ega64) | bit(AdapterKind::Vga);
constexpr uint8_t kColour = kEgaVga | bit(AdapterKind::Cga);
constexpr uint8_t kMono = kEgaVga | bit(AdapterKind::Mda) | bit(AdapterKind::Hercules);
constexpr uint8_t kVgaOnly = bit(AdapterKind::Vga);

// One row serves every adapter in its mask, so mode 3 has the same 720 by 400 size for a CGA as
// for a VGA.
struct ModeRow {
    VideoMode mode;
    uint8_t adapters;
};

// mode, layout, columns, width, height, regen size, segment, mode control,
// colours; the adapters whose BIOS sets it. The mode control value of the
// EGA and VGA modes (0Dh and above) is that of 80-column colour text, which
// those BIOSes leave in the data area.
constexpr ModeRow kModes[] = {
    {{0x00, L::Text, 40, 360, 400, 0x0800, 0xB800, 0x2C, 16}, kColour},
    {{0x01, L::Text, 40, 360, 400, 0x0800, 0xB800, 0x28, 16}, kColour},
    {{0x02, L::Text, 80, 720, 400, 0x1000, 0xB800, 0x2D, 16}, kColour},
    {{0x03, L::Text, 80, 720, 400, 0x1000, 0xB800, 0x29, 16}, kColour},
    {{0x04, L::Cga4, 40, 320, 200, 0x4000, 0xB800, 0x2A, 4}, kColour},
    {{0x05, L::Cga4, 40, 320, 200, 0x4000, 0xB800, 0x2E, 4}, kColour},
    {{0x06, L::Cga2, 80, 640, 200, 0x4000, 0xB800, 0x1E, 2}, kColour},
    {{0x07, L::Text, 80, 720, 400, 0x1000, 0xB000, 0x29, 2}, kMono},
    {{0x0D, L::Planar, 40, 320, 200, 0x2000, 0xA000, 0x29, 16}, kEgaVga},
    {{0x0E, L::Planar, 80, 640, 200, 0x4000, 0xA000, 0x29, 16}, kEgaVga},
    {{0x0F, L::Planar, 80, 640, 350, 0x8000, 0xA000, 0x29, 2}, kEgaVga},
    {{0x10, L::Planar, 80, 640, 350, 0x8000, 0xA000, 0x29, 16}, kEgaVga},
    {{0x11, L::Planar, 80, 640, 480, 0xA000, 0xA000, 0x29, 2}, kVgaOnly},
    {{0x12, L::Planar, 80, 640, 480, 0xA000, 0xA000, 0x29, 16}, kVgaOnly},
    {{0x13, L::Linear256, 40, 320, 200, 0x2000, 0xA000, 0x29, 256}, kVgaOnly},
};

// The VGA's 256-colour DAC: the sixteen colours, sixteen greys, then nine
// blocks of 24 hues (three intensities by three saturations), each block
// going round the colour circle through five levels of its components.
constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// Rows run through three saturations at each peak of 63, 28 and 16; a higher first level means a
// paler hue.
constexpr uint8_t kHueLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};
// Red, green and blue of each hue as indexes into a block's levels.
constexpr uint8_t kHues[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

// Takes a masked bit as it is, since any non-zero value counts as on. 42 and 21 add up to 63, the
// top of a six-bit DAC component.
constexpr uint8_t two_thirds(int on) {
    return on ? 42 : 0;
}
constexpr uint8_t one_third(int on) {
    return on ? 21 : 0;
}

}  // namespace

// Entry 6 is 0x14 rather than 0x06, which under the enhanced signal gives brown (42, 21, 0)
// instead of dark yellow (42, 42, 0).
const std::array<uint8_t, 16> kDefaultEgaPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The whole byte is compared, so a number with bit 7 still set finds nothing. The result points
// into the constant table and stays valid for the whole run; null means the adapter lacks the
// mode.
const VideoMode* find_video_mode(AdapterKind kind, uint8_t number) {
    for (const ModeRow& row : kModes)
        if (row.mode.number == number && (row.adapters & bit(kind))) return &row.mode;
    return nullptr;
}

uint8_t text_char_height(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::Vga:
            return 16;
        case AdapterKind::Cga:
            return 8;
        default:
            return 14;
    }
}

// The order of the tests matters: mode 7 is a text mode and would otherwise come out as Enhanced.
MonitorSignal mode_signal(AdapterKind kind, const VideoMode& mode) {
    if (mode.number == 0x07 || mode.number == 0x0F) return MonitorSignal::Mono;
    if (kind == AdapterKind::Cga) return MonitorSignal::Cga;
    if (mode.layout == DisplayLayout::Text || mode.layout == DisplayLayout::Linear256)
        return MonitorSignal::Enhanced;
    // Only CGA graphics and planar modes get here. On an EGA, mode 0Dh with 200 lines gives Cga
    // and mode 10h with 350 gives Enhanced.
    return mode.height == 200 ? MonitorSignal::Cga : MonitorSignal::Enhanced;
}

// Modes with a case of their own ignore `signal`; the others choose between the two sixteen-colour
// sets by it.
std::array<uint8_t, 16> default_attribute_palette(const VideoMode& mode, MonitorSignal signal) {
    std::array<uint8_t, 16> palette{};
    switch (mode.number) {
        case 0x04:
        case 0x05:
            // Palette 1 in high intensity, as the colour select value 30h.
            palette = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                       0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
            return palette;
        case 0x06:
            palette.fill(0x17);
            palette[0] = 0;
            return palette;
        case 0x07:
            // Under the mono signal 0x08 is normal brightness (42), 0x18 bright (63) and 0x10 dim
            // (21).
            palette = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                       0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
            return palette;
        case 0x0F:
            palette = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                       0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
            return palette;
        case 0x11:
            palette.fill(0x3F);
            palette[0] = 0;
            return palette;
        case 0x13:
            for (int i = 0; i < 16; ++i) palette[i] = static_cast<uint8_t>(i);
            return palette;
        default:
            break;
    }
    if (signal == MonitorSignal::Cga) {
        // Moves the intensity bit of the colour number from bit 3 to bit 4, where the Cga signal
        // is decoded: colour 12 becomes 0x14.
        for (int i = 0; i < 16; ++i) palette[i] = static_cast<uint8_t>((i & 7) | ((i & 8) << 1));
        return palette;
    }
    return kDefaultEgaPalette;
}

// Turns one attribute palette value into six-bit red, green and blue. The same value differs by
// signal: 0x14 is light red (63, 21, 21) under Cga but brown (42, 21, 0) under Enhanced.
VideoAdapter::DacEntry palette_value_colour(uint8_t value, MonitorSignal signal) {
    switch (signal) {
        case MonitorSignal::Cga: {
            const int intense = (value >> 4) & 1;
            VideoAdapter::DacEntry e{
                static_cast<uint8_t>(two_thirds(value & 4) + one_third(intense)),
                static_cast<uint8_t>(two_thirds(value & 2) + one_third(intense)),
                static_cast<uint8_t>(two_thirds(value & 1) + one_third(intense))};
            // The colour display turns dark yellow into brown.
            if ((value & 7) == 6 && !intense) e.green = 21;
            return e;
        }
        case MonitorSignal::Mono: {
            const auto level =
                static_cast<uint8_t>(two_thirds(value & 0x08) + one_third(value & 0x10));
            return {level, level, level};
        }
        case MonitorSignal::Enhanced:
            break;
    }
    // Bits 2 to 0 give two thirds of red, green and blue, and bits 5 to 3 the remaining third, so
    // 0x38 is dark grey (21, 21, 21) and 0x3F white.
    return {static_cast<uint8_t>(two_thirds(value & 4) + one_third(value & 0x20)),
            static_cast<uint8_t>(two_thirds(value & 2) + one_third(value & 0x10)),
            static_cast<uint8_t>(two_thirds(value & 1) + one_third(value & 0x08))};
}

VideoAdapter::DacEntry default_vga_colour(int index) {
    // Wraps the index to 0-255, which also keeps negative values out of the table lookups below.
    index &= 0xFF;
    if (index < 16) return palette_value_colour(kDefaultEgaPalette[index], MonitorSignal::Enhanced);
    if (index < 32) {
        const uint8_t g = kGreys[index - 16];
        return {g, g, g};
    }
    // Nine blocks of 24 from 32 end at 247; going on would read past the last row of levels.
    if (index >= 248) return {};
    // Index 112 is 80 past the start: block 3, hue 8, whose indexes {4, 0, 0} pick the levels (28,
    // 0, 0), a darker red.
    const uint8_t* levels = kHueLevels[(index - 32) / 24];
    const uint8_t* hue = kHues[(index - 32) % 24];
    return {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
}

}  // namespace zin::pc
