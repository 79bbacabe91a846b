// The front end of one run and its outputs: the window, the terminal or
// neither (a headless run, whose screen text the session mirrors to
// standard output), the speaker's WAV recording (--wav, with any front end)
// and the screenshots (--screenshot at the end of the run, and on request
// during it).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/speaker_sound.h"
#include "pc/virtual_pc.h"

namespace zin::host {

struct DisplayOptions {
    std::string display = "auto";  // auto, none, terminal, sdl
    std::string title;             // of the window
    std::filesystem::path screenshot;
    std::filesystem::path wav;
    // Where the front end tells what does not stop the run (no sound
    // device); nothing is told when empty (a run without -v).
    std::function<void(const std::string&)> note;
};

// auto: sdl when the host has a display, else terminal when standard input
// and output are a terminal, else none. Other requests stand.
std::string choose_display(const std::string& requested);

class FrontEnds {
  public:
    // Opens the front end and the outputs. A front end asked for by name that
    // cannot be had, or a WAV file that cannot be written, is a HaltError
    // (the host refused); with auto, a window that does not open falls back
    // to the terminal or to none.
    FrontEnds(pc::VirtualPc& pc, const DisplayOptions& options);
    ~FrontEnds();
    FrontEnds(const FrontEnds&) = delete;
    FrontEnds& operator=(const FrontEnds&) = delete;

    // none, terminal or sdl.
    const std::string& display() const { return display_; }
    bool headless() const { return display_ == "none"; }

    // A screenshot of the screen as it is now.
    bool shot(const std::filesystem::path& path, std::string& error);

    // After the program has ended: the outputs finished as by finish(),
    // then the window (only the window) kept with the last screen and
    // `title` until the user presses a key, clicks or closes it, or the
    // host asks the run to stop.
    void hold(const std::string& title);

    // The end of the run, however it ended: the final screenshot, the rest
    // of the WAV file, the front end closed (the terminal restored).
    // Messages for outputs that could not be written go to standard error;
    // false then. Runs once; the destructor runs it when it has not run.
    bool finish();

  private:
    // The final screenshot and the rest of the WAV file, once; false when
    // one could not be written.
    bool finish_outputs();

    pc::VirtualPc& pc_;
    DisplayOptions options_;
    std::string display_;
    std::unique_ptr<pc::HostFrontEnd> front_end_;
    std::unique_ptr<WavRecorder> wav_;
    // Declared after what they feed, so that they detach first.
    pc::Subscription wav_listener_;
    pc::Subscription front_end_attachment_;
    bool finished_ = false;
    bool outputs_finished_ = false;
    bool outputs_ok_ = true;
};

}  // namespace zin::host
