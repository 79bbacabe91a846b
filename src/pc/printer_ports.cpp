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

// ---- INT 17h ----

constinit const ServiceTable<PrinterPorts> PrinterPorts::kFunctions = {{
    {0x00, &PrinterPorts::print_byte},
    {0x01, &PrinterPorts::initialise},
}};

void PrinterPorts::service(Regs& r) {
    if (r.dx >= kPorts) return;  // no such port: nothing changes
    kFunctions.call(*this, r.ah(), r);
    r.set_ah(status(r.dx));
}

void PrinterPorts::print_byte(Regs& r) {
    const int port = r.dx;
    std::FILE* file = files_.file(port);
    if (!file || failed_[port]) return;
    const uint8_t byte = r.al();
    failed_[port] = std::fwrite(&byte, 1, 1, file) != 1;
}

void PrinterPorts::initialise(Regs& r) {
    if (files_.attached(r.dx)) failed_[r.dx] = !files_.flush(r.dx);
}

}  // namespace zin::pc
