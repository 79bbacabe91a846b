#include "app/session.h"
#include "runtime/subsystems.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "app/child_runs.h"
#include "app/error_meanings.h"
#include "host/front_ends.h"
#include "host/key_script.h"
#include "host/screen_dump.h"
#include "host/stdout_mirror.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "loader/image.h"
#include "loader/startup.h"
#include "loader/state.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::app {

namespace fs = std::filesystem;

namespace {

// The run that a host signal (SIGINT, SIGTERM, SIGHUP) asks to stop: the
// session's, or while a program it started runs, that program's nested run.
// A signal handler can reach nothing else; it only stores atomics: the stop
// mark and the dispatch table that diverts the next instruction, so the run
// ends in order at its next instruction whatever it is, files flushed and
// closed.
std::atomic<interp::Machine*> signal_target{nullptr};

extern "C" void on_stop_signal(int) {
    if (interp::Machine* m = signal_target.load()) m->request_stop();
}

class StopSignals {
  public:
    explicit StopSignals(interp::Machine& m) {
        signal_target.store(&m);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &saved_[i]);
    }
    ~StopSignals() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
        signal_target.store(nullptr);
    }

  private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[3]{};
};

// The tick count of the BIOS at power-on: the time of day, or for the
// virtual clock a fixed morning hour (08:00:00).
uint32_t start_ticks(const std::string& clock) {
    double seconds = 8 * 3600.0;
    if (clock != "virtual") {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    }
    return static_cast<uint32_t>(seconds * 1193182.0 / 65536.0);
}

// The DOS date at power-on: the host's local date, or for the virtual
// clock a fixed day (1 March 1995).
pc::PcConfig::StartDate start_date(const std::string& clock) {
    if (clock == "virtual") return {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday)};
}

// Where the program appears in DOS: inside a mounted drive when it lies in
// one; otherwise its own folder becomes the next free drive.
std::string mount_program(pc::VirtualPc& pc, const fs::path& program) {
    auto& drives = pc.dos().drives();
    constexpr size_t kMaxDosPath = 127;
    if (auto dos = drives.dos_path_of(program); dos && dos->size() <= kMaxDosPath) return *dos;
    const int drive = drives.next_free_drive();
    std::error_code ec;
    if (drive < 0 || !drives.mount(drive, fs::canonical(program, ec).parent_path()))
        throw HaltError(HaltStatus::HostFailure, "no drive left for the program's folder");
    if (auto dos = drives.dos_path_of(program); dos && dos->size() <= kMaxDosPath) return *dos;
    throw HaltError(HaltStatus::HostFailure, "the program's name has no DOS form");
}

// The front end and its outputs, as the options ask for them.
host::DisplayOptions display_options(const SessionOptions& options) {
    host::DisplayOptions display;
    display.display = options.display;
    display.title = options.program.filename().string() + " - zinrun";
    display.screenshot = options.screenshot;
    display.wav = options.wav;
    if (options.verbose)
        display.note = [](const std::string& text) {
            std::fprintf(stderr, "zinrun: %s\n", text.c_str());
        };
    return display;
}

// On the real clock, the host ticker stands in for the timer interrupt: at
// each timer tick and each frame of the front end it marks the interpreter
// for servicing (the run that runs now, a nested one included). The virtual
// clock needs none: its time moves at the statement markers themselves.
std::unique_ptr<pc::HostTicker> start_host_ticker(interp::Machine& m) {
    if (m.pc.clock().is_virtual()) return nullptr;
    const pc::HostFrontEnd* front_end = m.pc.front_end();
    const uint64_t frame_us = front_end ? front_end->frame_interval_us() : 0;
    return std::make_unique<pc::HostTicker>(
        m.pc.clock(),
        [&m, frame_us](uint64_t now_us) {
            const uint64_t tick = m.pc.timer().next_tick_after(now_us);
            return frame_us ? std::min(tick, now_us + frame_us) : tick;
        },
        [wake = std::optional<interp::HostWake>(),
         woken = static_cast<interp::Machine*>(nullptr)]() mutable {
            interp::Machine* running = signal_target.load();
            if (!running) return;
            if (running != woken) {
                wake.emplace(*running);
                woken = running;
            }
            (*wake)();
        });
}

// The host files of the printer and serial ports.
void attach_ports(pc::VirtualPc& pc, const SessionOptions& options) {
    for (int i = 0; i < 4; ++i) {
        const fs::path& lpt = options.printer_files[i];
        if (!lpt.empty() && !pc.printers().attach(i, lpt))
            throw HaltError(HaltStatus::HostFailure,
                            "--lpt" + std::to_string(i + 1) + ": cannot write " + lpt.string());
        const fs::path& com = options.serial_files[i];
        if (!com.empty() && !pc.serial_ports().attach(i, com))
            throw HaltError(HaltStatus::HostFailure,
                            "--com" + std::to_string(i + 1) + ": cannot write " + com.string());
    }
}

// The keys of the run: the script given, or in a run without a keyboard
// what the key stream brings.
std::unique_ptr<host::KeyScript> attach_keys(pc::VirtualPc& pc, const SessionOptions& options,
                                             host::FrontEnds& front_ends) {
    std::unique_ptr<host::KeyScript> keys;
    if (options.keys_given)
        keys = std::make_unique<host::KeyScript>(options.keys);
    else if (front_ends.headless() && options.key_stream_fd >= 0)
        keys =
            std::make_unique<host::KeyScript>(std::vector<host::KeyItem>{}, options.key_stream_fd);
    if (!keys) return keys;
    keys->hand_over = !front_ends.headless() && !options.keys_then_exit;
    keys->on_shot = [&front_ends](const std::string& name) {
        std::string error;
        if (!front_ends.shot(name, error)) throw HaltError(HaltStatus::HostFailure, error);
    };
    keys->attach(pc);
    return keys;
}

// The window's title once the program has ended: how it ended, and in a
// normal end what the user does next.
std::string ended_title(const SessionOptions& options, int16_t error) {
    const std::string name = options.program.filename().string();
    if (error == 0) return name + " - ended, press a key or close";
    // As the run time writes it on the screen: the blank after '#' takes
    // the sign.
    char number[8];
    std::snprintf(number, sizeof number, "%c%03d", error < 0 ? '-' : ' ',
                  error < 0 ? -error : static_cast<int>(error));
    return name + " - Error #" + number;
}

// The final text screen, taken however the run ended.
void keep_screen(pc::VirtualPc& pc, const SessionOptions& options,
                 std::optional<std::string>& screen) {
    if (!options.dump_screen.empty()) screen = host::text_screen_dump(pc);
}

// Writes the kept screen for --dump-screen; a file that cannot be written
// is the host's refusal.
int write_screen_dump(const SessionOptions& options, const std::optional<std::string>& screen,
                      int status) {
    if (!screen) return status;
    if (options.dump_screen == "-") {
        std::fwrite(screen->data(), 1, screen->size(), options.screen_out);
        std::fflush(options.screen_out);
        return status;
    }
    std::FILE* out = std::fopen(options.dump_screen.c_str(), "wb");
    bool written = out && std::fwrite(screen->data(), 1, screen->size(), out) == screen->size();
    if (out) written = std::fclose(out) == 0 && written;
    if (written) return status;
    std::fprintf(stderr, "zinrun: --dump-screen: cannot write %s\n", options.dump_screen.c_str());
    return static_cast<int>(HaltStatus::HostFailure);
}

// An output file of the end of the run (--screenshot, --dump-screen) that
// cannot be written is found before the run, so that nobody plays through
// a program to lose its last screen. The file itself is made only at the end.
void check_output_file(const std::string& option, const fs::path& file) {
    if (file.empty() || file == "-") return;
    std::error_code ec;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string problem;
    if (fs::is_directory(file, ec))
        problem = "it is a folder";
    else if (!fs::is_directory(folder, ec))
        problem = "no folder " + folder.string();
    else if (fs::exists(file, ec) ? ::access(file.c_str(), W_OK) != 0
                                  : ::access(folder.c_str(), W_OK | X_OK) != 0)
        problem = std::strerror(errno);
    if (!problem.empty())
        throw HaltError(HaltStatus::HostFailure,
                        option + ": cannot write " + file.string() + " (" + problem + ")");
}

// A run that ended with an error in a window or a terminal: its screen is
// gone with the front end, so the error is told on standard error as well
// (a headless run shows the run time's own message on standard output).
void report_error(interp::Machine& m, const SessionOptions& options) {
    const int16_t code = loader::state(m).pending_error;
    if (code == 0) return;
    int module = -1;
    for (int i = 0; i < loader::module_count(m) && m.code_segment != 0; ++i)
        if (loader::module_segment(m, i) == m.code_segment) module = i;
    std::fprintf(
        stderr, "zinrun: %s\n",
        error_report(options.program.filename().string(), code, module, m.statement_position)
            .c_str());
}

}  // namespace

int run_session(const SessionOptions& options) {
    pc::PcConfig config;
    config.start_ticks = start_ticks(options.clock);
    config.start_date = start_date(options.clock);
    config.clock = options.clock == "virtual" ? pc::ClockMode::Virtual : pc::ClockMode::Real;
    config.ems_kb = options.ems_kb;
    config.adapter = options.adapter;
    config.mouse = options.mouse;
    bool has_c = false;
    for (const auto& [drive, folder] : options.drives) has_c = has_c || drive == 2;
    if (!has_c) config.drives.emplace_back(2, fs::current_path());
    for (const auto& d : options.drives) config.drives.push_back(d);

    host::StdoutMirror mirror(options.screen_out);
    int status = 0;
    std::optional<std::string> screen;
    try {
        check_output_file("--screenshot", options.screenshot);
        check_output_file("--dump-screen", options.dump_screen);
        pc::VirtualPc pc(config);
        host::FrontEnds front_ends(pc, display_options(options));
        pc::Subscription echo;
        pc::Subscription mirror_front_end;
        if (front_ends.headless()) {
            echo = pc.attach_screen_echo([&mirror](uint8_t byte) { mirror.put(byte); });
            mirror_front_end = pc.attach_front_end(mirror);
        }
        attach_ports(pc, options);
        const std::unique_ptr<host::KeyScript> keys = attach_keys(pc, options, front_ends);
        const std::string dos_path = mount_program(pc, options.program);
        std::string tail;
        for (const std::string& arg : options.program_args) tail += " " + arg;
        const uint16_t psp = pc.dos().create_process(
            dos_path, tail, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}, interp::dseg::kParagraphs);
        interp::Machine machine(pc, psp, runtime::subsystems());
        loader::state(machine).warn = [&mirror](const std::string& text) {
            mirror.flush();
            std::fprintf(stderr, "zinrun: warning: %s\n", text.c_str());
        };
        StopSignals stop_signals(machine);
        const pc::Subscription child_runs = attach_child_runner(pc, signal_target);
        const auto ticker = start_host_ticker(machine);
        try {
            status = loader::run_process(machine);
            keep_screen(pc, options, screen);
            if (!front_ends.headless()) report_error(machine, options);
            if (options.verbose && loader::state(machine).no_program)
                std::fprintf(stderr, "zinrun: %s: the file carries no program image\n",
                             options.program.string().c_str());
            if (!options.exit_at_end)
                front_ends.hold(ended_title(options, loader::state(machine).pending_error));
            // A screenshot that could not be written after all is the
            // host's refusal, as for the screen dump.
            if (!front_ends.finish()) status = static_cast<int>(HaltStatus::HostFailure);
        } catch (...) {
            interp::run_phase(machine, interp::Phase::CloseStreams);
            pc.dos().close_all_files();
            keep_screen(pc, options, screen);
            throw;
        }
    } catch (const HaltError& halt) {
        mirror.flush();
        std::fprintf(stderr, "zinrun: %s\n", halt.what());
        status = static_cast<int>(halt.status());
    } catch (const std::exception& e) {
        mirror.flush();
        std::fprintf(stderr, "zinrun: internal error: %s\n", e.what());
        status = static_cast<int>(HaltStatus::HostFailure);
    }
    mirror.flush();
    return write_screen_dump(options, screen, status);
}

}  // namespace zin::app
