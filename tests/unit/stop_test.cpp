// Stopping a run from outside: SIGINT, SIGTERM and SIGHUP sent to zinrun,
// and the front end's quit request (its window closed), each end the run in
// order at once, also while the program runs code without statement
// markers: a tight jump loop, a keyboard poll, long string and array
// operations. What the program wrote before is all there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "interp/core/dispatch.h"
#include "pc/clock.h"
#include "pc/halt.h"
#include "support/linked_program.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// More than the standard-output mirror keeps before it writes (4096
// bytes), so that output appearing shows the program has passed this
// point, with the rest still held; then a line to the printer.
constexpr char kPrologue[] = R"(
.var long I
.var string S
.var long_array A
.var label AGAIN
    statement
    push_1
    push_word_const 100
    for_long I, _
    print_text "0123456789012345678901234567890123456789 "
    push_long_var I
    print_long
    newline
    next_long I, _
    output_to_printer
    print_text "to the printer"
    newline
    output_to_screen
    push_long_const 20000
    dim_long_array A
)";

std::string expected_stdout() {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "0123456789012345678901234567890123456789 " + std::to_string(i) + "\n";
    return text;
}

// The loops: no statement marker inside.
constexpr char kTightLoop[] = R"(
    label AGAIN
    goto_label AGAIN
    end_program
)";
constexpr char kKeyPoll[] = R"(
    loop_start
    inkey_code
    drop
    loop_end _
    end_program
)";
constexpr char kStringsAndArrays[] = R"(
    loop_start
    push_word_const 30000
    push_word_const 42
    repeat_char
    store_string_var S
    push_string_var_addr S
    string_literal "x"
    push_1
    instr
    drop
    push_long_array A
    push_long_const 7
    fill_array
    loop_end _
    end_program
)";

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path zinrun_binary() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "zinrun";
}

class StopFromOutside : public ::testing::Test {
  protected:
    StopFromOutside()
        : dir_(fs::temp_directory_path() /
               ("zinrun-stop-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~StopFromOutside() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    void assemble(const std::string& source, const std::string& file = "PROG.EXE") {
        const tools::AsmResult assembled = tools::assemble_source(source, "stop.zasm");
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream out(dir_ / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Starts zinrun headless in the folder, standard output and error to
    // files there, standard input from /dev/null.
    pid_t start(const std::string& clock) {
        // The output of an earlier run in the folder must not pass for this
        // one's before it has even opened its files.
        fs::remove(dir_ / "out.txt");
        fs::remove(dir_ / "err.txt");
        const std::string binary = zinrun_binary().string();
        const std::string clock_option = "--clock=" + clock;
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execl(binary.c_str(), binary.c_str(), "--display=none", clock_option.c_str(),
                  "--lpt1=PRN.TXT", "PROG.EXE", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // The child's wait status once it ended within `limit`; SIGKILL and -1
    // when it did not.
    static int wait_for(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // Until the screen output holds `text` (a guard against a hang, long
    // enough for a slow sanitizer build on a busy machine).
    void wait_for_output(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (slurp(dir_ / "out.txt").find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    }

    fs::path dir_;
};

TEST_F(StopFromOutside, SignalsEndLoopsWithoutStatementMarkers) {
    struct Case {
        const char* loop_name;
        const char* loop;
        int signal;
        const char* clock;
    };
    const Case cases[] = {
        {"tight jump loop", kTightLoop, SIGINT, "real"},
        {"tight jump loop", kTightLoop, SIGTERM, "virtual"},
        {"tight jump loop", kTightLoop, SIGHUP, "real"},
        {"keyboard poll", kKeyPoll, SIGINT, "virtual"},
        {"keyboard poll", kKeyPoll, SIGTERM, "real"},
        {"keyboard poll", kKeyPoll, SIGHUP, "virtual"},
        {"string and array operations", kStringsAndArrays, SIGINT, "real"},
        {"string and array operations", kStringsAndArrays, SIGTERM, "virtual"},
        {"string and array operations", kStringsAndArrays, SIGHUP, "real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loop_name) + ", " + strsignal(c.signal) + ", " + c.clock +
                     " clock");
        assemble(std::string(kPrologue) + c.loop);
        const pid_t pid = start(c.clock);
        ASSERT_GT(pid, 0);
        // The whole of the prologue's screen output shows that the program
        // is past it; the loop is reached right after.
        wait_for_output(expected_stdout());
        std::this_thread::sleep_for(200ms);
        kill(pid, c.signal);
        // A hang guard, not a measure of speed.
        const int status = wait_for(pid, 5s);
        ASSERT_NE(status, -1) << "still running 5 s after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(slurp(dir_ / "err.txt"), "zinrun: interrupted\n");
        EXPECT_EQ(slurp(dir_ / "out.txt"), expected_stdout());
        EXPECT_EQ(slurp(dir_ / "PRN.TXT"), "to the printer\r\n");
    }
}

// A file written and closed, then two still open: one with its lines in
// the stream's buffer, one that has filled the buffer once.
constexpr char kFilesProgram[] = R"(
.var long I
.var label AGAIN
    statement
    push_word_const 79
    push_1
    string_literal "CLOSED.TXT"
    push_0
    open_file
    push_1
    push_word_const 200
    for_long I, _
    print_text "closed line "
    push_long_var I
    print_long
    newline
    next_long I, _
    push_1
    close_file
    statement
    push_word_const 79
    push_2
    string_literal "OPEN.TXT"
    push_0
    open_file
    push_1
    push_word_const 20
    for_long I, _
    print_text "open "
    push_long_var I
    print_long
    newline
    next_long I, _
    push_word_const 79
    push_3
    string_literal "BIG.TXT"
    push_0
    open_file
    push_1
    push_word_const 60
    for_long I, _
    print_text "012345678"
    newline
    next_long I, _
    output_to_screen
    push_1
    push_word_const 100
    for_long I, _
    print_text "0123456789012345678901234567890123456789 "
    push_long_var I
    print_long
    newline
    next_long I, _
    label AGAIN
    goto_label AGAIN
    end_program
)";

// SIGTERM: the closed file is whole, the open ones are flushed. SIGKILL:
// the closed file is whole, and of the open ones exactly what left the
// stream's buffer is in the host file.
TEST_F(StopFromOutside, FilesAfterSigtermAndSigkill) {
    std::string closed;
    for (int i = 1; i <= 200; ++i) closed += "closed line " + std::to_string(i) + "\r\n";
    std::string open;
    for (int i = 1; i <= 20; ++i) open += "open " + std::to_string(i) + "\r\n";
    std::string big;
    for (int i = 1; i <= 60; ++i) big += "012345678\r\n";
    constexpr size_t kStreamBuffer = 512;
    ASSERT_LT(open.size(), kStreamBuffer);
    ASSERT_GT(big.size(), kStreamBuffer);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        assemble(kFilesProgram);
        const pid_t pid = start("virtual");
        ASSERT_GT(pid, 0);
        // The screen output comes after the files were written.
        wait_for_output(expected_stdout());
        std::this_thread::sleep_for(200ms);
        kill(pid, signal);
        const int status = wait_for(pid, 5s);
        ASSERT_NE(status, -1) << "still running 5 s after the signal";
        EXPECT_EQ(slurp(dir_ / "CLOSED.TXT"), closed);
        if (signal == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(slurp(dir_ / "OPEN.TXT"), "");
            EXPECT_EQ(slurp(dir_ / "BIG.TXT"), big.substr(0, kStreamBuffer));
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(slurp(dir_ / "OPEN.TXT"), open);
        EXPECT_EQ(slurp(dir_ / "BIG.TXT"), big);
    }
}

// A program that runs another with 1019, its own file open and written to
// (what it wrote still in its stream's buffer); the child writes its own
// file and then loops without statement markers.
constexpr char kParentProgram[] = R"(
    statement
    push_word_const 79
    push_1
    string_literal "PARENT.TXT"
    push_0
    open_file
    print_text "parent line"
    newline
    output_to_screen
    string_literal "CHILD.EXE"
    string_literal ""
    exec_program
    print_text "not reached"
    end_program
)";
constexpr char kLoopingChild[] = R"(
.var label AGAIN
    statement
    push_word_const 79
    push_1
    string_literal "CHILD.TXT"
    push_0
    open_file
    print_text "child line"
    newline
    output_to_screen
    print_text "child running"
    newline
    label AGAIN
    goto_label AGAIN
    end_program
)";

// SIGTERM while a program that another one started runs: the child ends in
// order and then its parent, and each one's open file holds what it wrote.
TEST_F(StopFromOutside, SigtermDuringAProgramThatAnotherStarted) {
    for (const char* clock : {"virtual", "real"}) {
        SCOPED_TRACE(clock);
        assemble(kParentProgram);
        assemble(kLoopingChild, "CHILD.EXE");
        const pid_t pid = start(clock);
        ASSERT_GT(pid, 0);
        wait_for_output("child running");
        std::this_thread::sleep_for(100ms);
        kill(pid, SIGTERM);
        const int status = wait_for(pid, 5s);
        ASSERT_NE(status, -1) << "still running 5 s after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(slurp(dir_ / "PARENT.TXT"), "parent line\r\n");
        EXPECT_EQ(slurp(dir_ / "CHILD.TXT"), "child line\r\n");
        EXPECT_EQ(slurp(dir_ / "out.txt").find("not reached"), std::string::npos);
    }
}

// Ends the test process when `limit` passes before it is released: the
// run under test never returns when it cannot be stopped.
class HangGuard {
  public:
    explicit HangGuard(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!released_cv_.wait_for(lock, limit, [this] { return released_; })) {
                  std::fprintf(stderr, "hang guard: the run did not end within %llds\n",
                               static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::thread thread_;
};

// A front end whose window is closed while the program runs: its servicing
// step asks the run to stop, as the window's close does.
class ClosedWindow : public pc::HostFrontEnd {
  public:
    void service(pc::VirtualPc& pc) override {
        if (++services == 3) pc.request_stop();
    }
    void wait(pc::VirtualPc&, uint32_t max_ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
    }
    uint32_t frame_interval_us() const override { return 10000; }
    int services = 0;
};

// The front end is serviced, and its quit request honoured, on the real
// clock's host ticker alone: the loop has no statement marker to do it.
TEST(StopFromTheFrontEnd, ClosingTheWindowEndsATightLoop) {
    testing::LinkedProgram p(R"(
.var label AGAIN
    statement
    label AGAIN
    goto_label AGAIN
    end_program
)");
    ClosedWindow window;
    const pc::Subscription attached = p.m.pc.attach_front_end(window);
    HangGuard guard(5s);
    pc::HostTicker ticker(
        p.m.pc.clock(), [&window](uint64_t now_us) { return now_us + window.frame_interval_us(); },
        interp::HostWake(p.m));
    try {
        p.run();
        ADD_FAILURE() << "the loop ended by itself";
    } catch (const HaltError& halt) {
        EXPECT_EQ(halt.status(), HaltStatus::Interrupted);
    }
    EXPECT_GE(window.services, 3);
}

}  // namespace
}  // namespace zin
