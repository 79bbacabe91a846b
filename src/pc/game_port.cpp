/*
 * Models the joystick one-shots without any counters: a port write only stamps the time, and a
 * port read compares the time since then with the duration set for each axis. The BIOS service
 * measures positions by writing and polling the port over the bus instead of looking at the stored
 * durations. Both sides use the same clock, so a measurement ends only if that clock moves on
 * while the service polls.
 */
#include "pc/game_port.h"

namespace zin::pc {

GamePort::GamePort(Clock& clock, PortBus& ports, Interrupts& interrupts)
    : clock_(clock), ports_(ports) {
    port_ = ports.attach(kPort, kPort, *this);
    service_ = interrupts.install_service(0x15, "BIOS system services",
                                          [this](Regs& r) { kFunctions.call(*this, r.ah(), r); });
}

void GamePort::plug(int stick, bool plugged) {
    plugged_[static_cast<size_t>(stick & 1)] = plugged;
}

void GamePort::set_button(int bit, bool held) {
    const auto mask = static_cast<uint8_t>(1u << (bit & 7));
    // Stored as the port shows it, so a held button is a cleared bit: F0h with bit 4 held becomes
    // E0h.
    released_buttons_ =
        static_cast<uint8_t>(held ? released_buttons_ & ~mask : released_buttons_ | mask);
}

uint8_t GamePort::read_port(uint16_t) {
    uint8_t timing = 0;
    const uint64_t elapsed = clock_.now_us() - fired_at_us_;
    for (int axis = 0; axis < kAxes; ++axis) {
        // Axes 0 and 1 belong to stick 0, axes 2 and 3 to stick 1. Nothing reads as running before
        // the first port write, even on an unplugged stick.
        const bool running = fired_ && (!plugged_[static_cast<size_t>(axis / 2)] ||
                                        elapsed < axis_us_[static_cast<size_t>(axis)]);
        if (running) timing = static_cast<uint8_t>(timing | (1u << axis));
    }
    return static_cast<uint8_t>((released_buttons_ & 0xF0) | timing);
}

void GamePort::write_port(uint16_t, uint8_t) {
    fired_at_us_ = clock_.now_us();
    fired_ = true;
}

constinit const ServiceTable<GamePort> GamePort::kFunctions = {
    {
        {0x84, &GamePort::joystick},
    },
    &GamePort::unknown_function,
};

void GamePort::unknown_function(Regs& r) {
    r.set_ah(0x86);
    r.set_carry(true);
}

void GamePort::joystick(Regs& r) {
    // Cleared first because unknown_function must still be able to set it for a DX other than 0 or
    // 1.
    r.set_carry(false);
    if (r.dx == 0) {
        r.set_al(static_cast<uint8_t>(ports_.read8(kPort) & 0xF0));
        return;
    }
    if (r.dx != 1) {
        unknown_function(r);
        return;
    }
    // The BIOS times the one-shots on the run's clock; each read of the
    // port is work that moves a virtual clock on.
    std::array<uint16_t, kAxes> position{};
    ports_.write8(kPort, 0);
    const uint64_t start = clock_.now_us();
    uint8_t waiting = 0x0F;
    while (waiting) {
        const uint8_t bits = ports_.read8(kPort);
        const uint64_t elapsed = clock_.now_us() - start;
        for (int axis = 0; axis < kAxes; ++axis) {
            const auto mask = static_cast<uint8_t>(1u << axis);
            if ((waiting & mask) && !(bits & mask)) {
                position[static_cast<size_t>(axis)] = static_cast<uint16_t>(elapsed);
                waiting = static_cast<uint8_t>(waiting & ~mask);
            }
        }
        // Tested after the axis scan, so an axis that ran out by the last read still counts. An
        // unplugged stick keeps its bits set, which makes this the only way out, and its positions
        // stay 0.
        if (elapsed >= kAxisTimeoutUs) break;
    }
    r.ax = position[0];
    r.bx = position[1];
    r.cx = position[2];
    r.dx = position[3];
}

}  // namespace zin::pc
