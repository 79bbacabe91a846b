#include "devices/timer_opcodes.h"
#include "devices/subsystem.h"

#include "devices/mouse.h"
#include "devices/state.h"
#include "interp/core/dispatch.h"
#include "math/fpu.h"
#include "pc/bios_data_area.h"

namespace zin::devices {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

namespace {

constexpr uint16_t kCounter0 = 0x40;
constexpr uint16_t kCounter2 = 0x42;
constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kPortB = 0x61;
constexpr uint8_t kSpeakerBits = 0x03;  // counter 2 gate, speaker data

constexpr uint8_t kReadBackCounter0 = 0xC2;  // latch status and count of counter 0
constexpr uint8_t kCounter2SquareWave = 0xB6;
constexpr uint32_t kTimerInputHz = 0x1234DC;  // 1193180
constexpr uint64_t kTickMsFactor = 0x36ECCC;  // 54.9254 x 65536
constexpr uint64_t kCountMsFactor = 0xDBB3;   // 0.00083809 x 4 x 2^24
// A count of 0 is read again; a counter that stood still would hang the
// clock, so it is read a bounded number of times.
constexpr int kClockReadAttempts = 64;

uint32_t tick_count(const Machine& m) {
    return m.pc.bda().tick_count();
}

}  // namespace

uint32_t read_millisecond_clock(Machine& m) {
    auto& ports = m.pc.ports();
    uint8_t status = 0;
    uint16_t count = 0;
    for (int attempt = 0; attempt < kClockReadAttempts; ++attempt) {
        ports.write8(kTimerControl, kReadBackCounter0);
        status = ports.read8(kCounter0);
        const uint8_t low = ports.read8(kCounter0);
        const uint8_t high = ports.read8(kCounter0);
        count = static_cast<uint16_t>(low | (high << 8));
        if (count != 0) break;
    }
    // f rises from 0 to FFFFh over one tick: the output pin tells the two
    // halves of the square wave apart, the count runs down twice by two.
    const uint16_t out = (status & 0x80) ? 0x8000 : 0;
    const uint16_t f = static_cast<uint16_t>(~(out | (count >> 1)));
    const uint64_t ticks = tick_count(m);
    const uint64_t fraction = (uint64_t{f} / 4 * kCountMsFactor) / 256;
    const uint64_t ms = ((ticks * kTickMsFactor + fraction) / 65536) & 0xFFFFFFFF;
    devices::state(m).last_clock_ms = static_cast<uint32_t>(ms);
    return devices::state(m).last_clock_ms;
}

void wait_tick_changes(Machine& m, int64_t changes, TickWait kind) {
    if (changes < 1) changes = 1;
    uint16_t remembered = static_cast<uint16_t>(tick_count(m));
    int64_t seen = 0;
    for (;;) {
        if (kind == TickWait::Idle) {
            if (m.event_flags.load(std::memory_order_acquire) & interp::kEventBreak) return;
            pc::Regs idle;
            m.pc.int86(0x28, idle);  // DOS idle
            pc::Regs release;
            release.ax = 0x1680;  // a multitasking host: release the time slice
            m.pc.int86(0x2F, release);
        }
        // Changes that happened together are counted without waiting.
        while (static_cast<uint16_t>(tick_count(m)) != remembered) {
            if (++seen >= changes) return;
            ++remembered;
        }
        interp::service_pc(m);
        if (static_cast<uint16_t>(tick_count(m)) == remembered) m.pc.idle();
    }
}

namespace {

void op_milliseconds(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(read_millisecond_clock(m)));
}

// One change for n <= 0.
void op_wait_ticks(Machine& m) {
    const int32_t n = interp::pop_int(m);
    wait_tick_changes(m, n <= 0 ? 1 : int64_t{n} + 1, TickWait::Idle);
}

// One tick change for i_ticks <= 0; a frequency below 20 Hz does nothing.
void op_tone(Machine& m) {
    const int32_t duration = interp::pop_int(m);
    const int32_t frequency = interp::pop_int(m);
    if (frequency < 20) return;
    auto& ports = m.pc.ports();
    const uint32_t divisor = kTimerInputHz / static_cast<uint32_t>(frequency);
    ports.write8(kTimerControl, kCounter2SquareWave);
    ports.write8(kCounter2, static_cast<uint8_t>(divisor));
    ports.write8(kCounter2, static_cast<uint8_t>(divisor >> 8));
    const uint8_t port_b = ports.read8(kPortB);
    ports.write8(kPortB, port_b | kSpeakerBits);
    wait_tick_changes(m, duration <= 0 ? 1 : int64_t{duration} + 1, TickWait::Busy);
    ports.write8(kPortB, port_b & static_cast<uint8_t>(~kSpeakerBits));
}

// The opcodes with no service: each divides by zero on the processor, whose
// division fault is run-time error 125.
[[noreturn]] void division_fault(Machine& m) {
    interp::raise_error(m, interp::kErrorArithmeticFault);
}
void op_sound_op578(Machine& m) {
    division_fault(m);
}
void op_sound_op579(Machine& m) {
    division_fault(m);
}
void op_sound_op885(Machine& m) {
    division_fault(m);
}
void op_sound_op886(Machine& m) {
    division_fault(m);
}

}  // namespace

void attach(Machine& m) {
    m.install_state<State>();
    m.set_handler<op_milliseconds>(Op::milliseconds);
    m.set_handler<op_wait_ticks>(Op::wait_ticks);
    m.set_handler<op_tone>(Op::tone);
    m.set_handler<op_sound_op578>(Op::sound_op578);
    m.set_handler<op_sound_op579>(Op::sound_op579);
    m.set_handler<op_sound_op885>(Op::sound_op885);
    m.set_handler<op_sound_op886>(Op::sound_op886);
    attach_mouse(m);
}

}  // namespace zin::devices
