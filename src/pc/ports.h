// The I/O port bus of the virtual PC. Devices attach to a range of ports
// with an RAII registration; IN and OUT reach the device that owns the port.
// A port that no device owns reads FFh and ignores writes, as on a bus
// without a card behind it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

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

    // Owns ports [first, last] for the lifetime of the registration.
    class Registration {
      public:
        Registration() = default;
        Registration(PortBus& bus, uint16_t first, uint16_t last, PortDevice& device);
        ~Registration();
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;

      private:
        void release();
        PortBus* bus_ = nullptr;
        uint16_t first_ = 0;
        uint16_t last_ = 0;
    };
    [[nodiscard]] Registration attach(uint16_t first, uint16_t last, PortDevice& device) {
        return Registration(*this, first, last, device);
    }

    uint8_t read8(uint16_t port);
    void write8(uint16_t port, uint8_t value);
    // Word accesses as two byte accesses, low port first.
    uint16_t read16(uint16_t port);
    void write16(uint16_t port, uint16_t value);

    // Called on every access (the virtual clock counts port accesses as work).
    std::function<void()> on_access;

  private:
    std::unique_ptr<PortDevice*[]> owners_;
};

}  // namespace zin::pc
