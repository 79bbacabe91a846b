// The decoded engine against threaded code alone: a program run both ways
// ends the same way, prints the same and leaves the same machine state
// (statement position, instruction pointer, stacks, every near variable),
// also where an error, a statement hook or a break comes inside or between
// folded operations, where a program writes into its running code, and
// where the run enters a folded group in its middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/arrays.h"
#include "data/string_heap.h"
#include "engine/state.h"
#include "engine/subsystem.h"
#include "interp/core/data_segment.h"
#include "loader/far_memory.h"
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
    // The value is set with overwriting on, so a ZIN_ENGINE already in the environment of the test
    // run loses to `engine`. Since the environment belongs to the whole process, two choices alive
    // at once would disturb each other: the later one wins for both.
    explicit EngineChoice(const char* engine) { ::setenv("ZIN_ENGINE", engine, 1); }
    // The variable is removed, not set back to what it held before. After a nested choice ends,
    // the outer one no longer has any effect on machines made later, so choices are used one after
    // the other.
    ~EngineChoice() { ::unsetenv("ZIN_ENGINE"); }
};

// What is left of one run, held by value. run_with destroys its program and machine before it
// returns, so nothing in here may point into machine memory; that is also what lets two runs be
// compared after both machines are gone.
struct Snapshot {
    Outcome outcome;
    uint16_t statement_position = 0;
    uint16_t ip = 0;
    uint16_t sp = 0;
    uint16_t proc_sp = 0;
    uint16_t saved_proc_sp = 0;
    uint16_t statement_frame = 0;
    uint16_t frame_pointer = 0;
    // Raw bytes, not typed values: two NaNs of different bits or a zero of the other sign count as
    // a difference, which a comparison of doubles would either miss or misjudge.
    std::vector<uint8_t> near_variables;
    bool translated = false;  // the decoded engine ran code of the module
};

using Prepare = std::function<void(LinkedProgram&)>;

// Links `source` for one engine, lets `prepare` change the machine, runs it and copies the end
// state. The run begins at the first instruction or, for a `start_instruction` above 0, directly
// at that instruction, as if control had jumped there. Output is recorded for a run from the
// beginning only.
Snapshot run_with(const char* engine, const std::string& source, const Prepare& prepare,
                  int start_instruction) {
    // Must stand before the program: the machine is made inside LinkedProgram, and the choice
    // counts for machines made while it lives. Destruction in reverse order also keeps it alive
    // until the machine is gone.
    EngineChoice choice(engine);
    LinkedProgram p(source);
    // Runs after linking, when code, descriptors and variables have their addresses, and before
    // the first instruction. An empty function means that nothing is prepared.
    if (prepare) prepare(p);
    Snapshot s;
    const uint16_t segment = loader::module_segment(p.m, 0);
    uint16_t start = 0;
    // The offset of the instruction numbered `start_instruction`.
    for (int i = 0; i < start_instruction; ++i) {
        // A code word holds a handler reference, not an opcode, so it is translated back before
        // the size can be looked up. The size function also gets the instruction's bytes, since
        // the opcode alone need not settle the length.
        const uint16_t op = p.m.opcode_of_reference(p.m.mem.read16(pc::FarPtr(segment, start)));
        // Each round steps over one whole instruction with its operands. For a program that begins
        // with statement, push_long_var A, push_long_var B, a `start_instruction` of 2 leaves
        // `start` at the push of B. The result of the size function is used unchecked, so the
        // number must lie within the instructions of module 0.
        start = static_cast<uint16_t>(
            start +
            *interp::instruction_size(op, p.m.mem.raw(pc::FarPtr(segment, start)), 0x10000));
    }
    // Offset 0 is the plain case and goes through run(), which fills in the whole outcome, printed
    // text included.
    if (start == 0) {
        s.outcome = p.run();
    } else {
        // Here the interpreter is entered directly and `outcome.out` stays empty, so a case that
        // starts in the middle cannot ask for a certain output; its results are compared through
        // the near variables. A run that ends normally leaves the outcome as it was constructed,
        // which the cases take to be an ended run.
        try {
            interp::start_interpreter(p.m, segment, start);
        } catch (const interp::RecoveryReturn& back) {
            // With run() bypassed, the recovery exception arrives here itself. It is turned into
            // the same kind of outcome as run() gives for an error, so that both ways of starting
            // are compared by one set of checks.
            s.outcome.kind = Outcome::Kind::Error;
            s.outcome.code = back.value;
        }
    }
    // Read after the run however it ended. After an error these values show whether the decoded
    // engine had put the machine back to the very instruction and stack depth at which threaded
    // code fails.
    s.statement_position = p.m.statement_position;
    s.ip = p.m.ip;
    s.sp = p.m.sp;
    s.proc_sp = p.m.proc_sp;
    s.saved_proc_sp = p.m.saved_proc_sp;
    s.statement_frame = p.m.statement_frame;
    s.frame_pointer = p.m.frame_pointer;
    // A fixed window of 256 bytes from the start of the near variables, enough for the few
    // variables each program declares. In a program with more, for instance over 32 reals of 8
    // bytes, the variables beyond the window would not be compared.
    const uint8_t* vars = p.m.ds + interp::dseg::kNearVariablesStart;
    s.near_variables.assign(vars, vars + 256);
    // Both conditions are needed: the engine has to be the active one for this machine, and it
    // must have translated something. expect_same_end uses this to make sure that the two runs
    // really took different paths.
    s.translated = !engine::state(p.m).translations.empty() && decoded_engine_active(p.m);
    return s;
}

// One program and how its run on threaded code must end. `name` and `source` are borrowed
// pointers: a case built from std::string objects needs those strings to outlive it and to stay
// unmoved while it is used.
struct Case {
    const char* name;
    const char* source;
    Outcome::Kind kind;
    int code;  // the error number, for an error
    // Called once for each engine, on a fresh machine each time, so it must give the same start
    // state at the second call. State kept inside the function object carries over from the first
    // run to the second.
    Prepare prepare = {};
    // Counted from 0, where 0 is the first instruction of module 0, as a rule the opening
    // `statement`. With any other number the output is not recorded, so `out` has to stay null.
    int start_instruction = 0;
    // What the threaded run prints, where a case must show it (nullptr: any).
    const char* out = nullptr;
};

// The offset of the operand `value` of the first push_long_const of that
// value in module 0, as a far address packed into the long variable `index`.
Prepare point_at_constant(int32_t value, int index) {
    // The captured values are copies, because the function runs later, inside run_with, and once
    // per engine. The address is looked up anew each time, as it belongs to the machine at hand.
    return [value, index](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        // The word that stands in the code for push_long_const on this machine. It comes from the
        // machine's own handler table, so the search does not depend on how references are
        // numbered.
        const uint16_t reference =
            p.m.handler_table[static_cast<uint16_t>(interp::Op::push_long_const)];
        // An instruction of this kind takes 6 bytes, 2 for the reference and 4 for the constant,
        // and the bound keeps both reads inside the module. The search moves by words rather than
        // by instructions, so it also looks at operand words.
        for (uint16_t at = 0; at + 6 <= loader::state(p.m).module_sizes[0]; at += 2) {
            // Reference and constant must both match. As the search does not know where
            // instructions begin, a lone match of the reference could be an operand of something
            // else; a program used with this should hold the constant once, or mean its first use.
            if (p.m.mem.read16(pc::FarPtr(segment, at)) == reference &&
                p.m.mem.read32(pc::FarPtr(segment, static_cast<uint16_t>(at + 2))) ==
                    static_cast<uint32_t>(value)) {
                // The address is that of the operand, 2 bytes into the instruction. A poke_long
                // through it replaces the constant and leaves the handler reference in front of it
                // alone, so the instruction stays a push of a constant. Kind 1 in near_var selects
                // the long variables, as kind 0 selects the reals in real_bits.
                interp::ds_write32(p.m, p.near_var(1, index),
                                   pc::FarPtr(segment, static_cast<uint16_t>(at + 2)).packed());
                return;
            }
        }
        // This marks the test as failed but does not stop it: the program still runs, with its
        // variable unset, so further failures after this message are consequences of it.
        ADD_FAILURE() << "no constant " << value;
    };
}

// The descriptor of string variable `index` names a block whose bytes start
// at the operand of the first push_long_const of `value` in module 0 (the
// instruction's handler reference is then the block's length).
Prepare string_over_constant(int32_t value, int index) {
    // With this descriptor a statement that changes the string in place writes into the code. In
    // the case that uses it, set_mid puts the 4 characters ABCD, from position 1, over the
    // constant 100, so the second round of the loop prints 44434241h, which is 1145258561.
    return [value, index](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        const uint16_t reference =
            p.m.handler_table[static_cast<uint16_t>(interp::Op::push_long_const)];
        for (uint16_t at = 0; at + 6 <= loader::state(p.m).module_sizes[0]; at += 2) {
            if (p.m.mem.read16(pc::FarPtr(segment, at)) == reference &&
                p.m.mem.read32(pc::FarPtr(segment, static_cast<uint16_t>(at + 2))) ==
                    static_cast<uint32_t>(value)) {
                // A block begins with its header and the characters follow. Going back by the
                // header size from the operand at `at + 2` makes the first character fall exactly
                // on the first byte of the constant.
                const pc::FarPtr block(segment,
                                       static_cast<uint16_t>(at + 2 - data::kStringHeaderBytes));
                // String descriptors lie 4 bytes apart, hence 4 * index. The descriptor is
                // overwritten directly, without the string heap taking part: this block was not
                // allocated there.
                p.m.mem.write_far(data::string_variable(p.m, static_cast<uint16_t>(4 * index)),
                                  block);
                return;
            }
        }
        ADD_FAILURE() << "no constant " << value;
    };
}

// Real vectors `source` and `result` of 4 elements: the storage of
// `result` is made to start 8 bytes before the operand of the first
// push_long_const of `value` in module 0, so that its elements 1 to 3 cover
// that operand; those of `source` hold the same code bytes with the operand
// `replacement`. A block copy of elements 1 to 3 thus changes nothing in the
// code but the constant.
Prepare matrix_over_constant(int32_t value, int32_t replacement, int source, int result) {
    // Prepares both descriptors by hand, so the program needs no dimension statements. The copy
    // made by the program goes over code bytes around the constant, and these must come out
    // unchanged; therefore the source is first filled with the very bytes that stand there now.
    return [=](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        const uint16_t reference =
            p.m.handler_table[static_cast<uint16_t>(interp::Op::push_long_const)];
        for (uint16_t at = 0; at + 6 <= loader::state(p.m).module_sizes[0]; at += 2) {
            // Either mismatch moves on to the next word. After the first match the function sets
            // everything up and returns, so a second occurrence of the constant is left alone.
            if (p.m.mem.read16(pc::FarPtr(segment, at)) != reference ||
                p.m.mem.read32(pc::FarPtr(segment, static_cast<uint16_t>(at + 2))) !=
                    static_cast<uint32_t>(value))
                continue;
            // Array storage is named by a segment alone, so the position is worked out in linear
            // addresses and then rounded down to a paragraph.
            const uint32_t operand = pc::FarPtr(segment, static_cast<uint16_t>(at + 2)).linear();
            // Rounding down leaves the operand 0 to 15 bytes behind `first`, the address of
            // element 1. Example: with the operand at 12346h, 8 less is 1233Eh, the storage
            // segment is 1233h, element 1 starts at 12338h and the operand lies 14 bytes into it.
            // Its 4 bytes end at 18, within the 24 bytes of elements 1 to 3, and the same holds
            // for the greatest distance, 15.
            const auto storage = static_cast<uint16_t>((operand - 8) >> 4);
            const uint32_t first = (uint32_t{storage} << 4) + 8;
            // Room for 4 reals of 8 bytes. The descriptor below takes the segment of this address
            // and drops its offset, so the block has to begin at offset 0 of its segment.
            const pc::FarPtr copy = loader::far_alloc(p.m, 32);
            // Inside a lambda this check returns from the lambda alone; the test then goes on to
            // run the program without the descriptors.
            ASSERT_FALSE(copy.is_null());
            uint8_t* bytes = p.m.mem.raw(copy.linear());
            std::memset(bytes, 0, 8);
            // Element 0 is cleared because the block copy does not use it; elements 1 to 3 take
            // the 24 code bytes as they are. This must come before the next line, which puts the
            // replacement over the copy of the constant.
            std::memcpy(bytes + 8, p.m.mem.raw(first), 24);
            // The same distance from element 1 as in the code, so the copied elements bring the
            // new constant to exactly the place of the old one.
            std::memcpy(bytes + 8 + (operand - first), &replacement, 4);
            // Writes a descriptor as a dimension statement would leave it for a vector of size 4.
            // Clearing it first gives the fields not set here, among them the upper half of the
            // size, the value 0.
            auto describe = [&](int index, uint16_t elements_at) {
                const pc::FarPtr d = data::array_descriptor_area(p.m, data::ArrayKind::Real) +
                                     static_cast<uint16_t>(data::kArrayDescriptorBytes * index);
                uint8_t* desc = p.m.mem.raw(d);
                std::memset(desc, 0, data::kArrayDescriptorBytes);
                desc[data::array_field::kDimensions] = 1;
                pc::store16(desc + data::array_field::kSizes, 4);
                pc::store16(desc + data::array_field::kStorage, elements_at);
            };
            describe(source, copy.segment);
            describe(result, storage);
            return;
        }
        ADD_FAILURE() << "no constant " << value;
    };
}

// Sets real variable `index` by its bit pattern. NaNs, infinities and values that must be exact to
// the last bit cannot all be written as constants in the program text, and copying bytes does no
// arithmetic that could change or signal them.
Prepare real_bits(int index, uint64_t bits) {
    return
        [index, bits](LinkedProgram& p) { std::memcpy(p.m.ds + p.near_var(0, index), &bits, 8); };
}

// Runs the case on both engines and compares how they end.
void expect_same_end(const Case& c) {
    // Puts the case's name into each failure message below, since one test runs through a whole
    // table of cases with the same checks.
    SCOPED_TRACE(c.name);
    // The two runs follow each other and share nothing but the case: each links the source again
    // on its own machine. Changes a program makes to its code or its descriptors in the first run
    // thus cannot reach the second.
    const Snapshot threaded = run_with("threaded", c.source, c.prepare, c.start_instruction);
    const Snapshot decoded = run_with("decoded", c.source, c.prepare, c.start_instruction);
    // The threaded run is held against the table first, and the decoded run is then held against
    // the threaded one. Without this anchor a program that ends wrongly on both engines would
    // pass.
    EXPECT_EQ(threaded.outcome.kind, c.kind) << threaded.outcome;
    // The number in the table has a meaning for errors only. For other ends it stays unchecked
    // here, though the codes of the two runs are still compared with each other below.
    if (c.kind == Outcome::Kind::Error) {
        EXPECT_EQ(threaded.outcome.code, c.code);
    }
    if (c.out != nullptr) {
        EXPECT_EQ(threaded.outcome.out, c.out);
    }
    // Without these two checks the test could pass for nothing: if both runs used the same engine,
    // for instance because the decoded one declined the module, all comparisons that follow would
    // hold trivially.
    EXPECT_FALSE(threaded.translated);
    EXPECT_TRUE(decoded.translated);
    EXPECT_EQ(decoded.outcome.kind, threaded.outcome.kind);
    EXPECT_EQ(decoded.outcome.code, threaded.outcome.code);
    EXPECT_EQ(decoded.outcome.out, threaded.outcome.out);
    // From here on the machine is compared field by field with non-fatal checks, so one run of the
    // test shows all the differences of a case. The statement position matters most after an
    // error, where it tells which statement marker was the last to record it.
    EXPECT_EQ(decoded.statement_position, threaded.statement_position);
    EXPECT_EQ(decoded.ip, threaded.ip);
    EXPECT_EQ(decoded.sp, threaded.sp);
    EXPECT_EQ(decoded.proc_sp, threaded.proc_sp);
    EXPECT_EQ(decoded.saved_proc_sp, threaded.saved_proc_sp);
    EXPECT_EQ(decoded.statement_frame, threaded.statement_frame);
    EXPECT_EQ(decoded.frame_pointer, threaded.frame_pointer);
    EXPECT_EQ(decoded.near_variables, threaded.near_variables);
}

// Each program has instructions the decoder can fold into one operation, and something that
// disturbs them: a fault, a NaN, a hook, a write into the code or an entry in the middle. What
// such a group has already done when the disturbance comes is what the state comparison shows.
TEST(DecodedEngine, EndsAsThreadedCodeDoes) {
    // Values are chosen to leave traces. In the division by zero C holds 2.5 before, so a group
    // that stores before it checks would show in C. The loop from 2147483645 to 2147483647 has its
    // limit at the greatest long, so its variable cannot step past it and the end must come from
    // the overflow. Error 125 stands for the division by zero and the overflow alike, 9 for an
    // index out of range.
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
        // The block copy's result vector lies over the constant printed
        // first: the second round prints the new constant.
        {"a matrix result whose descriptor was redirected into the code", R"(
.var real_array A, B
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
    push_1
    push_1
    push_real_array B
    push_1
    push_1
    push_real_array A
    push_3
    push_1
    mat_copy_block
    next_long I, _
    end_program
)",
         Outcome::Kind::Ended, 0, matrix_over_constant(100, 200, 0, 1), 0, "100 200 "},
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
             // The run starts at the push of B, so the 5 in A does not get onto the stack and the
             // sum takes the slot below as its other operand. An engine that ran the whole group
             // instead would store 12 in K.
             interp::ds_write32(p.m, p.near_var(1, 0), 5);
             interp::ds_write32(p.m, p.near_var(1, 1), 7);
         },
         2},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// Calls, parameters and returns: the decoded call leaves every case it
// cannot finish to the threaded handlers before it changes anything.
// The far address of the local-area size operand of the first definition
// in module 0 whose size is `bytes`, packed into the long variable `index`.
Prepare point_at_local_area_size(uint16_t bytes, int index) {
    // Looks for definitions by their handler reference, as point_at_constant looks for constants,
    // and leaves the address of one operand for the program to poke into.
    return [bytes, index](LinkedProgram& p) {
        const uint16_t segment = loader::module_segment(p.m, 0);
        const uint16_t reference = p.m.handler_table[static_cast<uint16_t>(interp::Op::def_func)];
        // The bound is 8 because the size is the word at offset 6 of the instruction, the last one
        // read here.
        for (uint16_t at = 0; at + 8 <= loader::state(p.m).module_sizes[0]; at += 2) {
            const auto size_at = static_cast<uint16_t>(at + 6);
            // The code holds the size negated in 16 bits: 10 is found as FFF6h. A program that
            // wants 20 bytes accordingly pokes the word of -20, FFECh.
            if (p.m.mem.read16(pc::FarPtr(segment, at)) == reference &&
                p.m.mem.read16(pc::FarPtr(segment, size_at)) == static_cast<uint16_t>(-bytes)) {
                interp::ds_write32(p.m, p.near_var(1, index),
                                   pc::FarPtr(segment, size_at).packed());
                return;
            }
        }
        ADD_FAILURE() << "no definition with a local area of " << bytes;
    };
}

// A device window that a program attaches by writing 1 to port kSwitchPort
// and detaches by writing 0. It covers a block that holds a copy of the
// numeric function table, to which the data segment is pointed; through
// the window the table's first two entries read swapped.
class SwitchedTableWindow final : public pc::PortDevice, public pc::MemoryWindow {
  public:
    // The program in the test writes to this port by its number, 2F0h, in its text; the two have
    // to be changed together.
    static constexpr uint16_t kSwitchPort = 0x2F0;

    // Prepares the device for one machine. As a case runs once per engine with the same object,
    // this is called again for the second machine and has to replace everything tied to the first:
    // memory, port, window and table copy.
    void prepare(LinkedProgram& p) {
        mem_ = &p.m.mem;
        port_ = p.m.pc.ports().attach(kSwitchPort, kSwitchPort, *this);
        // The run begins with the window detached. The program switches it on for its second call
        // only, so that calls before, during and after it are covered.
        window_.reset();
        // Each area in the table of far areas is a packed far address of 4 bytes; this is the
        // offset of the entry that names the numeric function table.
        const uint16_t table_at =
            loader::dseg::kFarAreaTable + 4 * loader::dseg::kNumericFunctionArea;
        const pc::FarPtr table = pc::FarPtr::unpack(interp::ds_read32(p.m, table_at));
        // 16 bytes are as many as the window covers, so the window lies over the copy alone and no
        // other data changes while it is attached.
        const pc::FarPtr copy = loader::far_alloc(p.m, 16);
        ASSERT_FALSE(copy.is_null());
        // The first two entries of 4 bytes each, those of F and G. The plain order goes into the
        // copy first and the order shown by the window is made afterwards; swapped before the
        // write, the copy would hold the same as the window and attaching it would change nothing.
        p.m.mem.read_block(table.linear(), std::span(shown_, 8));
        p.m.mem.write_block(copy.linear(), std::span<const uint8_t>(shown_, 8));
        std::swap_ranges(shown_, shown_ + 4, shown_ + 4);
        begin_ = copy.linear();
        // From here on calls look up their definitions in the copy. This comes last, after the
        // copy holds valid entries.
        interp::ds_write32(p.m, table_at, copy.packed());
    }

    uint8_t read_port(uint16_t) override { return 0; }
    // Any value other than 0 attaches the window. The program writes (I + 1) and 1, so for I = 1,
    // 2, 3 it sends 0, 1, 0: detached, attached, detached. Resetting a window that is not
    // attached, as in the first round, must do nothing.
    void write_port(uint16_t, uint8_t value) override {
        if (value == 0)
            window_.reset();
        else
            window_ = mem_->attach_window(*this, begin_, begin_ + 16);
    }
    // Serves the 8 bytes of the two swapped entries and 0 for the rest of the window. The
    // difference is unsigned, so an address below the start would also fail the comparison and
    // read as 0.
    uint8_t read(uint32_t linear) override {
        return linear - begin_ < 8 ? shown_[linear - begin_] : 0;
    }
    void write(uint32_t, uint8_t) override {}

  private:
    // Not owned: it points into the machine of the current run and is set by prepare() before the
    // program can write to the port.
    pc::Memory* mem_ = nullptr;
    uint32_t begin_ = 0;
    uint8_t shown_[8] = {};
    // The subscriptions keep the port and the window attached for as long as they are held;
    // assigning to or resetting one of them ends the attachment it stood for.
    pc::Subscription port_;
    pc::Subscription window_;
};

TEST(DecodedEngine, CallsEndAsThreadedCodeDo) {
    // Worked through: in the case of returns past locals, P adds 1 to M by reference in each of 3
    // rounds and Q counts K twice before it returns from inside its loop, so K ends as 6 and M as
    // 3. With two modules, F(x) calls G(x + 1) and adds 1, giving 5 for x = 1 where G gives 2. The
    // recursions end with 99 when the procedure stack is full, or 14 when an operand waits at
    // every level.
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
             // EF and EG receive the addresses of the entries of F and G, 4 bytes apart. The
             // program copies the entry of G over that of F at the end of the first round, so the
             // same call gives 1 * 2 = 2 and then 2 * 3 = 6. An engine that remembers the target
             // of a call without checking the table would give 4 the second time.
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
        // The definition's local area grows from the parameter's 10 bytes
        // to 20 between two calls; the second call's body fails with its
        // larger frame in place.
        {"a call after the program changed the definition's local-area size", R"(
.var real R, D
.var long P
.var nfunc F
    statement
    push_real_const 1.0
    store_real_var D
    statement
    push_real_const 1.0
    push_minus_1
    call_func F, 1
    store_real_var R
    statement
    push_long_var P
    push_long_const -20
    poke_word
    statement
    push_real_const 0.0
    store_real_var D
    statement
    push_real_const 2.0
    push_minus_1
    call_func F, 1
    store_real_var R
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    push_real_var D
    div_real
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Error, 125, point_at_local_area_size(10, 0)},
        // The table is read in place while no window covers it, through the
        // device while one does: F, then G, then F again.
        {"calls before, while and after a device window covers the definition table", R"(
.var long I
.var nfunc F, G
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_const 2F0h
    push_long_var I
    add_long_const 1
    and_long_const 1
    port_out_byte
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    print_long
    print_space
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
         [window = std::make_shared<SwitchedTableWindow>()](LinkedProgram& p) {
             // A shared pointer, since a std::function copies what it holds: every copy then
             // refers to one device, whose address stays valid where it was attached. F, G and F
             // are called in turn with 1, 2 and 3, hence 1 * 2 = 2, 2 * 3 = 6 and 3 * 2 = 6.
             window->prepare(p);
         },
         0, "2 6 6 "},
        {"returns of one function to callers in two modules", R"(
.var long I, K
.var nfunc F, G
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func G, 1
    real_to_long
    print_long
    statement
    push_long_var I
    long_to_real
    push_minus_1
    call_func F, 1
    real_to_long
    print_long
    print_space
    next_long I, _
    def_func G, 1, 0
    param_real -10
    statement
    inc_long_var K
    push_local_real -10
    mul_real_const 2.0
    return_func
    end_func
    end_program
.module
    def_func F, 1, 0
    param_real -10
    statement
    push_local_real -10
    add_real_const 1.0
    push_minus_1
    call_func G, 1
    add_real_const 1.0
    return_func
    end_func
    end_program
)",
         Outcome::Kind::Ended, 0},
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
        {"loop bodies ending in an in-place update, with and without the statement hook", R"(
.var long COUNT, K, J, P, N
.var proc HOOK
    statement
    push_long_const 3
    store_long_var P
    statement
    while_start
    push_long_var K
    le_long_const 20
    while_test _
    statement
    inc_long_var N
    statement
    push_long_var P
    add_long_var K
    while_end _
    statement
    push_proc_addr HOOK
    set_statement_hook
    statement
    push_long_const 30
    store_long_var J
    loop_start
    statement
    push_long_var J
    lt_long_zero
    exit_if _
    statement
    push_long_const 7
    sub_long_var J
    loop_end _
    statement
    clear_statement_hook
    statement
    push_long_var COUNT
    print_long
    print_space
    push_long_var K
    print_long
    print_space
    push_long_var J
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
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

// The far address of word `word` of descriptor `index` of the arrays of
// kind `kind`, packed into the long variable `var`.
Prepare descriptor_word(data::ArrayKind kind, int index, uint16_t word, int var) {
    // Gives a program the address of a descriptor field, so that it can read or change the field
    // itself with peeks and pokes while it runs. `word` is an offset in bytes within the
    // descriptor, as the array_field constants are, and is not scaled.
    return [kind, index, word, var](LinkedProgram& p) {
        const pc::FarPtr d = data::array_descriptor_area(p.m, kind) +
                             static_cast<uint16_t>(data::kArrayDescriptorBytes * index + word);
        interp::ds_write32(p.m, p.near_var(1, var), d.packed());
    };
}

// Byte array 0 redirected into module 0: the long variable `segment` gets
// the segment and `index` the element number that together name the low
// byte of the operand of the first push_long_const of `value`, and `word`
// the far address of the descriptor's storage word.
Prepare byte_array_over_constant(int32_t value, int segment, int index, int word) {
    // All three variables are set before the run, but the array is not redirected yet: the program
    // dimensions it first, which sets the descriptor, and then pokes the segment into the storage
    // word itself.
    return [=](LinkedProgram& p) {
        // Serves as the search for the constant. It leaves the packed address in the variable
        // `index`, from where it is read back and split; that variable gets its final value only
        // below.
        point_at_constant(value, index)(p);
        const uint32_t linear = pc::FarPtr::unpack(p.long_var(index)).linear();
        // Storage is named by a segment, so the linear address is split into a paragraph and a
        // rest of 0 to 15: for 12346h the segment is 1234h and the element 6. The programs
        // dimension the array with 20, which leaves room for the rest and the 3 elements after it,
        // so the index check passes and the stores reach the code.
        interp::ds_write32(p.m, p.near_var(1, segment), linear >> 4);
        interp::ds_write32(p.m, p.near_var(1, index), linear & 15);
        descriptor_word(data::ArrayKind::Byte, 0, data::array_field::kStorage, word)(p);
    };
}

// Element stores folded with the counted-loop closer after them: errors in
// the store, the end and the overflow of the loop, descriptors changed
// between iterations, a store into the running code, a jump to the closer.
TEST(DecodedEngine, ElementStoresWithClosersEndAsThreadedCodeDo) {
    const Case cases[] = {
        {"stores of each kind and source with their closers", R"(
.var long I, K
.var real A
.var real_array M
.var long_array L
.var byte_array F
    statement
    push_5
    dim_real_array M
    statement
    push_5
    dim_long_array L
    statement
    push_5
    dim_byte_array F
    statement
    push_real_const 2.5
    store_real_var A
    statement
    push_1
    push_5
    for_long I, _
    statement
    push_long_var I
    push_real_var A
    store_real_elem M
    next_long I, _
    statement
    push_0
    push_long_const 4
    for_long K, _
    statement
    push_long_var K
    push_long_var K
    push_long_var K
    mul_long
    store_long_elem L
    next_long K, _
    statement
    push_long_var I
    push_long_const 5
    for_long I, _
    statement
    push_long_var I
    push_7
    store_byte_elem F
    next_long I, _
    statement
    push_5
    push_real_elem M
    real_to_long
    print_long
    print_space
    push_4
    push_long_elem L
    print_long
    print_space
    push_5
    push_byte_elem F
    print_long
    print_space
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"an index out of range inside a store and its closer", R"(
.var long I
.var long_array L
    statement
    push_long_const 10
    dim_long_array L
    statement
    push_long_const 8
    push_long_const 12
    for_long I, _
    statement
    push_long_var I
    push_long_var I
    store_long_elem L
    next_long I, _
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 9},
        {"a loop whose fused closer ends on the overflow of its variable", R"(
.var long I, K
.var byte_array F
    statement
    push_long_const 10
    dim_byte_array F
    statement
    push_long_const 2147483645
    push_long_const 2147483647
    for_long I, _
    statement
    push_long_var I
    sub_long_const 2147483640
    push_long_var I
    store_byte_elem F
    next_long I, _
    statement
    push_7
    push_byte_elem F
    print_long
    print_space
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"a descriptor redirected to another array between two iterations", R"(
.var long I, DA, DB
.var byte_array F, G
    statement
    push_long_const 10
    dim_byte_array F
    statement
    push_long_const 10
    dim_byte_array G
    statement
    push_1
    push_long_const 4
    for_long I, _
    statement
    push_long_var I
    eq_long_const 3
    if_false _
    statement
    push_long_var DA
    push_long_var DB
    peek_word
    poke_word
    end_if
    statement
    push_long_var I
    push_long_var I
    store_byte_elem F
    next_long I, _
    statement
    push_2
    push_byte_elem F
    print_long
    print_space
    push_3
    push_byte_elem G
    print_long
    print_space
    push_4
    push_byte_elem G
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0,
         [](LinkedProgram& p) {
             descriptor_word(data::ArrayKind::Byte, 0, data::array_field::kStorage, 1)(p);
             descriptor_word(data::ArrayKind::Byte, 1, data::array_field::kStorage, 2)(p);
         }},
        {"a fused store into the running code through a redirected descriptor", R"(
.var long I, J, SEG, WORD
.var byte_array F
    statement
    push_long_const 20
    dim_byte_array F
    statement
    push_long_var WORD
    push_long_var SEG
    poke_word
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var J
    push_long_var I
    store_byte_elem F
    next_long I, _
    statement
    push_long_const 100
    print_long
    print_space
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0, byte_array_over_constant(100, 2, 1, 3)},
        // Loops of one statement storing a constant or a variable at the
        // loop variable run their iterations in one operation; each way out
        // of it ends as threaded code ends.
        {"a whole loop of constant stores running past the array's end", R"(
.var long I
.var long_array L
    statement
    push_long_const 10
    dim_long_array L
    statement
    push_long_const 3
    push_long_const 40
    for_long I, _
    statement
    push_long_var I
    push_7
    store_long_elem L
    next_long I, _
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 9},
        {"a whole loop of constant stores reaching the running code", R"(
.var long I, J, SEG, WORD
.var byte_array F
    statement
    push_long_const 20
    dim_byte_array F
    statement
    push_long_var WORD
    push_long_var SEG
    poke_word
    statement
    push_long_var J
    push_long_var J
    add_long_const 2
    for_long I, _
    statement
    push_long_var I
    push_7
    store_byte_elem F
    next_long I, _
    statement
    push_long_const 100
    print_long
    print_space
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0, byte_array_over_constant(100, 2, 1, 3)},
        {"a whole loop of stores whose elements cover the loop variable", R"(
.var long I, J, SEG, WORD, X
.var byte_array F
    statement
    push_long_const 20
    dim_byte_array F
    statement
    push_long_var WORD
    push_long_var SEG
    poke_word
    statement
    push_long_const 100
    store_long_var X
    statement
    push_long_var J
    push_long_var J
    add_long_const 3
    for_long I, _
    statement
    push_long_var I
    push_long_var X
    store_byte_elem F
    next_long I, _
    statement
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0,
         [](LinkedProgram& p) {
             // Element J of F is the low byte of I.
             const uint32_t linear = (uint32_t{p.m.ds_segment} << 4) + p.near_var(1, 0);
             interp::ds_write32(p.m, p.near_var(1, 2), linear >> 4);
             interp::ds_write32(p.m, p.near_var(1, 1), linear & 15);
             descriptor_word(data::ArrayKind::Byte, 0, data::array_field::kStorage, 3)(p);
         },
         0, "101"},
        // Instruction 2 is the first push of a store folded with the
        // statement marker before it and the closer after it. The run
        // starts there, so the array is dimensioned beforehand over near
        // variables X, and the loop frame is the one below the empty
        // procedure stack.
        {"a run entering a store and its closer in their middle", R"(
.var long I, K, X1, X2, X3, X4, X5, X6, X7, X8
.var byte_array F
    statement
    push_1
    push_long_const 3
    for_long I, _
    statement
    push_long_var I
    push_long_var I
    store_byte_elem F
    next_long I, _
    statement
    push_2
    push_byte_elem F
    print_long
    print_space
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0,
         [](LinkedProgram& p) {
             // The loop variable I, which the program would otherwise have had to set first.
             interp::ds_write32(p.m, p.near_var(1, 0), 2);
             // Adding 15 before the shift rounds up to the next paragraph, so the storage does not
             // begin before X1: 12341h becomes segment 1235h, while 12340h stays at 1234h. The
             // rounding costs at most 15 of the 32 bytes of X1 to X8, and the 10 byte elements fit
             // into the 17 that remain.
             const uint32_t linear = (uint32_t{p.m.ds_segment} << 4) + p.near_var(1, 2) + 15;
             // The fields are written by hand because the program's start lies outside any
             // dimension statement. They must agree with each other as a dimension statement would
             // leave them: one dimension, no chunks, the size and the segment.
             uint8_t* d = p.m.mem.raw(data::array_descriptor_area(p.m, data::ArrayKind::Byte));
             d[data::array_field::kDimensions] = 1;
             d[data::array_field::kChunks] = 0;
             pc::store32(d + data::array_field::kSizes, 10);
             pc::store16(d + data::array_field::kStorage, static_cast<uint16_t>(linear >> 4));
         },
         2},
        {"an empty loop after its marker, then an error before the next marker", R"(
.var long I
.var real A
.var real_array M
    statement
    push_5
    dim_real_array M
    statement
    push_5
    push_1
    for_long I, _
    statement
    push_long_var I
    push_real_var A
    store_real_elem M
    next_long I, _
    push_real_var A
    ln
    store_real_var A
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 3},
        // The loop tests below jump back to a statement marker, so their
        // own markers leave the position to the next statement.
        {"a real loop test meeting a NaN on its third pass", R"(
.var real K, N, Z
    statement
    push_real_const 5.0
    store_real_var N
    repeat_start
    statement
    inc_real_var K
    statement
    push_real_var K
    eq_real_const 3.0
    if_false _
    push_real_var Z
    push_real_var Z
    div_real
    store_real_var N
    end_if
    statement
    push_real_var K
    push_real_var N
    ge_real
    repeat_until _
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 125},
        // The test's jump lands on no marker: its marker records the
        // position, which the error after the jump reports.
        {"a test jumping past a statement to an error", R"(
.var long I
.var real Z
    statement
    push_1
    store_long_var I
    statement
    push_long_var I
    eq_long_const 0
    if_false _
    statement
    print_text "not reached"
    end_if
    push_real_var Z
    ln
    store_real_var Z
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 3},
        {"the statement hook in a loop with a real and a long test",
         R"(
.var long COUNT, I
.var real K
.var proc HOOK
    statement
    push_proc_addr HOOK
    set_statement_hook
    repeat_start
    statement
    inc_real_var K
    statement
    inc_long_var I
    statement
    push_real_var K
    push_real_const 4.0
    ge_real
    repeat_until _
    repeat_start
    statement
    inc_long_var I
    statement
    push_long_var I
    ge_long_const 9
    repeat_until _
    statement
    clear_statement_hook
    statement
    push_long_var COUNT
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    end_program
)",
         Outcome::Kind::Ended,
         0,
         {},
         0,
         "23"},
        {"the statement hook in a loop of stores", R"(
.var long COUNT, I
.var real_array M
.var proc HOOK
    statement
    push_5
    dim_real_array M
    statement
    push_proc_addr HOOK
    set_statement_hook
    statement
    push_1
    push_5
    for_long I, _
    statement
    push_long_var I
    push_real_const 1.5
    store_real_elem M
    next_long I, _
    statement
    clear_statement_hook
    statement
    push_long_var COUNT
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    end_program
)",
         Outcome::Kind::Ended, 0},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// Real array 0 dimensioned with `count` elements over the near variables
// from long variable `first` on (the run starts past its dimensioning),
// and the top of the empty evaluation stack holding `top`.
Prepare real_array_over_variables(int first, uint32_t count, uint32_t top) {
    // Sets up what a run from the middle of a program finds missing: an array that no statement
    // has dimensioned and an operand that no instruction has pushed.
    return [=](LinkedProgram& p) {
        // Rounded up to a paragraph, since the descriptor names storage by segment. The elements
        // therefore start up to 15 bytes after the variable `first`, and they hold whatever the
        // variables there hold.
        const uint32_t linear = (uint32_t{p.m.ds_segment} << 4) + p.near_var(1, first) + 15;
        uint8_t* d = p.m.mem.raw(data::array_descriptor_area(p.m, data::ArrayKind::Real));
        d[data::array_field::kDimensions] = 1;
        d[data::array_field::kChunks] = 0;
        pc::store32(d + data::array_field::kSizes, count);
        pc::store16(d + data::array_field::kStorage, static_cast<uint16_t>(linear >> 4));
        // A run that starts behind a push takes the operand from this slot although nothing was
        // pushed. Both halves of its 8 bytes are set, so the value is the same on the two machines
        // and does not rest on what loading leaves there.
        pc::store32(p.m.ds + interp::dseg::kEvalStackBase, top);
        pc::store32(p.m.ds + interp::dseg::kEvalStackBase + 4, 0);
    };
}

// Element indices summed from two variables, element loads into a
// variable, and a value compared with an element and the jump on the
// result, each as one operation.
TEST(DecodedEngine, ElementIndexSumsAndComparisonsEndAsThreadedCodeDo) {
    // Fills a(0..5) with 10, 9, 8, 12, 7, 11, then runs the statements
    // after it with J = 1, G = 2.
    const std::string fill = R"(
.var long I, J, G, K, N
.var real T, Q
.var real_array A
.var long_array L
.var byte_array F
    statement
    push_5
    dim_real_array A
    statement
    push_5
    dim_long_array L
    statement
    push_5
    dim_byte_array F
    statement
    push_0
    push_5
    for_long I, _
    statement
    push_long_var I
    push_long_var I
    push_long_var I
    mul_long
    store_long_elem L
    statement
    push_long_var I
    push_long_var I
    store_byte_elem F
    next_long I, _
    statement
    push_0
    push_real_const 10.0
    store_real_elem A
    statement
    push_1
    push_real_const 9.0
    store_real_elem A
    statement
    push_2
    push_real_const 8.0
    store_real_elem A
    statement
    push_3
    push_real_const 12.0
    store_real_elem A
    statement
    push_4
    push_real_const 7.0
    store_real_elem A
    statement
    push_5
    push_real_const 11.0
    store_real_elem A
    statement
    push_1
    store_long_var J
    statement
    push_2
    store_long_var G
)";
    // With J = 1 and G = 2 the sums give A(3) = 12 into T, 9 = 3 * 3 from the long array into K,
    // and F(4) = 4, which counts as true. T then goes to A(2) and 77 over the 9. The program
    // prints A(3) + A(1) = 12 + 9 = 21, and 77.
    const std::string sums = fill + R"(
    statement
    push_long_var J
    push_long_var G
    add_long
    push_real_elem A
    store_real_var T
    statement
    push_long_var J
    push_long_var G
    add_long
    push_long_elem L
    store_long_var K
    statement
    push_long_var G
    push_long_var G
    add_long
    push_byte_elem F
    if_false _
    statement
    inc_long_var N
    end_if
    statement
    push_long_var J
    push_long_var J
    add_long
    push_real_var T
    store_real_elem A
    statement
    push_long_var G
    push_long_var J
    add_long
    push_long_const 77
    store_long_elem L
    statement
    push_long_var G
    push_real_elem A
    store_real_var Q
    statement
    push_long_var J
    push_long_var G
    add_long
    push_real_elem A
    push_long_var J
    push_real_elem A
    add_real
    real_to_long
    print_long
    print_space
    push_3
    push_long_elem L
    print_long
    end_program
)";
    // Shell sort's inner loop: exchanges while a(j) > a(j + g), then
    // counts the elements out of order.
    const std::string exchanges = fill + R"(
    statement
    push_long_var G
    push_5
    for_long I, _
    statement
    push_long_var I
    push_long_var G
    sub_long
    store_long_var J
    loop_start
    statement
    push_long_var J
    lt_long_zero
    exit_if _
    statement
    push_long_var J
    push_real_elem A
    push_long_var J
    push_long_var G
    add_long
    push_real_elem A
    le_real
    exit_if _
    statement
    push_long_var J
    push_real_elem A
    store_real_var T
    statement
    push_long_var J
    push_long_var J
    push_long_var G
    add_long
    push_real_elem A
    store_real_elem A
    statement
    push_long_var J
    push_long_var G
    add_long
    push_real_var T
    store_real_elem A
    statement
    push_long_var G
    sub_long_var J
    loop_end _
    next_long I, _
    statement
    push_1
    push_5
    for_long I, _
    statement
    push_long_var I
    dec_long
    push_real_elem A
    push_long_var I
    push_real_elem A
    gt_real
    if_false _
    statement
    inc_long_var N
    end_if
    next_long I, _
    statement
    push_long_var N
    print_long
    end_program
)";
    // Builds a program that has to stop inside one statement. `index_from` holds the instructions
    // that push the index, or what comes before it, and `to` those that use it. The text after
    // them is reached only if the expected error fails to come.
    auto with_sum = [&](const char* index_from, const char* to) {
        std::string s = fill;
        // G becomes 3 here while J stays 1, so G + G is 6, one past the last index 5, and J + J is
        // 2, within the array. The closing `statement` of this text begins the statement that the
        // two arguments make up.
        s += "    statement\n    push_3\n    store_long_var G\n    statement\n";
        s += index_from;
        s += to;
        s += "    statement\n    print_text \"not reached\"\n    end_program\n";
        return s;
    };
    const std::string load_past_end =
        with_sum("    push_long_var G\n    push_long_var G\n    add_long\n",
                 "    push_real_elem A\n    store_real_var T\n");
    const std::string store_past_end =
        with_sum("    push_long_var G\n    push_long_var G\n    add_long\n",
                 "    push_real_var T\n    store_real_elem A\n");
    // T is compared with the element, so the index error has to come out of the middle of a group
    // that also holds a comparison and a jump. Neither the comparison nor the count in N may take
    // place.
    const std::string compare_past_end = with_sum(
        "    push_real_var T\n    push_long_var G\n    push_long_var G\n    add_long\n",
        "    push_real_elem A\n    lt_real\n    if_false _\n    statement\n    inc_long_var N\n"
        "    end_if\n");
    // The index J = 1 is valid here; the fault comes from T. The common part of the programs does
    // not store into T, so a NaN placed there before the run is still there when the comparison
    // reads it.
    const std::string compare_nan =
        with_sum("    push_real_var T\n    push_long_var J\n",
                 "    push_real_elem A\n    ge_real\n    if_false _\n    statement\n"
                 "    inc_long_var N\n    end_if\n");
    // The target index J is valid and the element to be read, 6, is not: the error comes from the
    // load, with the target index already on the stack.
    const std::string copy_from_past_end =
        with_sum("    push_long_var J\n    push_long_var G\n    push_long_var G\n    add_long\n",
                 "    push_real_elem A\n    store_real_elem A\n");
    // The opposite of the program before: K = 6 is the target and J + J = 2 the source. The load
    // succeeds and the store fails, with the loaded value waiting on the stack, so the stack
    // pointer at the error differs from that of a failing load.
    const std::string copy_to_past_end = with_sum(
        "    push_long_const 6\n    store_long_var K\n    statement\n"
        "    push_long_var K\n    push_long_var J\n    push_long_var J\n    add_long\n",
        "    push_real_elem A\n    store_real_elem A\n");
    // The pointers given here belong to the strings above, which live until the end of the test.
    // In the exchange program the gap of 2 sorts 10, 8, 7 and 9, 12, 11 separately, which gives 7,
    // 9, 8, 11, 10, 12. Two neighbours are then out of order, 9 before 8 and 11 before 10, so N is
    // 2.
    const Case cases[] = {
        {"an element copied from a summed index past the end", copy_from_past_end.c_str(),
         Outcome::Kind::Error, 9},
        {"an element copied to an index past the end", copy_to_past_end.c_str(),
         Outcome::Kind::Error, 9},
        {"loads and stores whose index is a sum, loads into variables", sums.c_str(),
         Outcome::Kind::Ended, 0},
        {"exchanges while a value compared with an element is greater", exchanges.c_str(),
         Outcome::Kind::Ended, 0},
        // G + G is 6, one past the last element.
        {"a summed index past the end in a load", load_past_end.c_str(), Outcome::Kind::Error, 9},
        {"a summed index past the end in a store", store_past_end.c_str(), Outcome::Kind::Error, 9},
        {"a summed index past the end in a comparison", compare_past_end.c_str(),
         Outcome::Kind::Error, 9},
        {"a NaN compared with an element", compare_nan.c_str(), Outcome::Kind::Error, 125,
         real_bits(0, 0x7FF8000000000000)},
        // Instruction 3 is the load of a group that sums the index, loads
        // and stores into T: the run starts there with index 2 on the stack.
        {"a run entering a summed load in its middle", R"(
.var long J, G, X1, X2, X3, X4, X5, X6, X7
.var real T
.var real_array A
    statement
    push_long_var J
    push_long_var G
    add_long
    push_real_elem A
    store_real_var T
    statement
    push_real_var T
    real_to_long
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0, real_array_over_variables(2, 3, 2), 3},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// The sine, the logarithm and integer powers folded with their operands:
// what they cannot compute without a fault or an argument error, and powers
// beyond the normal double range, go threaded.
TEST(DecodedEngine, MathFunctionsEndAsThreadedCodeDo) {
    // The start values are given as bits: 100 for the first case, 10 for the overflow, where 10 to
    // the power of 400 is far past the largest double of about 1.8e308. The second value is close
    // to that limit, so its reciprocal, about 6.4e-309, is below the smallest normal double. As
    // the variables are compared byte for byte, a result that differs in its last bit fails the
    // case.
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

// Joins two preparations into one, the first running before the second; if both set the same
// variable, the second value stays. Nesting it joins three. Neither argument may be empty: unlike
// run_with, this calls them without a test, and calling an empty std::function throws.
Prepare both(Prepare first, Prepare second) {
    return [first, second](LinkedProgram& p) {
        first(p);
        second(p);
    };
}

// A small Mandelbrot set: the loop test of a long and a real comparison
// anded, and statements of two and three real operations.
constexpr const char* kMandelbrot = R"(
.var real DX, DY, CR, CI, ZR, ZI, ZR2, ZI2
.var long X, Y, I, SUM, COUNT
.var proc HOOK
    statement
    push_real_const 0.5
    store_real_var DX
    statement
    push_real_const 0.4
    store_real_var DY
    statement
    push_0
    push_long_const 5
    for_long Y, _
    statement
    push_long_var Y
    long_to_real
    push_real_var DY
    mul_real
    sub_real_const 1.0
    store_real_var CI
    statement
    push_0
    push_long_const 5
    for_long X, _
    statement
    push_long_var X
    long_to_real
    push_real_var DX
    mul_real
    sub_real_const 2.0
    store_real_var CR
    statement
    clear_real_var ZR
    clear_real_var ZI
    clear_real_var ZR2
    clear_real_var ZI2
    clear_long_var I
    statement
    while_start
    push_long_var I
    lt_long_const 30
    push_real_var ZR2
    push_real_var ZI2
    add_real
    le_real_const 4.0
    and_long
    while_test _
    statement
    push_real_var ZR
    push_real_var ZI
    mul_real
    mul_real_const 2.0
    push_real_var CI
    add_real
    store_real_var ZI
    statement
    push_real_var ZR2
    push_real_var ZI2
    sub_real
    push_real_var CR
    add_real
    store_real_var ZR
    statement
    push_real_var ZR
    push_real_var ZR
    mul_real
    store_real_var ZR2
    statement
    push_real_var ZI
    push_real_var ZI
    mul_real
    store_real_var ZI2
    statement
    inc_long_var I
    while_end _
    statement
    push_long_var I
    add_long_var SUM
    next_long X, _
    next_long Y, _
    statement
    push_long_var SUM
    print_long
    print_space
    push_long_var COUNT
    print_long
    def_proc HOOK, 0, 0
    statement
    inc_long_var COUNT
    end_proc
    end_program
)";

// The Mandelbrot set with the statement hook set first.
std::string with_hook(const char* source) {
    // Works on the text of the program, before assembly. The variables COUNT and the procedure
    // HOOK are declared in both forms, so the two programs differ in the added statement alone.
    std::string s = source;
    // The first statement of the program as it stands there, with its indentation and line ends.
    // If the text of the program changes, this has to follow: a search without a match makes
    // replace() throw.
    const std::string first = "    statement\n    push_real_const 0.5\n";
    // The text found is put back after the new statement, so nothing of the program is lost. The
    // hook is set inside the new statement, after that statement's marker, so the marker itself is
    // not counted.
    s.replace(s.find(first), first.size(),
              "    statement\n    push_proc_addr HOOK\n    set_statement_hook\n" + first);
    return s;
}
// Built before the tests start, at the initialization of the file's variables. The string lives as
// long as the program, which lets cases keep a pointer into it.
const std::string kMandelbrotWithHook = with_hook(kMandelbrot);

// What the Mandelbrot set prints on threaded code (the iterations summed,
// then the statements the hook counted), so that the comparison below does
// not pass on two engines that are wrong alike.
TEST(DecodedEngine, MandelbrotPrintsWhatThreadedCodeDoes) {
    // The only loop here that names both engines: it checks each against fixed numbers instead of
    // one against the other.
    for (const char* engine : {"threaded", "decoded"}) {
        SCOPED_TRACE(engine);
        EngineChoice choice(engine);
        // 430 is the sum of the iterations over 6 * 6 points, each limited to 30. COUNT stays 0
        // because nothing sets the hook in this form.
        EXPECT_EQ(LinkedProgram(kMandelbrot).run().out, "430 0");
        // The count adds up from the markers: 5 in each of the 430 iterations make 2150, 4 for
        // each of the 36 points 144, 2 for each of the 6 rows 12, and 4 outside the loops. The sum
        // is 2310. The loop test adds none, since its marker stands before the loop's start, and
        // the hook's own statement is not counted.
        EXPECT_EQ(LinkedProgram(kMandelbrotWithHook).run().out, "430 2310");
    }
}

// Real expressions folded into one operation: every intermediate result
// checked as the threaded handlers check it, the comparisons of a loop test.
TEST(DecodedEngine, RealExpressionsEndAsThreadedCodeDo) {
    // Bit patterns for real_bits. The magnitudes are chosen for their products: 1e200 * 1e200
    // overflows at once, while 1e200 * 1e-100 * 1e300 is still finite after the first step, 1e100,
    // and overflows in the second.
    constexpr uint64_t kInfinity = 0x7FF0000000000000;
    constexpr uint64_t kNaN = 0x7FF8000000000000;
    constexpr uint64_t k1e200 = 0x6974E718D7D7625A;
    constexpr uint64_t k1e300 = 0x7E37E43C8800759C;
    constexpr uint64_t k1eMinus100 = 0x2B2BFF2EE48E0530;
    constexpr uint64_t kOne = 0x3FF0000000000000;
    const Case cases[] = {
        {"a small Mandelbrot set", kMandelbrot, Outcome::Kind::Ended, 0},
        {"the statement hook between the Mandelbrot set's statements", kMandelbrotWithHook.c_str(),
         Outcome::Kind::Ended, 0},
        // Instruction 2 is the second push of the three-step statement.
        {"a run entering a three-step group in its middle", R"(
.var real A, B, C, D
    statement
    push_real_var A
    push_real_var B
    mul_real
    mul_real_const 2.0
    push_real_var C
    add_real
    store_real_var D
    statement
    push_real_var D
    real_to_long
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0, both(real_bits(1, kOne), real_bits(2, kOne)), 2},
        // Instruction 4 is the first real push of the loop test.
        {"a run entering the loop test in its middle",
         R"(
.var real ZR2, ZI2
.var long I
    statement
    while_start
    push_long_var I
    lt_long_const 3
    push_real_var ZR2
    push_real_var ZI2
    add_real
    le_real_const 4.0
    and_long
    while_test _
    statement
    inc_long_var I
    while_end _
    statement
    push_long_var I
    print_long
    end_program
)",
         Outcome::Kind::Ended,
         0,
         {},
         4},
        {"an overflow in the first product of a three-step group", R"(
.var real ZR, ZI, CI
    statement
    push_real_var ZR
    push_real_var ZI
    mul_real
    mul_real_const 2.0
    push_real_var CI
    add_real
    store_real_var ZI
    end_program
)",
         Outcome::Kind::Error, 125, both(real_bits(0, k1e200), real_bits(1, k1e200))},
        {"an overflow in the second step of a pushed group", R"(
.var real A, B, C, D
    statement
    push_real_var A
    push_real_var B
    mul_real
    push_real_var C
    mul_real
    real_to_long
    print_long
    end_program
)",
         Outcome::Kind::Error, 125,
         both(both(real_bits(0, k1e200), real_bits(1, k1eMinus100)), real_bits(2, k1e300))},
        {"a division by zero inside a stored group", R"(
.var real A, Z, B, C
    statement
    push_real_const 3.0
    store_real_var A
    statement
    push_real_var A
    push_real_var Z
    div_real
    push_real_var B
    add_real
    store_real_var C
    end_program
)",
         Outcome::Kind::Error, 125},
        {"an infinity passed on exactly, then multiplied by 0", R"(
.var real INF, A, Z, C
    statement
    push_real_var INF
    push_real_var A
    add_real
    push_real_var Z
    mul_real
    store_real_var C
    end_program
)",
         Outcome::Kind::Error, 125, both(real_bits(0, kInfinity), real_bits(1, kOne))},
        {"an infinity passed on through a three-step group", R"(
.var real INF, A, B, C
    statement
    push_real_var INF
    push_real_var A
    add_real
    add_real_const 1.0
    push_real_var B
    sub_real
    store_real_var C
    statement
    print_text "stored"
    end_program
)",
         Outcome::Kind::Ended, 0, both(real_bits(0, kInfinity), real_bits(1, kOne))},
        {"a NaN in a folded loop test", R"(
.var real ZR2, ZI2
.var long I
    statement
    while_start
    push_long_var I
    lt_long_const 3
    push_real_var ZR2
    push_real_var ZI2
    add_real
    le_real_const 4.0
    and_long
    while_test _
    statement
    inc_long_var I
    while_end _
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(1, kNaN)},
        {"a NaN in a folded comparison with a variable", R"(
.var real A, B, C
    statement
    push_real_var A
    push_real_var B
    sub_real
    push_real_var C
    gt_real
    if_false _
    statement
    print_text "greater"
    end_if
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(2, kNaN)},
        {"loop tests anded with a comparison on the stack and with nothing", R"(
.var real A, B
.var long I, M, K
    statement
    push_long_const 4
    store_long_var M
    statement
    push_real_const 0.5
    store_real_var B
    statement
    while_start
    push_long_var I
    push_long_var M
    lt_long
    push_real_var A
    push_real_var B
    add_real
    le_real_const 10.0
    and_long
    while_test _
    statement
    inc_real_var A
    inc_long_var I
    while_end _
    statement
    while_start
    push_real_var A
    push_real_var B
    mul_real
    lt_real_const 100.0
    while_test _
    statement
    inc_real_var A
    inc_long_var K
    while_end _
    statement
    push_long_var I
    print_long
    print_space
    push_long_var K
    print_long
    end_program
)",
         Outcome::Kind::Ended, 0},
        {"squares in range, of zero and beyond the normal range", R"(
.var real A, B, C, D, E, F
    statement
    push_real_var A
    push_2
    pow_real_long
    store_real_var D
    statement
    push_real_var B
    push_2
    pow_real_long
    store_real_var E
    statement
    push_real_var C
    push_2
    pow_real_long
    store_real_var F
    statement
    push_real_var A
    push_2
    pow_real_long
    push_2
    pow_real_long
    store_real_var D
    end_program
)",
         Outcome::Kind::Ended, 0,
         both(real_bits(0, 0x4008000000000000), real_bits(2, k1eMinus100))},
        // The square is 3.5 - 2^-52.9 of the smallest denormal: rounded
        // once to 3 of them, twice (to 53 bits first) to 4.
        {"a square in the denormal range", R"(
.var real A, B
    statement
    push_real_var A
    push_2
    pow_real_long
    store_real_var B
    end_program
)",
         Outcome::Kind::Ended, 0, real_bits(0, 0x1E6DEEEA11683F49)},
        {"an error in the second operation of a statement after straight ones", R"(
.var real A, B, C, D, E
    statement
    push_real_const 2.0
    store_real_var A
    statement
    push_real_var A
    push_real_var A
    mul_real
    store_real_var B
    statement
    push_real_var A
    push_real_var B
    mul_real
    store_real_var C
    push_real_var D
    ln
    store_real_var E
    statement
    print_text "not reached"
    end_program
)",
         Outcome::Kind::Error, 3},
        {"a square that overflows", R"(
.var real A, B
    statement
    push_real_var A
    push_2
    pow_real_long
    store_real_var B
    end_program
)",
         Outcome::Kind::Error, 125, real_bits(0, k1e200)},
    };
    for (const Case& c : cases) expect_same_end(c);
}

// A variable and up to four operations with inline constants, folded into
// one operation: a non-finite value at each step, pushed or stored, and runs
// entering the group in its middle.
TEST(DecodedEngine, RealConstantChainsEndAsThreadedCodeDo) {
    // The values that the faults start from, as bits for real_bits; the two differ in the sign bit
    // alone.
    constexpr uint64_t k1e200 = 0x6974E718D7D7625A;
    constexpr uint64_t kMinus1e200 = 0xE974E718D7D7625A;
    // Declares the variables and pushes A, so that the texts appended to it begin with the first
    // operation on the value. The push is instruction 1 of each program and the first operation
    // instruction 2.
    const char* const kHeader = "\n.var real A, B\n    statement\n    push_real_var A\n";
    // The benchmark's statement: a = k / 2 * 3 + 4 - 5, then printed.
    const std::string benchmark = std::string(kHeader) + R"(    div_real_const 2.0
    mul_real_const 3.0
    add_real_const 4.0
    sub_real_const 5.0
    store_real_var B
    statement
    push_real_var B
    real_to_long
    print_long
    end_program
)";
    // Four steps that leave a finite value as it is, one of them replaced
    // by a step whose result is non-finite for the value 1e200 (or -1e200).
    const char* const kNeutral[] = {"mul_real_const 1.0", "div_real_const 1.0",
                                    "add_real_const 0.0", "sub_real_const 0.0"};
    // An operation with its constant that fails for `value`, the bits of A at the start, and the
    // error number it must give.
    struct Fault {
        const char* name;
        const char* step;
        uint64_t value;
        int code;
    };
    // In each entry the value itself is finite and the single step is at fault: 1e200 * 1e200,
    // 1e200 / 0, and -1e200 / 1e-200. The last two start from 2 to the power of 1023, about
    // 9.0e307, with either sign; 1.7e308 more in the same direction makes about 2.6e308, past the
    // largest double.
    const Fault faults[] = {
        {"an overflowing product", "mul_real_const 1e200", k1e200, 125},
        {"a division by zero", "div_real_const 0.0", k1e200, 125},
        {"an overflowing quotient", "div_real_const 1e-200", kMinus1e200, 125},
        {"an overflowing sum", "add_real_const 1.7e308", 0x7FE0000000000000, 125},
        {"an overflowing difference", "sub_real_const 1.7e308", 0xFFE0000000000000, 125},
    };
    // These own the texts that the cases point to. They are declared before `cases` and filled in
    // step with it: entry k of all three belongs to the same case.
    std::vector<std::string> names;
    std::vector<std::string> sources;
    std::vector<Case> cases;
    // 5 faults in 4 places, stored or pushed, make 40 cases, and 8 more follow below. The pointers
    // into the strings are taken after the last one has been added, so growing the vectors cannot
    // leave a case with an old pointer.
    names.reserve(64);
    sources.reserve(64);
    for (const Fault& f : faults) {
        // The fault takes each of the four places in turn. The steps before it leave the value as
        // it is, so the fault meets the value it was chosen for in every place; the steps after it
        // must not be reached.
        for (int at = 0; at < 4; ++at) {
            // A chain can end in a store into a variable or leave its result on the stack for the
            // next instruction. The two ends are tried for each place, because the state at the
            // error has to be right in both.
            for (const bool stored : {true, false}) {
                std::string source = kHeader;
                // Exactly one of the four lines is the failing step; the others come from kNeutral
                // at the same place, so the kinds of operations around the fault vary with it.
                for (int k = 0; k < 4; ++k)
                    source += "    " + std::string(k == at ? f.step : kNeutral[k]) + "\n";
                source += stored ? "    store_real_var B\n" : "    real_to_long\n    print_long\n";
                source += "    statement\n    print_text \"not reached\"\n    end_program\n";
                // Places are counted from 1 in the name, while `at` counts from 0.
                names.push_back(std::string(f.name) + " in step " + std::to_string(at + 1) +
                                (stored ? ", stored" : ", pushed"));
                sources.push_back(std::move(source));
                // Name and source stay null until the last loop fills them in. A case added here
                // without its entries in `names` and `sources` would shift all the pairs after it.
                cases.push_back(
                    {nullptr, nullptr, Outcome::Kind::Error, f.code, real_bits(0, f.value)});
            }
        }
    }
    // Two and three steps, then a plain real operation on the result.
    sources.push_back(std::string(kHeader) +
                      "    mul_real_const 1e200\n    add_real_const 1.0\n    store_real_var B\n"
                      "    end_program\n");
    // The product of 1e200 with itself fails in the first of two steps, so the addition and the
    // store must not take place.
    names.push_back("an overflow in a two-step chain");
    cases.push_back({nullptr, nullptr, Outcome::Kind::Error, 125, real_bits(0, k1e200)});
    sources.push_back(std::string(kHeader) +
                      "    sub_real_const 1.0\n    mul_real_const 0.5\n    div_real_const 4.0\n"
                      "    push_real_var A\n    add_real\n    real_to_long\n    print_long\n"
                      "    end_program\n");
    // A is 100: 99, then 49.5, then 12.375, and with A added 112.375, which is printed as 112. The
    // chain's result has to reach the stack as a plain operand for the addition after it.
    names.push_back("a pushed three-step chain added to");
    cases.push_back(
        {nullptr, nullptr, Outcome::Kind::Ended, 0, real_bits(0, 0x4059000000000000), 0, "112"});
    // Entry 0 is the whole program, 1 the push of A, and 2 to 5 are the four operations. From 2 on
    // nothing has been pushed, so the chain works on the slot of the empty stack; both engines
    // must take the same value from there and go on with the remaining steps.
    for (int start = 0; start <= 5; ++start) {
        sources.push_back(benchmark);
        names.push_back("the benchmark's statement entered at instruction " +
                        std::to_string(start));
        // With A = 100 the statement gives 50, 150, 154 and 149. The text is asked for at entry 0
        // alone, as a run started further on does not record what it prints.
        cases.push_back({nullptr, nullptr, Outcome::Kind::Ended, 0,
                         real_bits(0, 0x4059000000000000), start, start == 0 ? "149" : nullptr});
    }
    // From here on the vectors no longer change, so the pointers taken stay valid for the
    // comparison.
    for (size_t k = 0; k < cases.size(); ++k) {
        cases[k].name = names[k].c_str();
        cases[k].source = sources[k].c_str();
        expect_same_end(cases[k]);
    }
}

// What the cases above print on threaded code, so that the comparison does
// not pass on two engines that are wrong alike.
TEST(DecodedEngine, PrintsWhatThreadedCodeDoes) {
    // Chosen before the program is linked, and in force until the end of the test.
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
    // ADDR is the long variable 2. It receives the address of the constant 100 in the addition,
    // before the run starts.
    point_at_constant(100, 2)(p);
    // The poke in the first round turns the 100 into 200, so the sums are 1 + 100, 2 + 200 and 3 +
    // 200. A decoded engine that kept the constant it had translated would print 101 102 103.
    EXPECT_EQ(p.run().out, "101 202 203 ");
}

// Ctrl-Break between two folded statements: the break procedure runs at the
// next statement marker on both engines alike.
class Breaks : public ::testing::Test {
  protected:
    // Runs a program from its source to its exit on a whole virtual PC: assembled, written as an
    // executable, loaded by DOS and started. Returns the screen text followed by the exit code, so
    // that one string holds all that a test compares. LinkedProgram is not used here because the
    // key has to come through the PC's interrupts.
    std::string run(const char* engine, const std::string& source) {
        EngineChoice choice(engine);
        // The process number and the engine in the name keep test processes that run at the same
        // time, and the two runs of one test, out of each other's files.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("zinrun-engine-" + std::to_string(::getpid()) + "-" + engine);
        std::filesystem::create_directories(dir);
        pc::PcConfig config;
        // Drive 2 counts from A as 0, so the directory appears as drive C, where the program is
        // started from below.
        config.drives.emplace_back(2, dir);
        pc::VirtualPc pc(config);
        std::string screen;
        // Collects what appears on the screen, without carriage returns. The subscription has to
        // be held in a variable for the whole run, and it writes into `screen` by reference.
        const pc::Subscription echo = pc.attach_screen_echo([&screen](uint8_t b) {
            if (b != '\r') screen += static_cast<char>(b);
        });
        // Makes interrupt 3 press the break key. A program that runs debug_break thus chooses the
        // exact instruction at which the key comes, and the test does not depend on timing.
        const pc::Subscription key = pc.interrupts().install_service(
            3, "break key", [&pc](pc::Regs&) { pc.press_ctrl_break(); });
        const tools::AsmResult assembled = tools::assemble_source(source, "test.zasm");
        // An assembly error is reported with its text but does not stop the run, so later failures
        // in the same test may stem from it.
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        // The stream is a temporary and is closed at the end of this statement, which puts the
        // file on disk complete before DOS loads it.
        std::ofstream(dir / "PROG.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const uint16_t psp =
            pc.dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        {
            // The machine lives in a block of its own, so it is gone before the directory is
            // removed.
            interp::Machine m(pc, psp, runtime::subsystems());
            // The right side is worked out first: the program runs to its end and its output is
            // added to `screen` by the echo, and then the exit code is appended after it.
            screen += " exit " + std::to_string(loader::run_process(m));
        }
        std::filesystem::remove_all(dir);
        return screen;
    }
};

// The break comes in the middle of a statement, after K has been set and before 10 is added to it.
// The break procedure prints K, which shows between which two statements it ran.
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
    // Held against a fixed text before it serves as the measure for the other engine, so that two
    // equal but wrong runs do not pass.
    const std::string threaded = run("threaded", source);
    // K is 1 and 11 in the first round, 13 when the key comes in the second. The procedure sees 13
    // and not 23, so it ran before the addition of 10. The rounds end with 23, 36 and 50.
    EXPECT_EQ(threaded, "[break at 13]50 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// Ctrl-Break between two statements of folded real expressions.
TEST_F(Breaks, BreakBetweenRealExpressionStatements) {
    // The same scheme with statements of several real operations each, which are decoded as one
    // operation. The break has to be noticed at the marker between two of them.
    const std::string source = R"(
.var real A, B, C
.var long I
.var proc BP
    statement
    push_proc_addr BP
    on_break
    statement
    push_real_const 0.5
    store_real_var C
    statement
    push_1
    push_long_const 4
    for_long I, _
    statement
    push_real_var A
    push_real_var C
    add_real
    push_real_var C
    add_real
    store_real_var A
    statement
    push_long_var I
    eq_long_const 2
    if_false _
    push_0
    debug_break
    end_if
    statement
    push_real_var A
    push_real_var C
    mul_real
    mul_real_const 2.0
    push_real_var B
    add_real
    store_real_var B
    next_long I, _
    statement
    push_real_var B
    real_to_long
    print_long
    def_proc BP, 0, 0
    statement
    print_text "[break at "
    push_real_var B
    real_to_long
    print_long
    print_text "]"
    end_proc
    end_program
)";
    const std::string threaded = run("threaded", source);
    // A grows by 1 in each round and B by A * 0.5 * 2, which is A. When the key comes in the
    // second round A is already 2 but B still 1; after that B goes over 3 and 6 to 10.
    EXPECT_EQ(threaded, "[break at 1]10 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// Ctrl-Break just before a counted loop of element stores: the break
// procedure runs at the opener's marker, before the loop's first store, on
// both engines alike.
TEST_F(Breaks, BreakBeforeALoopOfStores) {
    // The break procedure prints the loop variable and raises A, the value that the loop stores.
    // Both show whether it ran before the loop: the first in the printed number, the second in the
    // elements.
    const std::string source = R"(
.var long I, J
.var real A
.var real_array M
.var proc BP
    statement
    push_proc_addr BP
    on_break
    statement
    push_5
    dim_real_array M
    statement
    push_1
    push_2
    for_long J, _
    statement
    push_0
    debug_break
    statement
    push_1
    push_5
    for_long I, _
    statement
    push_long_var I
    push_real_var A
    store_real_elem M
    next_long I, _
    next_long J, _
    statement
    push_5
    push_real_elem M
    real_to_long
    print_long
    def_proc BP, 0, 0
    statement
    print_text "[break "
    push_long_var I
    print_long
    print_text "]"
    inc_real_var A
    end_proc
    end_program
)";
    const std::string threaded = run("threaded", source);
    EXPECT_EQ(threaded, "[break 0][break 6]2 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// Ctrl-Break just before a loop test that jumps back to a statement: the
// break procedure runs at the test's marker on both engines alike.
TEST_F(Breaks, BreakBeforeALoopTest) {
    // Two loops, one closed by a test of reals and one by a test of longs. The break procedure
    // raises K, so the first loop's number of rounds depends on whether it runs before or after
    // the test.
    const std::string source = R"(
.var real K
.var long I
.var proc BP
    statement
    push_proc_addr BP
    on_break
    repeat_start
    statement
    inc_real_var K
    statement
    push_real_var K
    eq_real_const 2.0
    if_false _
    push_0
    debug_break
    end_if
    statement
    push_real_var K
    push_real_const 3.0
    ge_real
    repeat_until _
    repeat_start
    statement
    inc_long_var I
    statement
    push_long_var I
    eq_long_const 2
    if_false _
    push_0
    debug_break
    end_if
    statement
    push_long_var I
    ge_long_const 3
    repeat_until _
    statement
    push_real_var K
    real_to_long
    print_long
    def_proc BP, 0, 0
    statement
    print_text "[break "
    push_real_var K
    real_to_long
    print_long
    push_long_var I
    print_long
    print_text "]"
    inc_real_var K
    end_proc
    end_program
)";
    const std::string threaded = run("threaded", source);
    // The key comes at K = 2 with I = 0, printed as 20. The procedure makes K 3, and the test
    // after it ends the loop at once; run after the test, it would let one more round pass. In the
    // second loop it comes at K = 3 and I = 2, printed as 32, and leaves K at 4.
    EXPECT_EQ(threaded, "[break 20][break 32]4 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// Ctrl-Break inside a procedure that a loop calls: the break procedure
// runs at the called body's next statement marker on both engines alike.
TEST_F(Breaks, BreakInsideACalledProcedure) {
    // The key is pressed inside the body of P, between two of its statements, with the frame of
    // the call in place. The break procedure therefore starts on top of that frame, and P has to
    // go on correctly after it.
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
    // P adds 10 in each of 4 rounds. In the third the key comes before the addition, so the
    // procedure prints 20, and K reaches 40 at the end.
    EXPECT_EQ(threaded, "[break at 20]40 exit 0");
    EXPECT_EQ(run("decoded", source), threaded);
}

// The threaded handlers of calls, value parameters and returns, counting
// the instructions they run.
std::atomic<int> threaded_calls{0};
// Wraps the threaded handler of one instruction. A handler is a plain function pointer without
// room for data of its own, so the wrapped handler is kept in a static member, and the template
// gives each instruction its own copy of it.
template <interp::Op O>
struct Counting {
    // Shared by all machines of the process and overwritten by each install(). Only the machine
    // that was installed last can rely on it, so machines with counters are run one after the
    // other.
    static inline interp::Handler original = nullptr;
    // Counts and then passes the machine on unchanged, so a threaded run with the counters behaves
    // as it does without them.
    static void run(interp::Machine& m) {
        ++threaded_calls;
        original(m);
    }
    static void install(interp::Machine& m) {
        // Found the same way as the code finds it: the table gives the instruction's reference,
        // and the reference selects the slot.
        std::atomic<interp::Handler>& slot = m.handlers[m.handler_table[static_cast<uint16_t>(O)]];
        // The old handler has to be saved before the slot is overwritten. Installing twice on one
        // machine would save run() as its own original, and the first call would then recurse
        // without end; the test installs once on each new machine.
        original = slot.load();
        slot.store(&run);
    }
};

// A recursive function runs its calls, parameters and returns decoded; the
// threaded handlers see none of them.
TEST(DecodedEngine, CallsRunDecoded) {
    // The recursive Fibonacci function of 12, which is 144. Each call takes one real parameter and
    // leaves through one return, either of the two in the body, so calls, parameters and returns
    // come in equal numbers.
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
    // The threaded round shows that the counters work at all. Without it a count of 0 on the
    // decoded engine would prove nothing.
    for (const char* engine : {"threaded", "decoded"}) {
        SCOPED_TRACE(engine);
        EngineChoice choice(engine);
        LinkedProgram p(source);
        // The counter is shared by the three wrappers and by both rounds, so it starts from 0 for
        // each engine.
        threaded_calls = 0;
        // Installed after linking and before the run, so that no instruction is executed
        // uncounted. A call of F(n) with n below 2 is a single call, and every other n needs the
        // calls of n - 1 and n - 2 and itself; for 12 this gives 2 * 233 - 1 = 465 calls, and with
        // three handlers each a count of 1395.
        Counting<interp::Op::call_func>::install(p.m);
        Counting<interp::Op::param_real>::install(p.m);
        Counting<interp::Op::return_func>::install(p.m);
        // The result is checked besides the count, so that a decoded engine cannot reach 0 by
        // skipping the calls.
        EXPECT_EQ(p.run().out, "144");
        // 465 calls, each with its parameter and return.
        EXPECT_EQ(threaded_calls, std::strcmp(engine, "threaded") == 0 ? 3 * 465 : 0);
    }
}

}  // namespace
}  // namespace zin::engine
