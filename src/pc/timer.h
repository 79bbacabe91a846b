// The 8254 programmable interval timer (ports 40h-43h), the system control
// port B (61h) with the speaker gate, and the timer interrupt (INT 08h) that
// the BIOS turns into its tick count at 0040:006Ch and passes on as INT 1Ch.
//
// Counter 0 runs in mode 3 from power-on with the divisor 65536: one
// interrupt every 65536 input clocks, 18.2 a second. Its count is anchored
// to the last interrupt delivered, so the count and the tick count always
// agree even when the interrupt is delivered late (the run time takes
// interrupts at statement boundaries). Counter 2 drives the speaker while
// bit 0 of port 61h opens its gate and bit 1 connects it.
//
// Counter modes (control word bits 3-1, 6 and 7 read as 2 and 3):
// | mode | count                         | OUT                           |
// | 0    | counts down once, wraps       | high once the count ran out   |
// | 2    | N down to 1, reloads          | low for the one clock at 1    |
// | 3    | N down to 0 by two, twice     | high for the first half       |
// Modes 1, 4 and 5 count as mode 0.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/subscription.h"

namespace zin::pc {

// What the speaker does from a moment on.
struct SpeakerOutput {
    enum class Kind : uint8_t { Silent, Tone, High };
    Kind kind = Kind::Silent;
    double frequency_hz = 0;  // of a tone

    friend bool operator==(const SpeakerOutput&, const SpeakerOutput&) = default;
};
using SpeakerListener = std::function<void(uint64_t time_us, const SpeakerOutput& output)>;

class Timer : public PortDevice {
  public:
    static constexpr uint64_t kInputHz = 1193182;  // the timer's input clock
    static constexpr uint32_t kTicksPerDay = 0x1800B0;

    Timer(Clock& clock, Memory& memory, Interrupts& interrupts, PortBus& ports);

    // Runs INT 08h once for every timer interrupt that is due.
    void deliver_due_ticks();
    bool tick_due() const;
    // The run time of the next timer interrupt after `now_us`. Safe to call
    // from the host ticker's thread.
    uint64_t next_tick_after(uint64_t now_us) const;
    // The run time at which the next interrupt not yet delivered is due.
    uint64_t next_undelivered_tick_us() const;

    SpeakerOutput speaker() const { return speaker_; }
    // Tells `listener` of every change of the speaker's output while the
    // subscription lives.
    [[nodiscard]] Subscription add_speaker_listener(SpeakerListener listener);

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

  private:
    struct Counter {
        uint8_t mode = 3;
        uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
        uint32_t reload = 65536;  // the divisor; a written 0 means 65536
        uint64_t start = 0;       // input clock at which counting (re)started
        bool write_high_next = false;
        bool read_high_next = false;
        uint8_t pending_low = 0;
        bool count_latched = false;
        uint16_t latched_count = 0;
        bool latched_high_next = false;
        bool status_latched = false;
        uint8_t latched_status = 0;
        bool null_count = false;
    };
    struct Reading {
        uint16_t count;
        bool out;
    };

    uint64_t clocks() const;
    static uint64_t clocks_to_us(uint64_t clocks);
    Reading reading(int index) const;
    static Reading reading_at(uint8_t mode, uint32_t reload, uint64_t elapsed);
    uint8_t status_of(int index) const;
    void latch_count(int index);
    void write_control(uint8_t value);
    void write_counter(int index, uint8_t value);
    uint8_t read_counter(int index);
    void counter_loaded(int index);
    void write_port_b(uint8_t value);
    void update_speaker();
    void timer_interrupt();

    Clock& clock_;
    Memory& memory_;
    Interrupts& interrupts_;
    std::array<Counter, 3> counters_{};
    uint8_t port_b_ = 0;
    // Counter 0's interrupts: `epoch_` is the input clock from which they
    // count (power-on or the last reprogramming), `delivered_` how many
    // have run since. Read by the host ticker's thread.
    std::atomic<uint64_t> epoch_{0};
    std::atomic<uint64_t> period_{65536};
    std::atomic<uint64_t> delivered_{0};
    // When the next interrupt is due (run time in microseconds), kept so
    // that the servicing step at every statement costs one comparison.
    uint64_t next_due_us_ = 0;
    void update_next_due();
    SpeakerOutput speaker_;
    std::vector<std::pair<int, SpeakerListener>> speaker_listeners_;
    int next_listener_id_ = 1;
    SubscriptionSource subscriptions_;
    Subscription timer_ports_;
    Subscription port_b_registration_;
    Subscription tick_service_;
};

}  // namespace zin::pc
