// The I/O port bus of the virtual PC. Devices attach to a range of ports
// and keep the Subscription while attached; IN and OUT reach the device that
// owns the port.
// A port that no device owns reads FFh and ignores writes, as on a bus
// without a card behind it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pc/subscription.h"

namespace zin::pc {

class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
};

class PortBus {
  public:
    static constexpr uint32_t kPortCount = 0x10000;

    PortBus();
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;

    // Gives ports [first, last] to `device` while the subscription lives;
    // detaching frees the ports that the device still owns.
    [[nodiscard]] Subscription attach(uint16_t first, uint16_t last, PortDevice& device);

    uint8_t read8(uint16_t port);
    void write8(uint16_t port, uint8_t value);
    // Word accesses as two byte accesses, low port first.
    uint16_t read16(uint16_t port);
    void write16(uint16_t port, uint16_t value);

    // Called on every access (the virtual clock counts port accesses as work).
    std::function<void()> on_access;

  private:
    std::unique_ptr<PortDevice*[]> owners_;
    SubscriptionSource subscriptions_;
};

}  // namespace zin::pc
