// The four parallel printer ports of the virtual PC and the printer service
// INT 17h. A port prints into a host file that zinrun attaches to it
// (--lpt1=FILE ... --lpt4=FILE); a port with nothing attached answers as a
// printer that is switched off.
//
// INT 17h, DX = port 0 to 3, AH = service; every service returns the
// status in AH:
//   00h  print the byte in AL
//   01h  initialise the printer
//   02h  read the status
// Status bits: 3 I/O error, 4 selected, 5 out of paper, 7 not busy. An
// attached printer is selected and never busy (90h); one whose host file
// refuses a byte reports an I/O error (18h); a missing one is not selected
// and reports an I/O error (08h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/port_files.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

namespace printer_status {
inline constexpr uint8_t kIoError = 0x08;
inline constexpr uint8_t kSelected = 0x10;
inline constexpr uint8_t kOutOfPaper = 0x20;
inline constexpr uint8_t kNotBusy = 0x80;
}  // namespace printer_status

class PrinterPorts {
  public:
    static constexpr int kPorts = PortFiles::kPorts;

    PrinterPorts(Memory& memory, Interrupts& interrupts);

    // Prints into `file` from now on (created or emptied); false when the
    // host refuses it. The port's I/O address appears in the BIOS data area.
    bool attach(int port, const std::filesystem::path& file);
    bool attached(int port) const { return files_.attached(port); }
    // Hands what the ports buffered to their host files.
    void flush();

    void service(Regs& r);

  private:
    // INT 17h, by function number; every function answers with the status.
    static const ServiceTable<PrinterPorts> kFunctions;
    void print_byte(Regs& r);  // 00h
    void initialise(Regs& r);  // 01h

    uint8_t status(int port) const;

    PortFiles files_;
    std::array<bool, kPorts> failed_{};  // the host file refused a byte
    Subscription service_;
};

}  // namespace zin::pc
