// The display adapter of the virtual PC: one of MDA, Hercules, CGA, EGA
// (256 KB or 64 KB) or VGA, chosen when the machine is built. It owns the
// adapter's registers and its I/O ports, and on EGA and VGA the four bit
// planes behind the window at A000:0000, reached through `Memory` like any
// other address. The text and CGA/Hercules frame buffers at B000h and B800h
// are ordinary memory, as on the real cards, whose memory there is plain RAM
// on the bus.
//
// Ports, by adapter:
//   MDA, Hercules: 3B4h/3B5h 6845 index/data, 3B8h mode control, 3BAh status;
//                  Hercules also 3BFh configuration
//   CGA:           3D4h/3D5h 6845, 3D8h mode control, 3D9h colour select,
//                  3DAh status
//   EGA, VGA:      3C0h-3CFh (attribute controller, misc output, sequencer,
//                  graphics controller; VGA also the DAC 3C6h-3C9h), the CRTC
//                  and status at 3D4h/3DAh, or at 3B4h/3BAh while misc
//                  output bit 0 selects monochrome addressing
//
// The planar memory is kept as one 32-bit word per address, plane p in byte
// p, so the latches and the write modes work on all four planes at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/subscription.h"

namespace zin::pc {

enum class AdapterKind : uint8_t { Vga, Ega, Ega64, Cga, Hercules, Mda };

// "vga", "ega", "ega64", "cga", "hercules", "mda".
std::optional<AdapterKind> parse_adapter_kind(std::string_view name);

// How the picture on the screen is laid out in memory, as the last mode set
// (or, on a Hercules card, its mode port) arranged it.
enum class DisplayLayout : uint8_t {
    Text,       // character and attribute words
    Cga4,       // 2 bits per pixel, even rows at offset 0, odd rows at 2000h
    Cga2,       // 1 bit per pixel, interleaved like Cga4
    Planar,     // EGA/VGA bit planes, 1 bit per pixel per plane
    Linear256,  // VGA mode 13h: one byte per pixel (chain-4)
    Hercules,   // 720x348, four banks of 2000h, 90 bytes per row
};

// How a 6-bit palette value reaches the monitor: an enhanced colour display
// (rgbRGB), a CGA-type colour display in 200-line modes (bit 4 intensity,
// bits 2-0 RGB), or a monochrome display (bit 3 video, bit 4 intensity).
enum class MonitorSignal : uint8_t { Enhanced, Cga, Mono };

// Sequencer registers (3C4h index, 3C5h data).
enum class SeqReg : uint8_t {
    Reset,
    ClockingMode,
    MapMask,  // planes that CPU writes reach
    CharacterMapSelect,
    MemoryMode,  // bit 3: chain-4 (mode 13h)
    Count,
};

// Graphics controller registers (3CEh index, 3CFh data).
enum class GcReg : uint8_t {
    SetReset,        // bits 0-3: the colour written by set/reset
    EnableSetReset,  // bits 0-3: planes that take set/reset in write mode 0
    ColourCompare,   // bits 0-3: colour that read mode 1 looks for
    DataRotate,      // bits 0-2 rotate count, bits 3-4 function (replace, and, or, xor)
    ReadMapSelect,   // bits 0-1: plane that read mode 0 returns
    Mode,            // bits 0-1 write mode, bit 3 read mode
    Miscellaneous,   // bit 0 graphics, bits 2-3 memory map
    ColourDontCare,  // bits 0-3: planes that read mode 1 compares
    BitMask,         // bits that writes change; the others come from the latches
    Count,
};

// Attribute controller registers (3C0h index and data, 3C1h read).
enum class AttrReg : uint8_t {
    Palette0 = 0x00,  // 00h-0Fh: the sixteen palette registers
    ModeControl = 0x10,
    OverscanColour = 0x11,
    ColourPlaneEnable = 0x12,
    HorizontalPanning = 0x13,
    ColourSelect = 0x14,
    Count = 0x15,
};

// CRTC registers the adapter itself reads.
enum class CrtcReg : uint8_t {
    CursorStart = 0x0A,
    CursorEnd = 0x0B,
    StartAddressHigh = 0x0C,
    StartAddressLow = 0x0D,
    CursorLocationHigh = 0x0E,
    CursorLocationLow = 0x0F,
    Offset = 0x13,  // EGA/VGA: words (bytes / 2) from one row to the next
};

class VideoAdapter final : public PortDevice, public MemoryWindow {
  public:
    static constexpr uint32_t kPlanarBase = 0xA0000;
    static constexpr uint32_t kPlanarSize = 0x10000;
    static constexpr int kCrtcRegisters = 25;

    VideoAdapter(AdapterKind kind, Memory& memory, PortBus& ports);
    VideoAdapter(const VideoAdapter&) = delete;
    VideoAdapter& operator=(const VideoAdapter&) = delete;

    AdapterKind kind() const { return kind_; }
    bool is_ega_class() const {
        return kind_ == AdapterKind::Ega || kind_ == AdapterKind::Ega64 ||
               kind_ == AdapterKind::Vga;
    }
    bool is_vga() const { return kind_ == AdapterKind::Vga; }
    bool is_monochrome() const {
        return kind_ == AdapterKind::Mda || kind_ == AdapterKind::Hercules;
    }
    // Display memory in KB, as the EGA BIOS reports it.
    uint32_t memory_kb() const { return kind_ == AdapterKind::Ega64 ? 64 : 256; }

    // The planar window at A000:0000 (EGA and VGA).
    uint8_t read(uint32_t linear) override;
    void write(uint32_t linear, uint8_t value) override;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    // The four plane bytes at `offset` (plane p in byte p).
    uint32_t planes_at(uint16_t offset) const { return planes_[offset]; }
    void set_planes_at(uint16_t offset, uint32_t value) { planes_[offset] = value; }
    uint8_t plane_byte(int plane, uint16_t offset) const {
        return static_cast<uint8_t>(planes_[offset] >> (8 * (plane & 3)));
    }
    // The latches, as the last CPU read of the planar window loaded them.
    uint32_t latches() const { return latches_; }
    void clear_planes();

    uint8_t sequencer(SeqReg reg) const { return seq_[static_cast<int>(reg)]; }
    void set_sequencer(SeqReg reg, uint8_t value);
    uint8_t graphics(GcReg reg) const { return gc_[static_cast<int>(reg)]; }
    void set_graphics(GcReg reg, uint8_t value);
    uint8_t attribute(uint8_t index) const { return attr_[index % kAttrCount]; }
    void set_attribute(uint8_t index, uint8_t value) { attr_[index % kAttrCount] = value; }
    uint8_t crtc(uint8_t index) const { return crtc_[index % kCrtcRegisters]; }
    void set_crtc(uint8_t index, uint8_t value) { crtc_[index % kCrtcRegisters] = value; }
    uint8_t misc_output() const { return misc_output_; }
    void set_misc_output(uint8_t value) { misc_output_ = value; }
    // CGA 3D8h/3D9h, and the mode control port 3B8h of MDA and Hercules.
    uint8_t mode_control() const { return mode_control_; }
    void set_mode_control(uint8_t value) { mode_control_ = value; }
    uint8_t colour_select() const { return colour_select_; }
    void set_colour_select(uint8_t value) { colour_select_ = value; }
    // Hercules configuration port 3BFh: bit 0 allows graphics, bit 1 page 1.
    uint8_t hercules_config() const { return hercules_config_; }

    // The VGA DAC: 256 entries of 6-bit red, green, blue.
    struct DacEntry {
        uint8_t red = 0, green = 0, blue = 0;
    };
    const DacEntry& dac(int index) const { return dac_[index & 0xFF]; }
    void set_dac(int index, DacEntry entry);
    uint8_t pel_mask() const { return pel_mask_; }

    // What the last mode set arranged: the layout of the picture, its size
    // in pixels, the bytes from one row to the next, and the monitor signal.
    struct Display {
        DisplayLayout layout = DisplayLayout::Text;
        uint16_t width = 720;
        uint16_t height = 400;
        uint16_t bytes_per_line = 160;
        MonitorSignal signal = MonitorSignal::Enhanced;
    };
    const Display& display() const { return display_; }
    void set_display(const Display& display) { display_ = display; }
    // The layout shown now: on a CGA and a Hercules card their mode ports
    // choose between text and graphics, whatever the BIOS last set.
    DisplayLayout shown_layout() const;
    // The frame buffer of Hercules graphics: page 0 at B000h, page 1 at B800h.
    uint16_t hercules_segment() const;

  private:
    static constexpr int kAttrCount = static_cast<int>(AttrReg::Count);

    uint8_t read_status();
    bool crtc_at(uint16_t port) const;
    void attach_ports(PortBus& ports);
    void write_attribute_port(uint8_t value);
    // Recomputes the cached forms of the write and read logic.
    void update_write_logic();
    uint32_t combine(uint32_t data) const;

    AdapterKind kind_;
    std::vector<uint32_t> planes_;
    uint32_t latches_ = 0;

    std::array<uint8_t, static_cast<int>(SeqReg::Count)> seq_{};
    std::array<uint8_t, static_cast<int>(GcReg::Count)> gc_{};
    std::array<uint8_t, kAttrCount> attr_{};
    std::array<uint8_t, kCrtcRegisters> crtc_{};
    std::array<DacEntry, 256> dac_{};
    uint8_t seq_index_ = 0;
    uint8_t gc_index_ = 0;
    uint8_t attr_index_ = 0;
    bool attr_expect_data_ = false;
    uint8_t crtc_index_ = 0;
    uint8_t misc_output_ = 0x01;
    uint8_t mode_control_ = 0;
    uint8_t colour_select_ = 0;
    uint8_t hercules_config_ = 0;
    uint8_t pel_mask_ = 0xFF;
    uint8_t dac_write_index_ = 0;
    uint8_t dac_read_index_ = 0;
    uint8_t dac_component_ = 0;
    bool dac_reading_ = false;
    uint32_t status_reads_ = 0;
    Display display_;

    // Cached from the registers: each plane's byte replicated or expanded.
    uint8_t write_mode_ = 0;
    uint8_t rotate_ = 0;
    uint8_t function_ = 0;
    bool read_mode_compare_ = false;
    bool chain4_ = false;
    uint32_t map_mask_ = 0xFFFFFFFF;
    uint32_t set_reset_ = 0;
    uint32_t enable_set_reset_ = 0;
    uint32_t bit_mask_ = 0xFFFFFFFF;
    uint32_t compare_ = 0;
    uint32_t care_ = 0;

    std::vector<Subscription> attachments_;
};

// Each bit i of the low nibble becomes FFh in byte i.
constexpr uint32_t expand_planes(uint8_t nibble) {
    return ((nibble & 1) ? 0x000000FFu : 0u) | ((nibble & 2) ? 0x0000FF00u : 0u) |
           ((nibble & 4) ? 0x00FF0000u : 0u) | ((nibble & 8) ? 0xFF000000u : 0u);
}

}  // namespace zin::pc
