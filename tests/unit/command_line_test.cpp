// The command lines of zinrun, zinasm and zindis as a user meets them: a
// misspelt option is named with the option meant, a folder is not taken for
// a file, bad usage ends with status 2 and one "TOOL:" line, --help and
// --version end with 0; outputs and front ends that the host refuses end
// with status 6 and one line, never with an invisible run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ToolRun {
    int status;
    std::string out, err;
};

class CommandLine : public ::testing::Test {
  protected:
    CommandLine()
        : dir_(fs::temp_directory_path() /
               ("zinrun-cli-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder");
        const tools::AsmResult assembled = tools::assemble_source(R"(
    statement
    print_text "hello"
    newline
    end_program
)",
                                                                  "prog.zasm");
        EXPECT_TRUE(assembled.ok());
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream(dir_ / "PROG.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir_ / "NOTES.TXT") << "no program in here\n";
    }
    ~CommandLine() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs a tool of the build (zinrun, zinasm, zindis) in the test's folder
    // with `env` before it, standard input from /dev/null.
    ToolRun run(const std::string& env, const std::string& tool, const std::string& args) {
        const fs::path binary = fs::canonical("/proc/self/exe").parent_path().parent_path() / tool;
        // The window libraries keep allocations of their own to the end.
        const std::string command =
            "cd '" + dir_.string() + "' && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + env +
            " '" + binary.string() + "' " + args + " >out.txt 2>err.txt </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"),
                slurp(dir_ / "err.txt")};
    }

    fs::path dir_;
};

struct Case {
    const char* env;
    const char* tool;
    const char* args;
    int status;
    const char* out_has;  // a piece of standard output; "" for none at all
    const char* err;      // standard error exactly
};

void check(const ToolRun& got, const Case& c) {
    const std::string what = std::string(c.env) + " " + c.tool + " " + c.args;
    EXPECT_EQ(got.status, c.status) << what << "\n" << got.err;
    if (*c.out_has)
        EXPECT_NE(got.out.find(c.out_has), std::string::npos) << what << "\n" << got.out;
    else
        EXPECT_EQ(got.out, "") << what;
    EXPECT_EQ(got.err, c.err) << what;
}

TEST_F(CommandLine, UsageMessagesSayWhatWasMeant) {
    const Case cases[] = {
        {"", "zinrun", "--dispaly=none PROG.EXE", 2, "",
         "zinrun: unknown option --dispaly=none (did you mean --display?)\n"},
        {"", "zinrun", "--keys-flie keys.txt PROG.EXE", 2, "",
         "zinrun: unknown option --keys-flie (did you mean --keys-file?)\n"},
        {"", "zinrun", "--frobnicate PROG.EXE", 2, "",
         "zinrun: unknown option --frobnicate (try --help)\n"},
        // After PROGRAM the words are the program's own.
        {"", "zinrun", "--display=none PROG.EXE --dispaly -q", 0, "hello\n", ""},
        {"", "zinrun", "folder", 2, "", "zinrun: folder: is a folder, not a program file\n"},
        {"", "zinrun", "missing.exe", 2, "", "zinrun: missing.exe: no such file\n"},
        {"", "zinrun", "--help", 0, "Exit status:", ""},
        {"", "zinrun", "--help", 0, "{Ctrl-Break}", ""},
        {"", "zinasm", "--outptu=x.exe prog.zasm", 2, "",
         "zinasm: unknown option --outptu=x.exe (did you mean --output?)\n"},
        {"", "zinasm", "", 2, "", "zinasm: SOURCE is required\n"},
        {"", "zinasm", "folder", 2, "", "zinasm: folder: is a folder, not a source file\n"},
        {"", "zinasm", "--version", 0, "zinasm ", ""},
        {"", "zinasm", "--help", 0, "Exit status:", ""},
        {"", "zindis", "--linkd PROG.EXE", 2, "",
         "zindis: unknown option --linkd (did you mean --linked?)\n"},
        {"", "zindis", "folder", 2, "", "zindis: folder: is a folder, not an executable\n"},
        {"", "zindis", "--version", 0, "zindis ", ""},
        {"", "zindis", "--help", 0, "--linked", ""},
    };
    for (const Case& c : cases) check(run(c.env, c.tool, c.args), c);
}

// A file without a program image is the program contract's own ending:
// the run time's message and status 0; -v names the file as well.
TEST_F(CommandLine, FileWithoutAProgramImage) {
    const Case cases[] = {
        {"", "zinrun", "--display=none NOTES.TXT", 0, "No ZIN-EXE-File\n", ""},
        {"", "zinrun", "-v --display=none NOTES.TXT", 0, "No ZIN-EXE-File\n",
         "zinrun: NOTES.TXT: the file carries no program image\n"},
    };
    for (const Case& c : cases) check(run(c.env, c.tool, c.args), c);
}

TEST_F(CommandLine, RefusedOutputsAndFrontEndsEndWithStatus6) {
    const Case cases[] = {
        // Found before the run: nothing runs.
        {"", "zinrun", "--display=none --screenshot=nowhere/end.png PROG.EXE", 6, "",
         "zinrun: --screenshot: cannot write nowhere/end.png (no folder nowhere)\n"},
        {"", "zinrun", "--display=none --screenshot=folder PROG.EXE", 6, "",
         "zinrun: --screenshot: cannot write folder (it is a folder)\n"},
        {"", "zinrun", "--display=none --dump-screen=folder PROG.EXE", 6, "",
         "zinrun: --dump-screen: cannot write folder (it is a folder)\n"},
        // A window without a display is no invisible run.
        {"env -u DISPLAY -u WAYLAND_DISPLAY", "zinrun", "--display=sdl PROG.EXE", 6, "",
         "zinrun: no window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        {"env -u WAYLAND_DISPLAY DISPLAY=:9873", "zinrun", "--display=sdl PROG.EXE", 6, "",
         "zinrun: no window: the display DISPLAY=:9873 does not answer\n"},
        {"env SDL_VIDEODRIVER=none-such", "zinrun", "--display=sdl PROG.EXE", 6, "",
         "zinrun: no window: none-such not available\n"},
        // auto falls back to the terminal, here (no terminal) to none.
        {"env -u WAYLAND_DISPLAY DISPLAY=:9873", "zinrun", "--display=auto PROG.EXE", 0, "hello\n",
         ""},
        {"env -u WAYLAND_DISPLAY DISPLAY=:9873", "zinrun", "-v PROG.EXE", 0, "hello\n",
         "zinrun: no window: the display DISPLAY=:9873 does not answer; the screen goes to "
         "standard output\n"},
    };
    for (const Case& c : cases) check(run(c.env, c.tool, c.args), c);
}

}  // namespace
}  // namespace zin
