/*
 * Picks where a run's screen goes, opens it, and closes everything down in a fixed order. The
 * constructor settles the display, starts the speaker recording and attaches the front end to the
 * PC last. At the end, finish_outputs() writes the screenshot and completes the recording, whether
 * it is reached through hold() or finish(); finish() then detaches and destroys the front end. The
 * flags outputs_finished_ and finished_ keep repeated calls from doing the work again.
 */
#include "host/front_ends.h"

#include <cstdio>

#include "host/pointer_overlay.h"
#include "host/renderer.h"
#include "host/sdl_front_end.h"
#include "host/terminal_front_end.h"
#include "pc/halt.h"

namespace zin::host {

std::string choose_display(const std::string& requested) {
    if (requested != "auto") return requested;
    if (display_available()) return "sdl";
    if (terminal_available()) return "terminal";
    return "none";
}

FrontEnds::FrontEnds(pc::VirtualPc& pc, const DisplayOptions& options)
    : pc_(pc), options_(options), display_(choose_display(options.display)) {
    std::string error;
    if (display_ == "sdl") {
        auto window = SdlFrontEnd::open(pc, options.title, error);
        if (window && options.note) window->on_note(options.note);
        front_end_ = std::move(window);
        // A window that fails to open leaves the pointer null and its reason in error. Under auto,
        // display_ moves on to terminal or none, so the next block can still open the terminal.
        if (!front_end_) {
            if (options.display == "sdl") throw HaltError(HaltStatus::HostFailure, error);
            display_ = terminal_available() ? "terminal" : "none";
            if (options.note)
                options.note(error + "; the screen goes to " +
                             (display_ == "terminal" ? "the terminal" : "standard output"));
        }
    }
    if (display_ == "terminal") {
        front_end_ = TerminalFrontEnd::open(error);
        if (!front_end_) {
            if (options.display == "terminal") throw HaltError(HaltStatus::HostFailure, error);
            display_ = "none";
        }
    }
    if (!options.wav.empty()) {
        wav_ = std::make_unique<WavRecorder>();
        if (!wav_->open(options.wav, error)) throw HaltError(HaltStatus::HostFailure, error);
        WavRecorder* wav = wav_.get();
        // The speaker's present state is recorded before listening starts, so the recording has a
        // starting level.
        wav->change(pc.clock().now_us(), pc.timer().speaker());
        wav_listener_ = pc.timer().add_speaker_listener(
            [wav](uint64_t time_us, const pc::SpeakerOutput& out) { wav->change(time_us, out); });
    }
    if (front_end_) front_end_attachment_ = pc.attach_front_end(*front_end_);
}

FrontEnds::~FrontEnds() {
    finish();
}

bool FrontEnds::shot(const std::filesystem::path& path, std::string& error) {
    return write_screenshot_with_pointer(pc_, path, error);
}

bool FrontEnds::finish_outputs() {
    if (outputs_finished_) return outputs_ok_;
    outputs_finished_ = true;
    std::string error;
    if (!options_.screenshot.empty() &&
        !write_screenshot_with_pointer(pc_, options_.screenshot, error)) {
        std::fprintf(stderr, "zinrun: --screenshot: %s\n", error.c_str());
        outputs_ok_ = false;
    }
    if (wav_) {
        // The listener goes first, so that no change reaches the recorder after its finish().
        wav_listener_.reset();
        wav_->finish(pc_.clock().now_us());
    }
    return outputs_ok_;
}

void FrontEnds::hold(const std::string& title) {
    if (finished_) return;
    finish_outputs();
    if (auto* window = dynamic_cast<SdlFrontEnd*>(front_end_.get())) window->hold(pc_, title);
}

bool FrontEnds::finish() {
    if (finished_) return true;
    finished_ = true;
    const bool ok = finish_outputs();
    if (front_end_) {
        if (auto* terminal = dynamic_cast<TerminalFrontEnd*>(front_end_.get()))
            terminal->present(pc_);
        // The attachment is dropped while the front end it refers to still exists.
        front_end_attachment_.reset();
        front_end_.reset();
    }
    return ok;
}

}  // namespace zin::host
