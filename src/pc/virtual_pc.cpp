/*
 * Puts the machine together and drives its time. The constructor wires the devices to shared
 * memory, interrupts and ports, then hands the interrupt table, the mouse driver and DOS ways into
 * the processor bridge. After that, control comes in through service(), which lets due work run,
 * and idle(), which does the same and then waits for the next timer tick. A stop request leaves
 * either one as a HaltError.
 */
#include "pc/virtual_pc.h"

#include "pc/halt.h"
#include "pc/rom_fonts.h"

namespace zin::pc {

VirtualPc::VirtualPc(const PcConfig& config)
    : clock_(config.clock),
      interrupts_(memory_),
      video_(config.adapter, memory_, ports_),
      bios_(memory_, interrupts_, video_),
      dos_(memory_, interrupts_, bios_),
      keyboard_(memory_, interrupts_, [this] { idle(); }),
      printers_(memory_, interrupts_),
      serial_ports_(memory_, interrupts_),
      timer_(clock_, memory_, interrupts_, ports_),
      game_port_(clock_, ports_, interrupts_) {
    install_rom_fonts(memory_, interrupts_);
    // Port accesses move the clock too, so a program that polls a port in a loop sees time pass.
    ports_.on_access = [this] { clock_.step(Clock::kPortStepUs); };
    bios_.power_on(config.start_ticks);
    dos_.set_date(config.start_date.year, config.start_date.month, config.start_date.day);
    for (const auto& [drive, folder] : config.drives) dos_.drives().mount(drive, folder);
    if (config.ems_kb != 0)
        ems_ = std::make_unique<EmsManager>(memory_, interrupts_, config.ems_kb);
    if (config.mouse)
        mouse_ =
            std::make_unique<MouseDriver>(memory_, interrupts_, [this](FarPtr target, Regs& regs) {
                // A target that is a native service is called directly; other targets are machine
                // code and go through the bridge. The registers are copied into the call and back,
                // so the caller sees what the handler changed.
                if (interrupts_.service_at(target)) {
                    interrupts_.call_handler(target, regs);
                    return;
                }
                CpuBridge& bridge = cpu();
                CpuRegs call = bridge.stack_for_interrupt(processor_stack_);
                call.regs = regs;
                bridge.far_call(target, call);
                regs = call.regs;
            });
    machine_code_ = interrupts_.attach_machine_code([this](FarPtr target, Regs& regs) {
        CpuBridge& bridge = cpu();
        CpuRegs call = bridge.stack_for_interrupt(processor_stack_);
        call.regs = regs;
        bridge.interrupt(target, call);
        regs = call.regs;
    });
    dos_.attach_processor(
        [this](FarPtr entry, CpuRegs& regs) { cpu().start_program(entry, regs); });
}

CpuBridge& VirtualPc::cpu() {
    if (!cpu_) cpu_ = std::make_unique<CpuBridge>(*this);
    return *cpu_;
}

void VirtualPc::press_ctrl_break() {
    keyboard_.flush();
    BiosDataArea bda(memory_);
    // The OR keeps the other bits of the flag byte.
    bda.set_break_flag(bda.break_flag() | BiosDataArea::kBreakPressed);
    Regs r;
    int86(0x1B, r);
    keyboard_.press(0x0000);
}

void VirtualPc::service() {
    if (stop_requested()) throw HaltError(HaltStatus::Interrupted, "interrupted");
    // Only this thread writes the count.
    service_count_.store(service_count_.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
    clock_.step(Clock::kStatementStepUs);
    timer_.deliver_due_ticks();
    if (HostFrontEnd* front_end = front_end_.get()) front_end->service(*this);
    if (stop_requested()) throw HaltError(HaltStatus::Interrupted, "interrupted");
    keyboard_.service();
}

bool VirtualPc::needs_attention() const {
    return clock_.is_virtual() || stop_requested() || timer_.tick_due();
}

void VirtualPc::idle() {
    service();
    // A scripted mouse event that waits at the head of the keys is applied
    // while the program waits.
    if (mouse_) mouse_->run_feed();
    // A tick that is already due ends the wait at once; the next service() delivers it.
    if (timer_.tick_due()) return;
    const uint64_t next_tick = timer_.next_undelivered_tick_us();
    if (clock_.is_virtual()) {
        // A front end still gets real time to hand over a human's keys.
        if (HostFrontEnd* front_end = front_end_.get()) front_end->wait(*this, kFrontEndWaitMs);
        clock_.wait_until(next_tick);
        return;
    }
    const uint64_t now = clock_.now_us();
    if (next_tick <= now) return;
    const uint64_t wait_us = next_tick - now;
    if (HostFrontEnd* front_end = front_end_.get()) {
        // Rounded up to whole milliseconds: 1500 us waits 2 ms, and 1 us waits 1 ms instead of 0,
        // which would make the waiting loop spin.
        front_end->wait(*this, static_cast<uint32_t>((wait_us + 999) / 1000));
    } else {
        clock_.wait_until(next_tick);
    }
}

}  // namespace zin::pc
