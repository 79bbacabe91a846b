#include "pc/port_files.h"

#include <algorithm>

namespace zin::pc {

PortFiles::PortFiles(Memory& memory, const Layout& layout) : bda_(memory), layout_(layout) {}

bool PortFiles::attach(int port, const std::filesystem::path& file) {
    if (port < 0 || port >= kPorts) return false;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    files_[port].reset(f);
    bda_.set(layout_.address_list, port, layout_.io_addresses[port]);
    // The equipment word counts the attached ports in the kind's field.
    int count = 0;
    for (const auto& p : files_) count += p ? 1 : 0;
    const int largest = (1 << layout_.count_bits) - 1;
    const int field = largest << layout_.count_shift;
    const int shown = std::min(count, largest) << layout_.count_shift;
    bda_.set_equipment(static_cast<uint16_t>((bda_.equipment() & ~field) | shown));
    return true;
}

std::FILE* PortFiles::file(int port) const {
    return port >= 0 && port < kPorts ? files_[port].get() : nullptr;
}

bool PortFiles::flush(int port) {
    std::FILE* f = file(port);
    // A port without a file counts as success.
    return !f || std::fflush(f) == 0;
}

void PortFiles::flush() {
    for (int port = 0; port < kPorts; ++port) flush(port);
}

}  // namespace zin::pc
