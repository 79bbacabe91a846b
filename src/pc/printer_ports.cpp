#include "pc/printer_ports.h"

namespace zin::pc {

namespace {

// Where the BIOS data area lists the printer ports' I/O addresses, the
// addresses the ports get, and the printer count in bits 14 and 15 of the
// equipment word.
constexpr PortFiles::Layout kLayout = {
    .address_list = BiosDataArea::kPrinterPorts,
    .io_addresses = {0x378, 0x278, 0x3BC, 0x2BC},
    .count_shift = 14,
    .count_bits = 2,
};

}  // namespace

PrinterPorts::PrinterPorts(Memory& memory, Interrupts& interrupts) : files_(memory, kLayout) {
    service_ = interrupts.install_service(0x17, "BIOS printer", [this](Regs& r) { service(r); });
}

bool PrinterPorts::attach(int port, const std::filesystem::path& file) {
    if (!files_.attach(port, file)) return false;
    failed_[port] = false;
    return true;
}

void PrinterPorts::flush() {
    for (int port = 0; port < kPorts; ++port)
        if (!files_.flush(port)) failed_[port] = true;
}

uint8_t PrinterPorts::status(int port) const {
    using namespace printer_status;
    if (!files_.attached(port)) return kIoError;
    if (failed_[port]) return kIoError | kSelected;
    return kNotBusy | kSelected;
}

void PrinterPorts::service(Regs& r) {
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    const int port = r.dx;
    std::FILE* file = files_.file(port);
    switch (r.ah()) {
        case 0x00:
            if (file && !failed_[port]) {
                const uint8_t byte = r.al();
                failed_[port] = std::fwrite(&byte, 1, 1, file) != 1;
            }
            break;
        case 0x01:
            if (file) failed_[port] = !files_.flush(port);
            break;
        default:
            break;
    }
    r.set_ah(status(port));
}

}  // namespace zin::pc
