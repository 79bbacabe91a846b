#include "pc/ports.h"

#include <memory>

namespace zin::pc {

PortBus::PortBus() : owners_(std::make_unique<PortDevice*[]>(kPortCount)) {}

Subscription PortBus::attach(uint16_t first, uint16_t last, PortDevice& device) {
    for (uint32_t p = first; p <= last; ++p) owners_[p] = &device;
    return subscriptions_.subscribe([this, first, last, owner = &device] {
        for (uint32_t p = first; p <= last; ++p)
            if (owners_[p] == owner) owners_[p] = nullptr;
    });
}

uint8_t PortBus::read8(uint16_t port) {
    if (on_access) on_access();
    PortDevice* device = owners_[port];
    return device ? device->read_port(port) : 0xFF;
}

void PortBus::write8(uint16_t port, uint8_t value) {
    if (on_access) on_access();
    if (PortDevice* device = owners_[port]) device->write_port(port, value);
}

uint16_t PortBus::read16(uint16_t port) {
    const uint8_t low = read8(port);
    // The high byte of a word at port FFFFh comes from port 0.
    return static_cast<uint16_t>(low | (read8(static_cast<uint16_t>(port + 1)) << 8));
}

void PortBus::write16(uint16_t port, uint16_t value) {
    write8(port, static_cast<uint8_t>(value));
    write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace zin::pc
