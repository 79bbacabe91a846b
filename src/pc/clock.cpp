/*
 * Reads time either from the host's steady clock or from a counter that moves only when told to,
 * and runs a host thread that sleeps from deadline to deadline.
 */
#include "pc/clock.h"

namespace zin::pc {

Clock::Clock(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

uint64_t Clock::now_us() const {
    if (is_virtual()) return virtual_us_;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
}

void Clock::wait_until(uint64_t us) {
    if (is_virtual()) {
        if (us > virtual_us_) virtual_us_ = us;
        return;
    }
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(us));
}

HostTicker::HostTicker(const Clock& clock, NextWake next_wake, std::function<void()> on_wake)
    : clock_(clock), next_wake_(std::move(next_wake)), on_wake_(std::move(on_wake)) {
    thread_ = std::thread([this] { run(); });
}

HostTicker::~HostTicker() {
    {
        // Setting the flag under the mutex means the thread either sees it at a check or is
        // already waiting and gets the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    thread_.join();
}

void HostTicker::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const uint64_t now = clock_.now_us();
        // A deadline that is not in the future would make the thread spin.
        uint64_t wake = next_wake_(now);
        if (wake <= now) wake = now + 1000;
        {
            stop_cv_.wait_for(lock, std::chrono::microseconds(wake - now));
            if (stopping_) break;
            if (clock_.now_us() < wake) continue;  // woken early
        }
        // The mutex is still held here, so the destructor waits for a running callback to finish.
        on_wake_();
    }
}

}  // namespace zin::pc
