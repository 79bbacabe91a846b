// The PC speaker as sound: a square wave at the timer's frequency while the
// speaker plays a tone, a held level while it is switched on without its
// counter, silence otherwise. `SpeakerSynth` makes the samples for the
// window's audio and for `WavRecorder`, which writes the whole run's
// speaker into a WAV file (16-bit mono PCM) as the run goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "pc/timer.h"

namespace zin::host {

inline constexpr int kSoundSampleRate = 44100;

class SpeakerSynth {
  public:
    static constexpr int16_t kAmplitude = 8000;

    void set(const pc::SpeakerOutput& output);
    // The next sample at kSoundSampleRate.
    int16_t next();

  private:
    pc::SpeakerOutput output_;
    double phase_ = 0;  // in periods of the tone, 0 <= phase_ < 1
};

class WavRecorder {
  public:
    // Opens (creates or empties) the file; false with `error` set when the
    // host refuses it.
    bool open(const std::filesystem::path& path, std::string& error);
    ~WavRecorder();

    // The speaker's output from `time_us` of the run on.
    void change(uint64_t time_us, const pc::SpeakerOutput& output);
    // Writes the samples up to `time_us` and completes the file's header.
    void finish(uint64_t time_us);

  private:
    void write_until(uint64_t time_us);
    void write_header(uint32_t data_bytes);

    std::FILE* file_ = nullptr;
    SpeakerSynth synth_;
    uint64_t samples_ = 0;
};

}  // namespace zin::host
