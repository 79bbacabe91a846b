/*
 * Checks the run time's two random generators, a 48-bit one for reals and a 32-bit one for
 * integers, which are seeded together from one 32-bit value but then advance separately. Fixed
 * sequences come first, then long runs against an independent 128-bit model. The last tests go
 * through the interpreter's opcodes and its start-of-run phase, comparing the machine's generator
 * state with one seeded directly.
 */
#include "data/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/state.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "runtime/subsystems.h"

namespace zin::data {
namespace {

// The recurrences written out on 128-bit integers, from their published
// constants: S' = (S * 25214903917 + 11) mod 2^48, T' = (T * 1103515245 +
// 12345) mod 2^32.
struct ReferenceGenerators {
    unsigned __int128 s;
    unsigned __int128 t;

    // The seed's halves swap places above 16 zero bits: 0x12345678 gives s = 0x567812340000, while
    // t takes the seed unchanged.
    explicit ReferenceGenerators(uint32_t v)
        : s((unsigned __int128)(v % 65536) * 4294967296u + (unsigned __int128)(v / 65536) * 65536u),
          t(v) {}
    double real() {
        s = (s * 25214903917u + 11) % ((unsigned __int128)1 << 48);
        return std::ldexp(static_cast<double>(static_cast<uint64_t>(s)), -48);
    }
    uint32_t integer(uint32_t n) {
        t = (t * 1103515245u + 12345) % ((unsigned __int128)1 << 32);
        // Scales the top 16 bits of t by the low 16 bits of n, so the result stays below n %
        // 65536, or is 0 when that is 0. With seed 1 the first t is 1103527590, its top half
        // 16838, and n = 100 gives 1683800 / 65536 = 25.
        return static_cast<uint32_t>((t / 65536) * (n % 65536) / 65536);
    }
};

TEST(Random, KnownSequences) {
    // Worked out separately from the recurrences.
    struct Case {
        uint32_t seed;
        uint64_t states[3];
    };
    const Case cases[] = {
        {1, {0xE66D0000000B, 0x0AA9942DE6BA, 0xCF5D544E593D}},
        {0x12345678, {0x916A7824000B, 0x8BB61381E6BA, 0x35850312593D}},
    };
    for (const Case& c : cases) {
        State state;
        seed_random(state, c.seed);
        for (uint64_t expected : c.states) {
            EXPECT_EQ(next_random_real(state), std::ldexp(static_cast<double>(expected), -48));
            EXPECT_EQ(state.random48, expected);
        }
    }

    State state;
    seed_random(state, 1);
    std::vector<uint32_t> draws;
    for (int i = 0; i < 5; ++i) draws.push_back(next_random_integer(state, 100));
    EXPECT_EQ(draws, (std::vector<uint32_t>{25, 58, 15, 76, 97}));

    // Before any seeding.
    State fresh;
    // The multiplier is odd, so a step can be undone modulo 2^48: this one result pins down the
    // whole default state.
    next_random_real(fresh);
    EXPECT_EQ(fresh.random48, 0x2BBB62DC5101u);
}

TEST(Random, MatchesTheRecurrencesOverLongRuns) {
    for (uint32_t seed : {1u, 0xFFFFFFFFu, 0x8000u, 0x00010000u, 0xDEADBEEFu}) {
        State state;
        seed_random(state, seed);
        ReferenceGenerators reference(seed);
        for (int i = 0; i < 10000; ++i) {
            // Both generators are drawn from in every round, so one disturbing the other's state
            // would show as a mismatch. A 48-bit state fits a double's 53-bit significand, which
            // makes exact comparison valid.
            const double r = next_random_real(state);
            ASSERT_EQ(r, reference.real()) << seed << " draw " << i;
            ASSERT_GE(r, 0.0);
            ASSERT_LT(r, 1.0);
            ASSERT_EQ(r, std::ldexp(std::floor(std::ldexp(r, 48)), -48));  // a multiple of 2^-48
            // n runs up to 69999, so some limits exceed 16 bits; the first is 0, which the guard
            // below has to exclude.
            const uint32_t n = static_cast<uint32_t>(i * 7919) % 70000;
            const uint32_t k = next_random_integer(state, n);
            ASSERT_EQ(k, reference.integer(n)) << seed << " draw " << i;
            if (n % 65536 != 0) {
                ASSERT_LT(k, n % 65536);
            }
        }
    }
}

TEST(Random, IntegerEdgeCases) {
    State state;
    seed_random(state, 99);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(next_random_integer(state, 1), 0u);
        EXPECT_EQ(next_random_integer(state, 0), 0u);
        EXPECT_EQ(next_random_integer(state, 65536), 0u);  // only the low 16 bits count
    }
}

class RandomMachine : public ::testing::Test {
  protected:
    RandomMachine()
        : psp_(pc_.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs)),
          m_(pc_, psp_, runtime::subsystems()) {
        m_.sp = interp::dseg::kEvalStackBase;
    }
    // The opcode selects an entry in handler_table, and that entry is the index into handlers.
    void run(interp::Op op) { m_.handlers[m_.handler_table[static_cast<uint16_t>(op)]].load()(m_); }
    // 0040:006C is the BIOS tick counter.
    void set_ticks(uint32_t ticks) { m_.mem.write32(pc::FarPtr(0x40, 0x6C), ticks); }

    // Declaration order matters: psp_ is created through pc_, and m_ is built from both.
    pc::VirtualPc pc_;
    uint16_t psp_;
    interp::Machine m_;
};

TEST_F(RandomMachine, OpcodesDrawAndSeed) {
    interp::push_int(m_, 1);
    run(interp::Op::randomize);
    EXPECT_EQ(m_.sp, interp::dseg::kEvalStackBase);
    ReferenceGenerators reference(1);
    for (int i = 0; i < 3; ++i) {
        run(interp::Op::random_real);
        EXPECT_EQ(interp::pop_real(m_), reference.real());
    }
    // The three real draws left the integer generator at its seed, so this is its first draw:
    // 16838 * 6 / 65536 = 1.
    interp::push_int(m_, 6);
    run(interp::Op::random_int);
    EXPECT_EQ(interp::slot_int(m_), static_cast<int32_t>(reference.integer(6)));
    interp::drop(m_);
    EXPECT_EQ(m_.sp, interp::dseg::kEvalStackBase);
}

TEST_F(RandomMachine, SeedZeroAndTheStartOfARunUseTheTickCount) {
    set_ticks(0x00123456);
    interp::push_int(m_, 0);
    run(interp::Op::randomize);
    State expected;
    seed_random(expected, 0x00123456);
    EXPECT_EQ(data::state(m_).random48, expected.random48);
    EXPECT_EQ(data::state(m_).random32, expected.random32);

    // A different count from before, so state left by the first seeding cannot pass. With nothing
    // drawn yet, random32 is still the seed itself.
    set_ticks(777);
    interp::run_phase(m_, interp::Phase::RunStart);
    seed_random(expected, 777);
    EXPECT_EQ(data::state(m_).random48, expected.random48);
    EXPECT_EQ(data::state(m_).random32, 777u);
}

}  // namespace
}  // namespace zin::data
