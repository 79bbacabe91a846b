// The decoded engine against threaded code alone: a program run both ways
// ends the same way, prints the same and leaves the same machine state
// (statement position, instruction pointer, stacks, every near variable),
// also where an error, a statement hook or a break comes inside or between
// folded operations, where a program writes into its running code, and
// where the run enters a folded group in its middle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/string_heap.h"
#include "engine/state.h"
#include "engine/subsystem.h"
#include "interp/core/data_segment.h"
#include "loader/layout.h"
#include "loader/startup.h"
#include "support/linked_program.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin::engine {
namespace {

using testing::LinkedProgram;
using testing::Outcome;

// Selects the engine of the machines made while it lives.
class EngineChoice {
  public:
    explicit EngineChoice(const char* engine) { ::setenv("ZIN_ENGINE", engine, 1); }
    ~EngineChoice() { ::unsetenv("ZIN_ENGINE"); }
};

struct Snapshot {
    Outcome outcome;
    uint16_t statement_position = 0;
    uint16_t ip = 0;
    uint16_t sp = 0;
    uint16_t proc_sp = 0;
    uint16_t saved_proc_sp = 0;
    uint16_t statement_frame = 0;
    uint16_t frame_pointer = 0;
    std::vector<uint8_t> near_variables;
    bool translated = false;  // the decoded engine ran code of the module
};

using Prepare = std::function<void(LinkedProgram&)>;

Snapshot run_with(const char* engine, const std::string& source, const Prepare& prepare,
                  int start_instruction) {
    EngineChoice choice(engine);
    LinkedProgram p(source);
    if (prepare) prepare(p);
    Snapshot s;
    const uint16_t segment = loader::module_segment(p.m, 0);
    uint16_t start = 0;
    // The offset of the instruction numbered `start_instruction`.
    for (int i = 0; i < start_instruction; ++i) {
        const uint16_t op = p.m.opcode_of_reference(p.m.mem.read16(pc::FarPtr(segment, start)));
        start = static_cast<uint16_t>(
            start +
            *interp::instruction_size(op, p.m.mem.raw(pc::FarPtr(segment, start)), 0x10000));
    }
    if (start == 0) {
        s.outcome = p.run();
    } else {
        try {
            interp::start_interpreter(p.m, segment, start);
        } catch (const interp::RecoveryReturn& back) {
            s.outcome.kind = Outcome::Kind::Error;
            s.outcome.code = back.value;
        }
    }
    s.statement_position = p.m.statement_position;
    s.ip = p.m.ip;
    s.sp = p.m.sp;
    s.proc_sp = p.m.proc_sp;
    s.saved_proc_sp = p.m.saved_proc_sp;
    s.statement_frame = p.m.statement_frame;
    s.frame_pointer = p.m.frame_pointer;
    const uint8_t* vars = p.m.ds + interp::dseg::kNearVariablesStart;
    s.near_variables.assign(vars, vars + 256);
    s.translated = !engine::state(p.m).translations.empty() && decoded_engine_active(p.m);
    return s;
}

struct Case {
    const char* name;
    const char* source;
    Outcome::Kind kind;
    int code;  // the error number, for an error
    Prepare prepare = {};
    int start_instruction = 0;
};

// The offset of the operand `value` of the first push_long_const of that
// value in module 0, as a far address packed into the long variable `index`.
Prepare point_at_constant(int32_t value, int index) {
    return [value, index](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        const uint16_t reference =
            p.m.handler_table[static_cast<uint16_t>(interp::Op::push_long_const)];
        for (uint16_t at = 0; at + 6 <= loader::state(p.m).module_sizes[0]; at += 2) {
            if (p.m.mem.read16(pc::FarPtr(segment, at)) == reference &&
                p.m.mem.read32(pc::FarPtr(segment, static_cast<uint16_t>(at + 2))) ==
                    static_cast<uint32_t>(value)) {
                interp::ds_write32(p.m, p.near_var(1, index),
                                   pc::FarPtr(segment, static_cast<uint16_t>(at + 2)).packed());
                return;
            }
        }
        ADD_FAILURE() << "no constant " << value;
    };
}

// The descriptor of string variable `index` names a block whose bytes start
// at the operand of the first push_long_const of `value` in module 0 (the
// instruction's handler reference is then the block's length).
Prepare string_over_constant(int32_t value, int index) {
    return [value, index](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        const uint16_t reference =
            p.m.handler_table[static_cast<uint16_t>(interp::Op::push_long_const)];
        for (uint16_t at = 0; at + 6 <= loader::state(p.m).module_sizes[0]; at += 2) {
            if (p.m.mem.read16(pc::FarPtr(segment, at)) == reference &&
                p.m.mem.read32(pc::FarPtr(segment, static_cast<uint16_t>(at + 2))) ==
                    static_cast<uint32_t>(value)) {
                const pc::FarPtr block(segment,
                                       static_cast<uint16_t>(at + 2 - data::kStringHeaderBytes));
                p.m.mem.write_far(data::string_variable(p.m, static_cast<uint16_t>(4 * index)),
                                  block);
                return;
            }
        }
        ADD_FAILURE() << "no constant " << value;
    };
}

Prepare real_bits(int index, uint64_t bits) {
    return
        [index, bits](LinkedProgram& p) { std::memcpy(p.m.ds + p.near_var(0, index), &bits, 8); };
}

// Runs the case on both engines and compares how they end.
void expect_same_end(const Case& c) {
    SCOPED_TRACE(c.name);
    const Snapshot threaded = run_with("threaded", c.source, c.prepare, c.start_instruction);
    const Snapshot decoded = run_with("decoded", c.source, c.prepare, c.start_instruction);
    EXPECT_EQ(threaded.outcome.kind, c.kind) << threaded.outcome;
    if (c.kind == Outcome::Kind::Error) {
        EXPECT_EQ(threaded.outcome.code, c.code);
    }
    EXPECT_FALSE(threaded.translated);
    EXPECT_TRUE(decoded.translated);
    EXPECT_EQ(decoded.outcome.kind, threaded.outcome.kind);
    EXPECT_EQ(decoded.outcome.code, threaded.outcome.code);
    EXPECT_EQ(decoded.outcome.out, threaded.outcome.out);
    EXPECT_EQ(decoded.statement_position, threaded.statement_position);
    EXPECT_EQ(decoded.ip, threaded.ip);
    EXPECT_EQ(decoded.sp, threaded.sp);
    EXPECT_EQ(decoded.proc_sp, threaded.proc_sp);
    EXPECT_EQ(decoded.saved_proc_sp, threaded.saved_proc_sp);
    EXPECT_EQ(decoded.statement_frame, threaded.statement_frame);
    EXPECT_EQ(decoded.frame_pointer, threaded.frame_pointer);
    EXPECT_EQ(decoded.near_variables, threaded.near_variables);
}

TEST(DecodedEngine, EndsAsThreadedCodeDoes) {
    const Case cases[] = {
        {"a real division by zero inside push-push-divide-store", R"(
.var real A, B, C
    statement
    push_real_const 1.5
    store_real_var A
    statement
    push_real_const 2.5
    store_real_var C
    statement
    push_real_var A
    push_real_var B
    div_real
    store_real_var C
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 125},
        {"an overflow of a folded operation with a constant", R"(
.var real A, C
    statement
    push_real_const 1.0e308
    store_real_var A
    statement
    push_real_var A
    mul_real_const 10.0
    store_real_var C
    end_program
)",
         Outcome::Kind::Error, 125},
        {"a quiet NaN passes a folded operation silently", R"(
.var real A, C
    statement
    push_real_var A
    add_real_const 1.0
    store_real_var C
    statement
    print_text "passed"
    end_program
)",
         Outcome::Kind::Ended, 0, real_bits(0, 0x7FF8000000000001)},
        {"a comparison with a NaN in compare-and-branch", R"(
.var real A
    statement
    push_real_var A
    lt_real_const 2.0
    if_false _
    statement
    print_text "less"
    end_if
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(0, 0x7FF8000000000000)},
        {"an error inside a trap block within a procedure", R"(
.var real A, B, C
.var long N
.var proc P
    statement
    call_proc P, 0
    statement
    push_long_var N
    print_long
    def_proc P, 0, 0
    push_word_const 1111
    trap_start _, -14
    statement
    push_real_var A
    push_real_var B
    div_real
    store_real_var C
    statement
    inc_long_var N
    trap_end_proc
    statement
    last_error
    print_long
    print_space
    print_long
    print_space
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"an element index out of range in a folded store", R"(
.var long I, K
.var byte_array F
    statement
    push_long_const 10
    dim_byte_array F
    statement
    push_long_var I
    push_1
    store_byte_elem F
    statement
    push_long_const 11
    store_long_var I
    statement
    push_long_var I
    push_byte_elem F
    if_false _
    statement
    inc_long_var K
    end_if
    statement
    push_long_var I
    push_1
    store_byte_elem F
    end_program
)",
         Outcome::Kind::Error, 9},
        {"a counted loop that ends on the overflow of its variable", R"(
.var long I, K
    statement
    push_long_const 2147483645
    push_long_const 2147483647
    for_long I, _
    statement
    push_long_var K
    push_long_var I
    add_long
    store_long_var K
    next_long I, _
    statement
    push_long_var K
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"the statement hook between folded statements", R"(
.var long COUNT, I, K
.var proc HOOK
    statement
    push_proc_addr HOOK
    set_statement_hook
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    push_long_var I
    mul_long
    add_long_var K
    statement
    push_long_var K
    le_long_const 100
    if_false _
    statement
    inc_long_var K
    end_if
    next_long I, _
    statement
    clear_statement_hook
    statement
    push_long_var COUNT
    print_long
    print_space
    push_long_var K
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a poke into the running module's code", R"(
.var long I, K, ADDR
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    push_long_const 100
    add_long
    store_long_var K
    statement
    push_long_var K
    print_long
    print_space
    statement
    push_long_var ADDR
    push_long_const 200
    poke_long
    next_long I, _
    end_program
)",
         Outcome::Kind::Ended, 0, point_at_constant(100, 2)},
        {"a string changed in place through a descriptor redirected into the code", R"(
.var string S
.var long I
    statement
    push_1
    push_long_const 2
    for_long I, _
    statement
    push_long_const 100
    print_long
    print_space
    statement
    push_string_var_addr S
    push_1
    push_4
    string_literal "ABCD"
    set_mid
    next_long I, _
    end_program
)",
         Outcome::Kind::Ended, 0, string_over_constant(100, 0)},
        // Instruction 2 is the second push of a group that pushes two
        // variables, adds them and stores the sum.
        {"a run entering a folded group in its middle", R"(
.var long A, B, K
    statement
    push_long_var A
    push_long_var B
    add_long
    store_long_var K
    statement
    push_long_var K
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0,
         [](LinkedProgram& p) {
             interp::ds_write32(p.m, p.near_var(1, 0), 5);
             interp::ds_write32(p.m, p.near_var(1, 1), 7);
         },
         2},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// Calls, parameters and returns: the decoded call leaves every case it
// cannot finish to the threaded handlers before it changes anything.
TEST(DecodedEngine, CallsEndAsThreadedCodeDo) {
    const Case cases[] = {
        {"an error inside a called function's body", R"(
.var real A, R
.var long N
.var nfunc F
    statement
    push_real_const 3.0
    push_minus_1
    call_func F, 1
    store_real_var R
    statement
    inc_long_var N
    def_func F, 1, 0
    param_real -10
    statement
    inc_long_var N
    statement
    push_local_real -10
    push_real_var A
    div_real
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 125},
        {"an error in a function called for an argument", R"(
.var real A, R
.var long N
.var nfunc F, G
    statement
    push_real_const 1.0
    push_minus_1
    call_func G, 1
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    return_func
    end_func
    def_func G, 1, 0
    param_real -10
    statement
    inc_long_var N
    push_local_real -10
    push_real_var A
    div_real
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 125},
        {"an argument whose type code the parameter does not take", R"(
.var real R
.var nfunc F
    statement
    push_real_const 1.0
    push_5
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 41},
        {"a recursion that fills the procedure stack", R"(
.var long N
.var proc P
    statement
    call_proc P, 0
    def_proc P, 0, 0
    statement
    inc_long_var N
    call_proc P, 0
    end_proc
    end_program
)",
         Outcome::Kind::Error, 99},
        {"a function recursion that holds an operand at every level", R"(
.var real R
.var long N
.var nfunc F
    statement
    push_real_const 1.0
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    inc_long_var N
    push_real_const 1.0
    push_local_real -10
    push_minus_1
    call_func F, 1
    add_real
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 14},
        {"a definition with a smaller signature than the call's", R"(
.var long N
.var proc P
    statement
    push_long_const 5
    push_minus_1
    call_proc P, 2
    def_proc P, 1, 0
    param_long -6
    statement
    inc_long_var N
    end_proc
    end_program
)",
         Outcome::Kind::Error, 42},
        {"a call of a procedure without a definition", R"(
.var long N
.var proc P, Q
    statement
    call_proc P, 0
    statement
    call_proc Q, 0
    def_proc P, 0, 0
    statement
    inc_long_var N
    end_proc
    end_program
)",
         Outcome::Kind::Error, 40},
        {"returns past locals, loop frames, a local string and a reference", R"(
.var long I, K, M
.var proc P, Q
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var_addr M
    push_1
    call_proc P, 1
    statement
    call_proc Q, 0
    next_long I, _
    statement
    push_long_var K
    print_long
    print_space
    push_long_var M
    print_long
    def_proc P, 1, 0
    ref_param_long -10
    declare_string -16
    statement
    string_literal "freed on return"
    store_local_string -16
    statement
    inc_local_long -10
    end_proc
    def_proc Q, 0, 0
    declare_long -6
    declare_real -16
    statement
    push_1
    push_long_const 10
    for_local_long -6, _
    statement
    inc_long_var K
    statement
    push_local_long -6
    eq_long_const 2
    if_false _
    return_proc
    end_if
    next_local_long -6, _
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"the statement hook inside a called function", R"(
.var long COUNT, I
.var real S
.var proc HOOK
.var nfunc F
    statement
    push_proc_addr HOOK
    set_statement_hook
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_real_var S
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    add_real
    store_real_var S
    next_long I, _
    statement
    clear_statement_hook
    statement
    push_long_var COUNT
    print_long
    print_space
    push_real_var S
    real_to_long
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    mul_real_const 2.0
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a real value where a reference parameter is expected", R"(
.var real R
.var nfunc F
    statement
    push_real_const 1.0
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    ref_param_real -14
    statement
    push_local_real -14
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 41},
        {"a reference to a 32-bit variable for a real value parameter", R"(
.var long N
.var real R
.var nfunc F
    statement
    push_long_const 7
    store_long_var N
    statement
    push_long_var_addr N
    push_1
    call_func F, 1
    store_real_var R
    statement
    push_real_var R
    real_to_long
    print_long
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    mul_real_const 2.0
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a 32-bit value parameter below further locals", R"(
.var long N, M
.var proc P
    statement
    push_long_const 41
    store_long_var N
    statement
    push_long_var_addr N
    push_1
    call_proc P, 1
    statement
    push_long_var M
    print_long
    def_proc P, 1, 0
    param_long -6
    declare_real -16
    statement
    push_local_long -6
    inc_long
    store_long_var M
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a real value parameter below further locals, in a string function", R"(
.var long K
.var nfunc F
.var sfunc S
    statement
    push_real_const 2.0
    push_minus_1
    call_string_func S, 1
    print_string
    def_string_func S, 1, 0
    param_real -10
    declare_long -16
    statement
    push_local_real -10
    real_to_long
    store_long_var K
    statement
    string_literal "two"
    return_string_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"an error in the argument of a call with its type code folded", R"(
.var real A, R
.var nfunc F
    statement
    push_real_const 1.0
    push_real_var A
    div_real
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 125},
        {"a function recursion with a real parameter that fills the procedure stack", R"(
.var long N
.var real R
.var nfunc F
    statement
    push_real_const 1.0
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    inc_long_var N
    push_local_real -10
    push_minus_1
    call_func F, 1
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 99},
        {"a definition entry the program changes between two calls", R"(
.var long I, EF, EG
.var nfunc F, G
    statement
    push_1
    push_long_const 2
    for_long I, _
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    print_long
    print_space
    statement
    push_long_var EF
    push_long_var EG
    peek_long
    poke_long
    next_long I, _
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    mul_real_const 2.0
    return_func
    end_func
    def_func G, 1, 0
    param_real -10
    statement
    push_local_real -10
    mul_real_const 3.0
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0,
         [](LinkedProgram& p) {
             // The far addresses of the function table's first two entries.
             const uint32_t table = interp::ds_read32(
                 p.m, loader::dseg::kFarAreaTable + 4 * loader::dseg::kNumericFunctionArea);
             interp::ds_write32(p.m, p.near_var(1, 1), table);
             interp::ds_write32(p.m, p.near_var(1, 2), table + 4);
         }},
        {"returns of one function to three callers in turn", R"(
.var long I, K
.var nfunc F
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    print_long
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    add_long_const 100
    print_long
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    add_long_const 200
    print_long
    print_space
    next_long I, _
    def_func F, 1, 0
    param_real -10
    statement
    inc_long_var K
    push_local_real -10
    mul_real_const 2.0
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0},
        // Instruction 3 is the call of a group that pushes the parameter's
        // type code and calls: the run starts there without the code, so
        // the parameter takes the empty slot as a reference to a real.
        {"a run entering a call at the call, after its folded type code",
         R"(
.var real R
.var nfunc F
    statement
    push_real_const 4.0
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended,
         0,
         {},
         3},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// Counted-loop openers and closers, loops left by comparisons and in-place
// real updates, decoded whole: empty loops, ends, the procedure stack's
// reserve, faults.
TEST(DecodedEngine, LoopsAndRealUpdatesEndAsThreadedCodeDo) {
    const Case cases[] = {
        {"an empty loop and loops run to their limits", R"(
.var long I, J, K
    statement
    push_long_const 5
    push_long_const 4
    for_long I, _
    statement
    inc_long_var K
    next_long I, _
    statement
    push_long_var K
    push_long_const 3
    for_long I, _
    statement
    push_1
    push_long_var I
    for_long J, _
    statement
    inc_long_var K
    next_long J, _
    next_long I, _
    statement
    push_long_var K
    print_long
    print_space
    push_long_var J
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"loops that take the procedure stack's reserve", R"(
.var long I, N
.var proc P
    statement
    call_proc P, 0
    def_proc P, 0, 0
    statement
    inc_long_var N
    push_1
    push_long_const 2
    for_long I, _
    statement
    call_proc P, 0
    next_long I, _
    end_proc
    end_program
)",
         Outcome::Kind::Error, 99},
        {"real updates in place, the last one overflowing", R"(
.var real A, B
    statement
    inc_real_var A
    statement
    dec_real_var A
    dec_real_var A
    statement
    push_real_const 2.5
    add_real_var A
    statement
    push_real_var A
    mul_real_var B
    statement
    push_real_const 1.0e308
    store_real_var A
    statement
    push_real_var A
    add_real_var A
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(1, 0x4000000000000000)},
        {"loops left by comparisons with zero, with a variable and of reals", R"(
.var long I, J, K
.var real A
    statement
    push_long_const 3
    store_long_var I
    loop_start
    statement
    push_long_var I
    dec_long
    store_long_var I
    statement
    push_long_var I
    lt_long_zero
    exit_if _
    statement
    inc_long_var K
    loop_end _
    statement
    loop_start
    statement
    push_long_var J
    inc_long
    store_long_var J
    statement
    push_long_var J
    push_long_var K
    gt_long
    exit_if _
    statement
    push_real_var A
    add_real_const 0.5
    store_real_var A
    statement
    push_real_var A
    ge_real_const 1.25
    exit_if _
    loop_end _
    statement
    push_long_var I
    print_long
    print_space
    push_long_var J
    print_long
    print_space
    push_long_var K
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a loop left by a comparison with a NaN", R"(
.var real A
    statement
    loop_start
    statement
    push_real_var A
    le_real_const 2.0
    exit_if _
    loop_end _
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(0, 0x7FF8000000000000)},
        {"a quiet NaN passes an in-place update silently", R"(
.var real A
    statement
    inc_real_var A
    statement
    print_text "passed"
    end_program
)",
         Outcome::Kind::Ended, 0, real_bits(0, 0x7FF8000000000001)},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// The sine, the logarithm and integer powers folded with their operands:
// what they cannot compute without a fault or an argument error, and powers
// beyond the normal double range, go threaded.
TEST(DecodedEngine, MathFunctionsEndAsThreadedCodeDo) {
    const Case cases[] = {
        {"sines, logarithms and powers in range", R"(
.var real A, B, C, D
    statement
    push_real_var A
    sin
    store_real_var B
    statement
    push_real_var A
    ln
    store_real_var C
    statement
    push_real_var A
    push_long_const -3
    pow_real_long
    store_real_var D
    statement
    push_real_var A
    push_2
    pow_real_long
    sin
    push_real_var A
    ln
    add_real
    store_real_var A
    end_program
)",
         Outcome::Kind::Ended, 0, real_bits(0, 0x4059000000000000)},
        {"a reciprocal power in the denormal range", R"(
.var real A, B
    statement
    push_real_var A
    push_minus_1
    pow_real_long
    store_real_var B
    end_program
)",
         Outcome::Kind::Ended, 0, real_bits(0, 0x7FEBCBC073529D9D)},
        {"a power that overflows", R"(
.var real A, B
    statement
    push_real_var A
    push_long_const 400
    pow_real_long
    store_real_var B
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(0, 0x4024000000000000)},
        {"the logarithm of 0", R"(
.var real A, B
    statement
    push_real_var A
    ln
    store_real_var B
    end_program
)",
         Outcome::Kind::Error, 3},
        {"the sine of an infinity", R"(
.var real A, B
    statement
    push_real_var A
    sin
    store_real_var B
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(0, 0x7FF0000000000000)},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// What the cases above print on threaded code, so that the comparison does
// not pass on two engines that are wrong alike.
TEST(DecodedEngine, PrintsWhatThreadedCodeDoes) {
    EngineChoice choice("decoded");
    LinkedProgram p(R"(
.var long I, K, ADDR
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    push_long_const 100
    add_long
    store_long_var K
    statement
    push_long_var K
    print_long
    print_space
    statement
    push_long_var ADDR
    push_long_const 200
    poke_long
    next_long I, _
    end_program
)");
    point_at_constant(100, 2)(p);
    EXPECT_EQ(p.run().out, "101 202 203 ");
}

// Ctrl-Break between two folded statements: the break procedure runs at the
// next statement marker on both engines alike.
class Breaks : public ::testing::Test {
  protected:
    std::string run(const char* engine, const std::string& source) {
        EngineChoice choice(engine);
        const auto dir = std::filesystem::temp_directory_path() /
                         ("zinrun-engine-" + std::to_string(::getpid()) + "-" + engine);
        std::filesystem::create_directories(dir);
        pc::PcConfig config;
        config.drives.emplace_back(2, dir);
        pc::VirtualPc pc(config);
        std::string screen;
        const pc::Subscription echo = pc.attach_screen_echo([&screen](uint8_t b) {
            if (b != '\r') screen += static_cast<char>(b);
        });
        const pc::Subscription key = pc.interrupts().install_service(
            3, "break key", [&pc](pc::Regs&) { pc.press_ctrl_break(); });
        const tools::AsmResult assembled = tools::assemble_source(source, "test.zasm");
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        std::ofstream(dir / "PROG.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const uint16_t psp =
            pc.dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        {
            interp::Machine m(pc, psp, runtime::subsystems());
            screen += " exit " + std::to_string(loader::run_process(m));
        }
        std::filesystem::remove_all(dir);
        return screen;
    }
};

TEST_F(Breaks, BreakBetweenFoldedStatements) {
    const std::string source = R"(
.var long I, K
.var proc BP
    statement
    push_proc_addr BP
    on_break
    statement
    push_1
    push_long_const 4
    for_long I, _
    statement
    push_long_var I
    push_long_var K
    add_long
    store_long_var K
    statement
    push_long_var I
    eq_long_const 2
    if_false _
    push_0
    debug_break
    end_if
    statement
    push_long_var K
    add_word_const 10
    store_long_var K
    next_long I, _
    statement
    push_long_var K
    print_long
    def_proc BP, 0, 0
    statement
    print_text "[break at "
    push_long_var K
    print_long
    print_text "]"
    end_proc
    end_program
)";
    const std::string threaded = run("threaded", source);
    EXPECT_EQ(threaded, "[break at 13]50 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// Ctrl-Break inside a procedure that a loop calls: the break procedure
// runs at the called body's next statement marker on both engines alike.
TEST_F(Breaks, BreakInsideACalledProcedure) {
    const std::string source = R"(
.var long I, K
.var proc BP, P
    statement
    push_proc_addr BP
    on_break
    statement
    push_1
    push_long_const 4
    for_long I, _
    statement
    call_proc P, 0
    next_long I, _
    statement
    push_long_var K
    print_long
    def_proc P, 0, 0
    statement
    push_long_var I
    eq_long_const 3
    if_false _
    push_0
    debug_break
    end_if
    statement
    push_long_var K
    add_word_const 10
    store_long_var K
    end_proc
    def_proc BP, 0, 0
    statement
    print_text "[break at "
    push_long_var K
    print_long
    print_text "]"
    end_proc
    end_program
)";
    const std::string threaded = run("threaded", source);
    EXPECT_EQ(threaded, "[break at 20]40 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// The threaded handlers of calls, value parameters and returns, counting
// the instructions they run.
std::atomic<int> threaded_calls{0};
template <interp::Op O>
struct Counting {
    static inline interp::Handler original = nullptr;
    static void run(interp::Machine& m) {
        ++threaded_calls;
        original(m);
    }
    static void install(interp::Machine& m) {
        std::atomic<interp::Handler>& slot = m.handlers[m.handler_table[static_cast<uint16_t>(O)]];
        original = slot.load();
        slot.store(&run);
    }
};

// A recursive function runs its calls, parameters and returns decoded; the
// threaded handlers see none of them.
TEST(DecodedEngine, CallsRunDecoded) {
    const char* source = R"(
.var nfunc FIB
    statement
    push_long_const 12
    long_to_real
    push_minus_1
    call_func FIB, 1
    real_to_long
    print_long
    def_func FIB, 1, 0
    param_real -10
    statement
    push_local_real -10
    lt_real_const 2.0
    if_false _
    statement
    push_local_real -10
    return_func
    end_if
    statement
    push_local_real -10
    sub_real_const 1.0
    push_minus_1
    call_func FIB, 1
    push_local_real -10
    sub_real_const 2.0
    push_minus_1
    call_func FIB, 1
    add_real
    return_func
    end_func
    end_program
)";
    for (const char* engine : {"threaded", "decoded"}) {
        SCOPED_TRACE(engine);
        EngineChoice choice(engine);
        LinkedProgram p(source);
        threaded_calls = 0;
        Counting<interp::Op::call_func>::install(p.m);
        Counting<interp::Op::param_real>::install(p.m);
        Counting<interp::Op::return_func>::install(p.m);
        EXPECT_EQ(p.run().out, "144");
        // 465 calls, each with its parameter and return.
        EXPECT_EQ(threaded_calls, std::strcmp(engine, "threaded") == 0 ? 3 * 465 : 0);
    }
}

}  // namespace
}  // namespace zin::engine
