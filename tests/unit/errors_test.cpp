// Run-time errors, trap blocks, the error procedure, breaks and the
// statement hook: the untrapped errors of procedures and functions as the
// whole process reports them, what unwinding to a trap leaves on the stacks
// and in the string heap, and breaks requested through the run time's own
// INT 1Bh handler.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "data/layout.h"
#include "data/string_heap.h"
#include "interp/core/version.h"
#include "interp/events.h"
#include "interp/procedure_stack.h"
#include "loader/startup.h"
#include "runtime/subsystems.h"
#include "support/linked_program.h"
#include "support/run_image.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin::interp {
namespace {

using testing::LinkedProgram;
using testing::Outcome;

// Keys for the stop question "OK|Cont", each handed over when the alert
// asks for one: Return takes the marked button (OK at first), cursor right
// marks the next one.
inline constexpr uint16_t kKeyReturn = 0x1C0D;
inline constexpr uint16_t kKeyRight = 0x4D00;
[[nodiscard]] pc::Subscription feed_keys(pc::VirtualPc& pc, std::vector<uint16_t> keys) {
    auto queue = std::make_shared<std::deque<uint16_t>>(keys.begin(), keys.end());
    pc::Keyboard::Feed feed;
    feed.refill = [&pc, queue] {
        if (queue->empty()) return;
        pc.keyboard().press(queue->front());
        queue->pop_front();
    };
    feed.exhausted = [queue] { return queue->empty(); };
    return pc.keyboard().attach_feed(feed);
}

std::vector<uint8_t> image_from(const std::string& source) {
    const tools::AsmResult assembled = tools::assemble_source(source, "test.zasm");
    for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
    return tools::write_image(assembled.image);
}

// ---- untrapped errors, through the whole process ----

// Each error of procedures and functions ends the run with its message and
// its number as exit code.
TEST(Errors, UntrappedErrorsEndTheRun) {
    struct Case {
        int error;
        const char* main;
        const char* out;
    };
    const Case cases[] = {
        {1, "call_proc DIVIDE, 0", "Error # 001\n"},
        {14, "store_long_const_var 300, I\n call_proc FILL, 0", "Error # 014\n"},
        {40, "call_proc UNDEFINED, 0", "Error # 040\n"},
        {41, "push_1\n push_5\n call_proc LONG, 1", "Error # 041\n"},
        {42, "call_proc LONG, 2", "Error # 042\n"},
        {43, "call_proc LONG, 0", "Error # 043\n"},
        {56, "call_proc RESIZE, 0", "Error # 056\n"},
        {79, "proc_op1017 DIVIDE", "Error # 079\n"},
        {99, "call_proc RECURSE, 0", "Error # 099\n"},
        {123, "call_func NOFUNC, 0", "Error # 123\n"},
        {124, "call_func NORETURN, 0", "Error # 124\n"},
        // 1047 raises 124 while its own block is armed: the handler runs, and
        // the end of the body after it raises 124 again, untrapped.
        {124, "call_func PROTECTED, 0", "handler Error # 124\n"},
        {125, "call_proc FAULT, 0", "Error # 125\n"},
    };
    const std::string variables = R"(
.var long I
.var proc DIVIDE, FILL, UNDEFINED, LONG, RESIZE, RECURSE, FAULT
.var nfunc NOFUNC, NORETURN, PROTECTED, F
)";
    const std::string procedures = R"(

    def_proc DIVIDE, 0, 0
    declare_long -6
    push_0
    div_local_long -6
    end_proc

    def_proc FILL, 0, 0
    push_1
    push_long_var I             ; the count of slots to fill
    for_long I, _
    push_1
    next_long I, _
    call_func F, 0
    end_proc

    def_proc LONG, 1, 0
    param_long -6
    end_proc

    def_proc RESIZE, 0, 0
    push_word_const 9000
    set_stack_size
    end_proc

    def_proc RECURSE, 0, 0
    call_proc RECURSE, 0
    end_proc

    def_proc FAULT, 0, 0
    declare_int -4
    store_int_const_local 0x8000, -4
    push_minus_1
    div_local_int -4
    end_proc

    def_func NORETURN, 0, 0
    end_func

    def_func PROTECTED, 0, 0
    trap_start _, -14
    trap_end_func
    print_text "handler "
    end_func

    def_func F, 0, 0
    push_real_const 1.0
    return_func
    end_func
    end_program
)";
    for (const Case& c : cases) {
        const std::string source = variables + "    statement\n    " + c.main + procedures;
        const auto result = testing::run_image(image_from(source));
        EXPECT_EQ(result.out, c.out) << c.main;
        EXPECT_EQ(result.status, c.error & 0xFF) << c.main;
    }
}

// ---- trap blocks ----

// The procedure that holds the block keeps its locals below the saved
// procedure stack pointer for its handler; the inner procedures' entries are
// removed (strings freed, the reference parameter written back), and the
// evaluation stack is as at the block's start.
TEST(Errors, UnwindingToATrap) {
    LinkedProgram p(R"(
.var long N
.var proc OUTER, MIDDLE, INNER
    statement
    call_proc OUTER, 0
    statement
    push_long_var N
    print_long
    def_proc OUTER, 0, 0
    declare_string -6           ; above the record
    declare_string -26          ; below it
    push_word_const 1111        ; on the evaluation stack when the block starts
    trap_start _, -20
    statement
    string_literal "kept"
    store_local_string -26
    string_literal "live"
    store_local_string -6
    statement
    call_proc MIDDLE, 0
    trap_end_proc
    statement                   ; the handler
    push_local_string_addr -26
    print_string
    push_local_string_addr -6
    print_string
    print_long                  ; 1111: the block started with it on top
    last_error
    print_long
    print_text "|"
    end_proc

    def_proc MIDDLE, 0, 0
    declare_string -6
    declare_long -12
    statement
    string_literal "middle"
    store_local_string -6
    push_1
    push_word_const 5
    for_local_long -12, _       ; a counted loop begun inside the block
    statement
    push_long_var_addr N
    push_1
    call_proc INNER, 1
    next_local_long -12, _
    end_proc

    def_proc INNER, 1, 0
    ref_param_long -10
    declare_string -16
    statement
    string_literal "inner"
    store_local_string -16
    store_long_const_local 42, -10
    push_word_const 2222
    push_word_const 9
    raise_error_top
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "keptlive11119|42");
    Machine& m = p.m;
    EXPECT_EQ(m.proc_sp, 0);
    EXPECT_EQ(m.saved_proc_sp, 0);
    EXPECT_EQ(m.error_trap_frame, -1);
    EXPECT_EQ(p.depth(), 0);
    EXPECT_EQ(data::validate_string_heap(m), "");
    data::string_collect(m, 0);
    EXPECT_EQ(data::string_heap_free_bytes(m), 32768u);
}

// Error 14 frees every temporary before the trap takes it; -128 ends the run
// whatever trap block or error procedure is set.
TEST(Errors, TemporariesAndStops) {
    LinkedProgram p(R"(
.var long I
.var proc P, EP
    statement
    push_proc_addr EP
    on_error
    call_proc P, 0
    statement
    push_word_const 0x180       ; the low byte, sign-extended: -128
    raise_error_top
    def_proc P, 0, 0
    trap_start _, -14
    statement
    push_1
    push_word_const 101
    for_long I, _
    string_literal "t"          ; never consumed
    next_long I, _
    trap_end_proc
    statement
    last_error
    print_long
    end_proc
    def_proc EP, 0, 0
    print_text "error procedure"
    end_proc
    end_program
)");
    const Outcome o = p.run();
    EXPECT_TRUE(o.error(-128)) << o;
    EXPECT_EQ(o.out, "14");
    for (int i = 0; i < data::kTempDescriptors; ++i)
        EXPECT_EQ(ds_read32(p.m, static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i)),
                  0u);
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// Clearing all program data clears the event-procedure table: the error
// procedure set before it is gone.
TEST(Errors, ClearingProgramDataClearsTheEventProcedures) {
    LinkedProgram p(R"(
.var proc EP
    statement
    push_proc_addr EP
    on_error
    push_proc_addr EP
    set_statement_hook
    clear_all
    statement
    push_5
    raise_error_top
    def_proc EP, 0, 0
    print_text "error procedure"
    end_proc
    end_program
)");
    EXPECT_TRUE(p.run().error(5));
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(event_procedure(p.m, static_cast<EventSlot>(slot)).packed(), 0u) << slot;
}

// ---- the error texts and the stop opcode ----

TEST(Errors, VersionBannerAndStopOpcode) {
    LinkedProgram p(R"(
    statement
    push_word_const 100
    error_text
    print_string
    statement
    confirm_stop
    print_text "|continued"
    statement
    confirm_stop
    print_text "not reached"
    end_program
)");
    // Cont goes on with the next opcode; OK ends the program as opcode 0.
    const pc::Subscription keys = feed_keys(p.m.pc, {kKeyRight, kKeyReturn, kKeyReturn});
    const Outcome o = p.run();
    EXPECT_TRUE(o.ended()) << o;
    EXPECT_NE(o.out.find(std::string(kVersionBanner) + "|continued"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("not reached"), std::string::npos) << o.out;
    EXPECT_EQ(kVersionBanner.substr(0, 7), "zinrun ");
}

// ---- the statement hook ----

// A hook procedure left by an error that a trap block outside it catches
// goes on hooking statements: here before the main statement, the one in P
// where it fails, the handler's, and the last main statement.
TEST(Errors, HookSurvivesAnErrorTrappedOutsideIt) {
    LinkedProgram p(R"(
.var long COUNT
.var proc HOOK, P
    statement
    push_proc_addr HOOK
    set_statement_hook
    statement
    call_proc P, 0
    statement
    push_long_var COUNT
    print_long
    def_proc P, 0, 0
    trap_start _, -14
    statement
    print_text "not reached"
    trap_end_proc
    statement
    last_error
    print_long
    print_space
    end_proc
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    push_long_var COUNT
    eq_long_const 2
    if_false _
    push_word_const 8
    raise_error_top
    end_if
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "8 4");
    EXPECT_EQ(p.m.proc_sp, 0);
}

// ---- breaks, through the run time's INT 1Bh handler ----

// The whole process for a program whose debug_break (INT 3) stands for the
// Ctrl-Break key: the test's INT 3 service presses it on the virtual PC,
// whose keyboard interrupt calls INT 1Bh, which the run time hooked at start.
class Breaks : public ::testing::Test {
  protected:
    Breaks()
        : dir_(std::filesystem::temp_directory_path() /
               ("zinrun-breaks-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir_);
        pc::PcConfig config;
        config.drives.emplace_back(2, dir_);
        pc_ = std::make_unique<pc::VirtualPc>(config);
        echo_ = pc_->attach_screen_echo([this](uint8_t b) {
            if (b != '\r') screen_ += static_cast<char>(b);
        });
        break_key_ = pc_->interrupts().install_service(
            3, "break key", [this](pc::Regs&) { pc_->press_ctrl_break(); });
    }
    ~Breaks() override { std::filesystem::remove_all(dir_); }

    int run(const std::string& source) {
        const std::vector<uint8_t> bytes = image_from(source);
        std::ofstream(dir_ / "PROG.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const uint16_t psp =
            pc_->dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        Machine m(*pc_, psp, runtime::subsystems());
        return loader::run_process(m);
    }

    std::filesystem::path dir_;
    std::unique_ptr<pc::VirtualPc> pc_;
    std::string screen_;
    pc::Subscription echo_;
    pc::Subscription break_key_;
};

// The break is noticed at the next statement marker: the break procedure
// runs and returns to the statement that was about to run.
TEST_F(Breaks, BreakProcedureRunsAndReturns) {
    EXPECT_EQ(run(R"(
.var proc BP
    statement
    push_proc_addr BP
    on_break
    statement
    print_text "a"
    push_0
    debug_break
    print_text "b"
    statement
    print_text "c"
    statement
    print_text "d"
    newline
    def_proc BP, 0, 0
    statement
    print_text "[break]"
    end_proc
    end_program
)"),
              0);
    EXPECT_EQ(screen_, "ab[break]cd\n");
}

// Ignored breaks have no effect; after 982 the next break asks "Stop ?":
// Cont goes on with the statement that was about to run, OK stops the
// program with -128.
TEST_F(Breaks, IgnoredThenAsked) {
    const pc::Subscription keys = feed_keys(*pc_, {kKeyRight, kKeyReturn, kKeyReturn});
    EXPECT_EQ(run(R"(
    statement
    ignore_break
    push_0
    debug_break
    statement
    print_text "a"
    clear_break_proc
    push_0
    debug_break
    statement
    print_text "b"
    push_0
    debug_break
    statement
    print_text "not reached"
    end_program
)"),
              128);
    EXPECT_NE(screen_.find("a"), std::string::npos) << screen_;
    EXPECT_NE(screen_.find("b"), std::string::npos) << screen_;
    EXPECT_EQ(screen_.find("not reached"), std::string::npos) << screen_;
    EXPECT_EQ(screen_.substr(screen_.size() - 12), "Error #-128\n") << screen_;
}

}  // namespace
}  // namespace zin::interp
