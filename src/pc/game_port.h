// The game port at 201h with the BIOS joystick service, INT 15h AH=84h.
//
// Two sticks, A and B, of two axes and two buttons each. Writing the port
// fires the four one-shots; each axis bit reads 1 until its one-shot runs
// out, which takes longer the further the stick is pushed, and for ever on
// a stick that is not plugged in. The button bits read 0 while a button is
// held.
//
// | bit | meaning        | bit | meaning            |
// | 0   | A x timing     | 4   | A button 1 (0 held) |
// | 1   | A y timing     | 5   | A button 2          |
// | 2   | B x timing     | 6   | B button 1          |
// | 3   | B y timing     | 7   | B button 2          |
//
// INT 15h AH=84h: DX=0 reads the buttons into AL bits 4-7; DX=1 fires the
// one-shots and measures them in microseconds: AX = A x, BX = A y, CX = B x,
// DX = B y, 0 for an axis that did not run out within the BIOS's limit.
// Other INT 15h functions fail with carry set and AH = 86h.
#pragma once

#include <array>
#include <cstdint>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

class GamePort : public PortDevice {
  public:
    static constexpr uint16_t kPort = 0x201;
    static constexpr int kAxes = 4;
    // How long the BIOS waits for an axis before it gives up.
    static constexpr uint64_t kAxisTimeoutUs = 10000;

    GamePort(Clock& clock, PortBus& ports, Interrupts& interrupts);

    // Stick 0 is A (axes 0 and 1), stick 1 is B (axes 2 and 3).
    void plug(int stick, bool plugged);
    // The time the axis's one-shot runs, in microseconds.
    void set_axis(int axis, uint32_t us) { axis_us_[static_cast<size_t>(axis & 3)] = us; }
    // Buttons by their port bit: 4 A1, 5 A2, 6 B1, 7 B2.
    void set_button(int bit, bool held);

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

  private:
    static const ServiceTable<GamePort> kFunctions;
    void unknown_function(Regs& r);
    void joystick(Regs& r);  // 84h

    Clock& clock_;
    PortBus& ports_;
    std::array<bool, 2> plugged_{};
    std::array<uint32_t, kAxes> axis_us_{};
    uint8_t released_buttons_ = 0xF0;
    uint64_t fired_at_us_ = 0;
    bool fired_ = false;
    Subscription port_;
    Subscription service_;
};

}  // namespace zin::pc
