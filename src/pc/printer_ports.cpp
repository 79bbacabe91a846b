#include "pc/printer_ports.h"

#include "pc/bios.h"

namespace zin::pc {

namespace {

// Where the BIOS data area lists the printer ports' I/O addresses, and the
// addresses the ports get.
constexpr uint16_t kPortTable = 0x08;
constexpr std::array<uint16_t, PrinterPorts::kPorts> kIoAddresses = {0x378, 0x278, 0x3BC, 0x2BC};

}  // namespace

PrinterPorts::PrinterPorts(Memory& memory, Interrupts& interrupts) : memory_(memory) {
    interrupts.set_vector(
        0x17, interrupts.register_service("BIOS printer", [this](Regs& r) { service(r); }));
}

bool PrinterPorts::attach(int port, const std::filesystem::path& file) {
    if (port < 0 || port >= kPorts) return false;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    ports_[port].file.reset(f);
    ports_[port].failed = false;
    memory_.write16(FarPtr(bda::kSegment, static_cast<uint16_t>(kPortTable + 2 * port)),
                    kIoAddresses[port]);
    // The equipment word counts the printers in bits 14 and 15.
    int count = 0;
    for (const Port& p : ports_) count += p.file ? 1 : 0;
    const FarPtr equipment(bda::kSegment, bda::kEquipment);
    memory_.write16(equipment, static_cast<uint16_t>((memory_.read16(equipment) & 0x3FFF) |
                                                     ((count > 3 ? 3 : count) << 14)));
    return true;
}

bool PrinterPorts::attached(int port) const {
    return port >= 0 && port < kPorts && ports_[port].file;
}

void PrinterPorts::flush() {
    for (Port& p : ports_)
        if (p.file && std::fflush(p.file.get()) != 0) p.failed = true;
}

uint8_t PrinterPorts::status(const Port& port) const {
    using namespace printer_status;
    if (!port.file) return kIoError;
    if (port.failed) return kIoError | kSelected;
    return kNotBusy | kSelected;
}

void PrinterPorts::service(Regs& r) {
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    Port& port = ports_[r.dx];
    switch (r.ah()) {
        case 0x00:
            if (port.file && !port.failed) {
                const uint8_t byte = r.al();
                port.failed = std::fwrite(&byte, 1, 1, port.file.get()) != 1;
            }
            break;
        case 0x01:
            if (port.file) port.failed = std::fflush(port.file.get()) != 0;
            break;
        default:
            break;
    }
    r.set_ah(status(port));
}

}  // namespace zin::pc
