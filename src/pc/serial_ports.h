// The four serial ports of the virtual PC and the serial service INT 14h.
// A port sends into a host file that zinrun attaches to it (--com1=FILE ...
// --com4=FILE); nothing ever arrives on it. A port with nothing attached
// times out on every transfer. The line settings are whatever the program
// asks for; they do not matter to a file.
//
// INT 14h, DX = port 0 to 3, AH = service; AH returns the line status
// (bit 7: time-out), AL the modem status where the service gives one:
//   00h  initialise the port with the settings in AL
//   01h  send the byte in AL
//   02h  receive a byte into AL
//   03h  read the status
#pragma once

#include <cstdint>
#include <filesystem>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/port_files.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

namespace serial_status {
inline constexpr uint8_t kTimeOut = 0x80;
// Transmit holding and shift registers empty: ready to send.
inline constexpr uint8_t kReadyToSend = 0x60;
// Clear to send, data set ready, carrier detect.
inline constexpr uint8_t kModemReady = 0xB0;
}  // namespace serial_status

class SerialPorts {
  public:
    static constexpr int kPorts = PortFiles::kPorts;

    SerialPorts(Memory& memory, Interrupts& interrupts);

    // Sends into `file` from now on (created or emptied); false when the
    // host refuses it. The port's I/O address appears in the BIOS data area.
    bool attach(int port, const std::filesystem::path& file) { return files_.attach(port, file); }
    bool attached(int port) const { return files_.attached(port); }
    // Hands what the ports buffered to their host files.
    void flush() { files_.flush(); }

    void service(Regs& r);

  private:
    // INT 14h, by function number.
    static const ServiceTable<SerialPorts> kFunctions;
    void line_status(Regs& r);   // 00h, 03h
    void send_byte(Regs& r);     // 01h
    void receive_byte(Regs& r);  // 02h

    PortFiles files_;
    Subscription service_;
};

}  // namespace zin::pc
