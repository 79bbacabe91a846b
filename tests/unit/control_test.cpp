// Control flow at run time: jumps and conditions, the loop shapes and exits,
// counted loops of every width with their frames and end rules, the
// selection and its case lists, labels, inline data, ending the process,
// the raise-error opcodes and where pending events are noticed.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "interp/core/class_tags.h"
#include "interp/core/inline_data.h"
#include "interp/procedure_stack.h"
#include "loader/state.h"
#include "runtime/subsystems.h"
#include "support/handler_fixture.h"
#include "support/linked_program.h"

namespace zin::interp {
namespace {

using testing::LinkedProgram;
using testing::Outcome;

Outcome run_source(const std::string& source) {
    LinkedProgram p(source);
    return p.run();
}

// ---- jumps and conditions, handler by handler ----

class Handlers : public testing::HandlerTest {
  protected:
    Handlers() {
        m.interp_stack_segment = far_block(1024).segment;
        m.interp_stack_size = 16384;
    }
    // Runs the handler of `op` with its operand words at offset 2 and
    // returns the instruction pointer it left.
    uint16_t call(Op op, const std::vector<uint16_t>& operands = {}) {
        for (size_t i = 0; i < operands.size(); ++i)
            m.mem.write16(pc::FarPtr(code_segment_, static_cast<uint16_t>(2 + 2 * i)), operands[i]);
        m.enter_module(code_segment_, 2);
        m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m);
        return m.ip;
    }
    uint8_t* stack_at(uint16_t offset) { return interp_stack_at(m, offset); }
};

constexpr uint16_t kTarget = 0x0BEE;

TEST_F(Handlers, JumpsAndConditions) {
    struct Case {
        Op op;
        std::optional<uint64_t> condition;  // the slot's 8 bytes
        bool jumps;
    };
    const Case cases[] = {
        {Op::else_jump, {}, true},
        {Op::else_jump_alt, {}, true},
        {Op::while_end, {}, true},
        {Op::loop_end, {}, true},
        {Op::case_end, {}, true},
        {Op::case_default, {}, true},
        {Op::if_false, 0, true},
        {Op::if_false, 0xFFFFFFFF, false},
        {Op::if_false, 1, false},
        // Only the low four bytes of the slot count.
        {Op::if_false, 0x1234567800000000, true},
        {Op::elseif_false, 0, true},
        {Op::elseif_false, 5, false},
        {Op::while_test, 0, true},
        {Op::while_test, 0x80000000, false},
        {Op::repeat_until, 0, true},
        {Op::repeat_until, 0xFFFFFFFF, false},
        {Op::exit_if, 0, false},
        {Op::exit_if, 0xFFFFFFFF, true},
        {Op::exit_if, 0xFFFFFFFF00000000, false},
    };
    for (const Case& c : cases) {
        m.sp = dseg::kEvalStackBase;
        if (c.condition) push_bits(*c.condition);
        const uint16_t ip = call(c.op, {kTarget});
        EXPECT_EQ(ip, c.jumps ? kTarget : 4) << static_cast<int>(c.op);
        EXPECT_EQ(depth(), 0) << static_cast<int>(c.op);
    }
}

TEST_F(Handlers, MarkersHaveNoEffect) {
    for (Op op : {Op::end_if, Op::while_start, Op::repeat_start, Op::loop_start, Op::case_to,
                  Op::case_or, Op::end_select}) {
        m.sp = dseg::kEvalStackBase;
        EXPECT_EQ(call(op), 2) << static_cast<int>(op);
        EXPECT_EQ(depth(), 0);
    }
    EXPECT_EQ(call(Op::case_items_end, {kTarget}), 4);
    EXPECT_EQ(call(Op::label, {0}), 4);
}

// ---- loop shapes and exits, as whole programs ----

struct ProgramCase {
    const char* name;
    const char* source;
    const char* out;
};

TEST(Loops, ShapesAndExits) {
    const ProgramCase cases[] = {
        {"test at the top", R"(
.var long I
    statement
    while_start
    push_long_var I
    lt_long_const 3
    while_test _
    statement
    push_long_var I
    print_long
    print_space
    inc_long_var I
    while_end _
    statement
    print_text "end"
    end_program
)",
         "0 1 2 end"},
        {"test at the top, false at once", R"(
.var long I
    statement
    while_start
    push_0
    while_test _
    print_text "body"
    while_end _
    print_text "end"
    end_program
)",
         "end"},
        {"test at the bottom runs once", R"(
.var long I
    statement
    repeat_start
    statement
    inc_long_var I
    push_long_var I
    print_long
    push_minus_1
    repeat_until _
    print_text " end"
    end_program
)",
         "1 end"},
        {"test at the bottom", R"(
.var long I
    statement
    repeat_start
    inc_long_var I
    push_long_var I
    print_long
    push_long_var I
    ge_long_const 4
    repeat_until _
    end_program
)",
         "1234"},
        // The exit stands in an if inside the loop; the if keeps its own end.
        {"endless loop left by an exit inside an if", R"(
.var long I
    statement
    loop_start
    statement
    inc_long_var I
    push_long_var I
    ge_long_const 3
    if_false _
    print_text "x"
    push_minus_1
    exit_if _
    end_if
    push_long_var I
    print_long
    loop_end _
    print_text "end"
    end_program
)",
         "12xend"},
        // An exit from the inner loop leaves only the inner loop.
        {"exit from a nested loop", R"(
.var long I, J
    statement
    clear_long_var I
    while_start
    push_long_var I
    lt_long_const 3
    while_test _
    inc_long_var I
    clear_long_var J
    loop_start
    inc_long_var J
    push_long_var J
    push_long_var I
    ge_long
    exit_if _
    print_text "."
    loop_end _
    push_long_var I
    print_long
    while_end _
    print_text "end"
    end_program
)",
         "1.2..3end"},
    };
    for (const ProgramCase& c : cases) {
        const Outcome o = run_source(c.source);
        EXPECT_TRUE(o.ended()) << c.name << ": " << o;
        EXPECT_EQ(o.out, c.out) << c.name;
    }
}

// if / else-if / else chains: the selector runs through 1 to 4.
TEST(Loops, IfElseChains) {
    const Outcome o = run_source(R"(
.var long I
    statement
    push_1
    push_4
    for_long I, _
    statement
    push_long_var I
    eq_long_const 1
    if_false _
    print_text "one "
    else_jump _
    push_long_var I
    eq_long_const 2
    elseif_false _
    print_text "two "
    else_jump _
    push_long_var I
    eq_long_const 3
    elseif_false _
    print_text "three "
    else_jump_alt _
    print_text "other "
    end_if
    push_long_var I
    eq_long_const 2
    if_false _
    print_text "(even) "
    end_if
    next_long I, _
    end_program
)");
    EXPECT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "one two (even) three other ");
}

// ---- counted loops ----

struct CountedCase {
    const char* kind;  // long, int, byte, real
    const char* opener;
    const char* closer;
    const char* start;
    const char* limit;
    const char* step;  // nullptr for the forms without a step
    int guard;         // iterations after which an exit leaves the loop
    const char* out;   // the variable in each pass, then after the loop
};

std::string counted_loop_program(const CountedCase& c) {
    const std::string kind = c.kind;
    const bool real = kind == "real";
    const std::string push = real ? "push_real_const " : "push_long_const ";
    const std::string show =
        (real ? "push_real_var V\n    print_real\n" : "push_" + kind + "_var V\n    print_long\n");
    std::string s = ".var long N\n.var " + kind + " V\n    statement\n";
    s += "    " + push + c.start + "\n    " + push + c.limit + "\n";
    if (c.step) s += "    " + push + c.step + "\n";
    s += std::string("    ") + c.opener + " V, _\n    statement\n    " + show;
    s += "    print_space\n    inc_long_var N\n    push_long_var N\n";
    s += "    ge_long_const " + std::to_string(c.guard) + "\n    exit_for_if _\n";
    s += std::string("    ") + c.closer + " V, _\n    statement\n";
    s += "    print_text \"| \"\n    " + show + "    end_program\n";
    return s;
}

TEST(CountedLoops, EndRulesOfEveryWidth) {
    const CountedCase cases[] = {
        {"long", "for_long", "next_long", "1", "5", nullptr, 99, "1 2 3 4 5 | 6"},
        {"long", "for_long", "next_long", "5", "3", nullptr, 99, "| 5"},
        {"long", "for_long", "next_long", "2147483646", "2147483647", nullptr, 99,
         "2147483646 2147483647 | 2147483647"},
        {"long", "for_long_down", "next_long_down", "3", "1", nullptr, 99, "3 2 1 | 0"},
        {"long", "for_long_down", "next_long_down", "-2147483647", "-2147483648", nullptr, 99,
         "-2147483647 -2147483648 | -2147483648"},
        {"long", "for_long_step", "next_long_step", "1", "6", "2", 99, "1 3 5 | 7"},
        {"long", "for_long_step", "next_long_step", "6", "1", "-2", 99, "6 4 2 | 0"},
        {"long", "for_long_step", "next_long_step", "6", "1", "2", 99, "| 6"},
        // Step 0 runs a 32-bit loop until an exit leaves it.
        {"long", "for_long_step", "next_long_step", "1", "5", "0", 4, "1 1 1 1 | 1"},
        {"int", "for_int", "next_int", "32766", "32767", nullptr, 99, "32766 32767 | 32767"},
        {"int", "for_int", "next_int", "-2", "1", nullptr, 99, "-2 -1 0 1 | 2"},
        // The limit is kept in the variable's width: 40000 is -25536.
        {"int", "for_int", "next_int", "1", "40000", nullptr, 99, "| 1"},
        {"int", "for_int_down", "next_int_down", "-32767", "-32768", nullptr, 99,
         "-32767 -32768 | -32768"},
        {"int", "for_int_step", "next_int_step", "1", "10", "4", 99, "1 5 9 | 13"},
        {"int", "for_int_step", "next_int_step", "32760", "32767", "5", 99, "32760 32765 | 32765"},
        // Step 0 counts as negative at a 16-bit closer.
        {"int", "for_int_step", "next_int_step", "1", "5", "0", 99, "1 | 1"},
        {"int", "for_int_step", "next_int_step", "5", "5", "0", 3, "5 5 5 | 5"},
        {"int", "for_int_step", "next_int_step", "6", "5", "0", 99, "| 6"},
        {"byte", "for_byte", "next_byte", "250", "255", nullptr, 99,
         "250 251 252 253 254 255 | 255"},
        {"byte", "for_byte", "next_byte", "5", "3", nullptr, 99, "| 5"},
        {"byte", "for_byte_down", "next_byte_down", "3", "0", nullptr, 99, "3 2 1 0 | 0"},
        {"byte", "for_byte_down", "next_byte_down", "200", "198", nullptr, 99, "200 199 198 | 197"},
        {"byte", "for_byte_step", "next_byte_step", "10", "255", "100", 99, "10 110 210 | 210"},
        {"byte", "for_byte_step", "next_byte_step", "250", "0", "-100", 99, "250 150 50 | 50"},
        {"byte", "for_byte_step", "next_byte_step", "3", "1", "-1", 99, "3 2 1 | 0"},
        // Step 0 ends a byte loop after one pass.
        {"byte", "for_byte_step", "next_byte_step", "1", "5", "0", 99, "1 | 1"},
        {"real", "for_real", "next_real", "1", "3", nullptr, 99, "1 2 3 | 4"},
        {"real", "for_real", "next_real", "0.5", "-1", nullptr, 99, "| 0.5"},
        {"real", "for_real_down", "next_real_down", "2", "0", nullptr, 99, "2 1 0 | -1"},
        {"real", "for_real_step", "next_real_step", "1", "2", "0.5", 99, "1 1.5 2 | 2.5"},
        {"real", "for_real_step", "next_real_step", "1", "0", "-0.5", 99, "1 0.5 0 | -0.5"},
        {"real", "for_real_step", "next_real_step", "-1", "-3", "-1", 99, "-1 -2 -3 | -4"},
        {"real", "for_real_step", "next_real_step", "1", "5", "0", 3, "1 1 1 | 1"},
    };
    for (const CountedCase& c : cases) {
        LinkedProgram p(counted_loop_program(c));
        const Outcome o = p.run();
        const std::string what = std::string(c.opener) + " " + c.start + " to " + c.limit +
                                 (c.step ? std::string(" step ") + c.step : "");
        EXPECT_TRUE(o.ended()) << what << ": " << o;
        EXPECT_EQ(o.out, c.out) << what;
        // Every frame is gone, by the closer or by the exit.
        EXPECT_EQ(p.m.proc_sp, 0) << what;
        EXPECT_EQ(p.m.saved_proc_sp, 0) << what;
        EXPECT_EQ(p.depth(), 0) << what;
    }
}

// A local loop variable keeps its offset from the frame pointer while the
// loop's frame lies on the procedure stack: the opener, the body and the
// closer name it alike. The loop runs in a procedure over its local, with a
// second local below it that no pass may touch.
TEST(CountedLoops, LocalVariables) {
    struct Case {
        const char* form;  // the opener and closer without for_local_ / next_local_
        const char* kind;  // long, int, byte, real
        const char* start;
        const char* limit;
        const char* step;  // nullptr for the forms without a step
        const char* out;   // the variable in each pass | after the loop, the other local
    };
    const Case cases[] = {
        {"long", "long", "1", "5", nullptr, "1 2 3 4 5 | 6 77"},
        {"long_step", "long", "10", "1", "-3", "10 7 4 1 | -2 77"},
        {"long_down", "long", "2", "1", nullptr, "2 1 | 0 77"},
        {"int", "int", "32765", "32767", nullptr, "32765 32766 32767 | 32767 77"},
        {"int_step", "int", "1", "5", "0", "1 | 1 77"},
        {"int_down", "int", "0", "-1", nullptr, "0 -1 | -2 77"},
        {"byte", "byte", "250", "255", nullptr, "250 251 252 253 254 255 | 255 77"},
        {"byte_step", "byte", "1", "9", "4", "1 5 9 | 13 77"},
        {"byte_down", "byte", "3", "0", nullptr, "3 2 1 0 | 0 77"},
        {"real", "real", "1", "3", nullptr, "1 2 3 | 4 77"},
        {"real_step", "real", "0", "1", "0.5", "0 0.5 1 | 1.5 77"},
        {"real_down", "real", "1", "0", nullptr, "1 0 | -1 77"},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const bool real = kind == "real";
        const int size = real ? 10 : kind == "long" ? 6 : 4;
        const std::string var = std::to_string(-size);
        const std::string other = std::to_string(-size - 6);
        const std::string push = real ? "    push_real_const " : "    push_long_const ";
        const std::string show = "    push_local_" + kind + " " + var +
                                 (real ? "\n    print_real\n" : "\n    print_long\n");
        std::string s = ".var long N\n.var proc P\n    statement\n    call_proc P, 0\n";
        s += "    def_proc P, 0, 0\n    declare_" + kind + " " + var + "\n";
        s += "    declare_long " + other + "\n    statement\n";
        s += "    store_long_const_local 77, " + other + "\n";
        s += push + c.start + "\n" + push + c.limit + "\n";
        if (c.step) s += push + c.step + "\n";
        s += std::string("    for_local_") + c.form + " " + var + ", _\n    statement\n" + show;
        // The exit keeps a loop that would not end from hanging the test.
        s += "    print_space\n    inc_long_var N\n    push_long_var N\n    ge_long_const 50\n";
        s += "    exit_for_if _\n";
        s += std::string("    next_local_") + c.form + " " + var + ", _\n    statement\n";
        s += "    print_text \"| \"\n" + show + "    print_space\n";
        s += "    push_local_long " + other + "\n    print_long\n    end_proc\n    end_program\n";
        LinkedProgram p(s);
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << c.form << ": " << o;
        EXPECT_EQ(o.out, c.out) << c.form;
        EXPECT_EQ(p.m.proc_sp, 0) << c.form;
        EXPECT_EQ(p.m.frame_pointer, 0) << c.form;
    }
}

// The frame holds the step, then the limit, then the tag; the opener records
// the statement position and frame but leaves the saved procedure stack
// pointer, which the closer updates when the loop ends.
TEST_F(Handlers, CountedLoopFramesAndTags) {
    struct Case {
        Op opener;
        Op closer;
        bool real;
        int frame;  // with the tag
        int16_t tag;
        std::vector<uint8_t> body;  // the frame without the tag
    };
    const Case cases[] = {
        {Op::for_long, Op::next_long, false, 6, -4, {3, 0, 0, 0}},
        {Op::for_long_step, Op::next_long_step, false, 10, -8, {1, 0, 0, 0, 3, 0, 0, 0}},
        {Op::for_int, Op::next_int, false, 4, -2, {3, 0}},
        {Op::for_int_step, Op::next_int_step, false, 6, -4, {1, 0, 3, 0}},
        // A byte loop without step keeps its limit in the first of two bytes.
        {Op::for_byte, Op::next_byte, false, 4, -2, {3, 0xEE}},
        {Op::for_byte_step, Op::next_byte_step, false, 4, -2, {1, 3}},
        {Op::for_real, Op::next_real, true, 10, -8, {0, 0, 0, 0, 0, 0, 8, 0x40}},
        {Op::for_real_step,
         Op::next_real_step,
         true,
         18,
         -16,
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 8, 0x40}},
    };
    for (const Case& c : cases) {
        m.sp = dseg::kEvalStackBase;
        m.proc_sp = 0;
        m.saved_proc_sp = 0;
        std::memset(stack_at(0), 0xEE, 32);
        const bool has_step = c.opener == Op::for_long_step || c.opener == Op::for_int_step ||
                              c.opener == Op::for_byte_step || c.opener == Op::for_real_step;
        if (c.real) {
            push_real(m, 1.0);
            push_real(m, 3.0);
            if (has_step) push_real(m, 1.0);
        } else {
            push_int(m, 1);
            push_int(m, 3);
            if (has_step) push_int(m, 1);
        }
        EXPECT_EQ(call(c.opener, {kVar, kTarget}), 6) << static_cast<int>(c.opener);
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(m.proc_sp, c.frame) << static_cast<int>(c.opener);
        EXPECT_EQ(m.statement_frame, c.frame);
        EXPECT_EQ(m.statement_position, 6);
        EXPECT_EQ(m.saved_proc_sp, 0);
        EXPECT_EQ(std::vector<uint8_t>(stack_at(0), stack_at(0) + c.body.size()), c.body)
            << static_cast<int>(c.opener);
        EXPECT_EQ(static_cast<int16_t>(pc::load16(stack_at(c.frame - 2))), c.tag);
        // Two passes jump back to the body, the third leaves.
        EXPECT_EQ(call(c.closer, {kVar, kTarget}), kTarget);
        EXPECT_EQ(call(c.closer, {kVar, kTarget}), kTarget);
        EXPECT_EQ(call(c.closer, {kVar, kTarget}), 6);
        EXPECT_EQ(m.proc_sp, 0);
        EXPECT_EQ(m.statement_frame, 0);
        EXPECT_EQ(m.saved_proc_sp, 0);
    }
}

TEST_F(Handlers, CountedLoopKeepsTheReserveToTheMachineStack) {
    // The machine stack starts at 16382: a 6-byte frame may end 8192 bytes
    // below it, not one byte more.
    const uint16_t highest = 16382 - 8192 - 6;
    for (const auto& [base, error] : {std::pair{highest, 0}, {uint16_t(highest + 2), 99}}) {
        m.sp = dseg::kEvalStackBase;
        m.proc_sp = base;
        push_int(m, 1);
        push_int(m, 5);
        EXPECT_EQ(error_of(Op::for_long, {kVar, kTarget}), error) << base;
        EXPECT_EQ(m.proc_sp, error ? base : base + 6);
    }
    // A loop that is not entered pushes nothing and needs no reserve.
    m.sp = dseg::kEvalStackBase;
    m.proc_sp = 16000;
    push_int(m, 5);
    push_int(m, 1);
    EXPECT_EQ(call(Op::for_long, {kVar, kTarget}), kTarget);
    EXPECT_EQ(m.proc_sp, 16000);
}

// 607 removes exactly the innermost frame, by its tag, whatever its kind.
TEST_F(Handlers, ExitRemovesOneCountedLoopFrame) {
    // An outer 16-bit loop frame (4 bytes) under an inner real step frame (18).
    pc::store16(stack_at(2), static_cast<uint16_t>(-2));
    pc::store16(stack_at(20), static_cast<uint16_t>(-16));
    m.proc_sp = 22;
    push_int(m, 0);
    EXPECT_EQ(call(Op::exit_for_if, {kTarget}), 4);
    EXPECT_EQ(m.proc_sp, 22);
    EXPECT_EQ(depth(), 0);
    push_int(m, -1);
    EXPECT_EQ(call(Op::exit_for_if, {kTarget}), kTarget);
    EXPECT_EQ(m.proc_sp, 4);
    EXPECT_EQ(m.statement_frame, 4);
    EXPECT_EQ(m.saved_proc_sp, 4);
    EXPECT_EQ(depth(), 0);
}

TEST(CountedLoops, ExitFromNestedLoopsLeavesTheOuterFrame) {
    LinkedProgram q(R"(
.var long I, J
    statement
    push_1
    push_3
    for_long I, _
    statement
    push_1
    push_long_const 100
    for_long J, _
    statement
    push_long_var J
    push_long_var I
    ge_long
    exit_for_if _
    next_long J, _
    statement
    push_long_var J
    print_long
    next_long I, _
    end_program
)");
    const Outcome o = q.run();
    EXPECT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "123");
    EXPECT_EQ(q.m.proc_sp, 0);
}

// ---- selection ----

// Cases: 1 to 5 "A"; 7 and the 16-bit variable W (9) "B"; the word constant
// 65535 "E"; the long constant -100000 "F"; 100 and up "C"; up to 0 "D"; the
// byte variable Y (50) "G"; the local 32-bit variable at 300 (42) "L";
// otherwise "X".
std::string selection_program(int32_t selector, bool with_default = true) {
    std::string s = R"(
.var long S, K
.var int W
.var byte Y
    statement
    store_int_const_var 9, W
    store_byte_const_var 50, Y
    store_long_const_var 5, K
    push_long_const )" +
                    std::to_string(selector) + R"(
    select _
    case_end _
    push_1
    case_to
    push_long_var K
    case_items_end _
    statement
    print_text "A"
    case_end _
    push_7
    case_or
    push_int_var W
    case_items_end _
    print_text "B"
    case_end _
    push_word_const 65535
    case_items_end _
    print_text "E"
    case_end _
    push_long_const -100000
    case_items_end _
    print_text "F"
    case_end _
    push_long_const 100
    case_to
    case_items_end _
    print_text "C"
    case_end _
    case_to
    push_0
    case_items_end _
    print_text "D"
    case_end _
    push_minus_4
    case_or
    push_byte_var Y
    case_or
    push_local_long 300
    case_items_end _
    print_text "G"
    case_end _
    push_2
    case_to
    push_8
    case_or
    push_long_const 20
    case_to
    push_long_const 30
    case_items_end _
    print_text "R"
)";
    if (with_default) s += "    case_default _\n    print_text \"X\"\n";
    s += "    end_select\n    print_text \".\"\n    end_program\n";
    return s;
}

TEST(Selection, CaseListsByClassTag) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, "A"},     {3, "A"},       {5, "A"},   {6, "R"},    {7, "B"},  {9, "B"},
        {65535, "E"}, {-100000, "F"}, {100, "C"}, {1000, "C"}, {0, "D"},  {-3, "D"},
        {50, "G"},    {42, "G"},      {25, "R"},  {20, "R"},   {30, "R"}, {31, "X"},
        {99, "X"},    {19, "X"},      {10, "X"},  {11, "X"},
    };
    for (const auto& [selector, letter] : cases) {
        LinkedProgram p(selection_program(selector));
        pc::store32(interp_stack_at(p.m, 300), 42);
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << selector << ": " << o;
        EXPECT_EQ(o.out, std::string(letter) + ".") << selector;
        EXPECT_EQ(p.depth(), 0) << selector;
    }
}

TEST(Selection, WithoutDefaultNothingRunsAndTheSelectorIsPopped) {
    for (int32_t selector : {31, 99, 11}) {
        LinkedProgram p(selection_program(selector, false));
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << o;
        EXPECT_EQ(o.out, ".");
        EXPECT_EQ(p.depth(), 0);
    }
}

TEST(Selection, FallThroughRunsTheNextBody) {
    auto program = [](int selector) {
        return R"(
    statement
    push_long_const )" +
               std::to_string(selector) + R"(
    select _
    case_end _
    push_1
    case_items_end _
    statement
    print_text "one "
    case_fall_through
    statement
    case_end _
    push_2
    case_items_end _
    statement
    print_text "two "
    case_fall_through
    print_text "still two "
    case_end _
    push_3
    case_items_end _
    print_text "three "
    case_fall_through
    case_default _
    print_text "default "
    end_select
    print_text "."
    end_program
)";
    };
    const std::pair<int, const char*> cases[] = {
        {1, "one two still two ."},
        {2, "two still two ."},
        // Fall-through does not reach the default case.
        {3, "three ."},
        {4, "default ."},
    };
    for (const auto& [selector, out] : cases) {
        LinkedProgram p(program(selector));
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << selector << ": " << o;
        EXPECT_EQ(o.out, out) << selector;
        EXPECT_EQ(p.depth(), 0) << selector;
    }
}

TEST(Selection, EveryCaseListOpcodeCarriesItsTag) {
    pc::VirtualPc pc;
    const uint16_t psp = pc.dos().create_process("C:\\T.EXE", "", {}, dseg::kParagraphs);
    Machine m(pc, psp, runtime::subsystems());
    const std::pair<Op, HandlerClassTag> cases[] = {
        {Op::push_long_const, 0},
        {Op::push_word_const, 2},
        {Op::push_minus_4, 4},
        {Op::push_minus_1, 10},
        {Op::push_0, 12},
        {Op::push_8, 28},
        {Op::push_long_var, 30},
        {Op::push_local_long, 32},
        {Op::push_int_var, 34},
        {Op::push_local_int, 36},
        {Op::push_byte_var, 38},
        {Op::push_local_byte, 40},
        {Op::case_or, 42},
        {Op::case_to, 44},
        {Op::case_items_end, 46},
        {Op::case_default, 48},
        {Op::end_select, 50},
        {Op::case_end, kNoClassTag},
        {Op::statement, kNoClassTag},
    };
    for (const auto& [op, tag] : cases)
        EXPECT_EQ(m.class_tags[m.handler_table[static_cast<uint16_t>(op)]], tag)
            << static_cast<int>(op);
    // Whichever group registers a handler, its slot keeps the table's tag.
    for (const interp::OpInfo& info : interp::kOpTable)
        EXPECT_EQ(m.class_tags[m.handler_table[info.number]], info.class_tag) << info.number;
}

// ---- labels ----

TEST(Labels, JumpsWithinTheModule) {
    const Outcome o = run_source(R"(
.var long N
.var label FORWARD, BACK
    statement
    goto_label FORWARD
    print_text "skipped "
    label FORWARD
    print_text "forward "
    label BACK
    inc_long_var N
    push_long_var N
    print_long
    push_long_var N
    lt_long_const 3
    if_false _
    goto_label BACK
    end_if
    print_text " end"
    end_program
)");
    EXPECT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "forward 123 end");
}

TEST(Labels, ErrorsOfLabelOpcodes) {
    const ProgramCase cases[] = {
        {"label in another module", R"(
.var label THERE
    statement
    goto_label THERE
    end_program
.module
    label THERE
    end_program
)",
         "89"},
        {"label never defined", R"(
.var label NOWHERE
    statement
    goto_label NOWHERE
    end_program
)",
         "89"},
        {"1004", "    statement\n    label_op1004\n    end_program\n", "79"},
        {"1005", "    statement\n    label_op1005\n    end_program\n", "79"},
        {"1006", ".var label L\n    statement\n    label_op1006 L\n    end_program\n", "79"},
    };
    for (const ProgramCase& c : cases) {
        const Outcome o = run_source(c.source);
        EXPECT_TRUE(o.error(std::stoi(c.out))) << c.name << ": " << o;
    }
}

// ---- inline data ----

// Reads items one by one as strings (true) or as plain items (false), from
// records made of the given texts; "!46" stands for the out-of-data error.
TEST(InlineData, ItemsOfRecords) {
    struct Read {
        bool as_string;
        const char* item;
    };
    struct Case {
        std::vector<const char*> records;
        std::vector<Read> reads;
    };
    const Case cases[] = {
        {{"1,\"a,b\",x", "next"},
         {{false, "1"}, {true, "a,b"}, {true, "x"}, {false, "next"}, {false, "!46"}}},
        // Spaces belong to the items.
        {{" a b , c"}, {{false, " a b "}, {false, " c"}, {false, "!46"}}},
        // A double quote not followed by a comma or the end is part of the item.
        {{"\"ab\"c\",d"}, {{true, "ab\"c"}, {true, "d"}}},
        {{"\"abc"}, {{true, "abc"}, {false, "!46"}}},
        {{"\"\""}, {{true, ""}, {false, "!46"}}},
        // A number item runs to the next comma, quotes and all.
        {{"\"a,b\""}, {{false, "\"a"}, {false, "b\""}}},
        // A comma at the end leaves one empty item.
        {{"1,", "2"}, {{false, "1"}, {false, ""}, {false, "2"}}},
        {{"", "x"}, {{false, ""}, {true, "x"}}},
        {{}, {{false, "!46"}}},
    };
    for (const Case& c : cases) {
        std::string s = "    statement\n";
        for (const char* r : c.records) {
            s += "    data_record \"";
            for (const char* p = r; *p; ++p)
                s += *p == '"' ? std::string("\\\"") : std::string(1, *p);
            s += "\"\n";
        }
        s += "    end_program\n";
        LinkedProgram p(s);
        reset_data_position(p.m);
        std::string got;
        for (const Read& r : c.reads) {
            try {
                got += "[" + read_data_item(p.m, r.as_string) + "]";
            } catch (const RuntimeError& e) {
                got += "[!" + std::to_string(e.code) + "]";
            }
        }
        std::string want;
        for (const Read& r : c.reads) want += std::string("[") + r.item + "]";
        EXPECT_EQ(got, want) << (c.records.empty() ? "" : c.records[0]);
    }
}

TEST(InlineData, NumbersAndPositions) {
    const ProgramCase cases[] = {
        {"integer and real reads", R"(
    statement
    data_record "2.7,3,-2.5,1e3"
    read_data_long
    print_long
    print_space
    read_data_real
    print_real
    print_space
    read_data_long
    print_long
    print_space
    read_data_long
    print_long
    end_program
)",
         "2 3 -2 1000"},
        // The records of all modules form one chain in program order, and a
        // run starts at its head.
        {"records across modules", R"(
    statement
    read_data_long
    print_long
    data_record "1"
    read_data_long
    print_long
    read_data_long
    print_long
    end_program
.module
    data_record "2,3"
    end_program
)",
         "123"},
        {"reset to the head", R"(
    statement
    data_record "5,6"
    read_data_long
    print_long
    restore_data
    read_data_long
    print_long
    read_data_long
    print_long
    end_program
)",
         "556"},
        // A label's data position is the first record after it.
        {"reset to a label", R"(
.var label FIRST, SECOND, NEVER
    statement
    label FIRST
    data_record "1"
    label SECOND
    data_record "2"
    restore_data_label SECOND
    read_data_long
    print_long
    restore_data_label FIRST
    read_data_long
    print_long
    read_data_long
    print_long
    restore_data_label NEVER
    read_data_long
    print_long
    end_program
)",
         "2121"},
        // Saving the reading point and going back to it, inside a record, at
        // the start of the next record, and at the end of the last one.
        {"reading point", R"(
.var long P
    statement
    data_record "1,2,3"
    data_record "4"
    read_data_long
    data_position
    store_long_var P
    read_data_long
    print_long
    push_long_var P
    set_data_position
    read_data_long
    print_long
    read_data_long
    data_position
    store_long_var P
    read_data_long
    print_long
    push_long_var P
    set_data_position
    read_data_long
    print_long
    data_position
    store_long_var P
    restore_data
    push_long_var P
    set_data_position
    read_data_long
    end_program
)",
         "2244"},
    };
    for (const ProgramCase& c : cases) {
        const Outcome o = run_source(c.source);
        if (std::string(c.name) == "reading point") {
            EXPECT_TRUE(o.error(46)) << c.name << ": " << o;
        } else {
            EXPECT_TRUE(o.ended()) << c.name << ": " << o;
        }
        EXPECT_EQ(o.out, c.out) << c.name;
    }
}

TEST(InlineData, Errors) {
    const ProgramCase cases[] = {
        {"not a number",
         "    statement\n    data_record \"abc\"\n    read_data_long\n    end_program\n", "47"},
        {"not a real", "    statement\n    data_record \"\"\n    read_data_real\n    end_program\n",
         "47"},
        {"out of data",
         "    statement\n    data_record \"1\"\n    read_data_long\n    read_data_real\n    "
         "end_program\n",
         "46"},
        {"no data at all", "    statement\n    read_data_long\n    end_program\n", "46"},
        {"point outside every record",
         "    statement\n    data_record \"1\"\n    push_long_const 0x10\n    set_data_position\n  "
         "  end_program\n",
         "46"},
        {"real too large for 32 bits",
         "    statement\n    data_record \"3e9\"\n    read_data_long\n    end_program\n", "125"},
    };
    for (const ProgramCase& c : cases) {
        const Outcome o = run_source(c.source);
        EXPECT_TRUE(o.error(std::stoi(c.out))) << c.name << ": " << o;
    }
}

// ---- ending the process, breakpoints, raising errors ----

TEST(Process, ExitOpcodes) {
    const std::pair<const char*, int> cases[] = {
        {"    exit_process\n", 0},
        {"    push_7\n    exit_process_code\n", 7},
        {"    push_long_const 263\n    exit_process_code\n", 7},
        {"    push_minus_1\n    exit_process_code\n", 255},
    };
    for (const auto& [body, code] : cases) {
        const Outcome o = run_source(std::string("    statement\n    print_text \"a\"\n") + body +
                                     "    print_text \"b\"\n    end_program\n");
        EXPECT_TRUE(o.exited(code)) << body << ": " << o;
        EXPECT_EQ(o.out, "a");
    }
}

TEST(Process, RaiseErrorOpcodesUseTheLowByteSignExtended) {
    const char* opcodes[] = {"raise_error_top",     "raise_error_alt1012", "raise_error_alt1052",
                             "raise_error_alt1053", "raise_error_alt1054", "raise_error_alt1055",
                             "raise_error_alt1056", "raise_error_alt1057", "raise_error_alt1058",
                             "raise_error_alt1059", "raise_error_alt1060", "raise_error_alt1061",
                             "raise_error_alt1062", "raise_error_alt1063"};
    const std::pair<const char*, int> values[] = {
        {"7", 7}, {"0x107", 7}, {"0xF9", -7}, {"-8", -8}, {"0x80", -128}};
    for (const char* op : opcodes) {
        for (const auto& [value, code] : values) {
            const Outcome o =
                run_source(std::string("    statement\n    push_long_const ") + value + "\n    " +
                           op + "\n    print_text \"after\"\n    end_program\n");
            EXPECT_TRUE(o.error(code)) << op << " " << value << ": " << o;
            EXPECT_EQ(o.out, "");
        }
    }
}

TEST(Process, BreakpointRaisesInterruptThreeAndGoesOn) {
    LinkedProgram p(R"(
    statement
    push_long_const 0x00020001
    debug_break
    print_text "on"
    end_program
)");
    // Without a debugger the vector is an IRET.
    EXPECT_TRUE(p.run().ended());
    EXPECT_EQ(p.depth(), 0);

    LinkedProgram q(R"(
    statement
    push_long_const 0x00020001
    debug_break
    end_program
)");
    uint32_t seen = 0;
    const pc::Subscription debugger = q.m.pc.interrupts().install_service(
        3, "debugger", [&](pc::Regs& r) { seen = r.ax | uint32_t{r.dx} << 16; });
    EXPECT_TRUE(q.run().ended());
    EXPECT_EQ(seen, 0x00020001u);
}

// ---- events ----

// A break requested while a loop without statement markers runs stays
// pending through every later instruction of that loop and is noticed at
// the next statement marker, which then returns to its plain form. The
// program ignores breaks, so noticing it does not stop the run.
TEST(Events, BreakIsNoticedOnlyAtTheNextStatementMarker) {
    LinkedProgram p(R"(
.var long I, PENDING, AFTER
.var real CHECKING
    statement
    ignore_break
    push_1
    push_long_const 1000
    for_long I, _
    debug_break                 ; the probe
    next_long I, _
    statement
    debug_break
    end_program
)");
    Machine& m = p.m;
    const uint16_t marker = m.handler_table[static_cast<uint16_t>(Op::statement)];
    const Handler plain = m.handlers[marker].load();
    // The probe: in pass 10 an interrupt asks for a break; every later pass
    // counts whether it is still pending and keeps the marker's form; after
    // the loop it records whether the request is gone.
    m.handlers[m.handler_table[static_cast<uint16_t>(Op::debug_break)]].store(+[](Machine& m) {
        const uint16_t* bases = loader::state(m).near_area_bases;
        const auto pass = static_cast<int32_t>(ds_read32(m, bases[1]));
        const bool pending = m.event_flags.load() & kEventBreak;
        if (pass == 10) m.request_attention(kEventBreak);
        if (pass > 10 && pass <= 1000 && pending)
            ds_write32(m, bases[1] + 4, ds_read32(m, bases[1] + 4) + 1);
        const Handler form =
            m.handlers[m.handler_table[static_cast<uint16_t>(Op::statement)]].load();
        if (pass == 11) std::memcpy(m.ds + bases[0], &form, sizeof form);
        if (pass > 1000) ds_write32(m, bases[1] + 8, pending ? 0 : 1);
    });
    EXPECT_TRUE(p.run().ended());
    EXPECT_EQ(p.long_var(1), 990);  // passes 11 to 1000 saw the break pending
    EXPECT_EQ(p.long_var(2), 1);    // gone after the marker
    Handler during;
    std::memcpy(&during, m.ds + p.near_var(0), sizeof during);
    EXPECT_NE(during, plain);  // the marker was switched to its checking form
    EXPECT_EQ(m.handlers[marker].load(), plain);
    EXPECT_EQ(m.event_flags.load(), 0);
}

}  // namespace
}  // namespace zin::interp
