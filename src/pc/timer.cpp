/*
 * Models the timer's three counters by arithmetic on the virtual clock: nothing is stepped, and a
 * count, an OUT level or a due interrupt is worked out on demand from the input clocks elapsed
 * since a stored start. Port writes arrive in write_port, and a completed divisor restarts its
 * counter. For counter 0, epoch_, period_ and delivered_ also decide when deliver_due_ticks runs
 * INT 08h, whose service keeps the BIOS tick count. Whatever changes those three has to refresh
 * next_due_us_ afterwards. Changes to counter 2 or port B end in update_speaker, which informs the
 * listeners.
 */
#include "pc/timer.h"

#include <algorithm>

#include "pc/bios_data_area.h"

namespace zin::pc {

namespace {

constexpr uint16_t kCounter0 = 0x40;
constexpr uint16_t kControl = 0x43;
constexpr uint16_t kPortB = 0x61;

// Port 61h bits.
constexpr uint8_t kGate2 = 0x01;
constexpr uint8_t kSpeakerData = 0x02;
constexpr uint8_t kRefreshToggle = 0x10;
constexpr uint8_t kOut2 = 0x20;

// The refresh request line toggles every 15 microseconds; programs poll it
// for short delays.
constexpr uint64_t kRefreshPeriodUs = 15;
constexpr uint64_t kMaxTicksAtOnce = 4096;

// Folds modes 6 and 7 onto 2 and 3. Counters keep the mode as written, so the status byte returns
// the program's own bits.
uint8_t effective_mode(uint8_t mode) {
    if (mode >= 6) return static_cast<uint8_t>(mode - 4);
    return mode;
}

}  // namespace

Timer::Timer(Clock& clock, Memory& memory, Interrupts& interrupts, PortBus& ports)
    : clock_(clock), memory_(memory), interrupts_(interrupts) {
    timer_ports_ = ports.attach(kCounter0, kControl, *this);
    port_b_registration_ = ports.attach(kPortB, kPortB, *this);
    tick_service_ =
        interrupts_.install_service(0x08, "BIOS timer tick", [this](Regs&) { timer_interrupt(); });
    // Counter 1 (memory refresh) runs in mode 2 with the divisor 18.
    counters_[1].mode = 2;
    counters_[1].reload = 18;
    counters_[1].access = 1;
    // With epoch 0 and period 65536 the first interrupt falls due at 54926 microseconds.
    update_next_due();
}

// Input clocks since run time 0, rounded down. The product needs 128 bits: in 64 it would overflow
// after about 179 days of run time.
uint64_t Timer::clocks() const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(clock_.now_us()) * kInputHz /
                                 1000000u);
}

uint64_t Timer::clocks_to_us(uint64_t clocks) {
    return static_cast<uint64_t>(
        (static_cast<unsigned __int128>(clocks) * 1000000u + kInputHz - 1) / kInputHz);
}

// ---- timer interrupts ----

void Timer::update_next_due() {
    next_due_us_ = next_undelivered_tick_us();
}

// The comparison with next_due_us_ settles the common case cheaply; the exact test then asks
// whether more periods have passed than interrupts were delivered. Checking the epoch first keeps
// the unsigned subtraction from wrapping.
bool Timer::tick_due() const {
    if (clock_.now_us() < next_due_us_) return false;
    const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
    const uint64_t period = period_.load(std::memory_order_relaxed);
    const uint64_t now = clocks();
    return now >= epoch && (now - epoch) / period > delivered_.load(std::memory_order_relaxed);
}

void Timer::deliver_due_ticks() {
    if (clock_.now_us() < next_due_us_) return;
    const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
    const uint64_t period = period_.load(std::memory_order_relaxed);
    const uint64_t now = clocks();
    if (now < epoch) return;
    // A program that sets a tiny divisor gets its interrupts a batch at a
    // time, so that the servicing step always ends.
    const uint64_t due = std::min((now - epoch) / period,
                                  delivered_.load(std::memory_order_relaxed) + kMaxTicksAtOnce);
    while (delivered_.load(std::memory_order_relaxed) < due) {
        // Counted before the handler runs, so that a count read inside the handler is already
        // anchored to this interrupt.
        delivered_.fetch_add(1, std::memory_order_relaxed);
        Regs r;
        interrupts_.int86(0x08, r);
    }
    // After a capped batch this time still lies in the past, so the next call carries on with the
    // remainder.
    update_next_due();
}

// Works from its argument and the atomics alone, without touching clock_. The result is strictly
// later: with epoch 0 and period 65536, time 0 gives 54926, and 54926 gives 109851.
uint64_t Timer::next_tick_after(uint64_t now_us) const {
    const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
    const uint64_t period = period_.load(std::memory_order_relaxed);
    const uint64_t now =
        static_cast<uint64_t>(static_cast<unsigned __int128>(now_us) * kInputHz / 1000000u);
    const uint64_t k = now < epoch ? 1 : (now - epoch) / period + 1;
    return clocks_to_us(epoch + k * period);
}

// Counts from delivered_ rather than from the present, so the result lies in the past while an
// interrupt is overdue.
uint64_t Timer::next_undelivered_tick_us() const {
    const uint64_t epoch = epoch_.load(std::memory_order_relaxed);
    const uint64_t period = period_.load(std::memory_order_relaxed);
    return clocks_to_us(epoch + (delivered_.load(std::memory_order_relaxed) + 1) * period);
}

// INT 08h: the BIOS counts the tick, wraps the count at midnight (setting
// the day-rollover flag that INT 1Ah function 00h reports) and calls the
// user timer hook INT 1Ch.
void Timer::timer_interrupt() {
    BiosDataArea bda(memory_);
    uint32_t ticks = bda.tick_count() + 1;
    // The count runs from 0 to 1573039. Testing with >= also wraps a count that a program has set
    // beyond the end of the day.
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        bda.set_midnight(1);
    }
    // Stored before INT 1Ch, so that the hook sees the new count.
    bda.set_tick_count(ticks);
    Regs r;
    interrupts_.int86(0x1C, r);
}

// ---- counters ----

Timer::Reading Timer::reading_at(uint8_t mode, uint32_t reload, uint64_t elapsed) {
    // The divisor must not be 0 here; write_counter turns a written 0 into 65536, which as a
    // 16-bit count reads 0.
    switch (effective_mode(mode)) {
        case 2: {
            // With divisor 18, elapsed 0 reads 18, elapsed 17 reads 1 with OUT low, and elapsed 18
            // reads 18 again.
            const uint32_t count = reload - static_cast<uint32_t>(elapsed % reload);
            return {static_cast<uint16_t>(count), count != 1};
        }
        case 3: {
            // Counts down by two from the divisor, twice per period; OUT is
            // high during the first (for an odd divisor the longer) half.
            const uint32_t phase = static_cast<uint32_t>(elapsed % reload);
            // Divisor 5 gives a first half of 3 clocks reading 4, 2, 0 with OUT high, then 2
            // clocks reading 4, 2 with OUT low.
            const uint32_t first_half = (reload + 1) / 2;
            const uint32_t into = phase < first_half ? phase : phase - first_half;
            const uint32_t count = (reload & ~1u) - 2 * into;
            return {static_cast<uint16_t>(count), phase < first_half};
        }
        default: {
            // Unsigned wrap-around is intended: with divisor 100, elapsed 100 reads 0 and raises
            // OUT, and elapsed 101 reads 65535.
            const uint64_t count = (uint64_t{reload} - elapsed) & 0xFFFF;
            return {static_cast<uint16_t>(count), elapsed >= reload};
        }
    }
}

Timer::Reading Timer::reading(int index) const {
    const Counter& c = counters_[index];
    if (index == 0) {
        // Anchored to the last interrupt delivered: the count never runs
        // past an interrupt that the BIOS has not counted yet.
        const uint64_t period = period_.load(std::memory_order_relaxed);
        // The input clock at which the last delivered interrupt was due, not the later moment at
        // which it ran.
        const uint64_t last = epoch_.load(std::memory_order_relaxed) +
                              delivered_.load(std::memory_order_relaxed) * period;
        const uint64_t now = clocks();
        uint64_t elapsed = now > last ? now - last : 0;
        // Holds the count at the end of its period while an interrupt waits: in mode 3 with
        // divisor 65536 it stays at 2.
        if (elapsed >= period) elapsed = period - 1;
        return reading_at(c.mode, c.reload, elapsed);
    }
    if (index == 2 && !(port_b_ & kGate2)) {
        // A closed gate holds the count; OUT stays high in modes 2 and 3.
        return {static_cast<uint16_t>(c.reload), effective_mode(c.mode) >= 2};
    }
    const uint64_t now = clocks();
    return reading_at(c.mode, c.reload, now > c.start ? now - c.start : 0);
}

uint8_t Timer::status_of(int index) const {
    const Counter& c = counters_[index];
    // Bit 7 is OUT, bit 6 a divisor still awaited, bits 5-4 the access and bits 3-1 the mode.
    // Counter 0 at power-on reads B6h: OUT high, access 3, mode 3.
    return static_cast<uint8_t>((reading(index).out ? 0x80 : 0) | (c.null_count ? 0x40 : 0) |
                                (c.access << 4) | (c.mode << 1));
}

void Timer::latch_count(int index) {
    Counter& c = counters_[index];
    if (c.count_latched) return;  // a latched count stays until it is read
    c.count_latched = true;
    c.latched_count = reading(index).count;
    c.latched_high_next = false;
}

void Timer::write_control(uint8_t value) {
    const int select = value >> 6;
    if (select == 3) {
        // Read-back: bit 5 clear latches the counts, bit 4 clear the
        // status bytes, of the counters selected by bits 1 to 3.
        for (int i = 0; i < 3; ++i) {
            // 2 << i picks bit 1, 2 or 3 for counter 0, 1 or 2. The value C2h latches both count
            // and status of counter 0.
            if (!(value & (2 << i))) continue;
            if (!(value & 0x20)) latch_count(i);
            if (!(value & 0x10) && !counters_[i].status_latched) {
                counters_[i].status_latched = true;
                counters_[i].latched_status = status_of(i);
            }
        }
        return;
    }
    Counter& c = counters_[select];
    const uint8_t access = (value >> 4) & 3;
    // Access 0 is the latch command; it leaves mode, access and byte order as they were.
    if (access == 0) {
        latch_count(select);
        return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    // A new control word drops half-finished byte pairs and latches, so the next access starts at
    // the low byte. The old divisor and start stay in force until counter_loaded runs; counter 0's
    // interrupts continue at the old rate meanwhile.
    c.write_high_next = false;
    c.read_high_next = false;
    c.count_latched = false;
    c.status_latched = false;
    c.null_count = true;
    if (select == 2) update_speaker();
}

void Timer::write_counter(int index, uint8_t value) {
    Counter& c = counters_[index];
    uint32_t reload = c.reload & 0xFFFF;
    switch (c.access) {
        case 1:
            reload = value;
            break;
        case 2:
            reload = static_cast<uint32_t>(value) << 8;
            break;
        default:
            // The first byte is only parked, and the counter runs on with its old divisor. A9h
            // followed by 04h loads 04A9h, which is 1193.
            if (!c.write_high_next) {
                c.pending_low = value;
                c.write_high_next = true;
                return;
            }
            c.write_high_next = false;
            reload = c.pending_low | (static_cast<uint32_t>(value) << 8);
            break;
    }
    c.reload = reload == 0 ? 65536 : reload;
    counter_loaded(index);
}

void Timer::counter_loaded(int index) {
    Counter& c = counters_[index];
    const uint64_t now = clocks();
    c.start = now;
    c.null_count = false;
    if (index == 0) {
        // A new divisor restarts the interrupt sequence from now.
        epoch_.store(now, std::memory_order_relaxed);
        period_.store(c.reload, std::memory_order_relaxed);
        delivered_.store(0, std::memory_order_relaxed);
        // Must follow the three stores, since it computes the due time from them.
        update_next_due();
    }
    if (index == 2) update_speaker();
}

uint8_t Timer::read_counter(int index) {
    Counter& c = counters_[index];
    // A latched status goes out before a latched count, so after a read-back of both the first
    // read returns the status.
    if (c.status_latched) {
        c.status_latched = false;
        return c.latched_status;
    }
    uint16_t count;
    bool high;
    if (c.count_latched) {
        count = c.latched_count;
        if (c.access == 1) {
            high = false;
            c.count_latched = false;
        } else if (c.access == 2) {
            high = true;
            c.count_latched = false;
        } else {
            high = c.latched_high_next;
            c.latched_high_next = !high;
            // In low-then-high access the latch is released only by the second read, so both bytes
            // come from the same moment.
            if (high) c.count_latched = false;
        }
    } else {
        // Without a latch each byte is taken from the count at the moment of its own read.
        count = reading(index).count;
        if (c.access == 3) {
            high = c.read_high_next;
            c.read_high_next = !high;
        } else {
            high = c.access == 2;
        }
    }
    return static_cast<uint8_t>(high ? count >> 8 : count);
}

// ---- ports ----

uint8_t Timer::read_port(uint16_t port) {
    if (port == kPortB) {
        // Bits 4 and 5 are computed on each read, so whatever a program wrote there is masked out
        // first.
        uint8_t value = port_b_ & static_cast<uint8_t>(~(kRefreshToggle | kOut2));
        if ((clock_.now_us() / kRefreshPeriodUs) & 1) value |= kRefreshToggle;
        if (reading(2).out) value |= kOut2;
        return value;
    }
    if (port == kControl) return 0xFF;  // the control register cannot be read
    return read_counter(port - kCounter0);
}

void Timer::write_port(uint16_t port, uint8_t value) {
    if (port == kPortB) return write_port_b(value);
    if (port == kControl) return write_control(value);
    write_counter(port - kCounter0, value);
}

void Timer::write_port_b(uint8_t value) {
    // Compared before port_b_ is overwritten, as the old gate bit is needed to see the edge.
    const bool gate_opens = !(port_b_ & kGate2) && (value & kGate2);
    port_b_ = value;
    // A rising gate restarts counter 2 from its divisor.
    if (gate_opens) counters_[2].start = clocks();
    update_speaker();
}

// ---- speaker ----

Subscription Timer::add_speaker_listener(SpeakerListener listener) {
    // Listeners are found again by id because their positions shift when others detach. A new
    // listener is not told the present state; speaker() gives it.
    const int id = next_listener_id_++;
    speaker_listeners_.emplace_back(id, std::move(listener));
    return subscriptions_.subscribe([this, id] {
        std::erase_if(speaker_listeners_, [id](const auto& entry) { return entry.first == id; });
    });
}

void Timer::update_speaker() {
    SpeakerOutput out;
    if (port_b_ & kSpeakerData) {
        const uint8_t mode = effective_mode(counters_[2].mode);
        // Bit 1 set with the gate closed yields a steady High, so a program can work the speaker
        // by toggling bit 1 alone.
        if (!(port_b_ & kGate2)) {
            out.kind = SpeakerOutput::Kind::High;
        } else if (mode == 3 || mode == 2) {
            out.kind = SpeakerOutput::Kind::Tone;
            // Divisor 1193 gives about 1000 Hz.
            out.frequency_hz = static_cast<double>(kInputHz) / counters_[2].reload;
        } else {
            out.kind = SpeakerOutput::Kind::High;
        }
    }
    // Rewriting the same state notifies nobody.
    if (out == speaker_) return;
    speaker_ = out;
    const uint64_t now = clock_.now_us();
    // A listener must not attach or detach listeners during the call, as that would alter the
    // vector being walked.
    for (const auto& [id, listener] : speaker_listeners_) listener(now, out);
}

}  // namespace zin::pc
