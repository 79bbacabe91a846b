/*
 * Connects the BIOS services to their interrupt numbers and sets the BIOS data area to its
 * power-on state. The constructor installs the handlers and holds their subscriptions in
 * services_; the handlers answer in the caller's registers, taking their values from the data area
 * in memory. Teletype output of the video part comes back through echo to the attached listener.
 */
#include "pc/bios.h"

namespace zin::pc {

Bios::Bios(Memory& memory, Interrupts& interrupts, VideoAdapter& adapter)
    : memory_(memory),
      bda_(memory),
      interrupts_(interrupts),
      adapter_(adapter),
      video_(memory, interrupts, adapter) {
    // The lambda keeps this, as do the service handlers below, so the object must stay at one
    // address while they are installed.
    video_.on_teletype = [this](uint8_t byte) { echo(byte); };
    services_[0] =
        interrupts_.install_service(0x10, "BIOS video", [this](Regs& r) { video_service(r); });
    services_[1] = interrupts_.install_service(0x11, "BIOS equipment",
                                               [this](Regs& r) { r.ax = bda_.equipment(); });
    services_[2] = interrupts_.install_service(0x12, "BIOS memory size",
                                               [this](Regs& r) { r.ax = bda_.memory_size_kb(); });
    services_[3] = interrupts_.install_service(
        0x1A, "BIOS time", [this](Regs& r) { kTimeFunctions.call(*this, r.ah(), r); });
    services_[4] =
        interrupts_.install_service(0x05, "BIOS print screen", [this](Regs&) { print_screen(); });
    // Machine identification at the end of the ROM: an AT-class machine.
    const uint8_t model[] = {0xFC, 0x00};
    memory_.write_rom(FarPtr(0xF000, 0xFFFE).linear(), model);
    memory_.set_rom_range(0xF0000, 0x100000);
}

void Bios::power_on(uint32_t tick_count) {
    // Clearing comes first because it zeroes the 256 bytes that the setters below fill.
    bda_.clear();
    // Equipment: coprocessor, one floppy, mouse-less, and the initial video
    // mode: 80x25 colour, or monochrome (bits 4-5 = 3).
    bda_.set_equipment(adapter_.is_monochrome() ? 0x0033 : 0x0023);
    bda_.set_memory_size_kb(640);
    // Head equal to tail means an empty ring; it runs from 1Eh up to, not including, 3Eh.
    bda_.set_key_buffer_head(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_tail(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_start(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_end(BiosDataArea::kDefaultKeyBufferEnd);
    bda_.set_tick_count(tick_count);
    video_.power_on();
}

// ---- INT 1Ah ----

constinit const ServiceTable<Bios> Bios::kTimeFunctions = {{
    {0x00, &Bios::read_tick_count},
}};

// CX:DX the tick count; AL the day-rollover flag, which reading clears.
void Bios::read_tick_count(Regs& r) {
    const uint32_t ticks = bda_.tick_count();
    // A count of 001800B0h gives CX = 0018h and DX = 00B0h.
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks);
    r.set_al(bda_.midnight());
    bda_.set_midnight(0);
}

}  // namespace zin::pc
