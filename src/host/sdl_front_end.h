// The window front end (--display=sdl): the screen in an SDL window, scaled
// by whole numbers with its aspect ratio kept, Alt+Enter switching between
// the window and the full screen; the host's keys as BIOS key words of a US
// keyboard with the shift flags kept in step; Pause, Ctrl+Pause (Break) and
// Ctrl+Scroll Lock as the Ctrl-Break key; the speaker through SDL audio.
// Closing the window asks the run to end in order. When the program has
// ended, the window can stay with its last screen until the user dismisses it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pc/virtual_pc.h"

namespace zin::host {

class SdlFrontEnd : public pc::HostFrontEnd {
  public:
    // Opens the window titled `title`; nothing, with `error` set, when there
    // is no display to open it on.
    static std::unique_ptr<SdlFrontEnd> open(pc::VirtualPc& pc, const std::string& title,
                                             std::string& error);
    ~SdlFrontEnd() override;

    void service(pc::VirtualPc& pc) override;
    void wait(pc::VirtualPc& pc, uint32_t max_ms) override;
    uint32_t frame_interval_us() const override;
    // Where the window tells what the user may want to know but that does
    // not stop the run (no sound device); nothing is told without it.
    void on_note(std::function<void(const std::string&)> note);

    // Keeps the window with the screen as it is and `title` until a key
    // (not a modifier alone), a mouse click, the window closed, or a stop
    // request of the host (a signal).
    void hold(pc::VirtualPc& pc, const std::string& title);

    struct Impl;

  private:
    explicit SdlFrontEnd(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the host has a display that a window could open on.
bool display_available();

}  // namespace zin::host
