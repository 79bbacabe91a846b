// The host files behind one kind of port of the virtual PC, shared by the
// printer and the serial ports: four ports, each with a host file that zinrun
// attaches to it or nothing. Attaching a file makes the port appear in the
// BIOS data area: its I/O address in the kind's address list and the number
// of attached ports in the kind's field of the equipment word.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "pc/bios_data_area.h"
#include "pc/memory.h"

namespace zin::pc {

class PortFiles {
  public:
    static constexpr int kPorts = 4;

    // Where a kind of port shows in the BIOS data area.
    struct Layout {
        BiosDataArea::Field<uint16_t> address_list;  // the ports' I/O addresses
        std::array<uint16_t, kPorts> io_addresses;
        int count_shift;  // lowest bit of the port count in the equipment word
        int count_bits;   // its width; a larger count shows as the largest
    };

    PortFiles(Memory& memory, const Layout& layout);

    // Writes into `file` from now on (created or emptied); false when the
    // host refuses it or there is no such port, and the port is unchanged.
    bool attach(int port, const std::filesystem::path& file);
    bool attached(int port) const { return file(port) != nullptr; }
    // The port's host file; null when nothing is attached or no such port.
    std::FILE* file(int port) const;

    // Hands what the port buffered to its host file; false when the host
    // refuses. A port with nothing attached has nothing to hand over.
    bool flush(int port);
    void flush();

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    BiosDataArea bda_;
    Layout layout_;
    std::array<std::unique_ptr<std::FILE, FileCloser>, kPorts> files_;
};

}  // namespace zin::pc
