// The front ends: the renderer's text screen and frame, PNG screenshots,
// the speaker recorded as WAV, the terminal's key decoding; and the real
// thing: the SDL window under a virtual X server compared with the headless
// screenshot, the terminal under tmux typed into, and Ctrl-Break from both
// reaching the "Stop ?" question. The window and terminal tests need Xvfb,
// xwd, xdotool and tmux (scripts/deps.sh installs them): without them they
// skip, and fail under CI.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/session.h"
#include "host/keymap.h"
#include "host/pointer_overlay.h"
#include "host/renderer.h"
#include "host/terminal_input.h"
#include "pc/bios.h"
#include "pc/virtual_pc.h"
#include "support/requirement.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pc::FarPtr;

// ---- the renderer ----

void put_cell(pc::VirtualPc& pc, int row, int column, uint8_t ch, uint8_t attribute) {
    const FarPtr at(0xB800, static_cast<uint16_t>((row * 80 + column) * 2));
    pc.memory().write8(at, ch);
    pc.memory().write8(at + 1, attribute);
}

uint32_t pixel(const host::Frame& f, int x, int y) {
    return f.pixels[static_cast<size_t>(y) * f.width + x];
}

// What the adapter's registers do to the picture, each on a fresh machine:
// the frame size of the mode and the colour of one pixel.
TEST(Renderer, RegistersChooseWhatTheMonitorShows) {
    struct Case {
        const char* what;
        pc::AdapterKind kind;
        uint8_t mode;  // set through INT 10h first; FFh: none
        std::function<void(pc::VirtualPc&)> setup;
        int width, height, x, y;
        uint32_t colour;
    };
    auto out = [](pc::VirtualPc& pc, uint16_t port, uint8_t value) {
        pc.ports().write8(port, value);
    };
    const Case cases[] = {
        {"Hercules page 1 at B800h", pc::AdapterKind::Hercules, 0xFF,
         [&](pc::VirtualPc& pc) {
             out(pc, 0x3BF, 0x03);
             out(pc, 0x3B8, 0x8A);
             pc.memory().write8(pc::FarPtr(0xB800, 0x2000 + 90), 0x80);  // row 5
         },
         720, 348, 0, 5, host::kDefaultPalette[7]},
        {"Hercules graphics need the configuration bit", pc::AdapterKind::Hercules, 0xFF,
         [&](pc::VirtualPc& pc) { out(pc, 0x3B8, 0x0A); }, 720, 350, 0, 0, 0},
        {"CGA with video off", pc::AdapterKind::Cga, 0x04,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(pc::FarPtr(0xB800, 0), 0xFF);
             out(pc, 0x3D8, 0x02);
         },
         320, 200, 0, 0, 0},
        {"CGA mode 6 foreground from 3D9h", pc::AdapterKind::Cga, 0x06,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(pc::FarPtr(0xB800, 0), 0x80);
             out(pc, 0x3D9, 0x0C);
         },
         640, 200, 0, 0, host::kDefaultPalette[12]},
        {"CGA palette 1 in high intensity", pc::AdapterKind::Cga, 0x04,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(pc::FarPtr(0xB800, 0), 0x40);  // colour 1
             out(pc, 0x3D9, 0x30);
         },
         320, 200, 0, 0, host::kDefaultPalette[11]},
        {"VGA palette register through 3C0h", pc::AdapterKind::Vga, 0x12,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(0xA0000, 0x80);  // pixel 0 in colour 15
             pc.ports().read8(0x3DA);
             out(pc, 0x3C0, 0x0F);
             out(pc, 0x3C0, 0x04);  // colour 15 shows DAC entry 4: red
         },
         640, 480, 0, 0, 0xAA0000},
        {"EGA 16 colours straight to the monitor", pc::AdapterKind::Ega, 0x10,
         [&](pc::VirtualPc& pc) { pc.memory().write8(0xA0000 + 80, 0xFF); }, 640, 350, 3, 1,
         0xFFFFFF},
        {"EGA 200-line mode: bit 4 is intensity", pc::AdapterKind::Ega, 0x0D,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(0xA0000, 0xFF);
             pc.ports().read8(0x3DA);
             out(pc, 0x3C0, 0x0F);
             out(pc, 0x3C0, 0x14);  // intensity and red
         },
         320, 200, 0, 0, host::kDefaultPalette[12]},
        {"VGA start address moves the picture", pc::AdapterKind::Vga, 0x12,
         [&](pc::VirtualPc& pc) {
             pc.memory().write8(0xA0000 + 800, 0x80);  // row 10
             out(pc, 0x3D4, 0x0D);
             out(pc, 0x3D5, 0x50);  // start at row 1
         },
         640, 480, 0, 9, 0xFFFFFF},
        {"EGA text is 8x14", pc::AdapterKind::Ega, 0x03, [](pc::VirtualPc&) {}, 640, 350, 0, 0, 0},
        {"CGA text is 8x8", pc::AdapterKind::Cga, 0x01, [](pc::VirtualPc&) {}, 320, 200, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pc::PcConfig config;
        config.adapter = c.kind;
        pc::VirtualPc pc(config);
        if (c.mode != 0xFF) {
            pc::Regs r;
            r.ax = c.mode;
            pc.int86(0x10, r);
        }
        c.setup(pc);
        pc.bda().set_cursor_shape(0x2000);  // no cursor
        host::Frame frame;
        host::render_frame(pc, 0, frame);
        EXPECT_EQ(frame.width, c.width) << c.what;
        EXPECT_EQ(frame.height, c.height) << c.what;
        if (frame.width == c.width && frame.height == c.height) {
            EXPECT_EQ(pixel(frame, c.x, c.y), c.colour) << c.what;
        }
    }
}

TEST(Renderer, TextCellsInTheVgaLayout) {
    pc::VirtualPc pc;
    put_cell(pc, 0, 0, 0xDB, 0x1E);  // full block, yellow on blue
    put_cell(pc, 0, 1, 0xB0, 0x1E);  // light shade: outside C0h-DFh
    put_cell(pc, 1, 0, 0xC4, 0x4F);  // horizontal line: reaches into the ninth column
    put_cell(pc, 2, 0, 'A', 0x8F);   // blinking white
    host::Frame frame;
    host::render_frame(pc, 0, frame);
    ASSERT_EQ(frame.width, 720);
    ASSERT_EQ(frame.height, 400);
    const uint32_t yellow = host::kDefaultPalette[14], blue = host::kDefaultPalette[1];
    EXPECT_EQ(pixel(frame, 0, 5), yellow);
    EXPECT_EQ(pixel(frame, 8, 5), yellow) << "a line-graphics character fills the ninth column";
    EXPECT_EQ(pixel(frame, 9 + 8, 5), blue) << "other characters leave it blank";
    // The horizontal line's middle row, ninth column.
    bool line_reaches_ninth = false;
    for (int y = 16; y < 32; ++y)
        line_reaches_ninth |= pixel(frame, 8, y) == host::kDefaultPalette[15];
    EXPECT_TRUE(line_reaches_ninth);

    // Blinking: shown at time 0, gone in the other half of the period; with
    // blinking switched off bit 7 makes the background bright.
    auto glyph_pixels = [&](const host::Frame& f) {
        int n = 0;
        for (int y = 32; y < 48; ++y)
            for (int x = 0; x < 9; ++x) n += pixel(f, x, y) == host::kDefaultPalette[15];
        return n;
    };
    EXPECT_GT(glyph_pixels(frame), 10);
    host::Frame later;
    host::render_frame(pc, 300, later);
    EXPECT_EQ(glyph_pixels(later), 0);
    pc.bda().set_mode_control(0x09);
    host::render_frame(pc, 300, later);
    EXPECT_GT(glyph_pixels(later), 10);
    EXPECT_EQ(pixel(later, 8, 40), host::kDefaultPalette[8]);
}

TEST(Renderer, CursorFollowsTheBiosShape) {
    pc::VirtualPc pc;
    pc.bda().set_cursor_position(0, 0x0203);  // row 2, column 3
    struct Case {
        uint16_t shape;
        bool shown;
        int top, bottom;
    } cases[] = {{0x0607, true, 13, 14}, {0x000F, true, 0, 15}, {0x2607, false, 0, 0}};
    for (const Case& c : cases) {
        pc.bda().set_cursor_shape(c.shape);
        const host::TextScreen screen = host::read_text_screen(pc);
        EXPECT_EQ(screen.cursor_shown, c.shown) << std::hex << c.shape;
        if (!c.shown) continue;
        EXPECT_EQ(screen.cursor_row, 2);
        EXPECT_EQ(screen.cursor_column, 3);
        EXPECT_EQ(screen.cursor_top, c.top) << std::hex << c.shape;
        EXPECT_EQ(screen.cursor_bottom, c.bottom) << std::hex << c.shape;
    }
}

TEST(Renderer, PngRoundTrip) {
    pc::VirtualPc pc;
    put_cell(pc, 5, 10, 'Z', 0x2C);
    const fs::path file =
        fs::temp_directory_path() / ("zinrun-png-" + std::to_string(getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(host::write_screenshot(pc, file, error)) << error;
    host::Frame expected, read;
    host::render_frame(pc, 0, expected);
    ASSERT_TRUE(host::read_png(file, read, error)) << error;
    EXPECT_EQ(read, expected);
    fs::remove(file);
    EXPECT_FALSE(host::write_png(expected, "/nonexistent-folder/x.png", error));
}

// ---- key decoding ----

// The driver's graphics pointer is drawn over the frame, never into video
// memory: its screen mask ANDed and its cursor mask XORed with the colours,
// each pointer pixel as large as a screen pixel in the frame.
TEST(PointerOverlay, GraphicsPointerOverTheFrame) {
    struct Case {
        uint8_t mode;
        int frame_width, frame_height;
        uint16_t x, y;         // driver coordinates
        int pixel_x, pixel_y;  // the hot spot's frame pixel
        int step;              // frame pixels per screen pixel
    } cases[] = {
        {0x12, 640, 480, 100, 50, 100, 50, 1},
        {0x13, 640, 400, 200, 30, 200, 60, 2},
    };
    for (const Case& c : cases) {
        pc::VirtualPc pc;
        pc.bda().set_video_mode(c.mode);
        pc::Regs r;
        pc.int86(0x33, r);  // reset
        // Row 0: the first pixel white, the second kept, the rest black.
        const FarPtr masks(0x2000, 0);
        pc.memory().write16(masks, 0x4000);
        pc.memory().write16(masks + 32, 0x8000);
        r = {};
        r.ax = 0x09;
        r.es = masks.segment;
        r.dx = masks.offset;
        pc.int86(0x33, r);
        r = {};
        r.ax = 0x04;
        r.cx = c.x;
        r.dx = c.y;
        pc.int86(0x33, r);
        host::Frame frame{c.frame_width, c.frame_height,
                          std::vector<uint32_t>(size_t(c.frame_width) * c.frame_height, 0x123456)};
        const auto at = [&](int x, int y) { return frame.pixels[size_t(y) * frame.width + x]; };
        host::Frame hidden = frame;
        host::overlay_pointer(pc, hidden);
        EXPECT_EQ(hidden, frame) << "the counter below 0";
        r = {};
        r.ax = 0x01;
        pc.int86(0x33, r);
        host::overlay_pointer(pc, frame);
        for (int d = 0; d < c.step; ++d) {
            EXPECT_EQ(at(c.pixel_x + d, c.pixel_y + d), 0xFFFFFFu) << int{c.mode};
            EXPECT_EQ(at(c.pixel_x + c.step + d, c.pixel_y), 0x123456u) << int{c.mode};
            EXPECT_EQ(at(c.pixel_x + 2 * c.step + d, c.pixel_y), 0u) << int{c.mode};
            EXPECT_EQ(at(c.pixel_x, c.pixel_y + c.step + d), 0u) << int{c.mode};
        }
        EXPECT_EQ(at(c.pixel_x + 16 * c.step, c.pixel_y), 0x123456u) << int{c.mode};
        EXPECT_EQ(at(c.pixel_x - 1, c.pixel_y), 0x123456u) << int{c.mode};
        // Video memory is untouched.
        EXPECT_EQ(pc.memory().read8(0xA0000 + c.y * 80 + c.x / 8), 0);
    }
}

TEST(TerminalInput, SequencesBecomeBiosKeys) {
    using K = host::TerminalInput::Kind;
    struct Case {
        std::string bytes;
        std::vector<host::TerminalInput> keys;
    } cases[] = {
        {"aZ\r", {{K::Key, 0x1E61}, {K::Key, 0x2C5A}, {K::Key, 0x1C0D}}},
        {"\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[24~",
         {{K::Key, 0x48E0},
          {K::Key, 0x74E0},
          {K::Key, 0x3B00},
          {K::Key, 0x3F00},
          {K::Key, 0x8600}}},
        {"\x1b", {{K::Key, 0x011B}}},
        {"\x1bx\x7f\t\x1b[Z",
         {{K::Key, 0x2D00}, {K::Key, 0x0E08}, {K::Key, 0x0F09}, {K::Key, 0x0F00}}},
        {"\x01\x03\x1c", {{K::Key, 0x1E01}, {K::Break, 0}, {K::Stop, 0}}},
        {"\xc3\xa9\xe2\x95\x94", {{K::Key, 0x0082}, {K::Key, 0x00C9}}},  // é and ╔
        {"\x1b[3~\x1b[6;2~", {{K::Key, 0x53E0}, {K::Key, 0x51E0}}},
    };
    for (const Case& c : cases) {
        std::vector<host::TerminalInput> out;
        EXPECT_EQ(host::decode_terminal_input(c.bytes, true, out), c.bytes.size());
        EXPECT_EQ(out, c.keys) << "input of " << c.bytes.size() << " bytes: " << c.bytes.substr(1);
    }
    // An unfinished sequence waits for the rest.
    std::vector<host::TerminalInput> out;
    EXPECT_EQ(host::decode_terminal_input("a\x1b[1;", false, out), 1u);
    EXPECT_EQ(host::decode_terminal_input("\x1b", false, out), 0u);
}

TEST(TerminalInput, SgrMouseReportsBecomeMouseEventsByCell) {
    using B = host::TerminalInput::Button;
    const auto mouse = [](int column, int row, B button, bool pressed, bool moved) {
        host::TerminalInput e;
        e.kind = host::TerminalInput::Kind::Mouse;
        e.column = column;
        e.row = row;
        e.button = button;
        e.pressed = pressed;
        e.moved = moved;
        return e;
    };
    struct Case {
        std::string bytes;
        std::vector<host::TerminalInput> events;
    } cases[] = {
        {"\x1b[<0;1;1M", {mouse(0, 0, B::Left, true, false)}},
        {"\x1b[<0;10;5m", {mouse(9, 4, B::Left, false, false)}},
        {"\x1b[<2;80;25M\x1b[<2;80;25m",
         {mouse(79, 24, B::Right, true, false), mouse(79, 24, B::Right, false, false)}},
        {"\x1b[<32;3;4M", {mouse(2, 3, B::Left, false, true)}},
        {"\x1b[<35;3;4M", {mouse(2, 3, B::None, false, true)}},
        {"\x1b[<16;3;4M", {mouse(2, 3, B::Left, true, false)}},         // with Ctrl
        {"\x1b[<64;3;4M\x1b[<65;3;4M", {}},                             // the wheel
        {"\x1b[<0;0;4M\x1b[<0;3M\x1b[<0;99999999;1M\x1b[<0;2;2x", {}},  // malformed
        {"a\x1b[<0;2;3Mb",
         {{host::TerminalInput::Kind::Key, 0x1E61},
          mouse(1, 2, B::Left, true, false),
          {host::TerminalInput::Kind::Key, 0x3062}}},
    };
    for (const Case& c : cases) {
        std::vector<host::TerminalInput> out;
        EXPECT_EQ(host::decode_terminal_input(c.bytes, true, out), c.bytes.size())
            << c.bytes.substr(1);
        EXPECT_EQ(out, c.events) << c.bytes.substr(1);
    }
    // A report cut short waits for the rest.
    std::vector<host::TerminalInput> out;
    EXPECT_EQ(host::decode_terminal_input("\x1b[<0;12", false, out), 0u);
    EXPECT_EQ(host::decode_terminal_input("\x1b[", false, out), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(Keymap, ModifiersAndLocks) {
    using host::key_for_named;
    using host::key_for_scan_code;
    namespace mod = host::mod;
    EXPECT_EQ(key_for_scan_code(0x1E, mod::kCapsLock), 0x1E41);
    EXPECT_EQ(key_for_scan_code(0x1E, mod::kCapsLock | mod::kShift), 0x1E61);
    EXPECT_EQ(key_for_scan_code(0x02, mod::kCapsLock), 0x0231) << "Caps Lock leaves digits";
    EXPECT_EQ(key_for_scan_code(0x02, mod::kAlt), 0x7800);
    EXPECT_FALSE(key_for_scan_code(0x02, mod::kCtrl).has_value());
    EXPECT_EQ(key_for_named(host::NamedKey::Keypad7, 0), 0x4700);
    EXPECT_EQ(key_for_named(host::NamedKey::Keypad7, mod::kNumLock), 0x4737);
    EXPECT_EQ(key_for_named(host::NamedKey::F10, mod::kShift), 0x5D00);
    EXPECT_EQ(host::key_for_character('~'), 0x297E);
}

// ---- programs run through zinrun ----

class ProgramDir : public ::testing::Test {
  protected:
    ProgramDir()
        : dir_(fs::temp_directory_path() /
               ("zinrun-frontend-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ProgramDir() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    fs::path assemble(const std::string& source, const std::string& name = "PROG.EXE") {
        const tools::AsmResult assembled = tools::assemble_source(source, "test.zasm");
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return dir_ / name;
    }

    // Runs the program headless in this process.
    int run_headless(const fs::path& program, const fs::path& screenshot = {},
                     const fs::path& wav = {}) {
        app::SessionOptions options;
        options.display = "none";
        options.clock = "virtual";
        options.program = program;
        options.drives.emplace_back(2, dir_);
        options.screenshot = screenshot;
        options.wav = wav;
        std::FILE* sink = std::tmpfile();
        options.screen_out = sink;
        const int status = app::run_session(options);
        std::fclose(sink);
        return status;
    }

    fs::path dir_;
};

static std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// zinrun beside the folder of this test executable.
fs::path zinrun_binary() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "zinrun";
}

// Waits up to `limit` for `ready`, checking every 50 ms.
template <typename F>
bool eventually(F ready, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

// A 16-bit mono WAV file's samples.
std::vector<int16_t> wav_samples(const std::string& bytes, int& rate) {
    std::vector<int16_t> samples;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return samples;
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    rate = static_cast<int>(le(24, 4));
    const uint32_t length = le(40, 4);
    for (size_t i = 44; i + 1 < bytes.size() && i < 44 + length; i += 2)
        samples.push_back(static_cast<int16_t>(le(i, 2)));
    return samples;
}

TEST_F(ProgramDir, ToneIsRecordedAsWav) {
    const fs::path program = assemble(R"(
    statement
    push_long_const 1
    wait_ticks
    statement
    push_long_const 440
    push_long_const 9
    tone
    statement
    push_long_const 3
    wait_ticks
    end_program
)");
    ASSERT_EQ(run_headless(program, {}, dir_ / "tone.wav"), 0);
    int rate = 0;
    const std::vector<int16_t> samples = wav_samples(slurp(dir_ / "tone.wav"), rate);
    ASSERT_EQ(rate, 44100);
    size_t first = samples.size(), last = 0, rising = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        first = std::min(first, i);
        last = i;
        if (i > 0 && samples[i - 1] < 0 && samples[i] > 0) ++rising;
    }
    ASSERT_LT(first, last);
    const double seconds = static_cast<double>(last - first + 1) / rate;
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 0.60);
    EXPECT_NEAR(rising / seconds, 440.0, 5.0);
    EXPECT_GT(first, 0.05 * rate) << "silence before the tone";
    EXPECT_GT(samples.size() - last, 0.1 * rate) << "silence after it";
}

TEST_F(ProgramDir, ScreenshotOnEveryWayTheRunEnds) {
    // An error ends the run: the screenshot is still written.
    const fs::path program = assemble(R"(
    statement
    print_text "before the error"
    newline
    statement
    op578
    end_program
)");
    EXPECT_EQ(run_headless(program, dir_ / "end.png"), 125);
    host::Frame frame;
    std::string error;
    ASSERT_TRUE(host::read_png(dir_ / "end.png", frame, error)) << error;
    EXPECT_EQ(frame.width, 720);
}

// ---- the headless mirror as it happens ----

// zinrun started in `dir` with its standard input and output on pipes
// (standard error into a file), killed when the test ends early.
class PipedRun {
  public:
    PipedRun(const fs::path& dir, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const std::string err = (dir / "stderr.txt").string();
            if (std::FILE* e = std::fopen(err.c_str(), "w")) dup2(fileno(e), 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            if (chdir(dir.c_str()) != 0) _exit(127);
            const std::string binary = zinrun_binary().string();
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~PipedRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        close_input();
        if (output_ >= 0) close(output_);
    }
    bool started() const { return pid_ > 0 && output_ >= 0; }

    // Reads standard output until it holds `text`, at most for `limit`.
    bool read_until(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (read_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    // Everything up to the end of standard output.
    const std::string& read_all() {
        while (read_some(10000)) {
        }
        return read_;
    }
    const std::string& output() const { return read_; }

    void write(const std::string& text) {
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    void kill(int signal) { ::kill(pid_, signal); }
    // The exit status, or 128 plus the signal that ended the run.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    bool read_some(int timeout_ms) {
        pollfd ready{output_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        read_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int input_ = -1;
    int output_ = -1;
    std::string read_;
};

TEST_F(ProgramDir, HeadlessPromptIsReadableBeforeTheAnswer) {
    assemble(R"(
.var string NAME
    statement
    print_text "Name? "
    statement
    push_string_var_addr NAME
    input_line
    statement
    print_text "Hello, "
    push_string_var_addr NAME
    print_string
    newline
    end_program
)");
    PipedRun run(dir_, {"--display=none", "PROG.EXE"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Name? ")) << "read so far: " << run.output();
    run.write("Ada\n");
    EXPECT_TRUE(run.read_until("Hello, Ada\n")) << run.output();
    run.close_input();
    EXPECT_EQ(run.wait(), 0) << slurp(dir_ / "stderr.txt");
}

// What a run printed is on its standard output while it goes on, so a run
// killed outright keeps it: a whole line at once, a piece of a line before
// a wait and, in a long computation, within a moment.
TEST_F(ProgramDir, HeadlessOutputSurvivesSigkill) {
    constexpr char kEndless[] = R"(
    while_start
    push_minus_1
    while_test _
    statement
    while_end _
    end_program
)";
    constexpr char kLongWait[] = R"(
    statement
    push_long_const 100000
    wait_ticks
    end_program
)";
    struct Case {
        const char* print;
        const char* then;
        std::string expected;
    } cases[] = {
        {"print_text \"a whole line\"\n    newline", kEndless, "a whole line\n"},
        {"print_text \"a piece of a line\"", kEndless, "a piece of a line"},
        {"print_text \"Wait...\"", kLongWait, "Wait..."},
    };
    for (const Case& c : cases) {
        assemble(std::string("    statement\n    ") + c.print + "\n" + c.then);
        PipedRun run(dir_, {"--display=none", "PROG.EXE"});
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(run.read_until(c.expected)) << c.expected << ": read " << run.output();
        run.kill(SIGKILL);
        EXPECT_EQ(run.wait(), 128 + SIGKILL);
        EXPECT_EQ(run.read_all(), c.expected);
    }
}

// A screenshot that can no longer be written when the run ends (its folder
// went away meanwhile) is the host's refusal, as for the screen dump.
TEST_F(ProgramDir, ScreenshotThatCannotBeWrittenAtTheEndEndsWith6) {
    assemble(R"(
    statement
    print_text "ready"
    newline
    statement
    push_long_const 30
    wait_ticks
    end_program
)");
    fs::create_directories(dir_ / "shots");
    PipedRun run(dir_, {"--display=none", "--screenshot=shots/end.png", "PROG.EXE"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("ready\n")) << run.output();
    fs::remove_all(dir_ / "shots");
    EXPECT_EQ(run.wait(), 6);
    EXPECT_EQ(slurp(dir_ / "stderr.txt"),
              "zinrun: --screenshot: shots/end.png: No such file or directory\n");
}

// ---- the window under Xvfb ----

// An X server of our own for one test; stopped when the test ends.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const fs::path& dir) : dir_(dir) {
        shell("Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'" +
              (dir / "display").string() + "' 2>'" + (dir / "xvfb.log").string() +
              "' & echo $! > '" + (dir / "xvfb.pid").string() + "'");
        eventually([&] {
            const std::string text = slurp(dir / "display");
            if (text.empty() || text.back() != '\n') return false;
            number_ = std::stoi(text);
            return true;
        });
    }
    ~VirtualDisplay() {
        const std::string pid = slurp(dir_ / "xvfb.pid");
        if (!pid.empty()) shell("kill " + pid.substr(0, pid.find('\n')) + " 2>/dev/null");
    }
    bool ok() const { return number_ >= 0; }
    std::string env() const { return "DISPLAY=:" + std::to_string(number_) + " "; }

  private:
    fs::path dir_;
    int number_ = -1;
};

// The image of an X window as xwd writes it (ZPixmap, 24 or 32 bits per
// pixel).
bool read_xwd(const std::string& bytes, host::Frame& frame) {
    if (bytes.size() < 100) return false;
    auto be = [&](size_t at) {
        return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
               (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
               (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
               static_cast<uint8_t>(bytes[at + 3]);
    };
    const uint32_t header = be(0), format = be(8), width = be(16), height = be(20),
                   byte_order = be(28), bits = be(44), line = be(48), red = be(56), green = be(60),
                   blue = be(64), colours = be(76);
    if (format != 2 || (bits != 32 && bits != 24)) return false;
    const size_t data = header + colours * 12;
    if (bytes.size() < data + size_t{line} * height) return false;
    auto shift_of = [](uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = data + size_t{y} * line + x * (bits / 8);
            uint32_t v = 0;
            for (uint32_t i = 0; i < bits / 8; ++i) {
                const uint32_t b = static_cast<uint8_t>(bytes[at + i]);
                v |= byte_order == 0 ? b << (8 * i) : b << (8 * (bits / 8 - 1 - i));
            }
            const uint32_t r = (v & red) >> shift_of(red), g = (v & green) >> shift_of(green),
                           b = (v & blue) >> shift_of(blue);
            frame.pixels[size_t{y} * width + x] = (r << 16) | (g << 8) | b;
        }
    }
    return true;
}

// Whether the window shows `expected`, scaled by a whole number and centred.
// The window shows the frame stretched to 4:3 and scaled by a whole step,
// centred; each frame pixel is looked at in the middle of where it lands.
bool window_shows(const host::Frame& window, const host::Frame& expected) {
    const int shown_width = expected.width;
    const int shown_height = expected.width * 3 / 4;
    const int scale = std::min(window.width / shown_width, window.height / shown_height);
    if (scale < 1) return false;
    const int width = shown_width * scale;
    const int height = shown_height * scale;
    const int left = (window.width - width) / 2;
    const int top = (window.height - height) / 2;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (pixel(window, left + (2 * x + 1) * width / (2 * expected.width),
                      top + (2 * y + 1) * height / (2 * expected.height)) != pixel(expected, x, y))
                return false;
    return true;
}

// The sanitizer build's leak check is off for window runs: the X and D-Bus
// libraries under SDL keep allocations of their own until the process ends.
// Leaks of zinrun's own are found by the headless runs.
const std::string kNoLeakCheck = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";

constexpr char kWindowProgram[] = R"(
    statement
    print_text "The window: "
    op327 "\xC9\xCD\xCD\xBB \xB0\xB1\xB2 \x01\x02 caf\x82"
    newline
    statement
    push_long_const 0x1E
    set_attribute
    print_text " yellow on blue "
    newline
    statement
    push_long_const 1000
    wait_ticks
    statement               ; where a break during the wait is taken
    end_program
)";

// A mode-13h screen poked into memory: colour bars through the default DAC,
// during the same long wait.
constexpr char kWindowGraphicsProgram[] = R"(
    statement
    push_word_const 13h
    pop_reg_ax
    push_word_const 10h
    software_interrupt
    drop
    statement
    push_word_const 0A000h
    push_word_const 0
    far_address
    push_word_const 0Eh
    poke_byte
    push_word_const 0A000h
    push_word_const 1
    far_address
    push_word_const 28h
    poke_byte
    push_word_const 0A000h
    push_word_const 2
    far_address
    push_word_const 20h
    poke_byte
    statement
    push_long_const 1000
    wait_ticks
    statement
    end_program
)";

// What a window manager sends when the user closes a window (at the end of
// this file, away from the names that Xlib's macros take).
bool send_close_request(const std::string& display, unsigned long window);

// What ends a window run once its window was seen.
enum class WindowEnd {
    CtrlBreak,  // Ctrl-Break asks "Stop ?"; Enter ends the run with status 128
    Close,      // the window is closed: status 130
};

class WindowRun : public ProgramDir {
  protected:
    // The window of a run shows what the headless run's screenshot shows.
    // `first_pixel`: the colour the screenshot must have at the top left.
    void expect_window_shows_screenshot(const char* source, WindowEnd end,
                                        std::optional<uint32_t> first_pixel = std::nullopt);
};

TEST_F(WindowRun, ShowsTheHeadlessScreenshotAndTakesCtrlBreak) {
    expect_window_shows_screenshot(kWindowProgram, WindowEnd::CtrlBreak);
}

TEST_F(WindowRun, ShowsAGraphicsModeAsTheScreenshotDoes) {
    // Yellow: colour 0Eh of the DAC, 320x200 stretched to the window's 4:3.
    expect_window_shows_screenshot(kWindowGraphicsProgram, WindowEnd::Close, 0xFFFF55);
}

void WindowRun::expect_window_shows_screenshot(const char* source, WindowEnd end,
                                               std::optional<uint32_t> first_pixel) {
    if (!testing::require_commands({"Xvfb", "xwd", "xdotool"}, "scripts/deps.sh installs them"))
        return;
    const fs::path program = assemble(source);
    // The headless run's final screen is the screen during the long wait.
    ASSERT_EQ(run_headless(program, dir_ / "headless.png"), 0);
    host::Frame expected;
    std::string error;
    ASSERT_TRUE(host::read_png(dir_ / "headless.png", expected, error)) << error;
    if (first_pixel) {
        ASSERT_EQ(expected.pixels.front(), *first_pixel);
    }

    VirtualDisplay display(dir_);
    ASSERT_TRUE(display.ok()) << slurp(dir_ / "xvfb.log");
    const std::string d = display.env();
    shell("cd '" + dir_.string() + "' && (" + d + "SDL_AUDIODRIVER=dummy " + kNoLeakCheck + "'" +
          zinrun_binary().string() +
          "' --display=sdl --exit-at-end PROG.EXE >out.txt 2>err.txt; echo $? > status) "
          "</dev/null >/dev/null 2>&1 &");
    std::string window;
    ASSERT_TRUE(eventually([&] {
        window.clear();
        shell(d + "xdotool search --name 'PROG.EXE - zinrun' > '" + (dir_ / "wid").string() +
              "' 2>/dev/null");
        window = slurp(dir_ / "wid");
        return !window.empty();
    })) << slurp(dir_ / "err.txt");
    window = window.substr(0, window.find('\n'));

    // The cursor blinks: some capture shows it in the phase of the PNG. The
    // window is looked up again each time, as SDL may replace the first one
    // while it sets up its renderer.
    host::Frame captured;
    const bool same = eventually(
        [&] {
            shell(d + "xdotool search --name 'PROG.EXE - zinrun' > '" + (dir_ / "wid").string() +
                  "' 2>/dev/null");
            window = slurp(dir_ / "wid");
            window = window.substr(0, window.find('\n'));
            if (window.empty()) return false;
            shell(d + "xwd -silent -id " + window + " -out '" + (dir_ / "w.xwd").string() + "'");
            return read_xwd(slurp(dir_ / "w.xwd"), captured) && window_shows(captured, expected);
        },
        5s);
    EXPECT_TRUE(same) << "window " << captured.width << "x" << captured.height;
    if (!same) host::write_png(captured, dir_ / "window.png", error);

    if (end == WindowEnd::Close) {
        ASSERT_TRUE(eventually([&] {
            send_close_request(d.substr(8, d.size() - 9), std::stoul(window));
            return eventually([&] { return !slurp(dir_ / "status").empty(); }, 1s);
        }));
        EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 130) << slurp(dir_ / "err.txt");
        return;
    }
    // Ctrl-Break ends the wait and asks "Stop ?"; Enter answers OK.
    shell(d + "xdotool windowfocus --sync " + window + " key ctrl+Pause");
    EXPECT_TRUE(eventually(
        [&] {
            shell(d + "xwd -silent -id " + window + " -out '" + (dir_ / "w.xwd").string() + "'");
            host::Frame now;
            return read_xwd(slurp(dir_ / "w.xwd"), now) && !window_shows(now, expected);
        },
        5s))
        << "the question did not appear";
    shell(d + "xdotool key Return");
    ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); }));
    EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 128) << slurp(dir_ / "err.txt");
}

// A loop without statement markers: only the host ticker brings the front
// end's servicing, and with it the window's close, to the run.
constexpr char kWindowLoopProgram[] = R"(
.var label AGAIN
    statement
    print_text "The window"
    newline
    label AGAIN
    goto_label AGAIN
    end_program
)";

TEST_F(ProgramDir, ClosingTheWindowEndsTheRunInOrder) {
    if (!testing::require_commands({"Xvfb", "xdotool"}, "scripts/deps.sh installs them")) return;
    VirtualDisplay display(dir_);
    ASSERT_TRUE(display.ok()) << slurp(dir_ / "xvfb.log");
    const std::string d = display.env();
    for (const char* program : {kWindowProgram, kWindowLoopProgram}) {
        SCOPED_TRACE(program);
        assemble(program);
        for (const char* file : {"status", "wid", "last.png", "sound.wav"}) fs::remove(dir_ / file);
        shell("cd '" + dir_.string() + "' && (" + d + "SDL_AUDIODRIVER=dummy " + kNoLeakCheck +
              "'" + zinrun_binary().string() +
              "' --display=sdl --screenshot=last.png --wav=sound.wav PROG.EXE >out.txt "
              "2>err.txt; echo $? > status) </dev/null >/dev/null 2>&1 &");
        std::string window;
        ASSERT_TRUE(eventually([&] {
            shell(d + "xdotool search --name 'PROG.EXE - zinrun' > '" + (dir_ / "wid").string() +
                  "' 2>/dev/null");
            window = slurp(dir_ / "wid");
            return !window.empty();
        })) << slurp(dir_ / "err.txt");
        // The window found first may be one that SDL replaces while it sets
        // up its renderer: the request goes to the window of that name as it
        // is now until the run ends.
        ASSERT_TRUE(eventually([&] {
            shell(d + "xdotool search --name 'PROG.EXE - zinrun' > '" + (dir_ / "wid").string() +
                  "' 2>/dev/null");
            window = slurp(dir_ / "wid");
            if (!window.empty()) send_close_request(d.substr(8, d.size() - 9), std::stoul(window));
            return eventually([&] { return !slurp(dir_ / "status").empty(); }, 1s);
        }));
        EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 130);
        EXPECT_NE(slurp(dir_ / "err.txt").find("zinrun: interrupted"), std::string::npos)
            << slurp(dir_ / "err.txt");
        // The outputs of the run are complete.
        host::Frame last;
        std::string error;
        EXPECT_TRUE(host::read_png(dir_ / "last.png", last, error)) << error;
        int rate = 0;
        wav_samples(slurp(dir_ / "sound.wav"), rate);
        EXPECT_EQ(rate, 44100);
    }
}

// Programs that end at once: normally, and with a run-time error (a printer
// with nothing attached is error 57).
constexpr char kEndingProgram[] = R"(
    statement
    print_text "All done"
    newline
    end_program
)";
constexpr char kFailingProgram[] = R"(
    statement
    output_to_printer
    print_text "lost"
    end_program
)";

TEST_F(ProgramDir, WindowStaysAfterTheEndUntilDismissed) {
    if (!testing::require_commands({"Xvfb", "xwd", "xdotool"}, "scripts/deps.sh installs them"))
        return;
    VirtualDisplay display(dir_);
    ASSERT_TRUE(display.ok()) << slurp(dir_ / "xvfb.log");
    const std::string d = display.env();
    struct Case {
        const char* program;
        const char* options;
        const char* title;    // of the window kept after the end; none: it closes
        const char* dismiss;  // the xdotool command that closes it
        int status;
    };
    const Case cases[] = {
        {kEndingProgram, "", "PROG.EXE - ended, press a key or close", "key space", 0},
        {kFailingProgram, "", "PROG.EXE - Error # 057", "click 1", 57},
        {kFailingProgram, "--exit-at-end", nullptr, nullptr, 57},
        {kEndingProgram, "-x", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + (c.title ? c.title : "closes at once"));
        const fs::path program = assemble(c.program);
        fs::remove(dir_ / "status");
        fs::remove(dir_ / "wid");
        ASSERT_EQ(run_headless(program, dir_ / "headless.png"), c.status);
        host::Frame expected;
        std::string error;
        ASSERT_TRUE(host::read_png(dir_ / "headless.png", expected, error)) << error;
        shell("cd '" + dir_.string() + "' && (" + d + "SDL_AUDIODRIVER=dummy " + kNoLeakCheck +
              "'" + zinrun_binary().string() + "' --display=sdl " + c.options +
              " PROG.EXE >out.txt 2>err.txt; echo $? > status) </dev/null >/dev/null 2>&1 &");
        if (!c.title) {
            ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); }));
            EXPECT_EQ(std::stoi(slurp(dir_ / "status")), c.status) << slurp(dir_ / "err.txt");
            continue;
        }
        std::string window;
        const auto find_window = [&] {
            shell(d + "xdotool search --name '" + c.title + "' > '" + (dir_ / "wid").string() +
                  "' 2>/dev/null");
            window = slurp(dir_ / "wid");
            window = window.substr(0, window.find('\n'));
            return !window.empty();
        };
        ASSERT_TRUE(eventually(find_window)) << slurp(dir_ / "err.txt");
        // The window shows the program's last screen, and stays.
        host::Frame captured;
        EXPECT_TRUE(eventually(
            [&] {
                shell(d + "xwd -silent -id " + window + " -out '" + (dir_ / "w.xwd").string() +
                      "'");
                return read_xwd(slurp(dir_ / "w.xwd"), captured) &&
                       window_shows(captured, expected);
            },
            5s));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(slurp(dir_ / "status").empty()) << "the window closed by itself";
        EXPECT_TRUE(find_window());

        shell(d + "xdotool windowfocus --sync " + window + " mousemove --window " + window +
              " 100 100 " + c.dismiss);
        ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); }))
            << "the window did not close on " << c.dismiss;
        EXPECT_EQ(std::stoi(slurp(dir_ / "status")), c.status) << slurp(dir_ / "err.txt");
    }
}

// Waits for the left button, then shows where it was pressed and ends with
// the pointer's text column as its exit code.
constexpr char kClickProgram[] = R"(
    statement
    print_text "Click!"
    newline
    push_word_const 1
    pop_reg_ax
    push_word_const 33h
    software_interrupt
    drop
    while_start
    statement
    push_word_const 3
    pop_reg_ax
    push_word_const 33h
    software_interrupt
    drop
    push_reg_bx
    push_long_const 1
    and_long
    push_long_const 0
    eq_long
    while_test _
    while_end _
    statement
    print_text "at "
    push_reg_cx
    print_long
    print_text ","
    push_reg_dx
    print_long
    newline
    push_reg_cx
    push_long_const 8
    div_long
    exit_process_code
    end_program
)";

TEST_F(ProgramDir, WindowMouseReachesTheProgram) {
    if (!testing::require_commands({"Xvfb", "xdotool"}, "scripts/deps.sh installs them")) return;
    VirtualDisplay display(dir_);
    ASSERT_TRUE(display.ok()) << slurp(dir_ / "xvfb.log");
    const std::string d = display.env();
    assemble(kClickProgram);
    shell("cd '" + dir_.string() + "' && (" + d + "SDL_AUDIODRIVER=dummy " + kNoLeakCheck + "'" +
          zinrun_binary().string() +
          "' --display=sdl -x PROG.EXE >out.txt 2>err.txt; echo $? > status) </dev/null "
          ">/dev/null 2>&1 &");
    std::string window;
    ASSERT_TRUE(eventually([&] {
        shell(d + "xdotool search --name 'PROG.EXE - zinrun' > '" + (dir_ / "wid").string() +
              "' 2>/dev/null");
        window = slurp(dir_ / "wid");
        window = window.substr(0, window.find('\n'));
        return !window.empty();
    })) << slurp(dir_ / "err.txt");
    // The middle of text column 30 and row 12, in window pixels: the window
    // shows the 80 by 25 screen scaled to its whole size.
    shell(d + "xdotool getwindowgeometry --shell " + window + " > '" + (dir_ / "geo").string() +
          "'");
    const std::string geometry = slurp(dir_ / "geo");
    std::smatch width, height;
    ASSERT_TRUE(std::regex_search(geometry, width, std::regex("WIDTH=([0-9]+)"))) << geometry;
    ASSERT_TRUE(std::regex_search(geometry, height, std::regex("HEIGHT=([0-9]+)"))) << geometry;
    const int x = (30 * 2 + 1) * std::stoi(width[1]) / 160;
    const int y = (12 * 2 + 1) * std::stoi(height[1]) / 50;
    ASSERT_TRUE(eventually([&] {
        shell(d + "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1 2>/dev/null");
        return eventually([&] { return !slurp(dir_ / "status").empty(); }, 1s);
    })) << slurp(dir_ / "err.txt");
    EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 30) << slurp(dir_ / "err.txt");
}

// ---- the terminal under tmux ----

class Tmux {
  public:
    // Each session has a server of its own: one that a previous session's
    // kill-server is still taking down refuses a new session.
    explicit Tmux(const std::string& command, int columns = 80, int rows = 25)
        : socket_("zinrun-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions_)) {
        shell("LANG=C.UTF-8 tmux -u -L " + socket_ + " new-session -d -x " +
              std::to_string(columns) + " -y " + std::to_string(rows) + " \"" + command + "\"");
    }
    void resize(int columns, int rows) {
        shell("tmux -L " + socket_ + " resize-window -x " + std::to_string(columns) + " -y " +
              std::to_string(rows));
    }
    ~Tmux() { shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }
    std::string screen() {
        const fs::path file = fs::temp_directory_path() / (socket_ + ".pane");
        shell("tmux -L " + socket_ + " capture-pane -p > '" + file.string() + "' 2>/dev/null");
        const std::string text = slurp(file);
        fs::remove(file);
        return text;
    }
    void keys(const std::string& keys) { shell("tmux -L " + socket_ + " send-keys " + keys); }
    const std::string& socket() const { return socket_; }

  private:
    static inline int sessions_ = 0;
    std::string socket_;
};

TEST_F(ProgramDir, TerminalTakesALineAndCtrlBreak) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(R"(
.var string NAME
    statement
    print_text "\xC9\xCD\xBB Name? "
    statement
    push_string_var_addr NAME
    input_line
    statement
    print_text "Hello, "
    push_string_var_addr NAME
    print_string
    print_text "!"
    newline
    statement
    push_long_const 1000
    wait_ticks
    statement               ; where a break during the wait is taken
    end_program
)");
    Tmux tmux("cd '" + dir_.string() + "' && '" + zinrun_binary().string() +
              "' --display=terminal PROG.EXE 2>err.txt; echo \\$? > status; stty -a > stty.txt; "
              "sleep 60");
    ASSERT_TRUE(eventually([&] { return tmux.screen().find("Name?") != std::string::npos; }))
        << tmux.screen();
    EXPECT_NE(tmux.screen().find("\u2554\u2550\u2557 Name?"), std::string::npos)
        << "CP437 as UTF-8";
    tmux.keys("Ada Enter");
    EXPECT_TRUE(eventually([&] { return tmux.screen().find("Hello, Ada!") != std::string::npos; }))
        << tmux.screen();
    tmux.keys("C-c");
    EXPECT_TRUE(eventually([&] { return tmux.screen().find("Stop ?") != std::string::npos; }))
        << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "stty.txt").empty(); })) << tmux.screen();
    EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 128) << slurp(dir_ / "err.txt");
    // The terminal is back in its line mode with echo.
    const std::string stty = slurp(dir_ / "stty.txt");
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
        const std::regex set(std::string("(^|\\s)") + mode + "(\\s|$)");
        EXPECT_TRUE(std::regex_search(stty, set)) << mode << " in\n" << stty;
    }
}

// A graphics screen shows in the terminal as half blocks in 24-bit colour,
// and the text screen that follows it is drawn anew without them.
TEST_F(ProgramDir, TerminalShowsAGraphicsScreenInHalfBlocks) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(R"(
    statement
    push_long_const 19
    screen_mode
    statement
    push_1
    set_colour
    push_0
    push_0
    push_long_const 319
    push_long_const 199
    fill_rect
    statement
    wait_key
    drop
    statement
    push_3
    screen_mode
    statement
    print_text "Back in text"
    statement
    wait_key
    drop
    end_program
)");
    Tmux tmux("cd '" + dir_.string() + "' && '" + zinrun_binary().string() +
              "' --display=terminal PROG.EXE 2>err.txt; echo \\$? > status; sleep 60");
    const auto coloured = [&] {
        const fs::path file = dir_ / "pane.txt";
        shell("tmux -L " + tmux.socket() + " capture-pane -e -p > '" + file.string() + "'");
        return slurp(file);
    };
    // Colour 1 of mode 13h is the DAC's blue, 0, 0, 42 of 63.
    ASSERT_TRUE(eventually([&] { return coloured().find("48;2;0;0;170") != std::string::npos; }))
        << coloured();
    EXPECT_NE(tmux.screen().find("\u2580\u2580\u2580\u2580"), std::string::npos) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(eventually([&] { return tmux.screen().find("Back in text") != std::string::npos; }))
        << tmux.screen();
    EXPECT_EQ(tmux.screen().find("\u2580"), std::string::npos) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); })) << tmux.screen();
    EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 0) << slurp(dir_ / "err.txt");
}

constexpr char kTwoLinesProgram[] = R"(
.var string NAME
    statement
    print_text "First? "
    push_string_var_addr NAME
    input_line
    statement
    print_text "Second? "
    push_string_var_addr NAME
    input_line
    statement
    print_text "Hello, "
    push_string_var_addr NAME
    print_string
    print_text "!"
    end_program
)";

// The lines of a tmux pane, trailing blanks removed.
std::vector<std::string> pane_lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    return lines;
}

// When --keys runs out, the terminal's own keys take over; with
// --keys-then-exit the run ends there. Either way what the shell prints next
// starts on a line of its own.
TEST_F(ProgramDir, TerminalHandsScriptedKeysToTheKeyboard) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(kTwoLinesProgram);
    struct Case {
        const char* options;
        const char* typed;                // with tmux send-keys once the script ran out
        std::vector<std::string> ending;  // the last lines of the pane
    };
    const Case cases[] = {
        {"", "Bob Enter", {"Second? Bob", "Hello, Bob!", "END-0"}},
        {"--keys-then-exit", "", {"Second?", "zinrun: out of keys", "END-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Tmux tmux("cd '" + dir_.string() + "' && '" + zinrun_binary().string() +
                  "' --display=terminal --keys='Ada\\r' " + c.options +
                  " PROG.EXE; echo END-\\$?; sleep 60");
        ASSERT_TRUE(eventually([&] { return tmux.screen().find("Second?") != std::string::npos; }))
            << tmux.screen();
        EXPECT_NE(tmux.screen().find("First? Ada"), std::string::npos) << tmux.screen();
        if (*c.typed) tmux.keys(c.typed);
        ASSERT_TRUE(eventually([&] { return tmux.screen().find("END-") != std::string::npos; }))
            << tmux.screen();
        std::vector<std::string> lines = pane_lines(tmux.screen());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        ASSERT_GE(lines.size(), c.ending.size()) << tmux.screen();
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.ending.size(), lines.end()), c.ending)
            << tmux.screen();
    }
}

// A 25-row screen with the cursor on its last row, in a terminal of 60x15:
// the rows around the cursor and a notice; all of it once the terminal is
// large enough.
TEST_F(ProgramDir, SmallTerminalShowsWhatFitsAndRedrawsWhenItGrows) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(R"(
.var string S
    statement
    print_text "TOP of the screen"
    push_long_const 25
    set_cursor_row
    push_long_const 1
    set_cursor_column
    print_text "BOTTOM? "
    push_string_var_addr S
    input_line
    statement
    print_text "got "
    push_string_var_addr S
    print_string
    end_program
)");
    Tmux tmux("cd '" + dir_.string() + "' && '" + zinrun_binary().string() +
                  "' --display=terminal PROG.EXE; echo END-\\$?; sleep 60",
              60, 15);
    const std::string notice = "zinrun: the screen needs 80x25, the terminal is 60x15";
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> lines = pane_lines(tmux.screen());
        return lines.size() == 15 && lines[13] == "BOTTOM?" && lines[14] == notice;
    })) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("TOP"), std::string::npos) << tmux.screen();

    tmux.resize(80, 25);
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> lines = pane_lines(tmux.screen());
        return lines.size() == 25 && lines[0] == "TOP of the screen" && lines[24] == "BOTTOM?";
    })) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("needs"), std::string::npos) << tmux.screen();

    tmux.keys("xyz Enter");
    ASSERT_TRUE(eventually([&] { return tmux.screen().find("END-") != std::string::npos; }))
        << tmux.screen();
    std::vector<std::string> lines = pane_lines(tmux.screen());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    ASSERT_GE(lines.size(), 3u) << tmux.screen();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"BOTTOM? xyz", "got xyz", "END-0"}))
        << tmux.screen();
}

// The terminal's screen goes when the run ends; the error that ended it
// is told on standard error, with its meaning and where it happened.
TEST_F(ProgramDir, TerminalRunEndingWithAnErrorSaysSoOnStandardError) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(R"(
    statement
    print_text "about to fail"
    newline
    statement
    push_long_const 5
    raise_error_top
    end_program
)");
    Tmux tmux("cd '" + dir_.string() + "' && '" + zinrun_binary().string() +
              "' --display=terminal PROG.EXE 2>err.txt; echo \\$? > status; sleep 60");
    ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); })) << tmux.screen();
    EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 5);
    EXPECT_EQ(slurp(dir_ / "err.txt"),
              "zinrun: PROG.EXE ended with run-time error 5 (a real too large for single "
              "precision) at module 0, offset 0018h\n");
}

}  // namespace
}  // namespace zin

// Xlib's header defines macros (None, Bool, KeyPress) that the code above
// must not see.
#include <X11/Xlib.h>

namespace zin {
namespace {

// Xlib's default handler ends the process on an error, such as a window
// that no longer exists; the request then simply fails.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

bool send_close_request(const std::string& display, unsigned long window) {
    XSetErrorHandler(ignore_x_error);
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XSync(x, False);
    XCloseDisplay(x);
    return sent;
}

// A click in the terminal reaches the program by character cell; the
// terminal's mouse reports are on while the program runs and off after it,
// whether it ends by itself or at a signal.
TEST_F(ProgramDir, TerminalMouseReportsReachTheProgramAndEndWithIt) {
    if (!testing::require_commands({"tmux"}, "scripts/deps.sh installs it")) return;
    assemble(kClickProgram);
    for (const char* ending : {"click", "SIGTERM", "SIGHUP"}) {
        SCOPED_TRACE(ending);
        fs::remove(dir_ / "status");
        Tmux tmux("cd '" + dir_.string() + "' && sh -c 'echo \\$\\$ > zinrun.pid; exec " +
                  zinrun_binary().string() +
                  " --display=terminal PROG.EXE 2>err.txt'; echo \\$? > status; sleep 60");
        ASSERT_TRUE(eventually([&] { return tmux.screen().find("Click!") != std::string::npos; }))
            << tmux.screen();
        const auto flags = [&] {
            shell("tmux -L " + tmux.socket() +
                  " display -p '#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}' > '" +
                  (dir_ / "flags").string() + "'");
            return slurp(dir_ / "flags");
        };
        EXPECT_TRUE(eventually([&] { return flags() == "111\n"; })) << flags();
        if (std::string(ending) == "click") {
            // Column 21, row 6 (from 1) is cell 20, 5: x = 160, y = 40.
            tmux.keys("-l \"$(printf '\\033[<0;21;6M\\033[<0;21;6m')\"");
            ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); }))
                << tmux.screen();
            EXPECT_EQ(std::stoi(slurp(dir_ / "status")), 20) << tmux.screen();
        } else {
            const std::string pid = slurp(dir_ / "zinrun.pid");
            shell("kill -" + std::string(ending).substr(3) + " " + pid.substr(0, pid.find('\n')));
            ASSERT_TRUE(eventually([&] { return !slurp(dir_ / "status").empty(); }))
                << tmux.screen();
        }
        EXPECT_TRUE(eventually([&] { return flags() == "000\n"; })) << flags();
    }
}

}  // namespace
}  // namespace zin
