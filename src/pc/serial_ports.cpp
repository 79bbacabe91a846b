#include "pc/serial_ports.h"

namespace zin::pc {

namespace {

// The BIOS data area lists the serial ports' I/O addresses from 0040:0000;
// the equipment word counts the ports in bits 9 to 11.
constexpr PortFiles::Layout kLayout = {
    .address_list = BiosDataArea::kSerialPorts,
    .io_addresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8},
    .count_shift = 9,
    .count_bits = 3,
};

}  // namespace

SerialPorts::SerialPorts(Memory& memory, Interrupts& interrupts) : files_(memory, kLayout) {
    service_ = interrupts.install_service(0x14, "BIOS serial", [this](Regs& r) { service(r); });
}

// ---- INT 14h ----

constinit const ServiceTable<SerialPorts> SerialPorts::kFunctions = {{
    {0x00, &SerialPorts::line_status},
    {0x01, &SerialPorts::send_byte},
    {0x02, &SerialPorts::receive_byte},
    {0x03, &SerialPorts::line_status},
}};

void SerialPorts::service(Regs& r) {
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    kFunctions.call(*this, r.ah(), r);
}

// Initialising changes nothing a file cares about: both report the status.
void SerialPorts::line_status(Regs& r) {
    using namespace serial_status;
    const bool attached = files_.attached(r.dx);
    r.set_ah(attached ? kReadyToSend : kTimeOut);
    r.set_al(attached ? kModemReady : 0);
}

void SerialPorts::send_byte(Regs& r) {
    using namespace serial_status;
    std::FILE* file = files_.file(r.dx);
    const uint8_t byte = r.al();
    const bool sent = file && std::fwrite(&byte, 1, 1, file) == 1;
    r.set_ah(sent ? kReadyToSend : kTimeOut);
}

// Nothing ever arrives: the receive times out.
void SerialPorts::receive_byte(Regs& r) {
    r.set_ah(serial_status::kTimeOut);
    r.set_al(0);
}

}  // namespace zin::pc
