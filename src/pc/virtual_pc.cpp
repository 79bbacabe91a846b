#include "pc/virtual_pc.h"

#include <chrono>
#include <thread>

namespace zin::pc {

VirtualPc::VirtualPc(const PcConfig& config)
    : interrupts_(memory_), bios_(memory_, interrupts_), dos_(memory_, interrupts_, bios_) {
    bios_.power_on(config.start_ticks);
    for (const auto& [drive, folder] : config.drives) dos_.drives().mount(drive, folder);
}

void VirtualPc::idle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zin::pc
