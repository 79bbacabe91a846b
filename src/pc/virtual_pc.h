// The virtual PC under the run time: memory, interrupt vectors with native
// services, the BIOS and the DOS kernel. The run time talks to it only as a
// program talks to a PC: memory accesses and software interrupts.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/bios_data_area.h"
#include "pc/clock.h"
#include "pc/cpu_bridge.h"
#include "pc/dos_kernel.h"
#include "pc/ems_manager.h"
#include "pc/game_port.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/printer_ports.h"
#include "pc/regs.h"
#include "pc/serial_ports.h"
#include "pc/timer.h"
#include "pc/video_adapter.h"

namespace zin::pc {

struct PcConfig {
    // Host folders for drives; C: is the current folder unless given.
    std::vector<std::pair<int, std::filesystem::path>> drives;
    // The BIOS tick count at power-on (ticks since midnight).
    uint32_t start_ticks = 0;
    // Real time, or virtual time that moves only with the work done.
    ClockMode clock = ClockMode::Real;
    // The size of expanded memory in KB; 0: the machine has no
    // expanded-memory manager.
    uint32_t ems_kb = ems::kDefaultSizeKb;
    // The DOS date at power-on.
    struct StartDate {
        uint16_t year = 1995;
        uint8_t month = 3;
        uint8_t day = 1;
    };
    StartDate start_date = {};
    // The display adapter.
    AdapterKind adapter = AdapterKind::Vga;
};

class VirtualPc;

// What the virtual PC asks of the front end that shows it (a window, a
// terminal); called on the interpreter's thread.
class HostFrontEnd {
  public:
    virtual ~HostFrontEnd() = default;
    // At statement boundaries and in waits: draw the screen when a frame is
    // due, hand the host's keys to the keyboard.
    virtual void service(VirtualPc& pc) = 0;
    // While the machine waits for something: return as soon as the host
    // has input, at the latest after `max_ms` milliseconds of real time.
    virtual void wait(VirtualPc& pc, uint32_t max_ms) = 0;
    // How often the front end wants to draw, for the host ticker.
    virtual uint32_t frame_interval_us() const = 0;
};

class VirtualPc {
  public:
    explicit VirtualPc(const PcConfig& config = {});
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    Memory& memory() { return memory_; }
    // The BIOS data area at 0040:0000, read and written in memory.
    BiosDataArea bda() { return BiosDataArea(memory_); }
    Interrupts& interrupts() { return interrupts_; }
    Bios& bios() { return bios_; }
    VideoAdapter& video() { return video_; }
    const VideoAdapter& video() const { return video_; }
    DosKernel& dos() { return dos_; }
    Keyboard& keyboard() { return keyboard_; }
    PrinterPorts& printers() { return printers_; }
    SerialPorts& serial_ports() { return serial_ports_; }
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    PortBus& ports() { return ports_; }
    Timer& timer() { return timer_; }
    GamePort& game_port() { return game_port_; }
    const Timer& timer() const { return timer_; }
    // The expanded-memory manager; null on a machine without one.
    EmsManager* ems() { return ems_.get(); }

    // Ctrl-Break as the keyboard interrupt handles it: the key buffer is
    // emptied, the break bit of the BIOS data area (0040:0071) set, INT 1Bh
    // called, and a key word 0000h stored, which ends a wait for a key.
    void press_ctrl_break();

    void int86(uint8_t number, Regs& regs) { interrupts_.int86(number, regs); }

    // The processor bridge, started at its first use.
    CpuBridge& cpu();
    // The stack on which an interrupt that reaches machine code from a
    // native service runs while no machine code is running: the run time
    // sets its own processor stack; by default the top of DOS's own memory
    // below the first memory block.
    void set_processor_stack(FarPtr top) { processor_stack_ = top; }
    FarPtr processor_stack() const { return processor_stack_; }

    // Text that reaches the screen as a stream of bytes (DOS console output,
    // BIOS teletype and the run time's screen writer), for front ends that
    // show the screen as text, such as the headless standard-output mirror.
    // The echo lasts while the subscription lives.
    [[nodiscard]] Subscription attach_screen_echo(std::function<void(uint8_t)> echo) {
        return bios_.attach_echo(std::move(echo));
    }
    void echo_screen_text(uint8_t byte) { bios_.echo(byte); }

    // The host asks the run to end in order (Ctrl-C in the terminal, the
    // window closed). Safe to call from a signal handler.
    void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }
    bool stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }

    // Called by every wait (for a key, a tick, a dialog's input) while
    // nothing is ready: services the machine, then lets time pass instead
    // of spinning: sleeps until the next timer interrupt or the front end's
    // input on the real clock, jumps to the next timer interrupt on the
    // virtual clock.
    void idle();

    // The servicing step, at statement boundaries and in waits: ends the
    // run when the host asked for it (HaltError; also when the front end
    // asks for it during this step, as when its window is closed), makes
    // the virtual clock's work step, runs the timer interrupts that are due
    // and lets the front end draw and hand over keys. `needs_attention` says whether the
    // statement marker must keep checking (always on the virtual clock,
    // whose time moves there).
    void service();
    bool needs_attention() const;
    // How many servicing steps have run (wrapping), for the host ticker to
    // tell whether the run still reaches them.
    uint32_t service_count() const { return service_count_.load(std::memory_order_relaxed); }

    // The front end that shows this PC, while the subscription lives.
    [[nodiscard]] Subscription attach_front_end(HostFrontEnd& front_end) {
        return front_end_.attach(&front_end);
    }
    HostFrontEnd* front_end() const { return front_end_.get(); }

  private:
    // How long a wait on the virtual clock gives a front end for input.
    static constexpr uint32_t kFrontEndWaitMs = 10;

    std::atomic<bool> stop_requested_{false};
    std::atomic<uint32_t> service_count_{0};
    Clock clock_;
    PortBus ports_;
    AttachmentSlot<HostFrontEnd*> front_end_;
    Memory memory_;
    Interrupts interrupts_;
    VideoAdapter video_;
    Bios bios_;
    DosKernel dos_;
    Keyboard keyboard_;
    PrinterPorts printers_;
    SerialPorts serial_ports_;
    Timer timer_;
    GamePort game_port_;
    std::unique_ptr<EmsManager> ems_;
    FarPtr processor_stack_{0x0060, 0x0A00};
    // Last, so that it goes first: its return stub is a native service.
    std::unique_ptr<CpuBridge> cpu_;
    Subscription machine_code_;
};

}  // namespace zin::pc
