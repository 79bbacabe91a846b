// The virtual PC under the run time: memory, interrupt vectors with native
// services, the BIOS and the DOS kernel. The run time talks to it only as a
// program talks to a PC: memory accesses and software interrupts.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos_kernel.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace zin::pc {

struct PcConfig {
    // Host folders for drives; C: is the current folder unless given.
    std::vector<std::pair<int, std::filesystem::path>> drives;
    // The BIOS tick count at power-on (ticks since midnight).
    uint32_t start_ticks = 0;
};

class VirtualPc {
  public:
    explicit VirtualPc(const PcConfig& config = {});
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    Memory& memory() { return memory_; }
    Interrupts& interrupts() { return interrupts_; }
    Bios& bios() { return bios_; }
    DosKernel& dos() { return dos_; }

    void int86(uint8_t number, Regs& regs) { interrupts_.int86(number, regs); }

    // Text that reaches the screen as a stream of bytes (DOS console output,
    // BIOS teletype and the run time's screen writer), for front ends that
    // show the screen as text, such as the headless standard-output mirror.
    void set_screen_echo(std::function<void(uint8_t)> echo) { bios_.echo = std::move(echo); }
    void echo_screen_text(uint8_t byte) {
        if (bios_.echo) bios_.echo(byte);
    }

    // The host asks the run to end in order (Ctrl-C in the terminal, the
    // window closed). Safe to call from a signal handler.
    void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }
    bool stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }

    // Called by every wait (for a key, a tick, a dialog's input) while
    // nothing is ready: lets time pass instead of spinning.
    void idle();

  private:
    std::atomic<bool> stop_requested_{false};
    Memory memory_;
    Interrupts interrupts_;
    Bios bios_;
    DosKernel dos_;
};

}  // namespace zin::pc
