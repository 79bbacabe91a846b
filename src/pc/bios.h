// The BIOS of the virtual PC: the data area at 0040:0000 as it stands at
// power-on, the equipment and memory-size services, the tick count service,
// print screen, and the video BIOS of the adapter (video_bios.h).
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
#include "pc/video_adapter.h"
#include "pc/video_bios.h"

namespace zin::pc {

class Bios {
  public:
    Bios(Memory& memory, Interrupts& interrupts, VideoAdapter& adapter);

    // Fills the data area as at power-on: text mode 3 (7 on a monochrome
    // adapter), 80 by 25, cursor at the top left, the keyboard buffer
    // empty, the tick count given.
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
    void teletype(uint8_t ch) { video_.teletype(ch); }

    // INT 10h: the function in AH.
    void video_service(Regs& r) { video_.service(r); }
    VideoBios& video() { return video_; }

    uint8_t columns() const { return video_.columns(); }
    uint8_t rows() const { return video_.rows(); }
    uint16_t text_segment() const { return video_.text_segment(); }

  private:
    // INT 05h: the text screen to the first printer.
    void print_screen();
    // INT 1Ah, by function number.
    static const ServiceTable<Bios> kTimeFunctions;
    void read_tick_count(Regs& r);  // 00h

    Memory& memory_;
    BiosDataArea bda_;
    Interrupts& interrupts_;
    VideoAdapter& adapter_;
    VideoBios video_;
    AttachmentSlot<std::function<void(uint8_t)>> echo_;
    std::array<Subscription, 5> services_;
};

}  // namespace zin::pc
