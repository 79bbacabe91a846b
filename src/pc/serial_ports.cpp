#include "pc/serial_ports.h"

#include "pc/bios.h"

namespace zin::pc {

namespace {

// The BIOS data area lists the serial ports' I/O addresses from 0040:0000.
constexpr std::array<uint16_t, SerialPorts::kPorts> kIoAddresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

}  // namespace

SerialPorts::SerialPorts(Memory& memory, Interrupts& interrupts) : memory_(memory) {
    interrupts.set_vector(
        0x14, interrupts.register_service("BIOS serial", [this](Regs& r) { service(r); }));
}

bool SerialPorts::attach(int port, const std::filesystem::path& file) {
    if (port < 0 || port >= kPorts) return false;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    files_[port].reset(f);
    memory_.write16(FarPtr(bda::kSegment, static_cast<uint16_t>(2 * port)), kIoAddresses[port]);
    // The equipment word counts the serial ports in bits 9 to 11.
    int count = 0;
    for (const auto& p : files_) count += p ? 1 : 0;
    const FarPtr equipment(bda::kSegment, bda::kEquipment);
    memory_.write16(equipment,
                    static_cast<uint16_t>((memory_.read16(equipment) & ~0x0E00) | (count << 9)));
    return true;
}

bool SerialPorts::attached(int port) const {
    return port >= 0 && port < kPorts && files_[port];
}

void SerialPorts::flush() {
    for (auto& f : files_)
        if (f) std::fflush(f.get());
}

void SerialPorts::service(Regs& r) {
    using namespace serial_status;
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    std::FILE* file = files_[r.dx].get();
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
