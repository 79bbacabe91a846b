// The terminal front end (--display=terminal): the text screen drawn in the
// terminal (the sixteen colours as the terminal's ANSI colours, CP437 as
// UTF-8, blinking as the terminal blinks, the cursor where the adapter has
// it), keys read raw and decoded into BIOS key words (cursor, editing and
// function keys with their Shift, Ctrl and Alt forms; Alt+key as ESC and the
// key). Ctrl-C is the Ctrl-Break key: it raises INT 1Bh and so reaches the
// program's break handling instead of killing zinrun; Ctrl and backslash
// ask the run to end in order.
//
// The terminal is put back as it was on every way out: the end of the run,
// an error, a signal that ends the run (SIGINT, SIGTERM, SIGHUP), and a
// crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or exit() on the way.
#pragma once

#include <memory>
#include <string>

#include "pc/virtual_pc.h"

namespace zin::host {

class TerminalFrontEnd : public pc::HostFrontEnd {
  public:
    // Takes over the terminal on standard input and output; nothing, with
    // `error` set, when they are not a terminal.
    static std::unique_ptr<TerminalFrontEnd> open(std::string& error);
    ~TerminalFrontEnd() override;

    void service(pc::VirtualPc& pc) override;
    void wait(pc::VirtualPc& pc, uint32_t max_ms) override;
    uint32_t frame_interval_us() const override;

    // Draws the screen now.
    void present(pc::VirtualPc& pc);

    struct Impl;

  private:
    explicit TerminalFrontEnd(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether standard input and output are a terminal.
bool terminal_available();

}  // namespace zin::host
