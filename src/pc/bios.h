// The BIOS of the virtual PC: the data area at 0040:0000 as it stands at
// power-on, the equipment and memory-size services, the tick count service
// and the video services that DOS console output and the run time need.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

class Bios {
  public:
    Bios(Memory& memory, Interrupts& interrupts);

    // Fills the data area as at power-on: text mode 3, 80 by 25, cursor at
    // the top left, the keyboard buffer empty, the tick count given.
    void power_on(uint32_t tick_count);

    // Every byte that the BIOS writes to the text screen as teletype output
    // is also handed to `listener` (the headless standard-output mirror)
    // while the subscription lives.
    [[nodiscard]] Subscription attach_echo(std::function<void(uint8_t)> listener) {
        return echo_.attach(std::move(listener));
    }
    void echo(uint8_t byte) const {
        if (const auto& listener = echo_.get()) listener(byte);
    }

    // INT 10h AH=0Eh: one character at the cursor, with CR, LF, BS and BEL
    // as controls, scrolling at the bottom.
    void teletype(uint8_t ch);

    // INT 10h: the function in AH.
    void video_service(Regs& r);

    uint8_t columns() const;
    uint8_t rows() const;
    uint16_t text_segment() const;

  private:
    // INT 10h, by function number.
    static const ServiceTable<Bios> kVideoFunctions;
    void set_cursor_position(Regs& r);  // 02h
    void read_cursor(Regs& r);          // 03h
    void scroll_window_up(Regs& r);     // 06h
    void write_teletype(Regs& r);       // 0Eh
    void read_video_state(Regs& r);     // 0Fh
    // INT 05h: the text screen to the first printer.
    void print_screen();
    // INT 1Ah, by function number.
    static const ServiceTable<Bios> kTimeFunctions;
    void read_tick_count(Regs& r);  // 00h

    uint16_t cursor() const;
    void set_cursor(uint8_t row, uint8_t column);
    void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);

    Memory& memory_;
    BiosDataArea bda_;
    Interrupts& interrupts_;
    AttachmentSlot<std::function<void(uint8_t)>> echo_;
    std::array<Subscription, 5> services_;
};

}  // namespace zin::pc
