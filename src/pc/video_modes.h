// The BIOS video modes of each adapter and the colour tables the BIOS loads
// with them: what a mode set writes to the data area and the registers.
#pragma once

#include <array>
#include <cstdint>

#include "pc/video_adapter.h"

namespace zin::pc {

struct VideoMode {
    uint8_t number;
    DisplayLayout layout;
    uint8_t columns;  // text columns (graphics modes: character cells)
    uint16_t width;   // pixels (text modes: as the VGA shows them)
    uint16_t height;
    uint16_t regen_size;   // bytes of one display page (0040:004C)
    uint16_t segment;      // where the CPU sees the frame buffer
    uint8_t mode_control;  // the CGA mode control value (0040:0065)
    uint16_t colours;      // 2, 4, 16 or 256
};

// The mode `number` as `kind`'s BIOS provides it; null where it has no such
// mode. Text modes give the VGA's 400-line geometry; `text_char_height`
// tells the height of a character on each adapter.
const VideoMode* find_video_mode(AdapterKind kind, uint8_t number);

// Scan lines of a character cell in a text mode: 16 on a VGA, 14 on an EGA
// and on monochrome cards, 8 on a CGA.
uint8_t text_char_height(AdapterKind kind);

// The monitor signal of a mode on an adapter: 200-line modes drive a
// CGA-type display, modes 7 and 0Fh a monochrome one.
MonitorSignal mode_signal(AdapterKind kind, const VideoMode& mode);

// The palette registers 0-15 after a mode set.
std::array<uint8_t, 16> default_attribute_palette(const VideoMode& mode, MonitorSignal signal);

// The 6-bit colour components of a palette value on a monitor signal.
VideoAdapter::DacEntry palette_value_colour(uint8_t value, MonitorSignal signal);

// The VGA's default 256-colour DAC of mode 13h.
VideoAdapter::DacEntry default_vga_colour(int index);

// The default EGA palette: 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F.
extern const std::array<uint8_t, 16> kDefaultEgaPalette;

}  // namespace zin::pc
