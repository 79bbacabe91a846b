/*
 * Routes each port access through a table with one device pointer per port, null where nobody owns
 * it. Registrations fill their range on construction and clear it on release. The table holds
 * plain pointers, so bus and device must outlive the registration.
 */
#include "pc/ports.h"

#include <memory>

namespace zin::pc {

PortBus::PortBus() : owners_(std::make_unique<PortDevice*[]>(kPortCount)) {}

PortBus::Registration::Registration(PortBus& bus, uint16_t first, uint16_t last, PortDevice& device)
    : bus_(&bus), first_(first), last_(last) {
    // A 32-bit counter lets the loop end when last is FFFFh; a 16-bit one would wrap to 0.
    for (uint32_t p = first; p <= last; ++p) bus.owners_[p] = &device;
}

PortBus::Registration::~Registration() {
    release();
}

PortBus::Registration::Registration(Registration&& other) noexcept
    : bus_(other.bus_), first_(other.first_), last_(other.last_) {
    // The moved-from object must forget the bus, or its destructor would clear ports now held by
    // this one.
    other.bus_ = nullptr;
}

PortBus::Registration& PortBus::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        bus_ = other.bus_;
        first_ = other.first_;
        last_ = other.last_;
        other.bus_ = nullptr;
    }
    return *this;
}

void PortBus::Registration::release() {
    if (!bus_) return;
    for (uint32_t p = first_; p <= last_; ++p) bus_->owners_[p] = nullptr;
    bus_ = nullptr;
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
