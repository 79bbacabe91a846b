// Start-up and exit, the image format and area layout, and both link passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "loader/layout.h"
#include "loader/startup.h"
#include "loader/state.h"
#include "loader/structure_pass.h"
#include "loader/threading_pass.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"
#include "support/run_image.h"
#include "tools/image_file.h"

namespace zin::loader {
namespace {

namespace fs = std::filesystem;
using interp::Machine;
using pc::FarPtr;
using testing::image_of;
using testing::run_image;
using enum interp::Op;

// A code word written as an opcode name or a number.
struct Word {
    // Both constructors are implicit, so that one braced list can mix opcode names and operands.
    Word(interp::Op op) : value(static_cast<uint16_t>(op)) {}
    // Negative operands wrap to 16 bits: -14 becomes 65522, the same bits as the signed word.
    Word(int number) : value(static_cast<uint16_t>(number)) {}
    uint16_t value;
};
std::vector<uint16_t> code(std::initializer_list<Word> words) {
    std::vector<uint16_t> out;
    for (Word w : words) out.push_back(w.value);
    return out;
}

// Writes each word low byte first, the order in which the image file and the PC's memory hold it.
std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// A virtual PC with a process and a Machine whose program file lives in a
// fresh host folder mounted as C:.
class ProcessFixture : public ::testing::Test {
  protected:
    // Builds the parts in the order they depend on each other: the folder, the PC that mounts it,
    // the process, and the Machine on top of both. The program file need not exist yet; tests
    // write it before they call run_process. Some tests call TearDown and SetUp themselves to get
    // a second, unused process.
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folders.
        dir_ = fs::temp_directory_path() /
               ("zinrun-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Needed when a test sets up more than once: output of the earlier process would otherwise
        // stay in front of the new one's.
        screen_.clear();
        pc::PcConfig config;
        // Drives count from 0 for A:, so 2 is C:, the drive in the path given to create_process.
        config.drives.emplace_back(2, dir_);
        pc_ = std::make_unique<pc::VirtualPc>(config);
        // Collects the raw screen bytes, so line ends appear here as CR LF.
        echo_ = pc_->attach_screen_echo([this](uint8_t b) { screen_ += static_cast<char>(b); });
        psp_ = pc_->dos().create_process("C:\\PROG.EXE", "", {"COMSPEC=C:\\COMMAND.COM"},
                                         interp::dseg::kParagraphs);
        m_ = std::make_unique<Machine>(*pc_, psp_, runtime::subsystems());
    }
    // The Machine was built on a reference to the PC, so it has to go first. The folder is removed
    // once nothing uses the drive any more.
    void TearDown() override {
        m_.reset();
        pc_.reset();
        fs::remove_all(dir_);
    }
    // Opening the stream truncates the file, so a second call replaces the program instead of
    // adding to it.
    void write_program(const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir_ / "PROG.EXE", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A module in its own DOS block, for the link passes.
    uint16_t module_of(const std::vector<uint16_t>& code) {
        // Each module starts at offset 0 of its own segment. The segment alone therefore
        // identifies it, and the byte offsets the tests expect count from its first word.
        const FarPtr block = far_alloc(*m_, static_cast<uint32_t>(code.size() * 2));
        const auto bytes = bytes_of(code);
        m_->mem.write_block(block.linear(), bytes);
        return block.segment;
    }
    // Prepares what the link passes expect to find: the area sizes and their memory, an empty
    // chain of data records and the buffer for open blocks. Without an argument all 22 areas are
    // empty.
    void start_link(const std::array<uint16_t, 22>& sizes = {}) {
        for (int k = 0; k < 22; ++k) set_area_size(*m_, k, sizes[k]);
        resize_far_areas(*m_);
        const FarPtr head(m_->ds_segment, dseg::kDataChainHead);
        m_->mem.write_far(head, FarPtr());
        // The tail points at the head's own slot, so the first record can be linked in the same
        // way as later ones, by writing its address where the tail points.
        m_->mem.write_far(FarPtr(m_->ds_segment, dseg::kDataChainTail), head);
        m_->mem.write_far(FarPtr(m_->ds_segment, dseg::kBlockStackBuffer), far_alloc(*m_, 10000));
    }
    // Reads a word of a module back, to see what a pass wrote there.
    uint16_t word(uint16_t seg, uint16_t offset) { return m_->mem.read16(FarPtr(seg, offset)); }

    fs::path dir_;
    std::unique_ptr<pc::VirtualPc> pc_;
    uint16_t psp_ = 0;
    std::unique_ptr<Machine> m_;
    std::string screen_;
    pc::Subscription echo_;
};

// ---- start-up, run and exit ----

TEST(Startup, EmptyProgramEndsWithZeroAndPrintsNothing) {
    const auto result = run_image(image_of(code({end_program})));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

TEST(Startup, FileWithoutMagicWordsIsNoProgram) {
    std::vector<uint8_t> bytes = image_of(code({end_program}));
    // Damages one byte of the magic words; the rest of the image stays valid. The result is a
    // message and status 0, not an error status.
    bytes[412] ^= 0xFF;
    const auto result = run_image(bytes);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "No ZIN-EXE-File\n");
    // A file too short to hold the magic words at all gets the same answer.
    EXPECT_EQ(run_image({'M', 'Z'}).out, "No ZIN-EXE-File\n");
}

// The report of a fatal error, for the numbers a program can end with.
TEST_F(ProcessFixture, FatalErrorIsReportedWithSignAndThreeDigits) {
    struct Case {
        int16_t code;
        const char* text;
        int status;
    };
    // The status is the low byte of the code: -8 is 0xFFF8, so 0xF8 or 248, and -128 gives 128.
    // The text keeps the sign, or a space in its place, and pads the number to three digits.
    const Case cases[] = {{-8, "Error #-008\r\n", 248},
                          {3, "Error # 003\r\n", 3},
                          {125, "Error # 125\r\n", 125},
                          {-128, "Error #-128\r\n", 128},
                          {-2, "Error #-002\r\n", 254}};
    for (const Case& c : cases) {
        // A run uses up its process, so each case gets a new one. This also throws away the
        // handler that the previous case replaced.
        TearDown();
        SetUp();
        write_program(image_of(code({real_to_long, end_program})));
        // Opcode 1 stands in for any operation that fails.
        static int16_t code;
        // The handler is a plain function pointer, so the lambda below cannot capture anything and
        // gets the number through a static variable.
        code = c.code;
        // handler_table turns an opcode into its index in handlers. Replacing the handler there
        // changes what real_to_long does for this Machine without touching the image.
        m_->handlers[m_->handler_table[static_cast<uint16_t>(real_to_long)]].store(
            [](Machine& m) { interp::raise_error(m, code); });
        EXPECT_EQ(run_process(*m_), c.status) << c.code;
        EXPECT_EQ(screen_, c.text);
    }
}

TEST_F(ProcessFixture, ExitRestoresStrategyVectorsAndBreakState) {
    auto& dos = pc_->dos();
    pc::Regs r;
    // DOS function 3301h sets Ctrl-Break checking to DL. It is switched on first so that both
    // steps can be seen: the run time turning it off and the exit turning it back on.
    r.ax = 0x3301;
    r.set_dl(1);
    pc_->int86(0x21, r);
    // The vectors are noted before the run, since the program's start replaces handlers that its
    // end has to put back.
    const FarPtr before_1b = pc_->interrupts().vector(0x1B);
    const FarPtr before_1c = pc_->interrupts().vector(0x1C);
    const FarPtr before_24 = pc_->interrupts().vector(0x24);
    write_program(image_of(code({real_to_long, end_program})));
    // The state as the running program sees it. It has to be recorded from inside the program,
    // because everything is restored by the time run_process returns.
    struct Seen {
        uint16_t strategy;
        bool linked;
        uint8_t breaks;
        FarPtr v1b;
    };
    static Seen seen;
    static pc::VirtualPc* the_pc;
    the_pc = pc_.get();
    // Runs as the program's first instruction, after start-up has finished. The statics above
    // stand in for captures, which a function pointer cannot have.
    m_->handlers[m_->handler_table[static_cast<uint16_t>(real_to_long)]].store([](Machine&) {
        seen = {the_pc->dos().arena().strategy(), the_pc->dos().arena().upper_linked(),
                the_pc->dos().ctrl_break_checking(), the_pc->interrupts().vector(0x1B)};
    });
    EXPECT_EQ(run_process(*m_), 0);
    // While running: best fit with upper memory first, upper memory linked,
    // break checking off, the run time's own Ctrl-Break handler.
    EXPECT_EQ(seen.strategy, 0x0081);
    EXPECT_TRUE(seen.linked);
    EXPECT_EQ(seen.breaks, 0);
    // Proves that a handler was really installed; otherwise the equal vectors after the end would
    // show nothing.
    EXPECT_NE(seen.v1b, before_1b);
    // After the end: first fit, unlinked, everything as before.
    EXPECT_EQ(dos.arena().strategy(), 0);
    EXPECT_FALSE(dos.arena().upper_linked());
    EXPECT_EQ(dos.ctrl_break_checking(), 1);
    EXPECT_EQ(pc_->interrupts().vector(0x1B), before_1b);
    EXPECT_EQ(pc_->interrupts().vector(0x1C), before_1c);
    EXPECT_EQ(pc_->interrupts().vector(0x24), before_24);
}

TEST_F(ProcessFixture, CriticalErrorHandlerFailsTheCall) {
    write_program(image_of(code({real_to_long, end_program})));
    static uint8_t answer;
    static pc::VirtualPc* the_pc;
    the_pc = pc_.get();
    m_->handlers[m_->handler_table[static_cast<uint16_t>(real_to_long)]].store([](Machine&) {
        pc::Regs r;
        // AL starts as 0, the answer "ignore", so the 3 below can only come from the handler. For
        // DOS, 3 means that the failing call is to return an error to the program.
        r.set_al(0);
        the_pc->int86(0x24, r);
        answer = r.al();
    });
    EXPECT_EQ(run_process(*m_), 0);
    EXPECT_EQ(answer, 3);
}

TEST_F(ProcessFixture, ExecutableIsFoundThroughTheParentsEnvironment) {
    write_program(image_of(code({end_program})));
    EXPECT_EQ(run_process(*m_), 0);
    // Start-up leaves the path it opened in the message buffer of the data segment. DOS stores a
    // program's path behind the strings of its environment, so finding the file there needs no
    // path passed to run_process.
    const char* path =
        reinterpret_cast<const char*>(m_->mem.raw(FarPtr(m_->ds_segment, dseg::kMessageBuffer)));
    EXPECT_STREQ(path, "C:\\PROG.EXE");
}

TEST(Startup, CommandTailCarriesTheArguments) {
    pc::VirtualPc pc;
    const uint16_t psp =
        pc.dos().create_process("C:\\P.EXE", " one two", {}, interp::dseg::kParagraphs);
    // The length byte counts the leading space but not the carriage return: " one two" is 8
    // characters. The text starts at 81h, which puts the return at 81h + 8 = 89h.
    EXPECT_EQ(pc.memory().read8(FarPtr(psp, 0x80)), 8);
    std::string tail;
    for (int i = 0; i < 8; ++i) tail += static_cast<char>(pc.memory().read8(FarPtr(psp, 0x81 + i)));
    EXPECT_EQ(tail, " one two");
    EXPECT_EQ(pc.memory().read8(FarPtr(psp, 0x89)), 0x0D);
}

// ---- image format and area layout ----

TEST_F(ProcessFixture, NearAreaBasesFollowTheCounts) {
    std::array<uint16_t, 22> sizes{};
    // Different counts for the five near areas, so that a mixed-up order or element size moves at
    // least one base.
    sizes[0] = 3;
    sizes[1] = 2;
    sizes[2] = 3;
    sizes[3] = 1;
    sizes[4] = 1;
    for (int k = 0; k < 22; ++k) set_area_size(*m_, k, sizes[k]);
    compute_near_area_bases(*m_);
    const uint16_t start = interp::dseg::kNearVariablesStart;
    // The first base has to be a multiple of 4. It is fixed as a number as well, so a change in
    // the data segment's layout shows up here.
    EXPECT_EQ(start % 4, 0);
    EXPECT_EQ(start, 19516);
    // Three elements of 8 bytes take 24, two of 4 bytes take 8. The three elements of area 2 fill
    // 4 bytes, which keeps the next base even. Areas 3 and 4 then add 2 and 1. The sixth value is
    // the end of the last area.
    const uint16_t expected[6] = {start,
                                  uint16_t(start + 24),
                                  uint16_t(start + 32),
                                  uint16_t(start + 36),
                                  uint16_t(start + 38),
                                  uint16_t(start + 39)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(loader::state(*m_).near_area_bases[i], expected[i]) << i;
}

TEST_F(ProcessFixture, ResizeMovesEveryAreaAndKeepsItsBytes) {
    std::array<uint16_t, 22> sizes{};
    // Four elements of 4 bytes, which are the 16 bytes filled below.
    sizes[5] = 4;
    sizes[12] = 3;
    for (int k = 0; k < 22; ++k) set_area_size(*m_, k, sizes[k]);
    resize_far_areas(*m_);
    const FarPtr strings = far_area(*m_, 5);
    const FarPtr procs = far_area(*m_, 12);
    ASSERT_FALSE(strings.is_null());
    for (int i = 0; i < 16; ++i) m_->mem.write8(strings + i, static_cast<uint8_t>(i + 1));
    // Marks the last of the three 4-byte entries in area 12, so a copy that stops early is
    // noticed.
    m_->mem.write32(procs + 8, 0xDEADBEEF);
    // Resizing with the same counts still moves the areas. Pointers taken before a resize are
    // therefore stale, and far_area has to be asked again each time.
    resize_far_areas(*m_);
    EXPECT_NE(far_area(*m_, 5), strings);
    EXPECT_NE(far_area(*m_, 12), procs);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m_->mem.read8(far_area(*m_, 5) + i), i + 1);
    EXPECT_EQ(m_->mem.read32(far_area(*m_, 12) + 8), 0xDEADBEEFu);
    // An area with a count of 0 gets no memory, and its pointer is null.
    EXPECT_TRUE(far_area(*m_, 6).is_null());
    // Shrinking keeps the leading bytes, growing adds zeros.
    set_area_size(*m_, 5, 2);
    resize_far_areas(*m_);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m_->mem.read8(far_area(*m_, 5) + i), i + 1);
    set_area_size(*m_, 5, 6);
    resize_far_areas(*m_);
    // Two elements are 8 bytes and six are 24. Bytes 8 to 15 held 9 to 16 before the shrinking, so
    // zeros here show that the old contents do not come back.
    for (int i = 8; i < 24; ++i) EXPECT_EQ(m_->mem.read8(far_area(*m_, 5) + i), 0);
}

TEST_F(ProcessFixture, LabelRecordReplacesCancel) {
    // Runs a program with or without a label record and returns the text that the data segment
    // holds afterwards. Each call needs a process that has not run yet.
    auto label_after = [&](const std::optional<std::array<uint8_t, 8>>& label) {
        tools::ImageFile image;
        tools::ImageModule module;
        module.code = bytes_of(code({end_program}));
        image.modules.push_back(module);
        image.label = label;
        write_program(tools::write_image(image));
        run_process(*m_);
        return std::string(
            reinterpret_cast<const char*>(m_->mem.raw(FarPtr(m_->ds_segment, dseg::kCancelLabel))));
    };
    // Without a record the built-in text stays.
    EXPECT_EQ(label_after(std::nullopt), "  Cancel");
    TearDown();
    SetUp();
    // The eight bytes of the record go behind two leading spaces, and the blank at their end is
    // kept.
    EXPECT_EQ(label_after(std::array<uint8_t, 8>{'A', 'b', 'b', 'r', 'u', 'c', 'h', ' '}),
              "  Abbruch ");
}

TEST(Image, SkipCountMovesPastTheTrailingWords) {
    // If the loader did not skip the trailing bytes, it would take them for the start of the
    // second module and fail. The run ending with status 0 shows that it found the real one.
    tools::ImageFile image;
    tools::ImageModule first;
    first.code = bytes_of(code({end_program}));
    first.skip = 2;
    first.skip_bytes = {0x50, 0x52, 0x50, 0x52, 0x50, 0x52};  // would look like markers
    tools::ImageModule second;
    second.code = bytes_of(code({end_program}));
    image.modules = {first, second};
    // Both modules load (the second is found 6 bytes past the first's code).
    const auto result = run_image(tools::write_image(image));
    EXPECT_EQ(result.status, 0);
}

TEST(Image, ZeroSizedModuleIsOutOfMemory) {
    tools::ImageFile image;
    // A module without any code. Its size of 0 ends in fatal error -8, whose low byte is the
    // status 248, and not in the malformed-image status 4.
    image.modules.push_back({});
    const auto result = run_image(tools::write_image(image));
    EXPECT_EQ(result.status, 248);
    // The text returned by run_image has a plain newline where the fixture's screen echo shows CR
    // LF.
    EXPECT_EQ(result.out, "Error #-008\n");
}

// Images that break the format end cleanly with status 4.
TEST(Image, MalformedImagesEndCleanly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // A valid two-word program; the truncated cases are cut from it, so the missing bytes are the
    // only thing wrong with them.
    auto base = image_of(code({statement, end_program}));
    cases.push_back(
        {"truncated in the area sizes", std::vector<uint8_t>(base.begin(), base.begin() + 430)});
    {
        auto b = base;
        b.resize(460 + 6 + 2);  // cut inside the module code
        cases.push_back({"truncated module", b});
    }
    // 1064 lies beyond the opcode table, so there is no operand length with which to find the next
    // instruction.
    cases.push_back({"opcode 1064", image_of(code({statement, 1064, end_program}))});
    cases.push_back({"no end opcode", image_of(code({statement, statement}))});
    // A long constant takes two words, but the module has only one left after the opcode.
    cases.push_back({"operands past the end", image_of(code({statement, push_long_const, 1}))});
    {
        std::array<uint16_t, 22> sizes{};
        // One element more than fits: 1250 elements of 8 bytes fill the 10000 bytes exactly.
        sizes[0] = 1251;  // 10008 bytes
        cases.push_back({"near areas over 10000 bytes", image_of(code({end_program}), sizes)});
    }
    {
        std::array<uint16_t, 22> sizes{};
        // 4097 times 16 is 65552, more than a 16-bit size can express.
        sizes[6] = 4097;  // 16 bytes each
        cases.push_back({"far area over 65535 bytes", image_of(code({end_program}), sizes)});
    }
    {
        tools::ImageFile image;
        // One module above the limit; the end of this test shows that 339 still load.
        for (int i = 0; i < 340; ++i)
            image.modules.push_back({bytes_of(code({end_program})), 0, {}});
        cases.push_back({"340 modules", tools::write_image(image)});
    }
    cases.push_back({"no module", tools::write_image(tools::ImageFile{})});
    {
        // A selection end with nothing open underflows the block records.
        cases.push_back(
            {"block stack underflow", image_of(code({end_proc, end_proc, end_program}))});
    }
    for (const Case& c : cases) {
        const auto result = run_image(c.bytes);
        EXPECT_EQ(result.status, 4) << c.name;
        // A malformed image prints no "Error #" text on the program's screen, unlike a fatal error
        // of the run time.
        EXPECT_EQ(result.out, "") << c.name;
    }
    // 339 modules are fine.
    tools::ImageFile image;
    for (int i = 0; i < 339; ++i) image.modules.push_back({bytes_of(code({end_program})), 0, {}});
    EXPECT_EQ(run_image(tools::write_image(image)).status, 0);
}

// ---- the structure pass ----

TEST_F(ProcessFixture, StructurePassWritesJumpTargets) {
    // One preparation serves all cases: each module closes its blocks, so it leaves none open for
    // the next.
    start_link();
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        // Offsets count bytes from the module's start, and so do the jump targets the pass writes.
        std::vector<std::pair<uint16_t, uint16_t>> expect;  // offset, value
    };
    // The jump operands start as 0 and are filled in when the closing opcode is met. In the first
    // case the operand at 2 gets 8, just behind the else_jump, and the one at 6 gets 10, behind
    // end_if. Loop ends jump back: next_long's operand gets 6, the first word of the body. In the
    // selection, the case_end jumps go to 38, the end_select itself, while a case_items_end leads
    // to the next branch, as from 14 to 22.
    const std::vector<Case> cases = {
        // 0:235 t  4:236 t  8:238  10:0
        {"if else end-if",
         code({if_false, 0, else_jump, 0, end_if, end_program}),
         {{2, 8}, {6, 10}}},
        // 0:235 t  4:277  6:238  8:0
        {"if end-if", code({if_false, 0, statement, end_if, end_program}), {{2, 8}}},
        // 0:228  2:229 t  6:277  8:230 t  12:0
        {"loop with condition at the top",
         code({while_start, while_test, 0, statement, while_end, 0, end_program}),
         {{4, 12}, {10, 2}}},
        // 0:231  2:235 t  6:149 t  10:238  12:232 t  16:0
        {"exit inside an if inside a loop",
         code({repeat_start, if_false, 0, exit_if, 0, end_if, loop_end, 0, end_program}),
         {{4, 12}, {8, 16}, {14, 2}}},
        // 0:245 v t  6:277  8:248 v t  14:0
        {"counted loop",
         code({for_long, 0, 0, statement, next_long, 0, 0, end_program}),
         {{4, 14}, {12, 6}}},
        // 0:910 t 4:904 t 8:16 v 12:907 t 16:277 18:904 t 22:16 v 26:907 t
        // 30:277 32:911 t 36:277 38:912 40:0
        {"selection",
         code({select, 0,         case_end,     0, push_word_const, 1,          case_items_end,
               0,      statement, case_end,     0, push_word_const, 2,          case_items_end,
               0,      statement, case_default, 0, statement,       end_select, end_program}),
         {{2, 8}, {6, 38}, {14, 22}, {20, 38}, {28, 32}, {34, 38}}},
    };
    for (const Case& c : cases) {
        const uint16_t seg = module_of(c.code);
        EXPECT_EQ(structure_pass(*m_, seg), 0) << c.name;
        for (auto [offset, value] : c.expect)
            EXPECT_EQ(word(seg, offset), value) << c.name << " @" << offset;
    }
}

// Mistakes with a number of their own come back as the return value; the pass returns 0 on
// success. Blocks that do not nest throw a HaltError instead, which the next test covers.
TEST_F(ProcessFixture, StructurePassReportsErrors) {
    std::array<uint16_t, 22> sizes{};
    sizes[21] = 2;
    sizes[12] = 2;
    sizes[19] = 1;
    start_link(sizes);
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        int error;
    };
    const std::vector<Case> cases = {
        {"else without if", code({else_jump, 0, end_program}), 1},
        {"default without selection", code({case_default, 0, end_program}), 3},
        {"label defined twice", code({label, 16, label, 16, end_program}), 17},
        {"return outside a function", code({return_func, end_program}), 19},
        {"end of body outside a function", code({end_func, end_program}), 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(structure_pass(*m_, module_of(c.code)), c.error) << c.name;
    // The procedure table takes the body's address, a second definition fails.
    const uint16_t seg =
        module_of(code({def_proc, 4, 0, 0, declare_int, 0, end_proc, end_program}));
    EXPECT_EQ(structure_pass(*m_, seg), 0);
    // The operand 4 is a byte offset into area 12, so it selects the second 4-byte entry. The body
    // starts at 8, behind the opcode and its three operands.
    EXPECT_EQ(m_->mem.read_far(far_area(*m_, 12) + 4), FarPtr(seg, 8));
    // The pass replaces the 0 in the third operand once it knows the locals, so the value is final
    // only after end_proc.
    EXPECT_EQ(static_cast<int16_t>(word(seg, 6)), -4);  // the frame size of the locals
    // Defines the same entry from another module. The table outlives the single pass, so
    // duplicates are found across modules.
    EXPECT_EQ(structure_pass(*m_, module_of(code({def_proc, 4, 0, 0, end_proc, end_program}))), 17);
}

// A block that does not close, or a closing opcode that finds another block
// open, makes the image malformed: no placeholder stays a jump target and no
// write lands outside the operand that the block owns.
TEST_F(ProcessFixture, UnclosedBlocksMakeTheImageMalformed) {
    // The cases share one procedure table, so each def_proc uses its own entry (operands 0, 4 and
    // 8). A repeated entry would return error 17, and the block error under test would not be
    // reached.
    std::array<uint16_t, 22> sizes{};
    sizes[12] = 3;  // one procedure entry for each case that defines one
    sizes[19] = 1;
    start_link(sizes);
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        // A part of the exception's text. It names both opcodes involved, so a case cannot pass
        // because of some other malformed spot.
        const char* message;
    };
    const std::vector<Case> cases = {
        {"if/else without end-if, then the procedure's end",
         code({def_proc, 0, 0, 0, ref_param_real, -14, if_false, 0, else_jump, 0, end_proc,
               end_program}),
         "end_proc meets an unclosed else_jump"},
        {"if at the module's end", code({if_false, 0, end_program}),
         "ends inside an unclosed if_false"},
        {"else at the module's end", code({if_false, 0, else_jump_alt, 0, end_program}),
         "ends inside an unclosed else_jump"},
        {"loop without its end", code({while_start, while_test, 0, end_program}),
         "ends inside an unclosed while_test"},
        {"counted loop without its closer", code({for_long, 0, 0, end_program}),
         "ends inside an unclosed for_long"},
        {"selection without its end", code({select, 0, case_end, 0, end_program}),
         "ends inside an unclosed case_end"},
        {"procedure without its end", code({def_proc, 4, 0, 0, end_program}),
         "ends inside an unclosed def_proc"},
        {"exit outside a loop", code({exit_if, 0, end_program}), "ends inside an unclosed exit_if"},
        {"trap block open at the procedure's end",
         code({def_proc, 8, 0, 0, trap_start, 0, 0, end_proc, end_program}),
         "end_proc meets an unclosed trap_start"},
        {"if open at the loop's end", code({loop_start, if_false, 0, loop_end, 0, end_program}),
         "loop_end meets an unclosed if_false"},
        {"if open at the counted loop's closer",
         code({for_long, 0, 0, if_false, 0, next_long, 0, 0, end_program}),
         "next_long meets an unclosed if_false"},
        {"closer with nothing open", code({next_long, 0, 0, end_program}),
         "next_long meets no open block"},
        {"trap end with nothing open", code({trap_end_proc, end_program}),
         "trap_end_proc meets no open block"},
        {"nested function without the jump before it",
         code({def_nested_func, 0, 0, 0, return_func, end_program}),
         "nested function without the jump over its body"},
    };
    for (const Case& c : cases) {
        try {
            structure_pass(*m_, module_of(c.code));
            // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and
            // skip the remaining cases.
            ADD_FAILURE() << c.name << ": the pass accepted the module";
        } catch (const HaltError& e) {
            EXPECT_EQ(e.status(), HaltStatus::MalformedImage) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// The threading pass looks every opcode word up in its tables, so a word
// beyond them stops the link instead of reading past them.
TEST_F(ProcessFixture, ThreadingPassRejectsWordsBeyondTheTable) {
    start_link();
    // The threading pass adds these bases to operands, so they must be computed before it runs.
    compute_near_area_bases(*m_);
    // 65522 is -14 as an unsigned word, the kind of value met when an operand is taken for an
    // opcode. 1064 is a small word beyond the table.
    for (uint16_t word : {uint16_t{1064}, uint16_t{65522}}) {
        const uint16_t seg = module_of(code({statement, word, end_program}));
        try {
            threading_pass(*m_, seg);
            ADD_FAILURE() << word << ": the pass threaded the module";
        } catch (const HaltError& e) {
            EXPECT_EQ(e.status(), HaltStatus::MalformedImage) << word;
        }
    }
}

TEST_F(ProcessFixture, StructurePassChainsInlineData) {
    start_link();
    // 0:666 link link count=3 'a' 'b' 'c' fill   10:666 link link 0   18:0
    const uint16_t seg = module_of(code({data_record, 0xFFFF, 0xFFFF, 3, 0x6261, 0x0063,
                                         data_record, 0xFFFF, 0xFFFF, 0, end_program}));
    // Both records hold 0xFFFF words as links before the pass, so correct links afterwards can
    // only have been written by it.
    EXPECT_EQ(structure_pass(*m_, seg), 0);
    const FarPtr head = m_->mem.read_far(FarPtr(m_->ds_segment, dseg::kDataChainHead));
    // The chain points at a record's link field, 2 bytes behind its opcode, and not at the opcode.
    EXPECT_EQ(head, FarPtr(seg, 2));
    // The first record is opcode, link, count and three characters with a fill byte, 12 bytes in
    // all. The second opcode is therefore at 12 and its link at 14.
    EXPECT_EQ(m_->mem.read_far(FarPtr(seg, 2)), FarPtr(seg, 14));
    // The last record's link is null, which ends the chain.
    EXPECT_EQ(m_->mem.read32(FarPtr(seg, 14)), 0u);
}

// ---- the threading pass ----

TEST_F(ProcessFixture, ThreadingPassRelocatesNearOperands) {
    // Two areas with different bases: four elements of 8 bytes put the second base 32 bytes behind
    // the first, so an operand moved by the wrong base is noticed.
    std::array<uint16_t, 22> sizes{};
    sizes[0] = 4;
    sizes[1] = 2;
    start_link(sizes);
    compute_near_area_bases(*m_);
    const uint16_t base0 = loader::state(*m_).near_area_bases[0];
    const uint16_t base1 = loader::state(*m_).near_area_bases[1];
    // 0:store_real_const_var c c c c 16   12:swap_real_var 0 8
    // 18:print_text 5 'abcde'+fill   28:data_record l l 0   36:trap_start 7 9
    // 42:store_long_const_var c c 4   50:for_long 0 t   56:end_program
    const uint16_t seg = module_of(code({store_real_const_var,
                                         1,
                                         2,
                                         3,
                                         4,
                                         16,
                                         swap_real_var,
                                         0,
                                         8,
                                         print_text,
                                         5,
                                         0x6261,
                                         0x6463,
                                         0x0065,
                                         data_record,
                                         0,
                                         0,
                                         0,
                                         trap_start,
                                         7,
                                         9,
                                         store_long_const_var,
                                         5,
                                         6,
                                         4,
                                         for_long,
                                         0,
                                         0,
                                         end_program}));
    // Called without the structure pass, so the jump operand and the data links keep the values
    // written above and any change comes from this pass.
    threading_pass(*m_, seg);
    // An operand that names a near variable becomes an offset in the data segment: the area's base
    // plus the variable's offset in its area.
    EXPECT_EQ(word(seg, 10), base0 + 16);
    // The four words of the constant stand before the variable operand and must stay as they are.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(word(seg, 2 + 2 * i), i + 1);
    EXPECT_EQ(word(seg, 14), base0);
    EXPECT_EQ(word(seg, 16), base0 + 8);
    // The operands of trap_start are no near variables and stay unchanged.
    EXPECT_EQ(word(seg, 38), 7);
    EXPECT_EQ(word(seg, 40), 9);
    // Long variables belong to area 1, so its base is added here and not that of area 0.
    EXPECT_EQ(word(seg, 48), base1 + 4);
    EXPECT_EQ(word(seg, 52), base1);
    // A jump target stays relative to its module; only the variable operand in front of it was
    // moved.
    EXPECT_EQ(word(seg, 54), 0);
    // Every opcode word became its handler reference (the instructions were
    // found where the operand lengths say).
    for (auto [offset, op] :
         std::vector<std::pair<uint16_t, interp::Op>>{{0, store_real_const_var},
                                                      {12, swap_real_var},
                                                      {18, print_text},
                                                      {28, data_record},
                                                      {36, trap_start},
                                                      {42, store_long_const_var},
                                                      {50, for_long},
                                                      {56, end_program}})
        EXPECT_EQ(word(seg, offset), m_->handler_table[static_cast<uint16_t>(op)]) << offset;
}

// The smallest program there is: both passes meet end_program as the very first word and must stop
// there.
TEST(Link, ModuleOfOnlyTheEndOpcodeRuns) {
    const auto result = run_image(image_of(code({end_program})));
    EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace zin::loader
