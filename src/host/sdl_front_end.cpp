/*
 * Runs the emulated PC in an SDL window: host key events become BIOS key words and shift flags,
 * the adapter's state becomes a texture stretched to 4:3, and the speaker's state becomes samples.
 * Opening sets up video, window and renderer in that order and draws a first frame; after that
 * service and wait share two time stamps, one for polling events and one for drawing. Sound is
 * made on SDL's audio thread, which gets the speaker's state through one atomic word. After the
 * run, hold keeps the last screen up until a key, a click or a close.
 */
#include "host/sdl_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

#include "host/keymap.h"
#include "host/quiet_stderr.h"
#include "host/renderer.h"
#include "host/speaker_sound.h"
#include "pc/keyboard.h"

namespace {
// The audio format request of SDL_OpenAudioDevice, taken from its third
// parameter.
template <class F>
struct AudioRequestOf;
// C is a pointer to a const struct. The pointer has to come off first: remove_const applied to the
// pointer itself would leave the const of the struct in place, and the request could not be filled
// in.
template <class R, class A, class B, class C, class D, class E>
struct AudioRequestOf<R (*)(A, B, C, D, E)> {
    using type = std::remove_const_t<std::remove_pointer_t<C>>;
};
using AudioRequest = AudioRequestOf<decltype(&SDL_OpenAudioDevice)>::type;
}  // namespace

namespace zin::host {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(16667);  // 60 frames a second
// The least time between two polls of the event queue from service, so that frequent calls do not
// each go to SDL.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);
// The same length as kFrameInterval, as the plain number that frame_interval_us returns; the two
// have to change together.
constexpr uint32_t kFrameIntervalUs = 16667;
// The window takes at most this share of the desktop at its first scale.
constexpr double kDesktopShare = 0.85;

// The PC scan code of a key of the typewriter block, by its position on
// the host keyboard; 0 for other keys.
uint8_t typewriter_scan_code(SDL_Scancode s) {
    // The digits 1 to 9 are consecutive in both numberings: 5 gives 02h + 4 = 06h. SDL places 0
    // after 9, as the PC does, but it is left to the switch below.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
        return static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1));
    // Indexed by letter, because PC scan codes follow the rows of the keyboard and not the
    // alphabet: Q is 10h, W 11h, A 1Eh.
    static constexpr uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    };
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return kLetters[s - SDL_SCANCODE_A];
    switch (s) {
        case SDL_SCANCODE_ESCAPE:
            return 0x01;
        case SDL_SCANCODE_0:
            return 0x0B;
        case SDL_SCANCODE_MINUS:
            return 0x0C;
        case SDL_SCANCODE_EQUALS:
            return 0x0D;
        case SDL_SCANCODE_BACKSPACE:
            return 0x0E;
        case SDL_SCANCODE_TAB:
            return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET:
            return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 0x1B;
        case SDL_SCANCODE_RETURN:
            return 0x1C;
        case SDL_SCANCODE_SEMICOLON:
            return 0x27;
        case SDL_SCANCODE_APOSTROPHE:
            return 0x28;
        case SDL_SCANCODE_GRAVE:
            return 0x29;
        case SDL_SCANCODE_BACKSLASH:
        // The extra key of ISO keyboards shares the backslash's code.
        case SDL_SCANCODE_NONUSBACKSLASH:
            return 0x2B;
        case SDL_SCANCODE_COMMA:
            return 0x33;
        case SDL_SCANCODE_PERIOD:
            return 0x34;
        case SDL_SCANCODE_SLASH:
            return 0x35;
        case SDL_SCANCODE_SPACE:
            return 0x39;
        default:
            return 0;
    }
}

std::optional<NamedKey> named_key(SDL_Scancode s) {
    // Relies on NamedKey listing F1 to F12 in sequence: F5 becomes F1 + 4.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (s - SDL_SCANCODE_F1));
    switch (s) {
        case SDL_SCANCODE_HOME:
            return NamedKey::Home;
        case SDL_SCANCODE_UP:
            return NamedKey::Up;
        case SDL_SCANCODE_PAGEUP:
            return NamedKey::PageUp;
        case SDL_SCANCODE_LEFT:
            return NamedKey::Left;
        case SDL_SCANCODE_RIGHT:
            return NamedKey::Right;
        case SDL_SCANCODE_END:
            return NamedKey::End;
        case SDL_SCANCODE_DOWN:
            return NamedKey::Down;
        case SDL_SCANCODE_PAGEDOWN:
            return NamedKey::PageDown;
        case SDL_SCANCODE_INSERT:
            return NamedKey::Insert;
        case SDL_SCANCODE_DELETE:
            return NamedKey::Delete;
        case SDL_SCANCODE_KP_0:
            return NamedKey::Keypad0;
        case SDL_SCANCODE_KP_1:
            return NamedKey::Keypad1;
        case SDL_SCANCODE_KP_2:
            return NamedKey::Keypad2;
        case SDL_SCANCODE_KP_3:
            return NamedKey::Keypad3;
        case SDL_SCANCODE_KP_4:
            return NamedKey::Keypad4;
        case SDL_SCANCODE_KP_5:
            return NamedKey::Keypad5;
        case SDL_SCANCODE_KP_6:
            return NamedKey::Keypad6;
        case SDL_SCANCODE_KP_7:
            return NamedKey::Keypad7;
        case SDL_SCANCODE_KP_8:
            return NamedKey::Keypad8;
        case SDL_SCANCODE_KP_9:
            return NamedKey::Keypad9;
        case SDL_SCANCODE_KP_PERIOD:
            return NamedKey::KeypadDot;
        case SDL_SCANCODE_KP_MINUS:
            return NamedKey::KeypadMinus;
        case SDL_SCANCODE_KP_PLUS:
            return NamedKey::KeypadPlus;
        case SDL_SCANCODE_KP_MULTIPLY:
            return NamedKey::KeypadStar;
        case SDL_SCANCODE_KP_DIVIDE:
            return NamedKey::KeypadSlash;
        case SDL_SCANCODE_KP_ENTER:
            return NamedKey::KeypadEnter;
        default:
            return std::nullopt;
    }
}

// The KMOD masks for Shift, Ctrl and Alt cover the left and the right key, so the sides are merged
// here; shift_flags_of keeps the two Shift keys apart.
unsigned modifiers_of(uint16_t sdl_mod) {
    unsigned m = 0;
    if (sdl_mod & KMOD_SHIFT) m |= mod::kShift;
    if (sdl_mod & KMOD_CTRL) m |= mod::kCtrl;
    if (sdl_mod & KMOD_ALT) m |= mod::kAlt;
    if (sdl_mod & KMOD_CAPS) m |= mod::kCapsLock;
    if (sdl_mod & KMOD_NUM) m |= mod::kNumLock;
    return m;
}

// The shift flags at 0040:0017 from the host's modifier state; the Insert
// toggle is the keyboard's own.
uint8_t shift_flags_of(uint16_t sdl_mod) {
    uint8_t f = 0;
    if (sdl_mod & KMOD_RSHIFT) f |= pc::shift::kRightShift;
    if (sdl_mod & KMOD_LSHIFT) f |= pc::shift::kLeftShift;
    if (sdl_mod & KMOD_CTRL) f |= pc::shift::kCtrl;
    if (sdl_mod & KMOD_ALT) f |= pc::shift::kAlt;
    if (sdl_mod & KMOD_SCROLL) f |= pc::shift::kScrollLock;
    if (sdl_mod & KMOD_NUM) f |= pc::shift::kNumLock;
    if (sdl_mod & KMOD_CAPS) f |= pc::shift::kCapsLock;
    return f;
}

// The speaker's state for the audio thread: kind in the low byte, the
// frequency in millihertz above it.
uint64_t pack_speaker(const pc::SpeakerOutput& out) {
    // Kind and frequency travel in one word so that the audio thread cannot pair the kind of one
    // state with the frequency of another. 440 Hz is stored as 440000 shifted left by 8; fractions
    // of a millihertz are cut off.
    return static_cast<uint64_t>(out.kind) |
           (static_cast<uint64_t>(out.frequency_hz * 1000.0) << 8);
}
pc::SpeakerOutput unpack_speaker(uint64_t packed) {
    pc::SpeakerOutput out;
    out.kind = static_cast<pc::SpeakerOutput::Kind>(packed & 0xFF);
    out.frequency_hz = static_cast<double>(packed >> 8) / 1000.0;
    return out;
}

// The monitors of the time showed every mode on a 4:3 screen: the frame
// (640x350, 720x348, 320x200, 720x400 alike) is stretched to that shape, as
// wide as it is, and the window scales that shape by whole steps.
struct ShownSize {
    int width;
    int height;
};
ShownSize shown_size(const Frame& frame) {
    // The width is kept and the height derived from it: 720x400 is shown as 720x540, 640x350 as
    // 640x480, 320x200 as 320x240.
    return {frame.width, frame.width * 3 / 4};
}

}  // namespace

// Owns every SDL object of the window and the sound. The listener and the audio callback hold its
// bare address, so it must stay at one place in memory for as long as either can run.
struct SdlFrontEnd::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    SDL_AudioDeviceID audio = 0;
    pc::Subscription speaker_listener;
    // Set by the first attempt whether it succeeds or not, so a host without sound is asked once
    // and not at every beep.
    bool audio_tried = false;
    std::string sound_note;
    // Where the notes of a verbose run go; none when empty.
    std::function<void(const std::string&)> note;
    // The only member both threads touch while sound plays. Relaxed order is enough, because the
    // word carries the whole state and no other data depends on it.
    std::atomic<uint64_t> speaker{0};
    // The word last given to the synth, used by the audio callback only. It starts equal to
    // speaker, so the synth keeps its initial state until a different word arrives.
    uint64_t audio_seen = 0;
    SpeakerSynth synth;  // used on the audio thread only
    Frame frame;
    SteadyClock::time_point last_frame{};
    SteadyClock::time_point last_pump{};
    bool fullscreen = false;

    // Takes things down in the reverse of their dependence: the texture belongs to the renderer,
    // the renderer to the window, and SDL_Quit comes last. The checks matter because a failed open
    // destroys an Impl that is only partly filled.
    ~Impl() {
        speaker_listener.reset();  // before the audio device it feeds closes
        if (audio) SDL_CloseAudioDevice(audio);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Runs on SDL's audio thread. The length is in bytes and a sample takes two, so a buffer of
    // 1024 bytes asks the synth for 512 samples.
    static void audio_callback(void* self, Uint8* stream, int length) {
        auto* impl = static_cast<Impl*>(self);
        const uint64_t packed = impl->speaker.load(std::memory_order_relaxed);
        if (packed != impl->audio_seen) {
            impl->audio_seen = packed;
            impl->synth.set(unpack_speaker(packed));
        }
        auto* samples = reinterpret_cast<int16_t*>(stream);
        for (int i = 0; i < length / 2; ++i) samples[i] = impl->synth.next();
    }

    // The speaker is followed from the start; the audio device opens when
    // the speaker first sounds, so that a silent program never touches the
    // host's sound system (nor prints its complaints on a host without one).
    void follow_speaker(pc::VirtualPc& pc) {
        speaker_listener =
            pc.timer().add_speaker_listener([this](uint64_t, const pc::SpeakerOutput& out) {
                // Stored before the device is opened, so the first callback already finds the tone
                // that caused the opening.
                speaker.store(pack_speaker(out), std::memory_order_relaxed);
                if (audio_tried || out.kind == pc::SpeakerOutput::Kind::Silent) return;
                open_audio();
                if (!sound_note.empty() && note) note(sound_note);
            });
    }

    void open_audio() {
        audio_tried = true;
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            no_sound(SDL_GetError());
            return;
        }
        AudioRequest want{};
        want.freq = kSoundSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = audio_callback;
        want.userdata = this;
        // With no allowed changes and no place for an obtained format, SDL converts for the device
        // itself, and the callback can count on 16-bit mono at the rate asked for. The device
        // starts paused and has to be released below.
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (audio)
            SDL_PauseAudioDevice(audio, 0);
        else
            no_sound(SDL_GetError());
    }

    // The run goes on without sound; the note is told once the sound back
    // end's own messages are silenced no more.
    void no_sound(const std::string& why) { sound_note = "no sound: " + why; }

    // Renders the adapter's present state and shows it. The texture is kept from frame to frame
    // and replaced only when a mode change alters the frame's size.
    void draw(pc::VirtualPc& pc) {
        render_frame(pc, pc.clock().now_ms(), frame);
        if (frame.width != texture_width || frame.height != texture_height) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
            // The recorded size and last_frame are left as they were, so the next call that finds
            // a frame due tries again.
            if (!texture) return;
            // The pixels are 0x00RRGGBB, so their alpha byte is 0; with blending on, the picture
            // would be fully transparent.
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
            texture_width = frame.width;
            texture_height = frame.height;
            const ShownSize shown = shown_size(frame);
            // From here on SDL scales this 4:3 area to the window and centres it; the clear below
            // paints the black bars around it.
            SDL_RenderSetLogicalSize(renderer, shown.width, shown.height);
        }
        SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        // Taken after the present, so a slow draw pushes the next frame back instead of making it
        // due at once.
        last_frame = SteadyClock::now();
    }

    void toggle_fullscreen() {
        fullscreen = !fullscreen;
        // The desktop kind of full screen keeps the host's resolution and only enlarges the
        // window.
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    // Keys meant for the host side are taken out first: Pause or Ctrl+Scroll Lock is Ctrl-Break,
    // Alt+Enter switches full screen. Their repeats are swallowed, so holding Alt+Enter does not
    // flicker between the two states. Repeats of other keys go on to the program like fresh
    // presses.
    void key_down(pc::VirtualPc& pc, const SDL_KeyboardEvent& key) {
        const SDL_Scancode s = key.keysym.scancode;
        const unsigned mods = modifiers_of(key.keysym.mod);
        if (s == SDL_SCANCODE_PAUSE || (s == SDL_SCANCODE_SCROLLLOCK && (mods & mod::kCtrl))) {
            if (!key.repeat) pc.press_ctrl_break();
            return;
        }
        if ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && (mods & mod::kAlt)) {
            if (!key.repeat) toggle_fullscreen();
            return;
        }
        // Stays empty for keys in neither table, such as a lone Shift, and for combinations
        // without a key word; nothing is pressed then.
        std::optional<uint16_t> word;
        if (const uint8_t scan = typewriter_scan_code(s)) {
            word = key_for_scan_code(scan, mods);
        } else if (const auto named = named_key(s)) {
            word = key_for_named(*named, mods);
        }
        if (word) pc.keyboard().press(*word);
    }

    void handle(pc::VirtualPc& pc, const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                pc.request_stop();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) pc.request_stop();
                // Makes the last frame look long past, so the next service or wait repaints the
                // uncovered window.
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) last_frame = {};
                break;
            case SDL_KEYDOWN:
                key_down(pc, e.key);
                // A key press can change the modifiers too, so both kinds of event refresh the
                // shift flags.
                [[fallthrough]];
            case SDL_KEYUP: {
                // SDL's modifier state has no Insert toggle; without carrying the bit over, each
                // key event would clear it.
                const uint8_t insert = pc.keyboard().shift_flags() & pc::shift::kInsert;
                pc.keyboard().set_shift_flags(
                    static_cast<uint8_t>(insert | shift_flags_of(SDL_GetModState())));
                break;
            }
            default:
                break;
        }
    }

    void pump(pc::VirtualPc& pc) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(pc, e);
        last_pump = SteadyClock::now();
    }
};

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as not set.
    return (x && *x) || (wayland && *wayland);
}

// Returns null with the error set when a step fails. Once the Impl exists its destructor undoes
// the steps already taken, SDL_Init included.
std::unique_ptr<SdlFrontEnd> SdlFrontEnd::open(pc::VirtualPc& pc, const std::string& title,
                                               std::string& error) {
    // zinrun's own handlers end the run in order on SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("no window: ") + SDL_GetError();
            return nullptr;
        }
    }
    // Without a display SDL settles for a driver that draws nowhere; the
    // run would go on unseen, waiting for keys nobody can type. Such a
    // driver counts only when the user asked for it by name.
    const std::string driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        // No Impl exists yet to do this. SDL_Init itself succeeded, so the message is built from
        // the environment and not from SDL's error text.
        SDL_Quit();
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!display_available())
            error = "no window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        else
            error = std::string("no window: the display ") +
                    (x && *x ? std::string("DISPLAY=") + x : "") +
                    (x && *x && wayland && *wayland ? " or " : "") +
                    (wayland && *wayland ? std::string("WAYLAND_DISPLAY=") + wayland : "") +
                    " does not answer";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // Rendered ahead of the window because the frame's size decides how large the window opens.
    render_frame(pc, 0, impl->frame);
    const ShownSize shown = shown_size(impl->frame);
    int scale = 1;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // On a 1920x1080 desktop the limit is 1632x918. A 320x240 shape grows to scale 3
        // (960x720), as 4 would be 960 high; a 720x540 shape stays at 1. The scale is also 1 when
        // the desktop's size is unknown.
        while (shown.width * (scale + 1) <= desktop.w * kDesktopShare &&
               shown.height * (scale + 1) <= desktop.h * kDesktopShare)
            ++scale;
    }
    impl->window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         shown.width * scale, shown.height * scale, SDL_WINDOW_RESIZABLE);
    if (!impl->window) {
        error = std::string("no window: ") + SDL_GetError();
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    // Falls back to drawing in software on hosts where the default choice fails.
    if (!impl->renderer)
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) {
        error = std::string("no renderer for the window: ") + SDL_GetError();
        return nullptr;
    }
    // SDL reads this hint when a texture is created, so it has to be set before the first draw
    // below. Nearest sampling keeps the pixels sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_RenderSetIntegerScale(impl->renderer, SDL_TRUE);
    impl->follow_speaker(pc);
    impl->draw(pc);
    return std::unique_ptr<SdlFrontEnd>(new SdlFrontEnd(std::move(impl)));
}

SdlFrontEnd::SdlFrontEnd(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
SdlFrontEnd::~SdlFrontEnd() = default;

// Costs little more than a clock reading when neither interval has passed. Events come before the
// drawing, so an expose event is answered by a repaint in the same call.
void SdlFrontEnd::service(pc::VirtualPc& pc) {
    const auto now = SteadyClock::now();
    if (now - impl_->last_pump >= kPumpInterval) impl_->pump(pc);
    if (now - impl_->last_frame >= kFrameInterval) impl_->draw(pc);
}

// Sleeps until an event arrives, the next frame is due or max_ms has passed, and for a second at
// most. With the last frame 10 ms old, 6.667 ms remain and the timeout is 6 ms; an overdue frame
// gives a negative rest, which becomes 0.
void SdlFrontEnd::wait(pc::VirtualPc& pc, uint32_t max_ms) {
    const auto until_frame = std::chrono::duration_cast<std::chrono::milliseconds>(
        impl_->last_frame + kFrameInterval - SteadyClock::now());
    const int timeout = std::clamp<int>(static_cast<int>(until_frame.count()), 0,
                                        static_cast<int>(std::min<uint32_t>(max_ms, 1000)));
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout)) impl_->handle(pc, e);
    // The wait removes one event at most; this takes the rest of the queue.
    impl_->pump(pc);
    if (SteadyClock::now() - impl_->last_frame >= kFrameInterval) impl_->draw(pc);
}

namespace {

// Keys that only modify or lock; pressing one alone leaves the held window open.
bool is_modifier(SDL_Scancode s) {
    return s == SDL_SCANCODE_LSHIFT || s == SDL_SCANCODE_RSHIFT || s == SDL_SCANCODE_LCTRL ||
           s == SDL_SCANCODE_RCTRL || s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT ||
           s == SDL_SCANCODE_LGUI || s == SDL_SCANCODE_RGUI || s == SDL_SCANCODE_MODE ||
           s == SDL_SCANCODE_CAPSLOCK || s == SDL_SCANCODE_NUMLOCKCLEAR;
}

// Whether `e` dismisses the window kept after the end.
bool dismisses(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN:
            return true;
        case SDL_WINDOWEVENT:
            return e.window.event == SDL_WINDOWEVENT_CLOSE;
        case SDL_KEYDOWN:
            // Repeats are ignored, so a key still held down from the run does not close the window
            // at once.
            return !e.key.repeat && !is_modifier(e.key.keysym.scancode);
        default:
            return false;
    }
}

}  // namespace

void SdlFrontEnd::hold(pc::VirtualPc& pc, const std::string& title) {
    constexpr int kHoldFrameMs = 50;
    SDL_SetWindowTitle(impl_->window, title.c_str());
    // Keys and clicks still queued from the run were meant for the program.
    SDL_PumpEvents();
    // The range covers the keyboard and mouse event types. Quit and window events lie below it and
    // stay queued, so a close requested just before still counts.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    impl_->draw(pc);
    // Events that do not dismiss the window are dropped here and do not reach the program's
    // keyboard. If a stop was already requested, the window is drawn once and the loop is skipped.
    while (!pc.stop_requested()) {
        SDL_Event e;
        // The bounded wait lets the loop notice a stop request and keep redrawing while no events
        // come.
        if (SDL_WaitEventTimeout(&e, kHoldFrameMs) && dismisses(e)) break;
        if (SteadyClock::now() - impl_->last_frame >= kFrameInterval) impl_->draw(pc);
    }
}

void SdlFrontEnd::on_note(std::function<void(const std::string&)> note) {
    // The speaker listener looks this up when opening the sound fails, so it may be set after
    // open, but a failure before that goes untold.
    impl_->note = std::move(note);
}

uint32_t SdlFrontEnd::frame_interval_us() const {
    return kFrameIntervalUs;
}

}  // namespace zin::host
