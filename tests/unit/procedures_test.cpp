// Procedures and functions: calls and their errors, the entries that local
// declarations and parameters write on the procedure stack, the conversions
// of value parameters, the write-back of reference parameters, the lending
// of arrays, the local-variable opcodes, and the size of the interpreter
// stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/string_heap.h"
#include "interp/procedure_stack.h"
#include "support/handler_fixture.h"
#include "support/linked_program.h"

namespace zin::interp {
namespace {

using testing::LinkedProgram;
using testing::Outcome;

std::vector<uint8_t> stack_bytes(Machine& m, uint16_t from, uint16_t count) {
    const uint8_t* p = interp_stack_at(m, from);
    return {p, p + count};
}

std::vector<uint8_t> bytes_of(double d) {
    std::vector<uint8_t> out(8);
    std::memcpy(out.data(), &d, 8);
    return out;
}

// ---- entries of declarations, and their removal ----

// Each declaration writes its initial value and its tag at its offset from
// the frame pointer; the return removes them all down to the call frame.
// (The abandoned area keeps the bytes, so they can be read afterwards.)
TEST(Procedures, DeclarationsWriteTheirEntries) {
    LinkedProgram p(R"(
.var proc P
    statement
    call_proc P, 0
    def_proc P, 0, 0
    declare_real -10
    declare_long -16
    declare_int -20
    declare_byte -24
    declare_bool -28
    declare_string -34
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    Machine& m = p.m;
    // The call frame at 0, the local area of 34 bytes above it.
    const pc::FarPtr empty = data::empty_string_block(m);
    const std::vector<uint8_t> expected = {// the string's descriptor and tag 10
                                           static_cast<uint8_t>(empty.offset),
                                           static_cast<uint8_t>(empty.offset >> 8),
                                           static_cast<uint8_t>(empty.segment),
                                           static_cast<uint8_t>(empty.segment >> 8),
                                           10,
                                           0,
                                           0,
                                           0,
                                           4,
                                           0,  // boolean
                                           0,
                                           0,
                                           4,
                                           0,  // byte
                                           0,
                                           0,
                                           4,
                                           0,  // 16-bit
                                           0,
                                           0,
                                           0,
                                           0,
                                           6,
                                           0,  // 32-bit
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           8,
                                           0};  // real
    EXPECT_EQ(stack_bytes(m, 6, 34), expected);
    EXPECT_EQ(pc::load16(interp_stack_at(m, 4)), 0);  // the call frame's tag
    EXPECT_EQ(m.proc_sp, 0);
    EXPECT_EQ(m.saved_proc_sp, 0);
    EXPECT_EQ(m.statement_frame, 0);
}

// ---- value parameters ----

// The argument below its type code, converted to the local's type.
TEST(Procedures, ValueParametersConvert) {
    struct Case {
        const char* push;  // the argument and its type code
        const char* param;
        int size;  // of the entry
        std::vector<uint8_t> value;
    };
    const Case cases[] = {
        {"push_real_const 2.5\n push_minus_1", "param_real", 10, bytes_of(2.5)},
        {"push_real_var_addr R\n push_0", "param_real", 10, bytes_of(-2.75)},
        {"push_long_var_addr L\n push_1", "param_real", 10, bytes_of(-7.0)},
        {"push_bool_var_addr B\n push_2", "param_real", 10, bytes_of(-1.0)},
        {"push_int_var_addr W\n push_3", "param_real", 10, bytes_of(-2.0)},
        {"push_byte_var_addr Y\n push_4", "param_real", 10, bytes_of(200.0)},
        // Reals are truncated toward zero; the narrow locals keep low bits.
        {"push_real_var_addr R\n push_0", "param_long", 6, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"push_real_const 65537.0\n push_minus_1", "param_int", 4, {0x01, 0x00}},
        {"push_real_const 40000.9\n push_minus_1", "param_int", 4, {0x40, 0x9C}},
        {"push_int_var_addr W\n push_3", "param_byte", 4, {0xFE, 0x00}},
        {"push_bool_var_addr B\n push_2", "param_long", 6, {0xFF, 0xFF, 0xFF, 0xFF}},
        // A boolean is true when any bit of the value is set.
        {"push_real_const -0.0\n push_minus_1", "param_bool", 4, {0xFF, 0x00}},
        {"push_real_const 0.0\n push_minus_1", "param_bool", 4, {0x00, 0x00}},
        {"push_long_var_addr L2\n push_1", "param_bool", 4, {0xFF, 0x00}},
        {"push_byte_var_addr Z\n push_4", "param_bool", 4, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const std::string source =
            std::string(
                ".var real R\n.var long L, L2\n.var bool B\n.var int W\n.var byte Y, Z\n"
                ".var proc P\n"
                "    statement\n"
                "    store_real_const_var -2.75, R\n"
                "    store_long_const_var -7, L\n"
                "    store_long_const_var 256, L2\n"
                "    set_bool_var B\n"
                "    store_int_const_var -2, W\n"
                "    store_byte_const_var 200, Y\n    ") +
            c.push +
            "\n    call_proc P, 1\n"
            "    def_proc P, 1, 0\n    " +
            c.param + " -" + std::to_string(c.size) + "\n    end_proc\n    end_program\n";
        LinkedProgram p(source);
        const Outcome o = p.run();
        ASSERT_TRUE(o.ended()) << c.param << " " << c.push << ": " << o;
        EXPECT_EQ(stack_bytes(p.m, 6, static_cast<uint16_t>(c.value.size())), c.value)
            << c.param << " " << c.push;
        EXPECT_EQ(pc::load16(interp_stack_at(p.m, static_cast<uint16_t>(6 + c.size - 2))),
                  c.param == std::string("param_real")   ? 8
                  : c.param == std::string("param_long") ? 6
                                                         : 4)
            << c.param;
        EXPECT_EQ(p.depth(), 0) << "both slots popped: " << c.param;
    }
}

// A type code that does not fit the declaration is error 41, and so is a
// real too large for a 32-bit local error 125 (the coprocessor's store).
TEST(Procedures, ParameterErrors) {
    struct Case {
        const char* push;
        const char* param;
        int error;
    };
    const Case cases[] = {
        {"string_literal \"x\"\n push_minus_2", "param_real -10", 41},
        {"push_string_var_addr S\n push_5", "param_long -6", 41},
        {"push_real_const 1.0\n push_minus_1", "param_string -6", 41},
        {"push_real_var_addr R\n push_0", "param_string -6", 41},
        {"push_1\n push_6", "param_int -4", 41},
        {"push_1\n push_minus_3", "param_byte -4", 41},
        {"push_real_var_addr R\n push_1", "ref_param_real -14", 41},
        {"push_long_var_addr L\n push_0", "ref_param_long -10", 41},
        {"push_string_var_addr S\n push_4", "ref_param_string -10", 41},
        {"push_real_const 1e10\n push_minus_1", "param_long -6", 125},
    };
    for (const Case& c : cases) {
        LinkedProgram p(std::string(".var real R\n.var long L\n.var string S\n.var proc P\n"
                                    "    statement\n    ") +
                        c.push + "\n    call_proc P, 1\n    def_proc P, 1, 0\n    " + c.param +
                        "\n    end_proc\n    end_program\n");
        EXPECT_TRUE(p.run().error(c.error)) << c.param << " " << c.push;
    }
}

// ---- reference parameters ----

// The local starts with the caller's value; what the procedure leaves in it
// is written back on removal. A boolean reference writes only the bit it
// names, so an element of a packed boolean array leaves its neighbours.
TEST(Procedures, ReferenceParametersAreWrittenBack) {
    LinkedProgram p(R"(
.var real R
.var long L
.var int W
.var byte Y
.var bool B
.var bool_array BA
.var proc P
    statement
    store_real_const_var 1.25, R
    store_long_const_var 5, L
    store_int_const_var 7, W
    store_byte_const_var 9, Y
    set_bool_var B
    push_word_const 15
    dim_bool_array BA
    push_word_const 8
    push_minus_1
    store_bool_elem BA
    push_word_const 9
    push_minus_1
    store_bool_elem BA
    push_word_const 10
    push_minus_1
    store_bool_elem BA
    statement                   ; the last argument is declared first
    push_word_const 9
    push_bool_elem_addr BA
    push_2
    push_bool_var_addr B
    push_2
    push_byte_var_addr Y
    push_4
    push_int_var_addr W
    push_3
    push_long_var_addr L
    push_1
    push_real_var_addr R
    push_0
    call_proc P, 1
    def_proc P, 1, 0
    ref_param_real -14
    ref_param_long -24
    ref_param_int -32
    ref_param_byte -40
    ref_param_bool -48          ; B
    ref_param_bool -56          ; element 9 of BA
    statement                   ; every local from its caller's value
    push_local_real -14
    real_to_long
    push_local_long -24
    add_long
    push_local_int -32
    add_long
    push_local_byte -40
    add_long
    push_local_bool -48
    add_long
    push_local_bool -56
    add_long
    print_long                  ; 1 + 5 + 7 + 9 - 1 - 1
    statement
    store_real_const_local 0.5, -14
    store_long_const_local -6, -24
    store_int_const_local 0xABCD, -32
    store_byte_const_local 0x1FE, -40
    clear_local_bool -48
    clear_local_bool -56
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "20");
    Machine& m = p.m;
    double r;
    std::memcpy(&r, m.ds + p.near_var(0), 8);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(p.long_var(0), -6);
    EXPECT_EQ(ds_read16(m, p.near_var(3)), 0xABCD);
    EXPECT_EQ(ds_read8(m, p.near_var(4)), 0xFE);
    EXPECT_EQ(ds_read8(m, p.near_var(2)), 0);
    // Elements 8 and 10 stay set, element 9 is cleared: bits 0 and 2 of the
    // second byte.
    const pc::FarPtr descriptor = loader::far_area(m, 8);
    const uint16_t storage = m.mem.read16(descriptor + 14);
    EXPECT_EQ(m.mem.read8(pc::FarPtr(storage, 1)), 0x05);
    EXPECT_EQ(m.proc_sp, 0);
}

// A string reference parameter works on its own copy: the caller's variable
// keeps its string while the procedure runs and takes the local's at the
// return; its old block is freed, nothing else stays behind.
TEST(Procedures, StringReferenceParameter) {
    LinkedProgram p(R"(
.var string S
.var proc P
    statement
    string_literal "before"
    store_string_var S
    push_string_var_addr S
    push_5
    call_proc P, 5
    statement
    push_string_var_addr S
    print_string
    def_proc P, 5, 0
    ref_param_string -10
    statement
    push_local_string_addr -10
    string_literal "+"
    concat
    push_string_var_addr S      ; the caller's variable, unchanged so far
    concat
    store_local_string -10
    collect_strings
    drop
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "before+before");
    EXPECT_EQ(data::validate_string_heap(p.m), "");
    data::string_collect(p.m, 0);
    EXPECT_EQ(data::string_heap_free_bytes(p.m), 32768u - data::string_block_size(13));
}

// ---- array parameters ----

TEST(Procedures, ArrayParameterChecks) {
    struct Case {
        const char* push;
        int error;  // 0: the run ends normally
        const char* out;
    };
    const Case cases[] = {
        // The formal itself as the actual: nothing is lent.
        {"push_long_array F\n push_array_descriptor\n push_7\n push_long_array F", 0, "5"},
        // A type code that is not 6 plus the formal's kind.
        {"push_long_array A\n push_array_descriptor\n push_6\n push_long_array F", 41, ""},
    };
    for (const Case& c : cases) {
        LinkedProgram p(std::string(R"(
.var long_array A, F
.var proc P
    statement
    push_4
    dim_long_array F
    push_4
    dim_long_array A
    )") + c.push + R"(
    call_proc P, 7
    push_long_array F
    array_count
    print_long
    def_proc P, 7, 0
    ref_param_array -26
    end_proc
    end_program
)");
        const Outcome o = p.run();
        if (c.error)
            EXPECT_TRUE(o.error(c.error)) << c.push << ": " << o;
        else
            EXPECT_TRUE(o.ended()) << c.push << ": " << o;
        EXPECT_EQ(o.out, c.out) << c.push;
    }
}

// ---- calls ----

// 1016 calls the n-th procedure of its list and returns after the list; an
// n outside 1 to k calls nothing.
TEST(Procedures, IndexedCall) {
    const struct {
        int n;
        const char* out;
    } cases[] = {{1, "a|"}, {3, "c|"}, {0, "|"}, {4, "|"}, {-1, "|"}};
    for (const auto& c : cases) {
        LinkedProgram p(R"(
.var proc A, B, C
.var long N
    statement
    push_long_var N
    call_proc_indexed 3
    proc_op1017 A
    proc_op1017 B
    proc_op1017 C
    print_text "|"
    def_proc A, 0, 0
    print_text "a"
    end_proc
    def_proc B, 0, 0
    print_text "b"
    end_proc
    def_proc C, 0, 0
    print_text "c"
    end_proc
    end_program
)");
        ds_write32(p.m, p.near_var(1), static_cast<uint32_t>(c.n));
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << c.n << ": " << o;
        EXPECT_EQ(o.out, c.out) << c.n;
    }
}

TEST(Procedures, CallErrorsAndDefinitionsInTheNormalFlow) {
    struct Case {
        const char* main;
        int error;  // 0: ends normally
        const char* out;
    };
    const Case cases[] = {
        {"call_proc U, 0", 40, ""},
        {"call_func G, 0", 123, ""},
        {"call_string_func H, 0", 123, ""},
        {"call_func F, 0", 124, ""},
        // A definition met by the main program ends it.
        {"print_text \"x\"", 0, "x"},
        // The code address of a procedure; 0 for one that is not defined.
        {"push_proc_addr U\n print_long", 0, "0"},
        {"push_proc_addr P\n push_0\n ne_long\n print_long", 0, "-1"},
        {"proc_op1017 P", 79, ""},
    };
    for (const Case& c : cases) {
        LinkedProgram p(std::string(".var proc P, U\n.var nfunc F, G\n.var sfunc H\n"
                                    "    statement\n    ") +
                        c.main + R"(
    def_proc P, 0, 0
    print_text "in P"
    end_proc
    def_func F, 0, 0
    end_func
    end_program
)");
        const Outcome o = p.run();
        if (c.error)
            EXPECT_TRUE(o.error(c.error)) << c.main << ": " << o;
        else
            EXPECT_TRUE(o.ended()) << c.main << ": " << o;
        EXPECT_EQ(o.out, c.out) << c.main;
    }
}

// A function call with 300 slots in use is error 14; with 299 it runs.
TEST(Procedures, FunctionCallNeedsRoomOnTheEvaluationStack) {
    for (int slots : {299, 300}) {
        LinkedProgram p(R"(
.var long I, N
.var nfunc F
    statement
    push_1
    push_long_var N
    for_long I, _
    push_1
    next_long I, _
    call_func F, 0
    print_real
    def_func F, 0, 0
    push_real_const 1.5
    return_func
    end_func
    end_program
)");
        ds_write32(p.m, p.near_var(1, 1), static_cast<uint32_t>(slots));
        const Outcome o = p.run();
        if (slots == 300) {
            EXPECT_TRUE(o.error(14)) << o;
        } else {
            EXPECT_TRUE(o.ended()) << o;
            EXPECT_EQ(o.out, "1.5");
        }
    }
}

// ---- the interpreter stack ----

TEST(Procedures, InterpreterStackSize) {
    struct Case {
        int32_t request;
        uint16_t size;
    };
    const Case cases[] = {{100, 8000}, {8000, 8000}, {20000, 20000}, {70000, 65535}, {-1, 65535}};
    for (const Case& c : cases) {
        LinkedProgram p(R"(
.var long N
    statement
    push_long_var N
    set_stack_size
    print_long
    end_program
)");
        ds_write32(p.m, p.near_var(1), static_cast<uint32_t>(c.request));
        const Outcome o = p.run();
        EXPECT_TRUE(o.ended()) << c.request << ": " << o;
        EXPECT_EQ(o.out, std::to_string(c.request)) << "the value stays";
        EXPECT_EQ(p.m.interp_stack_size, c.size) << c.request;
        EXPECT_EQ(machine_stack_pointer(p.m), c.size - 2);
        // The block holds the size in whole paragraphs (65535 needs 4096).
        const uint16_t mcb = static_cast<uint16_t>(p.m.interp_stack_segment - 1);
        EXPECT_EQ(p.m.mem.read16(pc::FarPtr(mcb, 3)), (c.size + 15u) / 16) << c.request;
    }
    // Inside a procedure, and inside a counted loop: error 56.
    for (const char* at : {"call_proc P, 0",
                           "push_1\n push_1\n for_long N, _\n set_stack_size\n "
                           "next_long N, _"}) {
        LinkedProgram p(std::string(".var long N\n.var proc P\n    statement\n    push_1\n    ") +
                        at + R"(
    def_proc P, 0, 0
    push_word_const 9000
    set_stack_size
    end_proc
    end_program
)");
        EXPECT_TRUE(p.run().error(56)) << at;
        EXPECT_EQ(p.m.interp_stack_size, 16384);
    }
}

// ---- the frame pointer ----

// Locals are addressed from the frame pointer of their invocation, which
// counted-loop frames leave in place and which a return, or an error caught
// by a trap block, gives back to the caller. A's locals lie at -6 and -12,
// Q's at -6.
TEST(Procedures, LocalsKeepTheirFramePointer) {
    struct Case {
        const char* what;
        const char* source;  // the procedures; the program calls A
        const char* out;
        ErrorCode error = 0;  // the error that ends the run
    };
    const Case cases[] = {
        {"a local loop in a near loop, a near loop in a local loop", R"(
    def_proc A, 0, 0
    declare_long -6
    declare_long -12
    statement
    push_1
    push_2
    for_long I, _
    statement
    push_1
    push_2
    for_local_long -6, _
    statement
    push_long_var I
    print_long
    push_local_long -6
    print_long
    print_space
    next_local_long -6, _
    next_long I, _
    statement
    push_1
    push_2
    for_local_long -12, _
    statement
    push_1
    push_2
    for_long I, _
    statement
    push_local_long -12
    print_long
    push_long_var I
    print_long
    print_space
    next_long I, _
    next_local_long -12, _
    end_proc
)",
         "11 12 21 22 11 12 21 22 "},
        {"a return from a local loop, called from one", R"(
    def_proc A, 0, 0
    declare_long -6
    declare_long -12
    statement
    push_1
    push_3
    for_local_long -6, _
    statement
    call_proc Q, 0
    statement
    push_local_long -6
    print_long
    print_space
    push_local_long -6
    add_local_long -12
    next_local_long -6, _
    statement
    print_text "| "
    push_local_long -6
    print_long
    print_space
    push_local_long -12
    print_long
    end_proc

    def_proc Q, 0, 0
    declare_long -6
    statement
    push_1
    push_word_const 10
    for_local_long -6, _
    statement
    push_local_long -6
    eq_long_const 3
    if_false _
    push_local_long -6
    print_long
    return_proc
    end_if
    next_local_long -6, _
    end_proc
)",
         "31 32 33 | 4 6"},
        {"recursion with a local loop at each level", R"(
    def_proc A, 0, 0
    declare_long -6
    declare_long -12
    statement
    inc_long_var I
    push_long_var I
    store_local_long -12
    push_1
    push_2
    for_local_long -6, _
    statement
    push_local_long -12
    print_long
    push_local_long -6
    print_long
    print_space
    push_local_long -12
    lt_long_const 3
    if_false _
    call_proc A, 0
    end_if
    next_local_long -6, _
    statement
    dec_long_var I
    end_proc
)",
         "11 21 31 32 22 31 32 12 21 31 32 22 31 32 "},
        {"an error trapped in a local loop of a called procedure", R"(
    def_proc A, 0, 0
    declare_long -6
    declare_long -12
    trap_start _, -26
    statement
    store_long_const_local 55, -12
    push_1
    push_3
    for_local_long -6, _
    statement
    call_proc Q, 0
    next_local_long -6, _
    trap_end_proc
    statement                   ; the handler
    print_text "| "
    push_local_long -6
    print_long
    print_space
    push_local_long -12
    print_long
    print_space
    last_error
    print_long
    end_proc

    def_proc Q, 0, 0
    declare_long -6
    statement
    push_1
    push_word_const 10
    for_local_long -6, _
    statement
    push_local_long -6
    print_long
    print_space
    push_local_long -6
    eq_long_const 3
    if_false _
    push_word_const 9
    raise_error_top
    end_if
    next_local_long -6, _
    end_proc
)",
         "1 2 3 | 1 55 9"},
        // The hook returns through the frame that leads back to the
        // interrupted statement of A's loop.
        {"a statement hook run inside a local loop", R"(
    def_proc A, 0, 0
    declare_long -6
    statement
    push_proc_addr Q
    set_statement_hook
    push_1
    push_2
    for_local_long -6, _
    statement
    push_local_long -6
    print_long
    next_local_long -6, _
    statement
    clear_statement_hook
    end_proc

    def_proc Q, 0, 0
    declare_long -6
    statement
    push_1
    push_1
    for_local_long -6, _
    statement
    print_text "h"
    next_local_long -6, _
    end_proc
)",
         "h1h2h"},
        // The error procedure is called on top of the stack as the error
        // left it, inside A's loop, with a frame pointer of its own.
        {"the error procedure called from a local loop", R"(
    def_proc A, 0, 0
    declare_long -6
    statement
    push_proc_addr Q
    on_error
    push_1
    push_3
    for_local_long -6, _
    statement
    push_local_long -6
    print_long
    print_space
    push_local_long -6
    eq_long_const 2
    if_false _
    push_word_const 9
    raise_error_top
    end_if
    next_local_long -6, _
    end_proc

    def_proc Q, 0, 0
    declare_long -6
    statement
    print_text "| "
    push_1
    push_2
    for_local_long -6, _
    statement
    push_local_long -6
    print_long
    print_space
    next_local_long -6, _
    end_proc
)",
         "1 2 | 1 2 ", 9},
    };
    for (const Case& c : cases) {
        LinkedProgram p(
            std::string(".var long I\n.var proc A, Q\n    statement\n    call_proc A, 0\n") +
            c.source + "    end_program\n");
        const Outcome o = p.run();
        EXPECT_EQ(o.out, c.out) << c.what;
        if (c.error) {
            EXPECT_TRUE(o.error(c.error)) << c.what << ": " << o;
            continue;
        }
        EXPECT_TRUE(o.ended()) << c.what << ": " << o;
        EXPECT_EQ(p.m.proc_sp, 0) << c.what;
        EXPECT_EQ(p.m.frame_pointer, 0) << c.what;
        EXPECT_EQ(p.m.error_trap_frame, -1) << c.what;
    }
}

// ---- local variables, handler by handler ----

class Locals : public testing::HandlerTest {
  protected:
    // Runs a handler that may jump; returns the instruction pointer it left.
    uint16_t call(Op op, const std::vector<uint16_t>& operands) {
        for (size_t i = 0; i < operands.size(); ++i)
            m.mem.write16(pc::FarPtr(code_segment_, static_cast<uint16_t>(2 + 2 * i)), operands[i]);
        m.enter_module(code_segment_, 2);
        m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m);
        return m.ip;
    }
    Locals() {
        m.interp_stack_segment = far_block(1024).segment;
        m.interp_stack_size = 16384;
        m.frame_pointer = m.proc_sp = kFrame;
    }
    static constexpr uint16_t kFrame = 200;
    static constexpr uint16_t kOffset = static_cast<uint16_t>(-8);  // the local at 192
    uint8_t* local() { return interp_stack_at(m, kFrame - 8); }
};

TEST_F(Locals, IntegerAndBooleanOpcodes) {
    struct Case {
        Op op;
        std::vector<uint8_t> before;
        std::vector<int32_t> push;
        std::vector<uint8_t> after;
        std::vector<int32_t> left;  // the slots afterwards, bottom first
        ErrorCode error = 0;
    };
    const Case cases[] = {
        {Op::push_local_int, {0xFE, 0xFF}, {}, {0xFE, 0xFF}, {-2}},
        {Op::push_local_byte, {200, 0xEE}, {}, {200, 0xEE}, {200}},
        {Op::push_local_bool, {5}, {}, {5}, {-1}},
        {Op::push_local_long, {1, 2, 3, 4}, {}, {1, 2, 3, 4}, {0x04030201}},
        {Op::store_local_int, {0, 0, 0xEE}, {65537}, {1, 0, 0xEE}, {}},
        {Op::store_local_byte, {0, 0xEE}, {0x1FF}, {0xFF, 0xEE}, {}},
        {Op::store_local_bool, {0}, {-1}, {0xFF}, {}},
        {Op::clear_local_long, {1, 2, 3, 4, 5}, {}, {0, 0, 0, 0, 5}, {}},
        {Op::set_local_bool, {0, 7}, {}, {0xFF, 7}, {}},
        {Op::inc_local_long, {0xFF, 0xFF, 0xFF, 0x7F}, {}, {0, 0, 0, 0x80}, {}},
        {Op::dec_local_byte, {0}, {}, {0xFF}, {}},
        {Op::add_local_int, {0xFF, 0x7F}, {1}, {0x00, 0x80}, {}},
        {Op::mul_local_byte, {16}, {17}, {0x10}, {}},
        {Op::div_local_int, {7, 0}, {-2}, {0xFD, 0xFF}, {}},
        {Op::div_local_byte, {200}, {0x103}, {66}, {}},
        {Op::div_local_long, {7, 0, 0, 0}, {0}, {7, 0, 0, 0}, {}, 1},
        {Op::div_local_int, {0x00, 0x80}, {-1}, {0x00, 0x80}, {}, 125},
        {Op::div_local_byte, {9}, {0x100}, {9}, {}, 1},
        {Op::and_local_int, {0xFF, 0x0F}, {0xF0F0}, {0xF0, 0x00}, {}},
        {Op::xor_local_long, {1, 0, 0, 0}, {3}, {2, 0, 0, 0}, {}},
        {Op::shl_local_byte, {0x81}, {1}, {0x02}, {}},
        {Op::shr_local_int, {0xFF, 0xFF}, {16}, {0, 0}, {}},
        {Op::shr_local_long, {0, 0, 0, 0x80}, {33}, {0, 0, 0, 0x40}, {}},
        {Op::or_local_bool, {0}, {2}, {0xFF}, {}},
        {Op::and_local_bool, {1}, {0}, {0}, {}},
        {Op::xor_local_bool, {1}, {-1}, {0}, {}},
        {Op::xor_local_bool, {0}, {-1}, {0xFF}, {}},
    };
    for (const Case& c : cases) {
        m.sp = dseg::kEvalStackBase;
        std::memset(local(), 0xEE, 8);
        std::memcpy(local(), c.before.data(), c.before.size());
        for (int32_t v : c.push) push_int(m, v);
        const auto op = static_cast<uint16_t>(c.op);
        if (c.error) {
            EXPECT_EQ(error_of(c.op, {kOffset}), c.error) << op;
        } else {
            run(c.op, {kOffset});
            ASSERT_EQ(depth(), static_cast<int>(c.left.size())) << op;
            for (size_t i = 0; i < c.left.size(); ++i)
                EXPECT_EQ(top_int(static_cast<int>(c.left.size() - 1 - i)), c.left[i]) << op;
        }
        EXPECT_EQ(std::vector<uint8_t>(local(), local() + c.after.size()), c.after) << op;
    }
}

TEST_F(Locals, RealOpcodes) {
    struct Case {
        Op op;
        double before;
        std::vector<double> push;
        double after;
        ErrorCode error = 0;
    };
    const Case cases[] = {
        {Op::inc_local_real, 1.5, {}, 2.5},         {Op::dec_local_real, 1.5, {}, 0.5},
        {Op::add_local_real, 1.5, {2.25}, 3.75},    {Op::sub_local_real, 1.5, {2.0}, -0.5},
        {Op::mul_local_real, 1.5, {-2.0}, -3.0},    {Op::div_local_real, 3.0, {2.0}, 1.5},
        {Op::div_local_real, 3.0, {0.0}, 3.0, 125}, {Op::store_local_real, 0.0, {7.25}, 7.25},
        {Op::clear_local_real, 7.25, {}, 0.0},
    };
    for (const Case& c : cases) {
        m.sp = dseg::kEvalStackBase;
        std::memcpy(local(), &c.before, 8);
        for (double v : c.push) push_real(m, v);
        if (c.error)
            EXPECT_EQ(error_of(c.op, {kOffset}), c.error);
        else
            run(c.op, {kOffset});
        double after;
        std::memcpy(&after, local(), 8);
        EXPECT_EQ(after, c.after) << static_cast<uint16_t>(c.op);
    }
    m.sp = dseg::kEvalStackBase;
    run(Op::push_local_real, {kOffset});
    EXPECT_EQ(top_real(), 0.0);
}

TEST_F(Locals, ConstantsAndReferences) {
    run(Op::store_long_const_local, {0x5678, 0x1234, kOffset});
    EXPECT_EQ(pc::load32(local()), 0x12345678u);
    run(Op::store_int_const_local, {0xBEEF, kOffset});
    EXPECT_EQ(pc::load16(local()), 0xBEEF);
    run(Op::store_byte_const_local, {0x1234, kOffset});
    EXPECT_EQ(local()[0], 0x34);
    EXPECT_EQ(local()[1], 0xBE);
    const std::vector<uint16_t> real = words_of(-0.125);
    run(Op::store_real_const_local, {real[0], real[1], real[2], real[3], kOffset});
    EXPECT_EQ(real_of(pc::load32(local()) | uint64_t{pc::load32(local() + 4)} << 32), -0.125);
    // References: the interpreter stack's segment and the local's offset; a
    // boolean is normalised to 0 or 1 first and named as bit 0.
    for (Op op : {Op::push_local_addr, Op::push_local_addr2, Op::push_local_addr3,
                  Op::push_local_addr4, Op::push_local_string_addr, Op::push_local_bool_addr}) {
        m.sp = dseg::kEvalStackBase;
        local()[0] = 7;
        run(op, {kOffset});
        EXPECT_EQ(static_cast<uint32_t>(top_int()),
                  pc::FarPtr(m.interp_stack_segment, kFrame - 8).packed());
        EXPECT_EQ(slot(m)[4], 0);
        EXPECT_EQ(local()[0], op == Op::push_local_bool_addr ? 1 : 7);
    }
}

// The first of the two variables is the local at a' when a' is not 0, else
// the near variable a; likewise the second.
TEST_F(Locals, CopyAndExchangeWithNearVariables) {
    std::memcpy(local(), "\x11\x22\x33\x44", 4);
    ds_write32(m, kVar, 0x99887766);
    run(Op::copy_long_mixed, {0, kOffset, kVar, 0});
    EXPECT_EQ(ds_read32(m, kVar), 0x44332211u);
    ds_write16(m, kVar2, 0xABCD);
    run(Op::swap_int_mixed, {kVar2, 0, 0, kOffset});
    EXPECT_EQ(ds_read16(m, kVar2), 0x2211);
    EXPECT_EQ(pc::load16(local()), 0xABCD);
    // Both local: a byte copied from 4 bytes higher.
    interp_stack_at(m, kFrame - 4)[0] = 0x5A;
    run(Op::copy_byte_mixed, {0, static_cast<uint16_t>(kOffset + 4), 0, kOffset});
    EXPECT_EQ(local()[0], 0x5A);
}

// 781 exchanges a local string with a global one; each block's owner names
// the descriptor that now refers to it.
TEST(Procedures, StringExchangeWithALocal) {
    LinkedProgram p(R"(
.var string S
.var proc P
    statement
    string_literal "global"
    store_string_var S
    call_proc P, 0
    push_string_var_addr S
    print_string
    def_proc P, 0, 0
    declare_string -6
    statement
    string_literal "local"
    store_local_string -6
    swap_string_mixed S, 0, 0, -6
    collect_strings
    drop
    push_local_string_addr -6
    print_string
    print_text "/"
    end_proc
    end_program
)");
    const Outcome o = p.run();
    ASSERT_TRUE(o.ended()) << o;
    EXPECT_EQ(o.out, "global/local");
    EXPECT_EQ(data::validate_string_heap(p.m), "");
}

// Nested function bodies are passed over: the opcode jumps to its first
// operand.
TEST_F(Locals, NestedDefinitionJumps) {
    EXPECT_EQ(call(Op::def_nested_func, {0x1234, 0, 0xFFF0}), 0x1234);
    EXPECT_EQ(call(Op::def_nested_string_func, {0x0042, 0, 0xFFF0}), 0x0042);
}

}  // namespace
}  // namespace zin::interp
