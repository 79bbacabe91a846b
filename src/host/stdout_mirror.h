// The headless front end's view of the screen: every byte that is printed to
// the screen goes to standard output as text. A carriage return followed by
// a line feed becomes "\n"; bytes 80h-FFh become the UTF-8 of their CP437
// characters; other control bytes pass through as they are.
//
// The text is written as it happens, so that a pipeline or a terminal sees a
// prompt before the program waits for its answer and a run killed from
// outside keeps what it printed: at every line end, before every wait of the
// machine (for a key, for time), and at the latest kFlushIntervalMs after a
// piece of a line was printed while the run goes on. Bytes between those
// points are gathered, so that a program that prints a lot costs one write
// per line, not one per byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/virtual_pc.h"

namespace zin::host {

class StdoutMirror : public pc::HostFrontEnd {
  public:
    // The longest time a printed piece of a line waits in the mirror.
    static constexpr uint32_t kFlushIntervalMs = 25;

    explicit StdoutMirror(std::FILE* out) : out_(out) {}
    ~StdoutMirror() override { flush(); }
    StdoutMirror(const StdoutMirror&) = delete;
    StdoutMirror& operator=(const StdoutMirror&) = delete;

    void put(uint8_t byte);
    void flush();

    // As the front end of a headless run: the servicing step writes a piece
    // of a line that has waited long enough; a wait writes everything first.
    void service(pc::VirtualPc& pc) override;
    void wait(pc::VirtualPc& pc, uint32_t max_ms) override;
    // The host ticker wakes the run this often, so that the servicing step
    // comes round within the flush interval on the real clock too.
    uint32_t frame_interval_us() const override { return kFlushIntervalMs * 1000 / 2; }

  private:
    std::FILE* out_;
    std::string pending_;
    bool carriage_return_ = false;
    std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

}  // namespace zin::host
