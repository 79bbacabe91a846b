// The BIOS of the virtual PC: the data area at 0040:0000 as it stands at
// power-on, the equipment and memory-size services, the tick count service
// and the video services that DOS console output and the run time need.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace zin::pc {

// Offsets in the BIOS data area (segment 0040h).
namespace bda {
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint16_t kEquipment = 0x10;
inline constexpr uint16_t kMemorySizeKb = 0x13;
inline constexpr uint16_t kKeyboardFlags = 0x17;
inline constexpr uint16_t kKeyboardFlags2 = 0x18;
inline constexpr uint16_t kKeyBufferHead = 0x1A;
inline constexpr uint16_t kKeyBufferTail = 0x1C;
inline constexpr uint16_t kKeyBuffer = 0x1E;
inline constexpr uint16_t kVideoMode = 0x49;
inline constexpr uint16_t kColumns = 0x4A;
inline constexpr uint16_t kPageSize = 0x4C;
inline constexpr uint16_t kPageOffset = 0x4E;
inline constexpr uint16_t kCursorPositions = 0x50;  // 8 pages, column then row
inline constexpr uint16_t kCursorShape = 0x60;      // end line, start line
inline constexpr uint16_t kActivePage = 0x62;
inline constexpr uint16_t kCrtcBase = 0x63;
inline constexpr uint16_t kModeControl = 0x65;
inline constexpr uint16_t kPalette = 0x66;
inline constexpr uint16_t kTickCount = 0x6C;
inline constexpr uint16_t kMidnight = 0x70;
inline constexpr uint16_t kBreakFlag = 0x71;
inline constexpr uint16_t kKeyBufferStart = 0x80;
inline constexpr uint16_t kKeyBufferEnd = 0x82;
inline constexpr uint16_t kRowsMinusOne = 0x84;
inline constexpr uint16_t kCharHeight = 0x85;
inline constexpr uint16_t kVideoControl = 0x87;
inline constexpr uint16_t kVideoSwitches = 0x88;
inline constexpr uint16_t kVgaFlags = 0x89;
}  // namespace bda

class Bios {
  public:
    Bios(Memory& memory, Interrupts& interrupts);

    // Fills the data area as at power-on: text mode 3, 80 by 25, cursor at
    // the top left, the keyboard buffer empty, the tick count given.
    void power_on(uint32_t tick_count);

    // Every byte that the BIOS writes to the text screen as teletype output
    // is also handed to this listener (the headless standard-output mirror).
    std::function<void(uint8_t)> echo;

    // INT 10h AH=0Eh: one character at the cursor, with CR, LF, BS and BEL
    // as controls, scrolling at the bottom.
    void teletype(uint8_t ch);

    void video_service(Regs& r);

    uint8_t columns() const;
    uint8_t rows() const;
    uint16_t text_segment() const;

  private:
    uint16_t cursor() const;
    void set_cursor(uint8_t row, uint8_t column);
    void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
    uint8_t read8(uint16_t offset) const { return memory_.read8(FarPtr(bda::kSegment, offset)); }
    uint16_t read16(uint16_t offset) const { return memory_.read16(FarPtr(bda::kSegment, offset)); }
    void write8(uint16_t offset, uint8_t v) { memory_.write8(FarPtr(bda::kSegment, offset), v); }
    void write16(uint16_t offset, uint16_t v) { memory_.write16(FarPtr(bda::kSegment, offset), v); }

    Memory& memory_;
    Interrupts& interrupts_;
};

}  // namespace zin::pc
