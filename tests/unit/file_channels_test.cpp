// File channels: opening files and devices, the errors of every misuse,
// records through the scratch buffer and field by field, the stream table's
// limit, region locks, and the streams' bytes reaching the host file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/channels.h"
#include "pc/dos_calls.h"
#include "support/linked_program.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using testing::LinkedProgram;

// Builds the five assembler lines that push mode, channel, name and record size, in that order,
// and then open. The mode is an int, so a letter with its high bit set or a value such as 0x0800
// can be passed too. The name is pasted into an assembler string literal and is unescaped a second
// time there: "NO\\\\A.TXT" in C++ reaches the assembler as NO\\A.TXT and the program as NO\A.TXT.
std::string open_text(int mode, int channel, const std::string& name, int size = 0) {
    return "    push_long_const " + std::to_string(mode) + "\n    push_long_const " +
           std::to_string(channel) + "\n    string_literal \"" + name + "\"\n    push_long_const " +
           std::to_string(size) + "\n    open_file\n";
}

// A program run with C: mounted on a fresh host folder.
class FileChannels : public ::testing::Test {
  protected:
    // The process number and the test name make the folder name, so test processes running side by
    // side never share a folder.
    FileChannels()
        : dir_(fs::temp_directory_path() /
               ("zinrun-files-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // A process number can come round again, so a folder left under the same name is emptied
        // before use.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~FileChannels() override { fs::remove_all(dir_); }

    // Wraps the body in declarations and a first statement marker. The declaration order fixes the
    // indexes the tests use: string_var(0) is S and long_var(0) is N. Each call replaces program_,
    // so a reference to its machine is valid only until the next call, while files in the folder
    // stay for later runs of the same test. The last program is kept so that a test can look into
    // its machine after the run.
    testing::Outcome run(const std::string& body) {
        program_ = std::make_unique<LinkedProgram>(
            ".var string S, T\n.var long N\n"
            ".var string_array A\n    statement\n" +
            body + "    end_program\n");
        // Drives count from 0 for A:, so 2 is C:.
        program_->m.pc.dos().drives().mount(2, dir_);
        return program_->run();
    }
    // Binary mode keeps carriage returns, line feeds and Ctrl-Z as given. The temporary stream
    // closes at the end of the statement, so the bytes are on the host before a program runs.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, just like an empty one. A test that must tell the
    // two apart uses fs::exists.
    std::string file(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::unique_ptr<LinkedProgram> program_;
};

TEST_F(FileChannels, MisusesRaiseTheirErrors) {
    struct Case {
        const char* what;
        std::string body;
        int error;
    };
    // Channel 1 with records of 10 bytes, selected for record work. The cases below add fields to
    // it: one of 11 bytes is too long, and one of 4 leaves 6 bytes of the record without a field.
    const std::string random =
        open_text('R', 1, "R.DAT", 10) + "    push_1\n    select_record_channel\n";
    // Negative codes are DOS errors with the sign turned: -2 file not found, -3 path not found, -5
    // access denied, -12 invalid access code. Positive ones are the run time's own. An empty name
    // gives -2 when opened to read but -3 when opened to write. With records of 10 bytes, number
    // 0x7FFFFFFF would start beyond any 32-bit file offset.
    const Case cases[] = {
        {"channel 100", open_text('O', 100, "A.TXT"), 21},
        {"channel -1", open_text('O', -1, "A.TXT"), 21},
        {"channel open twice", open_text('O', 5, "A.TXT") + open_text('O', 5, "B.TXT"), 22},
        {"device on an open channel", open_text('O', 5, "A.TXT") + open_text('O', 5, "COM1:"), 22},
        {"mode letter", open_text('X', 1, "A.TXT"), 23},
        {"mode letter with high bit", open_text('I' | 0x80, 1, "A.TXT"), 23},
        {"input from a missing file", open_text('I', 1, "MISSING.TXT"), -2},
        {"update of a missing file", open_text('U', 1, "MISSING.TXT"), -2},
        {"missing folder", open_text('O', 1, "NO\\\\A.TXT"), -3},
        {"wildcards", open_text('O', 1, "A*.TXT"), -3},
        {"wildcards to read", open_text('I', 1, "A?.TXT"), -2},
        {"name too long", open_text('O', 1, std::string(300, 'A')), -3},
        {"empty name", open_text('I', 1, ""), -2},
        {"empty name to write", open_text('O', 1, ""), -3},
        {"characters DOS refuses", open_text('O', 1, "A|B.TXT"), -3},
        {"name cut at a zero byte", open_text('I', 1, "MISSING.TXT\\x00.X"), -2},
        {"folder as a file", open_text('I', 1, "C:\\\\"), -5},
        {"extended kind 0", open_text(0x0800, 1, "A.TXT"), -12},
        {"extended read of a missing file", open_text(0x0300, 1, "MISSING.TXT"), -12},
        {"select channel 100", "    push_word_const 100\n    select_channel\n", 21},
        {"select a closed channel", "    push_7\n    select_channel\n", 24},
        {"read from channel 100", "    push_word_const 100\n    read_byte\n", 21},
        {"read from a closed channel", "    push_7\n    read_int\n", 24},
        {"string from a closed channel", "    push_1\n    push_7\n    read_string\n", 24},
        {"print to a closed channel",
         open_text('O', 1, "A.TXT") + "    push_1\n    close_file\n    print_text \"x\"\n", 24},
        {"read past the end",
         open_text('O', 1, "A.TXT") + "    print_text \"x\"\n    push_1\n    close_file\n" +
             open_text('I', 1, "A.TXT") + "    push_1\n    read_int\n",
         62},
        {"string of 0 bytes",
         open_text('O', 1, "A.TXT") + "    push_0\n    push_1\n    read_string\n", 62},
        {"line input past the end",
         open_text('O', 1, "A.TXT") + "    push_1\n    close_file\n" + open_text('I', 1, "A.TXT") +
             "    push_string_var_addr S\n    input_line\n",
         62},
        {"write to an input file",
         open_text('O', 1, "A.TXT") + "    push_1\n    close_file\n" + open_text('I', 1, "A.TXT") +
             "    print_text \"x\"\n",
         -5},
        {"read from an output file", open_text('O', 1, "A.TXT") + "    push_1\n    read_byte\n",
         62},
        {"seek before the start",
         open_text('O', 1, "A.TXT") + "    push_minus_4\n    seek_relative\n", -1},
        {"records of a sequential channel",
         open_text('O', 1, "A.TXT") + "    push_1\n    select_record_channel\n", 90},
        {"records of channel 100", "    push_word_const 100\n    select_record_channel_alt\n", 90},
        {"field without a random channel",
         "    push_4\n    push_long_var_addr N\n    add_memory_field\n", 90},
        {"field longer than the record",
         random + "    push_word_const 11\n    push_string_var_addr S\n    add_string_field\n", 90},
        {"field of length 0",
         random + "    push_0\n    push_long_var_addr N\n    add_memory_field\n", 90},
        {"record with fields missing",
         random + "    push_4\n    push_long_var_addr N\n    add_memory_field\n    put_record\n",
         90},
        {"record number below the base", random + "    push_minus_1\n    seek_record\n", 90},
        {"record number too large", random + "    push_long_const 0x7FFFFFFF\n    seek_record\n",
         90},
        {"negative record length",
         open_text('R', 1, "R.DAT", -5) +
             "    push_1\n    select_record_channel\n"
             "    push_4\n    push_long_var_addr N\n    add_memory_field\n",
         90},
        {"record past the end",
         random + "    push_word_const 10\n    push_string_var_addr S\n    add_string_field\n"
                  "    push_3\n    seek_record\n    get_record\n",
         90},
        {"field string reassigned",
         random + "    push_word_const 10\n    push_string_var_addr S\n    add_string_field\n"
                  "    put_record\n    string_literal \"short\"\n    store_string_var S\n"
                  "    push_0\n    seek_record\n    get_record\n",
         90},
        {"lines of a two-dimensional array",
         "    push_2\n    push_2\n    dim_string_array_n A, 2\n    push_string_array A\n"
         "    push_1\n    write_lines\n",
         77},
        {"load of a missing file",
         "    string_literal \"MISSING.BIN\"\n    push_long_var_addr N\n    load_memory\n", 88},
        {"save of nothing",
         "    string_literal \"EMPTY.BIN\"\n    push_long_var_addr N\n    push_0\n    "
         "save_memory\n",
         88},
    };
    // Every case gets a new program but the same folder, so files made by earlier cases are still
    // there. No case may create MISSING.TXT or MISSING.BIN, since others rely on their absence.
    for (const Case& c : cases) {
        const testing::Outcome outcome = run(c.body);
        EXPECT_TRUE(outcome.error(c.error)) << c.what << ": " << outcome;
    }
}

// After a failed open the channel is still closed: it opens afterwards.
TEST_F(FileChannels, FailedOpenLeavesTheChannelClosed) {
    const auto outcome = run(open_text('I', 3, "MISSING.TXT"));
    ASSERT_TRUE(outcome.error(-2)) << outcome;
    // The error ended the program, but its machine and channel table live on in program_, so the
    // same channel can be opened directly from here.
    dos::open_channel(program_->m, 'O', 3, "THERE.TXT", 0);
    EXPECT_GT(dos::state(program_->m).channels[3], 0);
    dos::close_all_channels(program_->m);
    EXPECT_TRUE(fs::exists(dir_ / "THERE.TXT"));
}

TEST_F(FileChannels, DeviceNamesGiveDeviceCodes) {
    struct Case {
        const char* name;
        int code;  // 0: opened as a file
    };
    // The colon makes a device name: case is ignored and so is text after the colon, while CON or
    // COM1 without it opens as a file. Port codes go down with the port number: LPT1 is -3 and
    // LPT4 is -6, COM1 is -7 and COM4 is -10.
    const Case cases[] = {
        {"CON:", -1},  {"vid:", -2},  {"MON:", -11},  {"LPT1:", -3}, {"lpt4:", -6},
        {"COM1:", -7}, {"COM2:", -8}, {"Com4:", -10}, {"CON:X", -1}, {"CON", 0},
        {"AUX", 0},    {"PRN", 0},    {"COM1", 0},
    };
    for (const Case& c : cases) {
        const auto outcome = run(open_text('O', 9, c.name) +
                                 "    push_word_const 9\n    channel_handle\n    store_long_var N\n"
                                 "    push_word_const 9\n    close_file\n");
        ASSERT_TRUE(outcome.ended()) << c.name << ": " << outcome;
        const int32_t handle = program_->long_var(0);
        // DOS hands every process handles 0 to 4 for its standard devices, so a handle from a
        // fresh open is 5 or more.
        if (c.code)
            EXPECT_EQ(handle, c.code) << c.name;
        else
            EXPECT_GT(handle, 4) << c.name << " is a file with a DOS handle";
    }
    // Port numbers outside 1 to 4 name no device: DOS refuses the colon.
    for (const char* name : {"COM5:", "LPT0:"})
        EXPECT_TRUE(run(open_text('O', 9, name)).error(-3)) << name;
}

// Records of the scratch buffer's size go in one transfer, longer ones
// field by field; both land at the record's offset, counted from the
// index base.
TEST_F(FileChannels, RecordsAroundTheScratchBufferSize) {
    for (const int length : {800, 801}) {
        for (const int base : {0, 1}) {
            SCOPED_TRACE("record length " + std::to_string(length) + ", base " +
                         std::to_string(base));
            // The folder outlives each round, and the size check below needs a file that holds
            // this round's two records alone.
            fs::remove(dir_ / "R.DAT");
            const std::string len = std::to_string(length);
            // One field, the string S, covers the whole record. The second record is written
            // before the first, so it must land at its own offset with nothing yet before it: byte
            // 800 for length 800, whichever base is set. Reading it back after S was set to
            // "first" shows that get_record refills S. S is changed with set_left because storing
            // a new string in it makes get_record fail with error 90, as the misuse cases show.
            const auto outcome =
                run("    push_long_const " + std::to_string(base) + "\n    set_index_base\n" +
                    open_text('R', 2, "R.DAT", length) +
                    "    push_2\n    select_record_channel\n"
                    "    push_long_const " +
                    len +
                    "\n    push_string_var_addr S\n    add_string_field\n"
                    "    push_string_var_addr S\n    string_literal \"second\"\n    set_left\n"
                    "    push_long_const " +
                    std::to_string(base + 1) +
                    "\n    seek_record\n    put_record\n"
                    "    push_string_var_addr S\n    string_literal \"first\"\n    set_left\n"
                    "    push_long_const " +
                    std::to_string(base) +
                    "\n    seek_record\n    put_record\n"
                    "    push_long_const " +
                    std::to_string(base + 1) + "\n    seek_record\n    get_record\n");
            ASSERT_TRUE(outcome.ended()) << outcome;
            const std::string bytes = file("R.DAT");
            ASSERT_EQ(bytes.size(), 2u * length);
            EXPECT_EQ(bytes.substr(0, 5), "first");
            EXPECT_EQ(bytes.substr(length, 6), "second");
            // set_left pads with blanks to the field's length: for 800 bytes, "second" is followed
            // by 794 blanks.
            EXPECT_EQ(program_->string_var(0), "second" + std::string(length - 6, ' '));
        }
    }
}

TEST_F(FileChannels, CtrlZAsTheLastByteEndsTheFile) {
    write_file("Z.TXT", "ab\x1A");
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the b would become part of the escape.
    write_file("MID.TXT",
               "a\x1A"
               "b");
    // Nothing is popped, so each result stays on the evaluation stack and slot 0 is the last one
    // pushed. Counting back: channel 7, channel 150, the end test of MID.TXT, the byte read from
    // it, then the end test of Z.TXT in slot 4.
    const auto outcome = run(open_text('I', 1, "Z.TXT") + open_text('I', 2, "MID.TXT") +
                             "    push_1\n    read_byte\n    push_1\n    read_byte\n"
                             "    push_1\n    end_of_file\n"  // before the Ctrl-Z: ended
                             "    push_2\n    read_byte\n    push_2\n    end_of_file\n"
                             "    push_word_const 150\n    end_of_file\n"
                             "    push_7\n    end_of_file\n");
    ASSERT_TRUE(outcome.ended()) << outcome;
    auto& m = program_->m;
    EXPECT_EQ(interp::slot_int(m, 0), 0) << "closed channel";
    EXPECT_EQ(interp::slot_int(m, 1), -2) << "channel 150";
    EXPECT_EQ(interp::slot_int(m, 2), 0) << "Ctrl-Z inside the file";
    EXPECT_EQ(interp::slot_int(m, 4), -1) << "Ctrl-Z as the last byte";
}

// Fifteen files can be open; the sixteenth finds no stream, and the
// channels already open stay as they were.
TEST_F(FileChannels, FifteenStreamsAtMost) {
    std::string body;
    for (int i = 0; i < 15; ++i) body += open_text('O', 20 + i, "F" + std::to_string(i) + ".TXT");
    // A device takes no stream, so COM1: still opens after the fifteen files have used them all.
    body += open_text('O', 40, "COM1:");
    EXPECT_TRUE(run(body).ended());
    EXPECT_TRUE(run(body + open_text('O', 50, "LAST.TXT")).error(-4));
    // The lack of a stream is found before DOS creates the file, so the failed open leaves nothing
    // on the disk.
    EXPECT_FALSE(fs::exists(dir_ / "LAST.TXT"));
    EXPECT_EQ(dos::state(program_->m).channels[50], 0);
    // Channel 34 is 20 + 14, the last of the fifteen files.
    EXPECT_NE(dos::state(program_->m).channels[34], 0);
}

TEST_F(FileChannels, SixteenRandomSlotsAtMost) {
    std::string body;
    for (int i = 0; i < 15; ++i) body += open_text('R', i, "R" + std::to_string(i) + ".DAT", 8);
    // The fifteen streams are all taken: the sixteenth random channel is a
    // stream short before it is a slot short.
    EXPECT_TRUE(run(body + open_text('R', 15, "R15.DAT", 8)).error(-4));
    // One bit for each random channel in use: fifteen give 0x7FFF, and the failed sixteenth open
    // has left bit 15 clear.
    EXPECT_EQ(dos::state(program_->m).slot_mask, 0x7FFF);
    run("    close_all_files\n");
    EXPECT_EQ(dos::state(program_->m).slot_mask, 0);
}

// Locks of one file exclude each other, also through another channel;
// without a matching lock an unlock fails.
TEST_F(FileChannels, RegionLocks) {
    ASSERT_TRUE(run(open_text('O', 1, "L.DAT") + "    print_text \"0123456789\"\n" +
                    open_text('U', 2, "L.DAT"))
                    .ended());
    auto& m = program_->m;
    EXPECT_TRUE(dos::sharing_installed(m));
    // The arguments after the channel are start, length and whether to unlock. Channel 1 now holds
    // bytes 0 to 3.
    EXPECT_EQ(dos::lock_channel_region(m, 1, 0, 4, false), 0);
    EXPECT_EQ(file("L.DAT"), "0123456789") << "flushed before locking";
    // Bytes 3 and 4 overlap the lock in byte 3, which gives DOS error 21h, lock violation. The
    // next call asks for bytes 4 and 5, which only touch it, and succeeds.
    EXPECT_EQ(dos::lock_channel_region(m, 2, 3, 2, false), 0x21);
    EXPECT_EQ(dos::lock_channel_region(m, 2, 4, 2, false), 0);
    // These bytes are locked through channel 2, so channel 1 cannot release them.
    EXPECT_EQ(dos::lock_channel_region(m, 1, 4, 2, true), 0x21);
    EXPECT_EQ(dos::lock_channel_region(m, 1, 0, 4, true), 0);
    EXPECT_EQ(dos::lock_channel_region(m, 7, 0, 4, false), 0) << "a closed channel";
    EXPECT_EQ(dos::lock_channel_region(m, 500, 0, 4, false), 0) << "no channel";
    try {
        // Channel 2 still holds bytes 4 and 5, so byte 5 is refused. The raising form reports its
        // own code, -98, and not the DOS error with its sign turned, which would be -33.
        dos::lock_channel_region_or_raise(m, 1, 5, 1, false);
        ADD_FAILURE() << "no lock violation";
    } catch (const interp::RuntimeError& e) {
        EXPECT_EQ(e.code, -98);
    }
}

// Lines of a string array out and back: carriage returns dropped, a last
// line without a line feed not stored, the count of lines read.
TEST_F(FileChannels, LinesOfStringArrays) {
    write_file("IN.TXT", "one\r\ntwo\nthree");
    // Five lines are asked for, but only the two that end in a line feed are stored and counted.
    // Element three therefore stays empty, and writing three elements ends the output with a bare
    // line end.
    const auto outcome =
        run("    push_5\n    dim_string_array A\n" + open_text('I', 1, "IN.TXT") +
            "    push_string_array A\n    push_5\n    read_lines\n    store_long_var N\n" +
            open_text('O', 2, "OUT.TXT") +
            "    push_string_array A\n    push_3\n    write_lines\n"
            "    close_all_files\n");
    ASSERT_TRUE(outcome.ended()) << outcome;
    EXPECT_EQ(program_->long_var(0), 2);
    EXPECT_EQ(file("OUT.TXT"), "one\r\ntwo\r\n\r\n");
}

TEST_F(FileChannels, MemoryBlocksSavedAndLoaded) {
    // The long lies in memory low byte first, as 41h 42h 43h 44h, so saving 3 bytes writes "ABC".
    // The load takes no length and fills as many bytes as the file has. N is cleared in between,
    // so its top byte reads 0 afterwards and not 44h.
    const auto outcome = run(
        "    push_long_const 0x44434241\n    store_long_var N\n"
        "    string_literal \"MEM.BIN\"\n    push_long_var_addr N\n    push_3\n    save_memory\n"
        "    push_long_const 0\n    store_long_var N\n"
        "    string_literal \"MEM.BIN\"\n    push_long_var_addr N\n    load_memory\n");
    ASSERT_TRUE(outcome.ended()) << outcome;
    EXPECT_EQ(file("MEM.BIN"), "ABC");
    EXPECT_EQ(program_->long_var(0), 0x434241);
}

// What a program wrote through a channel is in the host file once the
// run ends, whether it closed the channel or not, also after an error.
TEST_F(FileChannels, StreamsReachTheHostFileAtEveryEnd) {
    struct Case {
        const char* what;
        std::string tail;
    };
    const Case cases[] = {
        {"normal end", ""},
        {"run-time error", "    push_5\n    raise_error_top\n"},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "KEEP.TXT");
        run(open_text('O', 1, "KEEP.TXT") + "    print_text \"kept\"\n" + c.tail);
        EXPECT_EQ(file("KEEP.TXT"), "") << c.what << ": still in the stream's buffer";
        // The run stops short of this phase, which is why the text was still in the buffer.
        // Running the phase here does the last step of a whole process.
        interp::run_phase(program_->m, interp::Phase::CloseStreams);
        EXPECT_EQ(file("KEEP.TXT"), "kept") << c.what;
    }
}

// A host that takes only part of a write stands for a full disk: the
// stream's write fails with DOS error 27h, and what fitted is in the file.
TEST_F(FileChannels, FullDiskFailsTheWrite) {
    // Runs in the child process only, as the lowered limit would hold for everything the process
    // writes later. Past the limit the system sends SIGXFSZ, which would kill the process, so it
    // is ignored and the write fails instead. The program prints 30 * 99 = 2970 bytes against a
    // limit of 1000, so the write must fail while the program is still running.
    const auto fill_the_disk = [this] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string body = open_text('O', 1, "FULL.TXT");
        for (int i = 0; i < 30; ++i) body += "    print_text \"" + std::string(99, 'x') + "\"\n";
        const auto outcome = run(body);
        // The parent sees nothing but the exit code, so both checks are made here and folded into
        // 0 or 1. The child's folder bears its own process number, so the parent could not check
        // the file itself.
        std::_Exit(outcome.error(-0x27) && file("FULL.TXT").size() == 1000 ? 0 : 1);
    };
    // In this style the child starts the test binary afresh and runs this test again up to the
    // death check, with a fixture of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fill_the_disk(), ::testing::ExitedWithCode(0), "");
}

// The stamp of 5701h is what 5700h reads back; character devices answer
// 4400h with bit 7 and switch to raw mode with 4401h, files refuse it.
TEST_F(FileChannels, DosTimeStampsAndDeviceInformation) {
    ASSERT_TRUE(run(open_text('O', 1, "T.TXT") + "    print_text \"x\"\n").ended());
    auto& m = program_->m;
    // The program never closed channel 1, and the run does not close it either, so the handle is
    // still open for the calls below.
    const uint16_t handle = dos::channel_stream(m, 1)->handle();
    // DOS packs a time as hours * 2048 + minutes * 32 + seconds / 2, here 24576 + 1088 + 28 =
    // 25692. Seconds are kept in steps of two, so an odd value would not read back the same. The
    // date below counts its years from 1980: 20480 + 160 + 17 = 20657.
    const uint16_t time = 12 * 2048 + 34 * 32 + 56 / 2;
    const uint16_t date = (2020 - 1980) * 512 + 5 * 32 + 17;
    ASSERT_TRUE(pc::dos::set_file_time(m.pc, handle, time, date).ok());
    pc::Regs r;
    r.ax = 0x5700;
    r.bx = handle;
    m.pc.int86(0x21, r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.cx, time);
    EXPECT_EQ(r.dx, date);

    const auto file_info = pc::dos::device_information(m.pc, handle);
    ASSERT_TRUE(file_info.ok());
    EXPECT_EQ(file_info.value & 0x80, 0);
    EXPECT_FALSE(pc::dos::set_device_information(m.pc, handle, 0x20).ok());
    // Handle 1 is standard output, here the console. The mask A0h takes bit 7, character device,
    // together with bit 5, raw mode, so the check also shows that raw mode is off to begin with.
    const auto console = pc::dos::device_information(m.pc, 1);
    ASSERT_TRUE(console.ok());
    EXPECT_EQ(console.value & 0xA0, 0x80);
    // 4401h sets the whole low byte, so the bits just read are passed back with bit 5 added.
    ASSERT_TRUE(
        pc::dos::set_device_information(m.pc, 1, static_cast<uint8_t>(console.value | 0x20)).ok());
    EXPECT_EQ(pc::dos::device_information(m.pc, 1).value & 0x20, 0x20);
}

}  // namespace
}  // namespace zin
