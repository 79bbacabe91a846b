// The record store as a program meets it: its errors in expanded memory and
// in file mode, and the files of file mode while the run goes on and after
// it ends, whichever way it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session.h"
#include "interp/core/hooks.h"
#include "pc/ems_calls.h"
#include "support/linked_program.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in the folder besides the program and the run's outputs.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        if (name != "PROG.EXE" && name != "out.txt" && name != "err.txt" && name != "STORE")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own per test, drive C: of the run.
class EmsRun : public ::testing::Test {
  protected:
    EmsRun()
        : dir_(fs::temp_directory_path() /
               ("zinrun-ems-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "STORE");
    }
    ~EmsRun() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    void assemble(const std::string& source) {
        const tools::AsmResult assembled = tools::assemble_source(source, "ems.zasm");
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream out(dir_ / "PROG.EXE", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Runs the program in process: its exit status; the screen text in
    // `out_`.
    int run(uint32_t ems_kb) {
        std::FILE* capture = std::tmpfile();
        app::SessionOptions options;
        options.display = "none";
        options.clock = "virtual";
        options.program = dir_ / "PROG.EXE";
        options.drives.emplace_back(2, dir_);
        options.screen_out = capture;
        options.ems_kb = ems_kb;
        const int status = app::run_session(options);
        std::fflush(capture);
        std::rewind(capture);
        out_.clear();
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) out_.append(buffer, n);
        std::fclose(capture);
        return status;
    }

    std::string out_;
    fs::path dir_;
};

// ---- errors ----

constexpr char kVariables[] = R"(
.var real A, M
.var long BL[2]
.var int W
.var byte_array MB
    statement
    push_word_const 99
    op374 MB               ; dim MB(99)
)";

// M becomes the slot of a memory block: 100 bytes of MB (from element 0)
// of the given length.
std::string block_slot(int32_t length) {
    return R"(
    push_0
    op380 MB
    op36 BL
    op4 )" +
           std::to_string(length) +
           R"(
    op36 BL[1]
    op205 BL
    op204 M
    push_word_const 8
    op582
)";
}

constexpr char kFileMode[] = R"(
    op404 "C:\\STORE\\"
    op675
)";

constexpr char kPushReal[] = R"(
    op204 A
    push_0
    op404 "a real"
    op670
)";

TEST_F(EmsRun, ErrorsEndTheRunAndLeaveNoFile) {
    struct Case {
        const char* what;
        bool file_mode;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"pop as another type", false,
         std::string(kPushReal) + "op207 W\npush_word_const 3\nop676\n", 26},
        {"pick as another type", false,
         std::string(kPushReal) + "op207 W\npush_word_const 3\npush_0\nop671\n", 26},
        {"find as another type", false,
         std::string(kPushReal) + "op207 W\npush_word_const 3\nop404 \"a real\"\nop672\n", 26},
        {"pop as another type, file mode", true,
         std::string(kPushReal) + "op207 W\npush_word_const 3\nop676\n", 36},
        {"find a name not pushed", false,
         std::string(kPushReal) + "op204 A\npush_0\nop404 \"a rea\"\nop672\n", 38},
        {"find a name not pushed, file mode", true,
         std::string(kPushReal) + "op204 A\npush_0\nop404 \"a reall\"\nop672\n", 38},
        {"find a popped name, file mode", true,
         std::string(kPushReal) + "op204 A\npush_0\nop676\n" + kPushReal +
             "op204 A\npush_0\nop676\nop204 A\npush_0\nop404 \"a real\"\nop672\n",
         25},
        {"find on an empty stack, file mode", true, "op204 A\npush_0\nop404 \"x\"\nop672\n", 25},
        {"push a block of 1 MB", false,
         block_slot(1048576) + "op158 M\npush_word_const 12\nop404 \"\"\nop670\n", 27},
        {"push an empty block", false,
         block_slot(0) + "op158 M\npush_word_const 12\nop404 \"\"\nop670\n", 39},
        {"pop a block longer than the record", false,
         block_slot(50) + "op158 M\npush_word_const 12\nop404 \"\"\nop670\n" + block_slot(51) +
             "op158 M\npush_word_const 12\nop676\n",
         28},
        {"pick a block longer than the record", false,
         block_slot(50) + "op158 M\npush_word_const 12\nop404 \"\"\nop670\n" + block_slot(51) +
             "op158 M\npush_word_const 12\npush_0\nop671\n",
         28},
        {"a name of 17 characters", false,
         "op204 A\npush_0\nop404 \"seventeen chars!!\"\nop670\nop204 A\npush_0\nop404 \"seventeen "
         "chars!!\"\nop672\n",
         38},
        {"a name of 17 characters, file mode", true,
         "op204 A\npush_0\nop404 \"seventeen chars!!\"\nop670\nop204 A\npush_0\nop404 \"seventeen "
         "chars!!\"\nop672\n",
         38},
        {"take over from a missing file", false, "op404 \"NONE.DAT\"\nop678\n", 37},
        {"hand over into a missing folder", false, "op404 \"C:\\\\NONE\\\\H.DAT\"\nop677\n", 37},
        {"push an array not dimensioned", false,
         "op466 MB\npush_word_const 10\nop404 \"\"\nop670\nop466 MB\npush_word_const 10\nop404 "
         "\"\"\nop670\n",
         18},
        {"push an array not dimensioned, file mode", true,
         "op466 MB\npush_word_const 10\nop404 \"\"\nop670\nop466 MB\npush_word_const 10\nop404 "
         "\"\"\nop670\n",
         18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assemble(std::string(kVariables) + (c.file_mode ? kFileMode : "") + c.body +
                 "    end_program\n");
        EXPECT_EQ(run(c.file_mode ? 0 : 2048), c.status);
        EXPECT_EQ(files_in(dir_), std::vector<std::string>{});
    }
}

// More than the manager has: 160 KB are the directory page, one data
// handle of 8 pages and one page over, so an array of 20000 reals needs a
// second data handle that cannot be had.
TEST_F(EmsRun, PushBeyondTheLastPage) {
    assemble(R"(
.var real_array R
    statement
    op4 19999
    op358 R
    op462 R
    push_word_const 6
    op404 ""
    op670
    end_program
)");
    EXPECT_EQ(run(160), 15);
}

// n = 0 is the top, n < 0 counts down from it, n > 0 up from the bottom;
// removing more records than there are empties the stack.
TEST_F(EmsRun, PickAndRemove) {
    for (const bool file_mode : {false, true}) {
        SCOPED_TRACE(file_mode ? "file mode" : "expanded memory");
        std::string source = std::string(kVariables) + (file_mode ? kFileMode : "");
        for (int value : {1, 2, 3})
            source += "op218 " + std::to_string(value) + ", A\n" + kPushReal;
        auto pick = [](int n) {
            return "op204 M\npush_0\nop4 " + std::to_string(n) + "\nop671\nop158 M\nop252\n";
        };
        source += pick(0) + pick(-1) + pick(1) + pick(3) + pick(-2) + "push_1\nop673\n" + pick(0) +
                  "push_0\nop673\n" + pick(0) + "push_word_const 9\nop673\n";
        source += "op218 4, A\n" + std::string(kPushReal) + pick(1) + "end_program\n";
        assemble(source);
        EXPECT_EQ(run(file_mode ? 0 : 2048), 0);
        EXPECT_EQ(out_, "32131224");
        EXPECT_EQ(files_in(dir_), std::vector<std::string>{});
    }
}

// A block popped or picked with length 0 copies nothing; a shorter one
// copies its length.
TEST_F(EmsRun, BlocksShorterThanTheRecord) {
    for (const bool file_mode : {false, true}) {
        SCOPED_TRACE(file_mode ? "file mode" : "expanded memory");
        assemble(std::string(kVariables) + (file_mode ? kFileMode : "") + R"(
    op466 MB
    push_word_const 5
    op532                  ; the block's bytes are 5
)" + block_slot(100) +
                 R"(
    op158 M
    push_word_const 12
    op404 ""
    op670
    op466 MB
    push_0
    op532
)" + block_slot(0) +
                 R"(
    op158 M
    push_word_const 12
    push_0
    op671                  ; copies nothing
)" + block_slot(3) +
                 R"(
    op158 M
    push_word_const 12
    op676                  ; copies 3 bytes
    push_0
    op372 MB
    op253
    push_word_const 2
    op372 MB
    op253
    push_word_const 3
    op372 MB
    op253
    end_program
)");
        EXPECT_EQ(run(file_mode ? 0 : 2048), 0);
        EXPECT_EQ(out_, "550");
        EXPECT_EQ(run(file_mode ? 0 : 2048), 0);
    }
}

// The data of each record file as the record's type gives it: strings
// not padded to an even length. The hand-over at the end keeps the files
// for the next program, so they are there after the run.
TEST_F(EmsRun, RecordFilesHoldTheDataOfTheirType) {
    assemble(std::string(kVariables) + kFileMode + R"(
.var string S
.var string_array SA
.var bool_array BA
    op404 "abc"
    op424 S
    op425 S
    push_word_const 5
    op404 "text"
    op670
    push_1
    op430 SA
    push_0
    op404 "odd"
    op429 SA
    op467 SA
    push_word_const 11
    op404 ""
    op670
    push_word_const 9
    op366 BA
    op464 BA
    push_word_const 8
    op404 "bits"
    op670
    op466 MB
    push_word_const 5
    op532
)" + block_slot(3) +
             R"(
    op158 M
    push_word_const 12
    op404 ""
    op670
    op404 "H.DAT"
    op677
    end_program
)");
    EXPECT_EQ(run(0), 0);
    const fs::path store = dir_ / "STORE";
    EXPECT_EQ(files_in(dir_),
              (std::vector<std::string>{"H.DAT", "STORE/0.$@@", "STORE/1.$SV", "STORE/2.$SA",
                                        "STORE/3.$CA", "STORE/4.$MM"}));
    EXPECT_EQ(slurp(store / "1.$SV"), std::string("\x03\0abc", 5));
    const std::string strings = slurp(store / "2.$SA");
    ASSERT_EQ(strings.size(), 16u + 5 + 2);
    EXPECT_EQ(strings.substr(16), std::string("\x03\0odd\0\0", 7));
    EXPECT_EQ(slurp(store / "3.$CA").size(), 16u + 2);
    EXPECT_EQ(slurp(store / "4.$MM"), "\x05\x05\x05");
    EXPECT_EQ(slurp(store / "0.$@@"), std::string("\x01\0text\0\0\0\0\0\0\0\0\0\0\0\0"
                                                  "\x03\0bits\0\0\0\0\0\0\0\0\0\0\0\0",
                                                  36));
}

// At the exit steps the store's handles go back to the manager, unless the
// store was handed over: then they stay for the next program, whether the
// run ended normally or with an error.
TEST(EmsHandles, ReleasedAtExitUnlessHandedOver) {
    struct Case {
        const char* what;
        const char* code;
        int error;
        int unallocated;
    };
    const Case cases[] = {
        {"normal end", "", 0, 128},
        {"error", "op204 A\npush_0\nop676\nop204 A\npush_0\nop676\n", 25, 128},
        {"handed over", "op404 \"H.DAT\"\nop677\ndrop\n", 0, 128 - 9},
        {"handed over, then an error",
         "op404 \"H.DAT\"\nop677\ndrop\nop204 A\npush_0\nop676\nop204 A\npush_0\nop676\n", 25,
         128 - 9},
        {"handed over and taken over again",
         "op404 \"H.DAT\"\nop677\ndrop\nop404 \"H.DAT\"\nop678\ndrop\n", 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::LinkedProgram p(std::string(R"(
.var real A
    statement
    op204 A
    push_0
    op404 "a"
    op670
)") + c.code + "    end_program\n");
        const fs::path dir =
            fs::temp_directory_path() / ("zinrun-ems-handles-" + std::to_string(getpid()));
        fs::create_directories(dir);
        ASSERT_TRUE(p.m.pc.dos().drives().mount(2, dir));
        interp::run_phase(p.m, interp::Phase::StartDevices);
        const auto before = pc::ems::unallocated_pages(p.m.pc);
        EXPECT_EQ(before.value, 128 - 9);
        const testing::Outcome outcome = p.run();
        EXPECT_EQ(outcome.kind,
                  c.error ? testing::Outcome::Kind::Error : testing::Outcome::Kind::Ended);
        EXPECT_EQ(outcome.code, c.error);
        interp::run_phase(p.m, interp::Phase::ShutdownMemory);
        EXPECT_EQ(pc::ems::unallocated_pages(p.m.pc).value, c.unallocated);
        fs::remove_all(dir);
    }
}

// ---- the files of file mode ----

// Starts zinrun on the program in the folder with its standard input from a
// pipe (the keyboard); the write end of the pipe in `keys`.
pid_t start(const fs::path& dir, int& keys) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const std::string binary =
        (fs::canonical("/proc/self/exe").parent_path().parent_path() / "zinrun").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(pipe_ends[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        close(pipe_ends[1]);
        execl(binary.c_str(), binary.c_str(), "--display=none", "--clock=virtual", "--ems=off",
              "PROG.EXE", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[0]);
    keys = pipe_ends[1];
    return pid;
}

// Waits up to 5 s for the condition.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The wait status, or -1 (after SIGKILL) when the run does not end in 5 s.
int wait_for(pid_t pid) {
    int status = 0;
    if (eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Pushes a real without a name and a 16-bit variable named "counter" into
// a directory, waits for a key, pops the 16-bit variable, waits for a key,
// then ends as the ending says.
std::string file_mode_program(const std::string& ending) {
    return R"(
.var real A
.var int W
    statement
    op404 "C:\\STORE\\"
    op675
    op218 2.5, A
    op204 A
    push_0
    op404 ""
    op670
    push_word_const 513
    op161 W
    op207 W
    push_word_const 3
    op404 "counter"
    op670
    op945
    drop
    statement
    op207 W
    push_word_const 3
    op676
    op945
    drop
    statement
)" + ending +
           R"(
    end_program
)";
}

TEST_F(EmsRun, FileModeFilesWhileTheRunGoesOnAndNoneAfterItEnds) {
    struct Ending {
        const char* what;
        const char* code;
        bool signal;
        int status;
    };
    const Ending endings[] = {
        {"normal end", "op945\ndrop\n", false, 0},
        {"run-time error",
         "op945\ndrop\nop207 W\npush_word_const 3\nop676\nop207 W\npush_word_const 3\nop676\n",
         false, 36},
        {"stop from outside", "op945\ndrop\n", true, 130},
    };
    const std::string real_bytes("\0\0\0\0\0\0\x04\x40", 8);
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        assemble(file_mode_program(e.code));
        int keys = -1;
        const pid_t pid = start(dir_, keys);
        ASSERT_GT(pid, 0);
        const fs::path store = dir_ / "STORE";
        // Both records pushed: one file each, the name in the index.
        ASSERT_TRUE(eventually([&] { return slurp(store / "2.$WV").size() == 2; }));
        EXPECT_EQ(files_in(dir_),
                  (std::vector<std::string>{"STORE/0.$@@", "STORE/1.$FV", "STORE/2.$WV"}));
        EXPECT_EQ(slurp(store / "1.$FV"), real_bytes);
        EXPECT_EQ(slurp(store / "2.$WV"), std::string("\x01\x02", 2));
        EXPECT_EQ(slurp(store / "0.$@@"), std::string("\x02\0counter\0\0\0\0\0\0\0\0\0", 18));
        // The pop deletes the record's file and cuts its entry from the
        // index.
        ASSERT_EQ(write(keys, "x", 1), 1);
        ASSERT_TRUE(eventually([&] { return !fs::exists(store / "2.$WV"); }));
        EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"STORE/0.$@@", "STORE/1.$FV"}));
        EXPECT_EQ(slurp(store / "0.$@@"), "");
        EXPECT_EQ(slurp(store / "1.$FV"), real_bytes);
        ASSERT_EQ(write(keys, "y", 1), 1);
        if (e.signal) {
            std::this_thread::sleep_for(100ms);
            kill(pid, SIGTERM);
        } else {
            ASSERT_EQ(write(keys, "z", 1), 1);
        }
        const int status = wait_for(pid);
        close(keys);
        ASSERT_NE(status, -1) << "still running after 5 s";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), e.status);
        EXPECT_EQ(files_in(dir_), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zin
