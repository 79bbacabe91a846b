// Running programs from programs: the virtual DOS's EXEC and 4Dh with DOS
// programs on the processor, and the command shell's reading of command
// lines, its DIR listing and its reach, which ends at the drives.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "pc/command_shell.h"
#include "pc/dos_kernel.h"
#include "pc/virtual_pc.h"

namespace zin::pc {
namespace {

namespace fs = std::filesystem;

// ---- reading command lines ----

struct ParseCase {
    const char* line;
    const char* name;
    std::vector<std::string> words;
    const char* output;
    bool append;
};

TEST(CommandShellParse, SplitsTheCommandAsDosReadsIt) {
    const ParseCase cases[] = {
        {"  type   x.txt  ", "TYPE", {"x.txt"}, "", false},
        {"DIR/B", "DIR", {"/B"}, "", false},
        {"dir *.txt/b", "DIR", {"*.txt", "/b"}, "", false},
        {"CD..", "CD", {".."}, "", false},
        {"cd\\sub", "CD", {"\\sub"}, "", false},
        {"copy a.txt,b.txt", "COPY", {"a.txt", "b.txt"}, "", false},
        {"echo hi > out.txt", "ECHO", {"hi"}, "out.txt", false},
        {"dir >>list.txt /b", "DIR", {"/b"}, "list.txt", true},
        {"C:", "C:", {}, "", false},
        {"", "", {}, "", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandShell::Command parsed = CommandShell::parse(c.line);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.words, c.words);
        EXPECT_EQ(parsed.output, c.output);
        EXPECT_EQ(parsed.append, c.append);
    }
}

TEST(CommandShellParse, KeepsTheTextBehindTheName) {
    EXPECT_EQ(CommandShell::parse("ECHO.").rest, ".");
    EXPECT_EQ(CommandShell::parse("echo  two  blanks").rest, "  two  blanks");
    EXPECT_EQ(CommandShell::parse("SET A=b c").rest, " A=b c");
}

// ---- the DIR line ----

constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dos_time(int hour, int minute) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5));
}

TEST(CommandShellDir, LinesInTheDosListingForm) {
    struct Case {
        const char* name;
        uint8_t attributes;
        uint32_t size;
        uint16_t date, time;
        const char* line;
    } cases[] = {
        {"FILE.TXT", kAttrArchive, 12, dos_date(1995, 3, 1), dos_time(8, 5),
         "FILE     TXT        12 03-01-95   8:05a"},
        {"SUB", kAttrDirectory, 0, dos_date(1995, 3, 1), dos_time(12, 0),
         "SUB          <DIR>     03-01-95  12:00p"},
        {"..", kAttrDirectory, 0, dos_date(2010, 12, 31), dos_time(0, 30),
         "..           <DIR>     12-31-10  12:30a"},
        {"NOEXT", 0, 4294967295u, dos_date(1980, 1, 1), dos_time(23, 59),
         "NOEXT       4294967295 01-01-80  11:59p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandShell::dir_line(c.name, c.attributes, c.size, c.date, c.time), c.line);
}

// ---- a virtual PC with drive C: on a fresh host folder ----

void set_local_time(const fs::path& file, int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("zin_exec_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        root_ = base_ / "drive";
        fs::create_directories(root_);
        PcConfig config;
        config.drives.emplace_back(2, root_);
        pc_ = std::make_unique<VirtualPc>(config);
        echo_ = pc_->attach_screen_echo(
            [this](uint8_t byte) { screen_.push_back(static_cast<char>(byte)); });
        psp_ = pc_->dos().create_process("C:\\PARENT.EXE", "",
                                         {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}, 0x100);
        scratch_ = static_cast<uint16_t>(psp_ + 0x20);
    }
    void TearDown() override {
        echo_.reset();
        pc_.reset();
        fs::remove_all(base_);
    }

    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }

    Regs dos(Regs r) {
        pc_->int86(0x21, r);
        return r;
    }

    // 4B00h of `program` with the command tail `tail`; the registers DOS
    // returns.
    Regs exec(const std::string& program, const std::string& tail) {
        Memory& mem = pc_->memory();
        const FarPtr name(scratch_, 0);
        for (size_t i = 0; i < program.size(); ++i)
            mem.write8(name + static_cast<uint16_t>(i), program[i]);
        mem.write8(name + static_cast<uint16_t>(program.size()), 0);
        const FarPtr tail_at(scratch_, 0x100);
        mem.write8(tail_at, static_cast<uint8_t>(tail.size()));
        for (size_t i = 0; i < tail.size(); ++i)
            mem.write8(tail_at + static_cast<uint16_t>(1 + i), tail[i]);
        mem.write8(tail_at + static_cast<uint16_t>(1 + tail.size()), 0x0D);
        const FarPtr fcb(scratch_, 0x200);
        mem.fill(fcb.linear(), 16, 0);
        mem.fill(fcb.linear() + 1, 11, ' ');
        const FarPtr block(scratch_, 0x180);
        mem.write16(block, 0);
        mem.write_far(block + 2, tail_at);
        mem.write_far(block + 6, fcb);
        mem.write_far(block + 10, fcb);
        Regs r;
        r.ax = 0x4B00;
        r.ds = name.segment;
        r.dx = name.offset;
        r.es = block.segment;
        r.bx = block.offset;
        return dos(r);
    }

    std::string shell(const std::string& command) {
        screen_.clear();
        const Regs r = exec("C:\\COMMAND.COM", " /C " + command);
        EXPECT_FALSE(r.carry());
        return screen_;
    }

    fs::path base_, root_;
    std::unique_ptr<VirtualPc> pc_;
    Subscription echo_;
    std::string screen_;
    uint16_t psp_ = 0;
    uint16_t scratch_ = 0;
};

// mov dx, message; mov ah, 9; int 21h; mov ax, 4C07h; int 21h; message.
const std::string kHelloCom =
    std::string("\xBA\x0C\x01\xB4\x09\xCD\x21\xB8\x07\x4C\xCD\x21", 12) + "hi$";

TEST_F(ExecTest, DosProgramRunsAndEverythingOfTheParentComesBack) {
    write_file("HELLO.COM", kHelloCom);
    // The blocks in use, and the largest block DOS could give.
    const auto used = [this] {
        std::vector<std::pair<uint16_t, uint16_t>> blocks;
        for (const DosMemory::Block& b : pc_->dos().arena().chain())
            if (b.owner != DosMemory::kOwnerFree) blocks.emplace_back(b.owner, b.size);
        return blocks;
    };
    const auto largest = [this] { return pc_->dos().arena().allocate(0xFFFF, psp_).largest; };
    const auto used_before = used();
    const uint16_t largest_before = largest();
    const Regs dta_before = dos(Regs{.ax = 0x2F00});
    const Regs r = exec("hello.com", "");
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(screen_, "hi");
    EXPECT_EQ(dos(Regs{.ax = 0x4D00}).ax, 0x0007);
    EXPECT_EQ(dos(Regs{.ax = 0x4D00}).ax, 0x0000) << "DOS reports a child's end once";
    EXPECT_EQ(pc_->dos().current_psp(), psp_);
    const Regs dta_after = dos(Regs{.ax = 0x2F00});
    EXPECT_EQ(dta_after.es, dta_before.es);
    EXPECT_EQ(dta_after.bx, dta_before.bx);
    EXPECT_EQ(used(), used_before);
    EXPECT_EQ(largest(), largest_before);
    EXPECT_EQ(pc_->dos().nested_processes(), 0u);
}

TEST_F(ExecTest, EveryWayADosProgramEnds) {
    const struct {
        const char* how;
        std::string code;
        uint16_t reported;
    } cases[] = {
        {"4Ch with a code", std::string("\xB8\x03\x4C\xCD\x21", 5), 0x0003},
        {"INT 20h", std::string("\xB0\x09\xCD\x20", 4), 0x0000},
        {"function 00h", std::string("\xB8\x09\x00\xCD\x21", 5), 0x0000},
        {"RET to the PSP", std::string("\xC3", 1), 0x0000},
        {"the Ctrl-C exit", std::string("\xCD\x23\xB8\x05\x4C\xCD\x21", 7), 0x0100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        write_file("END.COM", c.code);
        ASSERT_FALSE(exec("END.COM", "").carry());
        EXPECT_EQ(dos(Regs{.ax = 0x4D00}).ax, c.reported);
        EXPECT_EQ(pc_->dos().nested_processes(), 0u);
    }
}

TEST_F(ExecTest, ParentFilesStayOpenAndTheChildsAreClosed) {
    // The child opens OWN.TXT, writes two bytes and ends without closing it;
    // the parent's file, open across the run, takes a write afterwards.
    const std::string child = std::string(
                                  "\xB4\x3C\x31\xC9\xBA\x1A\x01\xCD\x21"  // create OWN.TXT
                                  "\x89\xC3\xB4\x40\xB9\x02\x00\xBA\x22\x01\xCD\x21"  // write "ok"
                                  "\xB8\x00\x4C\xCD\x21",                             // end
                                  26) +
                              std::string("OWN.TXT\0ok", 10);
    ASSERT_EQ(child.find("OWN"), 0x1Au);
    write_file("CHILD.COM", child);
    Memory& mem = pc_->memory();
    const std::string parent_name = "PARENT.TXT";
    for (size_t i = 0; i < parent_name.size(); ++i)
        mem.write8(FarPtr(scratch_, static_cast<uint16_t>(0x300 + i)), parent_name[i]);
    mem.write8(FarPtr(scratch_, static_cast<uint16_t>(0x300 + parent_name.size())), 0);
    Regs create{.ax = 0x3C00, .dx = 0x300};
    create.ds = scratch_;
    create = dos(create);
    ASSERT_FALSE(create.carry());
    const uint16_t handle = create.ax;

    ASSERT_FALSE(exec("CHILD.COM", "").carry());
    EXPECT_EQ(dos(Regs{.ax = 0x4D00}).ax, 0);
    std::ifstream own(root_ / "OWN.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own), {}), "ok");

    mem.write8(FarPtr(scratch_, 0x340), 'P');
    Regs write{.ax = 0x4000, .bx = handle, .cx = 1, .dx = 0x340};
    write.ds = scratch_;
    EXPECT_FALSE(dos(write).carry()) << "the parent's handle survives the child";
    EXPECT_FALSE(dos(Regs{.ax = 0x3E00, .bx = handle}).carry());
    std::ifstream parent(root_ / "PARENT.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(parent), {}), "P");
}

TEST_F(ExecTest, RefusalsAsDosGivesThem) {
    write_file("TEXT.TXT", "just text");
    write_file("BAD.EXE", std::string("MZ\0\0\x09\0", 6) + std::string(26, '\0'));
    fs::create_directories(root_ / "FOLDER");
    // A link in the drive's folder to a host program outside it.
    std::ofstream(base_ / "HOST.COM") << "\xCD\x20";
    fs::create_symlink(base_ / "HOST.COM", root_ / "LINK.COM");
    const struct {
        const char* program;
        uint16_t error;
    } cases[] = {
        {"NOSUCH.COM", kDosFileNotFound},
        {"NODIR\\X.COM", kDosPathNotFound},
        {"FOLDER", kDosAccessDenied},
        {"TEXT.TXT", kDosBadFormat},
        {"BAD.EXE", kDosBadFormat},
        {"", kDosFileNotFound},
        {"C:\\..\\..\\..\\bin\\sh", kDosPathNotFound},
        {"LINK.COM", kDosFileNotFound},
        {"..\\HOST.COM", kDosFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Regs r = exec(c.program, "");
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
        EXPECT_EQ(pc_->dos().current_psp(), psp_);
    }
}

TEST_F(ExecTest, DirListsInTheDosForm) {
    write_file("ALPHA.TXT", "12345");
    set_local_time(root_ / "ALPHA.TXT", 1995, 3, 1, 8, 5);
    fs::create_directories(root_ / "SUB");
    set_local_time(root_ / "SUB", 1996, 7, 4, 13, 30);
    const std::string out = shell("DIR");
    const std::regex expected(
        "\r\n Volume in drive C has no label\r\n"
        " Directory of C:\\\\\r\n\r\n"
        "ALPHA    TXT         5 03-01-95   8:05a\r\n"
        "SUB          <DIR>     07-04-96   1:30p\r\n"
        "        2 File\\(s\\)          5 bytes\r\n"
        " +[0-9]+ bytes free\r\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
    EXPECT_EQ(
        shell("DIR *.BIN"),
        "\r\n Volume in drive C has no label\r\n Directory of C:\\\r\n\r\nFile not found\r\n");
    EXPECT_EQ(shell("DIR SUB /B"), "");
}

// Whatever the shell is asked, it reaches nothing outside the drive's
// folder and runs no host program.
TEST_F(ExecTest, ShellStaysInsideTheDrive) {
    std::ofstream(base_ / "SECRET.TXT") << "outside";
    EXPECT_EQ(shell("TYPE ..\\SECRET.TXT"), "File not found\r\n");
    EXPECT_EQ(shell("TYPE C:\\..\\..\\SECRET.TXT"), "File not found\r\n");
    EXPECT_EQ(shell("COPY ..\\SECRET.TXT"),
              "File not found - ..\\SECRET.TXT\r\n        0 File(s) copied\r\n");
    shell("MD ..\\..\\ESCAPE");
    EXPECT_TRUE(fs::exists(root_ / "ESCAPE")) << "'..' stops at the root";
    EXPECT_FALSE(fs::exists(base_ / "ESCAPE"));
    shell("ECHO x > ..\\..\\OUT.TXT");
    EXPECT_TRUE(fs::exists(root_ / "OUT.TXT"));
    EXPECT_FALSE(fs::exists(base_ / "OUT.TXT"));
    EXPECT_EQ(shell("sh -c true"), "Bad command or file name\r\n");
    EXPECT_EQ(shell("/bin/sh"), "Bad command or file name\r\n");
    EXPECT_EQ(std::ifstream(base_ / "SECRET.TXT").get(), 'o');
}

TEST_F(ExecTest, ShellSetsTheDateAndTimeOfTheVirtualClock) {
    EXPECT_EQ(shell("DATE 12-25-1999"), "");
    EXPECT_EQ(shell("DATE"), "Current date is Sat 12-25-1999\r\n");
    EXPECT_EQ(shell("DATE 2-30-99"), "Invalid date\r\n");
    EXPECT_EQ(shell("TIME 25:00"), "Invalid time\r\n");
    EXPECT_EQ(shell("TIME 1:45p"), "");
    const Regs t = dos(Regs{.ax = 0x2C00});
    EXPECT_EQ(t.ch(), 13);
    EXPECT_EQ(t.cl(), 45);
}

TEST_F(ExecTest, SetChangesTheShellsOwnEnvironmentOnly) {
    EXPECT_EQ(shell("SET GREETING=hello"), "");
    EXPECT_EQ(shell("SET"), "COMSPEC=C:\\COMMAND.COM\r\nPATH=C:\\\r\n")
        << "each shell has its own copy";
}

TEST_F(ExecTest, ClsBlanksTheTextScreen) {
    shell("ECHO X");
    const FarPtr first(0xB800, 0);
    ASSERT_EQ(pc_->memory().read8(first), 'X');
    shell("CLS");
    EXPECT_EQ(pc_->memory().read8(first), ' ');
    EXPECT_EQ(pc_->memory().read8(first + 1), 0x07);
    EXPECT_EQ(pc_->bda().cursor_position(0), 0);
}

TEST_F(ExecTest, ShellRunsItselfAsAProgram) {
    EXPECT_EQ(shell("COMMAND /C ECHO nested"), "nested\r\n");
    EXPECT_EQ(shell("c:\\command.com /c ver"), "\r\nzinrun DOS Version 5.00\r\n");
}

}  // namespace
}  // namespace zin::pc
