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

void SerialPorts::service(Regs& r) {
    using namespace serial_status;
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    std::FILE* file = files_.file(r.dx);
    switch (r.ah()) {
        case 0x00:
        case 0x03:
            r.set_ah(file ? kReadyToSend : kTimeOut);
            r.set_al(file ? kModemReady : 0);
            break;
        case 0x01: {
            const uint8_t byte = r.al();
            const bool sent = file && std::fwrite(&byte, 1, 1, file) == 1;
            r.set_ah(sent ? kReadyToSend : kTimeOut);
            break;
        }
        case 0x02:
            // Nothing ever arrives: the receive times out.
            r.set_ah(kTimeOut);
            r.set_al(0);
            break;
        default:
            break;
    }
}

}  // namespace zin::pc
