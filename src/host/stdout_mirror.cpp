#include "host/stdout_mirror.h"

#include <thread>

#include "pc/cp437.h"

namespace zin::host {

namespace {
// A buffer this full is written even in the middle of a line.
constexpr size_t kMaxPending = 4096;
}  // namespace

void StdoutMirror::put(uint8_t byte) {
    if (carriage_return_) {
        carriage_return_ = false;
        if (byte == 0x0A) {
            pending_.push_back('\n');
            flush();
            return;
        }
        pending_.push_back('\r');
    }
    if (byte == 0x0D) {
        carriage_return_ = true;
        return;
    }
    if (byte >= 0x80) {
        pc::append_cp437_utf8(pending_, byte);
    } else {
        pending_.push_back(static_cast<char>(byte));
    }
    if (byte == 0x0A || pending_.size() > kMaxPending) flush();
}

void StdoutMirror::flush() {
    if (carriage_return_) {
        pending_.push_back('\r');
        carriage_return_ = false;
    }
    if (!pending_.empty()) {
        std::fwrite(pending_.data(), 1, pending_.size(), out_);
        pending_.clear();
    }
    std::fflush(out_);
    last_flush_ = std::chrono::steady_clock::now();
}

void StdoutMirror::service(pc::VirtualPc&) {
    // The common case, every statement on the virtual clock: nothing waits.
    if (pending_.empty() && !carriage_return_) return;
    if (std::chrono::steady_clock::now() - last_flush_ >=
        std::chrono::milliseconds(kFlushIntervalMs))
        flush();
}

void StdoutMirror::wait(pc::VirtualPc& pc, uint32_t max_ms) {
    if (!pending_.empty() || carriage_return_) flush();
    // The virtual clock jumps over the wait itself; the real one sleeps as
    // a run without a front end does.
    if (!pc.clock().is_virtual()) std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
}

}  // namespace zin::host
