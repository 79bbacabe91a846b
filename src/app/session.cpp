#include "app/session.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>

#include "host/stdout_mirror.h"
#include "interp/data_segment.h"
#include "interp/machine.h"
#include "loader/startup.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::app {

namespace fs = std::filesystem;

namespace {

// The run that a host signal (SIGINT, SIGTERM, SIGHUP) asks to stop. A
// signal handler can reach nothing else; it only sets atomic flags, and the
// run ends in order at its next statement, files flushed and closed.
std::atomic<interp::Machine*> signal_target{nullptr};

extern "C" void on_stop_signal(int) {
    if (interp::Machine* m = signal_target.load()) {
        m->pc.request_stop();
        m->request_attention(0);
    }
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

// Where the program appears in DOS: inside a mounted drive when it lies in
// one; otherwise its own folder becomes the next free drive.
std::string mount_program(pc::VirtualPc& pc, const fs::path& program) {
    auto& drives = pc.dos().drives();
    constexpr size_t kMaxDosPath = 127;
    if (auto dos = drives.dos_path_of(program); dos && dos->size() <= kMaxDosPath) return *dos;
    const int drive = drives.next_free_drive();
    std::error_code ec;
    if (drive < 0 || !drives.mount(drive, fs::canonical(program, ec).parent_path()))
        throw HaltError(HaltStatus::kHostFailure, "no drive left for the program's folder");
    if (auto dos = drives.dos_path_of(program); dos && dos->size() <= kMaxDosPath) return *dos;
    throw HaltError(HaltStatus::kHostFailure, "the program's name has no DOS form");
}

}  // namespace

int run_session(const SessionOptions& options) {
    pc::PcConfig config;
    config.start_ticks = start_ticks(options.clock);
    bool has_c = false;
    for (const auto& [drive, folder] : options.drives) has_c = has_c || drive == 2;
    if (!has_c) config.drives.emplace_back(2, fs::current_path());
    for (const auto& d : options.drives) config.drives.push_back(d);

    host::StdoutMirror mirror(options.screen_out);
    int status = 0;
    try {
        pc::VirtualPc pc(config);
        pc.set_screen_echo([&mirror](uint8_t byte) { mirror.put(byte); });
        const std::string dos_path = mount_program(pc, options.program);
        std::string tail;
        for (const std::string& arg : options.program_args) tail += " " + arg;
        const uint16_t psp = pc.dos().create_process(
            dos_path, tail, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}, interp::dseg::kParagraphs);
        interp::Machine machine(pc, psp);
        machine.loader.warn = [&mirror](const std::string& text) {
            mirror.flush();
            std::fprintf(stderr, "zinrun: warning: %s\n", text.c_str());
        };
        StopSignals stop_signals(machine);
        try {
            status = loader::run_process(machine);
        } catch (...) {
            pc.dos().close_all_files();
            throw;
        }
    } catch (const HaltError& halt) {
        mirror.flush();
        std::fprintf(stderr, "zinrun: %s\n", halt.what());
        status = static_cast<int>(halt.status());
    } catch (const std::exception& e) {
        mirror.flush();
        std::fprintf(stderr, "zinrun: internal error: %s\n", e.what());
        status = static_cast<int>(HaltStatus::kHostFailure);
    }
    mirror.flush();
    return status;
}

}  // namespace zin::app
