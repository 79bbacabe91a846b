/*
 * Turns changes of the speaker's output into 16-bit samples and streams them to a WAV file. Each
 * change first writes samples of the old output up to its time, then hands the new one to the
 * synthesizer, so times are expected in rising order. The sample count links the run's clock to
 * the file's length and, at the finish, fills in the header.
 */
#include "host/speaker_sound.h"

namespace zin::host {

// Setting the same tone again leaves phase_ alone, so the wave runs on unbroken.
void SpeakerSynth::set(const pc::SpeakerOutput& output) {
    // A new tone starts its wave afresh, as the counter restarts with it.
    if (output.kind == pc::SpeakerOutput::Kind::Tone &&
        (output_.kind != pc::SpeakerOutput::Kind::Tone ||
         output_.frequency_hz != output.frequency_hz))
        phase_ = 0;
    output_ = output;
}

int16_t SpeakerSynth::next() {
    switch (output_.kind) {
        case pc::SpeakerOutput::Kind::Silent:
            return 0;
        case pc::SpeakerOutput::Kind::High:
            return kAmplitude;
        case pc::SpeakerOutput::Kind::Tone:
            break;
    }
    const int16_t sample = phase_ < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
    // Tones above half the sample rate cannot be heard as such; they sound
    // like the speaker held.
    if (output_.frequency_hz >= kSoundSampleRate / 2.0) return kAmplitude;
    phase_ += output_.frequency_hz / kSoundSampleRate;
    // Dropping the whole part keeps phase_ below 1 without losing the remainder. At 441 Hz the
    // step is 0.01, about 50 samples high and 50 low.
    if (phase_ >= 1) phase_ -= static_cast<int>(phase_);
    return sample;
}

bool WavRecorder::open(const std::filesystem::path& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path.string() + ": cannot be written";
        return false;
    }
    write_header(0);
    return true;
}

WavRecorder::~WavRecorder() {
    if (file_) std::fclose(file_);
}

void WavRecorder::write_until(uint64_t time_us) {
    if (!file_) return;
    // Counted from the start of the run, so rounding does not add up over many short changes: 15
    // us gives 0 samples, 30 us gives 1. A time already passed writes nothing.
    const uint64_t target = time_us * kSoundSampleRate / 1000000;
    uint8_t buffer[8192];
    while (samples_ < target) {
        size_t n = 0;
        // A sample takes two bytes and the buffer's size is even, so a pair always fits.
        while (n < sizeof buffer && samples_ < target) {
            const auto s = static_cast<uint16_t>(synth_.next());
            buffer[n++] = static_cast<uint8_t>(s);  // little-endian samples
            buffer[n++] = static_cast<uint8_t>(s >> 8);
            ++samples_;
        }
        std::fwrite(buffer, 1, n, file_);
    }
}

void WavRecorder::change(uint64_t time_us, const pc::SpeakerOutput& output) {
    write_until(time_us);
    synth_.set(output);
}

void WavRecorder::finish(uint64_t time_us) {
    if (!file_) return;
    write_until(time_us);
    const uint64_t bytes = samples_ * 2;
    write_header(bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(bytes));
    std::fclose(file_);
    // Makes a second finish, later writes and the destructor leave the closed file alone.
    file_ = nullptr;
}

void WavRecorder::write_header(uint32_t data_bytes) {
    auto le32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                     ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0,   0,   0,   0,   0,   0,
                     0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    le32(h + 4, 36 + data_bytes);
    le32(h + 24, kSoundSampleRate);
    le32(h + 28, kSoundSampleRate * 2);
    le32(h + 40, data_bytes);
    // The first call reserves the 44 bytes before the samples; the last overwrites them in place.
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
}

}  // namespace zin::host
