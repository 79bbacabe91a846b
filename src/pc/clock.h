// The time base of the virtual PC. Everything that measures time (the
// timer chip, the BIOS tick count, the speaker, the front ends' frames and
// the key script's waits) reads the run's time from here, in microseconds
// since the machine was switched on.
//
// Real time follows the host's steady clock. Virtual time is for repeatable
// runs: it stands still unless the machine works (a fixed step per statement
// and per port access) or waits (a wait jumps straight to the next event),
// so a timed program runs at full speed and always gives the same results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zin::pc {

enum class ClockMode { Real, Virtual };

class Clock {
  public:
    // Virtual time that one statement and one port access take.
    static constexpr uint64_t kStatementStepUs = 10;
    static constexpr uint64_t kPortStepUs = 1;

    explicit Clock(ClockMode mode = ClockMode::Real);

    ClockMode mode() const { return mode_; }
    bool is_virtual() const { return mode_ == ClockMode::Virtual; }

    uint64_t now_us() const;
    uint32_t now_ms() const { return static_cast<uint32_t>(now_us() / 1000); }

    // Work done: virtual time moves by `us`; real time needs no help.
    void step(uint64_t us) {
        if (is_virtual()) virtual_us_ += us;
    }
    // Waits until the run's time reaches `us`: sleeps on the real clock,
    // jumps on the virtual one. Never moves time backwards.
    void wait_until(uint64_t us);

  private:
    ClockMode mode_;
    std::chrono::steady_clock::time_point start_;
    uint64_t virtual_us_ = 0;
};

// The host's stand-in for the timer interrupt line: a thread that calls
// `on_wake` at every deadline that `next_wake` names for the time given (the
// next timer tick, and the next frame while a front end draws). `on_wake` may only do what a
// hardware interrupt does: mark something pending and ask the interpreter
// to look at it. Only for the real clock; virtual time has no host thread.
class HostTicker {
  public:
    using NextWake = std::function<uint64_t(uint64_t now_us)>;
    HostTicker(const Clock& clock, NextWake next_wake, std::function<void()> on_wake);
    ~HostTicker();
    HostTicker(const HostTicker&) = delete;
    HostTicker& operator=(const HostTicker&) = delete;

  private:
    void run();

    const Clock& clock_;
    NextWake next_wake_;
    std::function<void()> on_wake_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zin::pc
