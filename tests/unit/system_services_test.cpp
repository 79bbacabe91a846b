// The system services of the files-and-system subsystem: the DOS date and
// time under the run time's texts, and chaining as the loader carries it out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/state.h"
#include "data/string_heap.h"
#include "dos/system_function.h"
#include "interp/core/data_segment.h"
#include "interp/core/hooks.h"
#include "interp/core/machine.h"
#include "loader/startup.h"
#include "pc/dos_calls.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using pc::dos::DosDate;
using pc::dos::DosTime;

// ---- the DOS date and time ----

TEST(DosDate, DayOfTheWeekAndRefusedDates) {
    // One machine serves all cases, so the loop has to bring it back to a known date before each
    // of them.
    pc::VirtualPc pc;
    struct Case {
        DosDate date;
        bool taken;
        uint8_t weekday;  // 0 Sunday
    };
    // The table tests both sides of the accepted range: 1980-01-01 and 2099-12-31 are taken, the
    // days just outside are refused. 29 February is good in 2000 and bad in 2001. For refused
    // dates the weekday is a filler that is not looked at.
    const Case cases[] = {
        {{1980, 1, 1}, true, 2},    {{1995, 3, 1}, true, 3},   {{2000, 2, 29}, true, 2},
        {{2099, 12, 31}, true, 4},  {{2001, 2, 29}, false, 0}, {{1900, 2, 29}, false, 0},
        {{1979, 12, 31}, false, 0}, {{2100, 1, 1}, false, 0},  {{1995, 13, 1}, false, 0},
        {{1995, 4, 31}, false, 0},  {{1995, 1, 0}, false, 0},
    };
    for (const Case& c : cases) {
        // Setting a known date first lets a refusal be checked fully: set_date must return false
        // and also leave 15 June 1990 in place.
        const DosDate before{1990, 6, 15};
        ASSERT_TRUE(pc::dos::set_date(pc, before));
        EXPECT_EQ(pc::dos::set_date(pc, c.date), c.taken) << c.date.year << "-" << +c.date.month;
        const DosDate now = pc::dos::get_date(pc);
        const DosDate expected = c.taken ? c.date : before;
        EXPECT_EQ(now.year, expected.year);
        EXPECT_EQ(now.month, expected.month);
        EXPECT_EQ(now.day, expected.day);
        if (c.taken) {
            pc::Regs r;
            // The day of the week is asked through INT 21h function 2Ah, which returns it in AL.
            // The registers are filled in by the interrupt, so this also checks the path a DOS
            // program takes.
            r.ax = 0x2A00;
            pc.int86(0x21, r);
            EXPECT_EQ(r.al(), c.weekday) << c.date.year << "-" << +c.date.month;
        }
    }
}

// A time set reads back as it was set, to the tick's precision of about
// five hundredths; times DOS has no hours, minutes or seconds for are refused.
TEST(DosTime, SetTimesReadBackWithinOneTick) {
    pc::VirtualPc pc;
    // The values include 0.03 seconds, which is less than one tick, and times with hundredths
    // close to a full second, where rounding to ticks could carry into the next second.
    const DosTime times[] = {
        {0, 0, 0, 0},    {0, 0, 0, 3},     {8, 0, 0, 0},
        {12, 34, 56, 0}, {12, 34, 56, 94}, {23, 59, 59, 85},
    };
    for (const DosTime& t : times) {
        ASSERT_TRUE(pc::dos::set_time(pc, t));
        const DosTime back = pc::dos::get_time(pc);
        // Both times are turned into hundredths since midnight so that a carry between fields does
        // not matter. 12:34:56.94 becomes 45296 * 100 + 94 = 4529694.
        const int set = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
        const int got =
            ((back.hours * 60 + back.minutes) * 60 + back.seconds) * 100 + back.hundredths;
        // The reading may not lie before the time set, and it may be at most 5 hundredths later,
        // since a tick lasts about 5.5. For 4529694 the accepted readings are 4529694 to 4529699.
        EXPECT_GE(got, set) << +t.hours << ":" << +t.minutes << ":" << +t.seconds;
        EXPECT_LT(got, set + 6) << +t.hours << ":" << +t.minutes << ":" << +t.seconds;
    }
    // The day's last tick ends it; what lies behind still reads as its second.
    ASSERT_TRUE(pc::dos::set_time(pc, {23, 59, 59, 99}));
    EXPECT_EQ(pc::dos::get_time(pc).seconds, 59);
    // Each of the four refused times has one field just past its range: hour 24, minute 60, second
    // 60, hundredth 100.
    EXPECT_FALSE(pc::dos::set_time(pc, {24, 0, 0, 0}));
    EXPECT_FALSE(pc::dos::set_time(pc, {12, 60, 0, 0}));
    EXPECT_FALSE(pc::dos::set_time(pc, {12, 0, 60, 0}));
    EXPECT_FALSE(pc::dos::set_time(pc, {12, 0, 0, 100}));
    // The hour is still 23 from the last accepted time. Had one of the refused times got through,
    // 12 or some other hour would show here.
    EXPECT_EQ(pc::dos::get_time(pc).hours, 23);
}

TEST(DosMachineName, EmptyUntilSetThenBlankPadded) {
    pc::VirtualPc pc;
    const uint16_t seg = pc.dos().arena().allocate(1, 0).segment;
    const pc::FarPtr buffer(seg, 0);
    // Without a name the call reports false, so a caller must test the result before it reads the
    // buffer.
    EXPECT_FALSE(pc::dos::machine_name(pc, buffer));
    pc.dos().set_machine_name("STATION7");
    ASSERT_TRUE(pc::dos::machine_name(pc, buffer));
    std::string name;
    // All 16 bytes are collected, the closing zero among them: 8 characters of name, 7 blanks up
    // to 15, then the zero.
    for (uint16_t i = 0; i < 16; ++i) name += static_cast<char>(pc.memory().read8(buffer + i));
    EXPECT_EQ(name, std::string("STATION7       ") + '\0');
}

// ---- the game port ----

TEST(GamePort, BiosMeasuresPluggedAxesAndReadsButtons) {
    pc::PcConfig config;
    config.clock = pc::ClockMode::Virtual;
    pc::VirtualPc pc(config);
    auto& port = pc.game_port();
    pc::Regs r;
    // INT 15h function 84h takes its subfunction in DX: 0 reads the buttons into AL, 1 reads the
    // four axes into AX, BX, CX and DX.
    r.set_ah(0x84);
    r.dx = 0;
    pc.int86(0x15, r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.al(), 0xF0) << "no button held";

    port.plug(0, true);
    port.set_axis(0, 100);
    port.set_axis(1, 250);
    // Buttons are numbered by their bit in the port, 4 to 7, and a held button reads as 0. With 4
    // and 7 held, F0h loses 10h and 80h, which leaves 60h.
    port.set_button(4, true);  // A button 1
    port.set_button(7, true);  // B button 2
    r = {};
    r.set_ah(0x84);
    r.dx = 0;
    pc.int86(0x15, r);
    EXPECT_EQ(r.al(), 0x60);

    // The registers are cleared before each call, so that no value from the call before can pass
    // for a result.
    r = {};
    r.set_ah(0x84);
    r.dx = 1;
    pc.int86(0x15, r);
    EXPECT_FALSE(r.carry());
    EXPECT_NEAR(r.ax, 100, 2);
    EXPECT_NEAR(r.bx, 250, 2);
    EXPECT_EQ(r.cx, 0) << "stick B is not plugged in";
    EXPECT_EQ(r.dx, 0);
    // A stick left unplugged keeps its timing bits up after a fire.
    EXPECT_EQ(pc.ports().read8(pc::GamePort::kPort) & 0x0F, 0x0C);

    // A function that this INT 15h does not offer comes back with carry set and 86h in AH, as 88h
    // does here.
    r = {};
    r.set_ah(0x88);
    pc.int86(0x15, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ah(), 0x86);
}

// ---- the system-function opcode ----

// A machine with its string heap, whose system functions run one by one.
class SystemFunctionTest : public ::testing::Test {
  protected:
    // The order matters: the process needs the PC, the machine needs the process's PSP, and the
    // StartMemory phase needs the machine. The evaluation stack pointer is set last, so each test
    // begins with an empty stack.
    SystemFunctionTest() {
        pc::PcConfig config;
        config.clock = pc::ClockMode::Virtual;
        pc_ = std::make_unique<pc::VirtualPc>(config);
        const uint16_t psp =
            pc_->dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        m_ = std::make_unique<interp::Machine>(*pc_, psp, runtime::subsystems());
        interp::run_phase(*m_, interp::Phase::StartMemory);
        m_->sp = interp::dseg::kEvalStackBase;
    }
    // Runs selector `selector` on the slots pushed before.
    void call(int32_t selector) {
        // The selector goes on the stack last, above the arguments, where the opcode takes it off
        // first.
        interp::push_int(*m_, selector);
        dos::op_system_function(*m_);
    }
    // For functions that take one integer and leave one integer: the result is popped, so the
    // stack is as it was before the call.
    int32_t call_int(int32_t argument, int32_t selector) {
        interp::push_int(*m_, argument);
        call(selector);
        return interp::pop_int(*m_);
    }

    std::unique_ptr<pc::VirtualPc> pc_;
    std::unique_ptr<interp::Machine> m_;
};

TEST_F(SystemFunctionTest, SelectorsOutsideTheTableAreErrorOne) {
    // The values lie just below the table, just past its last selector 15, and at 10000h, whose
    // low word is 0 and would pass for selector 0 if the high word were dropped.
    for (const int32_t selector : {-1, 16, 0x10000}) {
        // Taken before the selector is pushed, so the comparison after the exception shows that
        // the opcode removed it before raising the error.
        const uint16_t sp = m_->sp;
        try {
            call(selector);
            ADD_FAILURE() << selector;
        } catch (const interp::RuntimeError& e) {
            EXPECT_EQ(e.code, 1) << selector;
        }
        EXPECT_EQ(m_->sp, sp) << "the selector is removed";
    }
}

TEST_F(SystemFunctionTest, IndexBaseAddressArithmeticAndRounding) {
    // Selector 1 runs before selector 0, so that both calls have a change to show.
    call(1);
    EXPECT_EQ(data::state(*m_).array_index_base, 1);
    call(0);
    EXPECT_EQ(data::state(*m_).array_index_base, 0);

    struct Case {
        pc::FarPtr a;
        uint32_t offset;
        pc::FarPtr expected;
    };
    const Case cases[] = {
        {{0x1000, 0x0010}, 0x20, {0x1000, 0x0030}},
        {{0x1000, 0xFFF0}, 0x20, {0x2000, 0x0010}},        // the carry moves 64 KB
        {{0x1000, 0x0000}, 0x00030004, {0x4000, 0x0004}},  // the high word in 64 KB steps
        {{0xF000, 0x0000}, 0x00010000, {0x0000, 0x0000}},  // the segment wraps
    };
    // The far address is pushed first and the offset above it. The result is compared as one
    // packed 32-bit value, so segment and offset are checked together.
    for (const Case& c : cases) {
        interp::push_far(*m_, c.a);
        interp::push_int(*m_, static_cast<int32_t>(c.offset));
        call(6);
        EXPECT_EQ(interp::pop_int(*m_), static_cast<int32_t>(c.expected.packed())) << c.offset;
    }

    // Selector 7 takes the value, then the number of decimals above it: 3.14159 with 2 gives 3.14.
    interp::push_real(*m_, 3.14159);
    interp::push_int(*m_, 2);
    call(7);
    EXPECT_DOUBLE_EQ(interp::pop_real(*m_), 3.14);
    interp::push_real(*m_, 2.5);
    interp::push_int(*m_, 0);
    call(7);
    EXPECT_DOUBLE_EQ(interp::pop_real(*m_), 2.0);  // halves to even, as the rounding opcode
}

TEST_F(SystemFunctionTest, JoystickPositionsAreReadAtAxisZeroOnly) {
    auto& port = pc_->game_port();
    port.plug(0, true);
    port.plug(1, true);
    const uint32_t axes[4] = {40, 80, 120, 160};
    for (int i = 0; i < 4; ++i) port.set_axis(i, axes[i]);
    EXPECT_NEAR(call_int(0, 4), 40, 2);
    // All axes move to 300 after the first reading. Axis 1 must still give 80 and axis 3 must give
    // 160, while argument 4, masked to axis 0, takes a new reading and gives 300.
    for (int i = 0; i < 4; ++i) port.set_axis(i, 300);
    EXPECT_NEAR(call_int(1, 4), 80, 2) << "kept from the reading at axis 0";
    EXPECT_NEAR(call_int(3 + 4, 4), 160, 2) << "the axis is masked to 0-3";
    EXPECT_NEAR(call_int(4, 4), 300, 2);
}

// Arguments: button * 2, plus 1 for its state; a new press counts once,
// and only after the button was seen released.
TEST_F(SystemFunctionTest, JoystickButtonStateAndNewPresses) {
    auto& port = pc_->game_port();
    port.set_button(6, true);               // stick B button 1: button number 1
    EXPECT_EQ(call_int(1 * 2 + 1, 5), -1);  // held
    EXPECT_EQ(call_int(1 * 2, 5), 0) << "held at the first query: no new press";
    port.set_button(6, false);
    EXPECT_EQ(call_int(1 * 2 + 1, 5), 0);
    // This query sees the button up, which is what lets the press that follows count as new.
    EXPECT_EQ(call_int(1 * 2, 5), 0);  // released: noted
    port.set_button(6, true);
    EXPECT_EQ(call_int(1 * 2, 5), -1);
    EXPECT_EQ(call_int(1 * 2, 5), 0) << "the same press counts once";
    EXPECT_EQ(call_int(0 * 2 + 1, 5), 0) << "stick A button 1 is not held";
}

TEST_F(SystemFunctionTest, StringBeforeZeroAndMachineName) {
    // The length is given because a string built from the literal alone would end at the zero and
    // hold just "ab".
    const std::string with_zero("ab\0cd", 5);
    data::push_temp_string(*m_, with_zero);
    call(14);
    EXPECT_EQ(data::string_copy(*m_, data::pop_string(*m_)), "ab");
    data::push_temp_string(*m_, "plain");
    call(14);
    EXPECT_EQ(data::string_copy(*m_, data::pop_string(*m_)), "plain");

    // Selector 15 takes no argument. An unset name gives an empty string; a set one comes back
    // without padding, its inner blank kept.
    call(15);
    EXPECT_EQ(data::string_copy(*m_, data::pop_string(*m_)), "") << "no name set";
    pc_->dos().set_machine_name("DESK 2");
    call(15);
    EXPECT_EQ(data::string_copy(*m_, data::pop_string(*m_)), "DESK 2");
}

// ---- chaining ----

// Two programs in a host folder mounted as C:, run as a process.
class ChainFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() /
               ("zinrun-system-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        pc::PcConfig config;
        config.clock = pc::ClockMode::Virtual;
        // Drive number 2 is C:, counted from A: as 0, so the files written to the folder are
        // C:\PROG.EXE and C:\SECOND.EXE.
        config.drives.emplace_back(2, dir_);
        pc_ = std::make_unique<pc::VirtualPc>(config);
        echo_ = pc_->attach_screen_echo([this](uint8_t b) { screen_ += static_cast<char>(b); });
        const uint16_t psp =
            pc_->dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        m_ = std::make_unique<interp::Machine>(*pc_, psp, runtime::subsystems());
    }
    void TearDown() override {
        // The machine goes before the PC it was built on, and the folder last, when no drive is
        // mounted on it any more.
        m_.reset();
        pc_.reset();
        fs::remove_all(dir_);
    }
    void write_program(const std::string& name, const std::string& source) {
        const tools::AsmResult assembled = tools::assemble_source(source, name + ".zasm");
        // Assembly errors fail the test with their text but do not stop it; the image is written
        // all the same.
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
    std::unique_ptr<pc::VirtualPc> pc_;
    std::unique_ptr<interp::Machine> m_;
    std::string screen_;
    pc::Subscription echo_;
};

// Counts the closings of all channels in a byte of the intra-application
// area, which the programs print.
constexpr pc::FarPtr kClosings(0x0040, 0x00F8);
void count_closing(interp::Machine& m) {
    // The byte lies at linear address 4F8h, outside the program's data segment, so the count
    // outlives the clearing of that data when a program chains.
    m.mem.write8(kClosings, static_cast<uint8_t>(m.mem.read8(kClosings) + 1));
}

TEST_F(ChainFixture, ChainingClosesEveryChannelAndClearsTheProgramsData) {
    m_->hooks.add(interp::Phase::CloseChannels, count_closing);
    // Both programs contain this same code and declare S as their one string. A value left over
    // from the first program would therefore show as length 25 in the second.
    const std::string print_state = R"(
    print_text "closings "
    push_word_const 40h
    push_word_const 0F8h
    far_address
    peek_byte
    print_long
    print_text ", string length "
    push_string_var_addr S
    len
    print_long
    newline
)";
    write_program("PROG.EXE", R"(
.var string S
    statement
    string_literal "left by the first program"
    store_string_var S
    statement)" + print_state + R"(
    statement
    string_literal "SECOND.EXE"
    chain
    end_program
)");
    write_program("SECOND.EXE", R"(
.var string S
    statement)" + print_state + R"(
    end_program
)");
    // One call runs the whole chain: the first program, the loading of SECOND.EXE and its run to
    // the end.
    EXPECT_EQ(loader::run_process(*m_), 0);
    EXPECT_EQ(screen_,
              "closings 0, string length 25\r\n"
              "closings 1, string length 0\r\n");
    EXPECT_EQ(m_->mem.read8(kClosings), 2);  // and once more at the end
}

}  // namespace
}  // namespace zin
