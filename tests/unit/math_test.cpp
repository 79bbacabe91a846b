/*
 * Checks real-number arithmetic on the emulated machine: the coprocessor-style fault rules,
 * rounding and integer conversion, the wide register type, and the opcodes and helpers for
 * functions, remainders, combinatorics and powers. Most tests walk a table of inputs with the
 * expected value or error number. For an opcode, a row's operands are pushed on the evaluation
 * stack, the handler is dispatched through the machine's own tables, and the result is read back
 * from the stack. Raised runtime errors are turned into integers, so good and faulting rows can
 * share one loop. Results are compared bit for bit where rounding and the sign of zero are fixed,
 * and by distance in units in the last place where small deviations are accepted.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "math/fpu.h"
#include "math/functions.h"
#include "math/register_real.h"
#include "math/state.h"
#include "runtime/subsystems.h"

namespace zin::math {
namespace {

using interp::Op;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
const double kQuietNan = std::numeric_limits<double>::quiet_NaN();
// Built from its bits: the exponent is all ones, the top mantissa bit is clear, which makes the
// NaN signalling, and the lowest bit is set because an empty mantissa would mean infinity.
const double kSignallingNan = real_from_bits(0x7FF0000000000001);
constexpr double kPi = 0x1.921fb54442d18p+1;
// Has the mantissa of kPi with an exponent one lower, so it is exactly half of kPi and can be
// compared bit for bit.
constexpr double kHalfPi = 0x1.921fb54442d18p+0;

// Distance in units in the last place between two doubles of the same sign.
int64_t ulps(double a, double b) {
    // Maps a double to an integer so that neighbouring doubles differ by 1. A negative number has
    // its sign bit stripped and its magnitude negated, which puts -0.0 and +0.0 both at key 0; a
    // caller that cares about the sign of zero must check it separately.
    auto key = [](double x) {
        const auto bits = static_cast<int64_t>(real_bits(x));
        return bits < 0 ? -(bits & INT64_MAX) : bits;
    };
    // Keys of the same sign cannot overflow here. With opposite signs they can: for 2.0 and -2.0
    // the difference is already 2^63.
    const int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// Unlike ==, this tells -0.0 from +0.0 and lets a NaN match a NaN with the same pattern. The
// tables rely on both.
bool same_bits(double a, double b) {
    return real_bits(a) == real_bits(b);
}

// gtest builds a new fixture object for each test, so a rounding word or stack pointer changed in
// one test's machine does not reach the next.
class MathTest : public ::testing::Test {
  protected:
    // The order of these three members matters: they are initialised as declared, psp is made
    // through pc, and m is built from both. Destruction runs the other way, so m goes before pc.
    pc::VirtualPc pc;
    uint16_t psp = pc.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs);
    interp::Machine m{pc, psp, runtime::subsystems()};

    // Starting from a known base lets the tests check the stack depth as an absolute value: one
    // real left on the stack means kEvalStackBase + 8.
    void SetUp() override { m.sp = interp::dseg::kEvalStackBase; }

    // Runs the handler of `op`; the raised error number, or 0.
    int run(Op op) {
        try {
            // Dispatch takes two steps: the opcode number picks an entry of handler_table, and
            // that entry is the index into handlers. For example, if handler_table[op] held 7,
            // handlers[7] would be called with the machine.
            m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m);
        } catch (const interp::RuntimeError& error) {
            // Nothing restores the stack after an error, so a loop with failing rows sets m.sp
            // back to the base before it pushes the next operands.
            return error.code;
        }
        return 0;
    }

    // The error raised by f(m), or 0.
    template <typename F>
    int error_of(F f) {
        // Catches RuntimeError alone. An exception of another type leaves the test body and gtest
        // reports it as a failure, so it cannot pass for error 0.
        try {
            f(m);
        } catch (const interp::RuntimeError& error) {
            return error.code;
        }
        return 0;
    }
};

// ---- the floating-point model ----

struct FaultCase {
    const char* what;
    // The result an operation is supposed to have produced. It is handed to check_real ready-made,
    // so the fault decision is tested apart from the arithmetic.
    double result;
    std::vector<double> operands;
    bool fault;
};

// A fault depends on the operands as well as the result. Infinity from finite operands faults, but
// infinity that was already an operand passes on; a NaN faults unless a quiet NaN came in; a
// signalling NaN operand faults even beside a quiet one.
TEST_F(MathTest, NonFiniteResultsFaultExactlyWhenTheCoprocessorWould) {
    const FaultCase cases[] = {
        {"finite", 3.0, {1.0, 2.0}, false},
        {"underflow to zero", 0.0, {1e-300, 1e-300}, false},
        {"overflow", kInf, {1e308, 10.0}, true},
        {"division by zero", kInf, {1.0, 0.0}, true},
        {"negative overflow", -kInf, {-1e308, 1e308}, true},
        {"inf - inf", kQuietNan, {kInf, kInf}, true},
        {"0 x inf", kQuietNan, {0.0, kInf}, true},
        {"0 / 0", kQuietNan, {0.0, 0.0}, true},
        {"sqrt(-1)", kQuietNan, {-1.0}, true},
        {"inf + 1", kInf, {kInf, 1.0}, false},
        {"inf / 0", kInf, {kInf, 0.0}, false},
        {"-inf x 2", -kInf, {-kInf, 2.0}, false},
        {"quiet NaN + 1", kQuietNan, {kQuietNan, 1.0}, false},
        {"quiet NaN x inf", kQuietNan, {kQuietNan, kInf}, false},
        {"signalling NaN + 1", kQuietNan, {kSignallingNan, 1.0}, true},
        {"quiet and signalling NaN", kQuietNan, {kQuietNan, kSignallingNan}, true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int error = error_of([&](interp::Machine& mm) {
            // A row with one operand, here sqrt(-1), uses the shorter call; the others pass both
            // operands.
            const double r = c.operands.size() == 1
                                 ? check_real(mm, c.result, c.operands[0])
                                 : check_real(mm, c.result, c.operands[0], c.operands[1]);
            // Reached only when check_real returns, so it shows that a result without a fault
            // comes back unchanged, including the bits of a quiet NaN.
            EXPECT_TRUE(same_bits(r, c.result));
        });
        EXPECT_EQ(error, c.fault ? 125 : 0);
    }
}

// Comparison is stricter than arithmetic: a quiet NaN passes through check_real but raises 125
// here. Infinity is an ordinary comparable value.
TEST_F(MathTest, ComparisonWithAnyNanFaults) {
    EXPECT_EQ(error_of([](interp::Machine& mm) { check_compare(mm, 1.0, kInf); }), 0);
    EXPECT_EQ(error_of([](interp::Machine& mm) { check_compare(mm, kQuietNan, 1.0); }), 125);
    EXPECT_EQ(error_of([](interp::Machine& mm) { check_compare(mm, 1.0, kSignallingNan); }), 125);
}

struct RoundCase {
    double x;
    double chop, up, down, nearest;
};

// Nearest means ties to even, so 2.5 gives 2 and 3.5 gives 4. The value just below 1/2 catches
// rounding by adding 0.5, since that sum itself rounds up to 1. At 2^51 doubles are 0.5 apart, the
// last place where a fraction can occur; from 2^52 on they are whole and must come back untouched.
TEST(MathRounding, ControlWordsRoundExactlyAndKeepTheSign) {
    const RoundCase cases[] = {
        {2.5, 2.0, 3.0, 2.0, 2.0},
        {3.5, 3.0, 4.0, 3.0, 4.0},
        {-2.5, -2.0, -2.0, -3.0, -2.0},
        {-2.7, -2.0, -2.0, -3.0, -3.0},
        {0.5, 0.0, 1.0, 0.0, 0.0},
        {-0.5, -0.0, -0.0, -1.0, -0.0},
        {-0.4, -0.0, -0.0, -1.0, -0.0},
        {0x1.fffffffffffffp-2, 0.0, 1.0, 0.0, 0.0},  // just below 1/2
        {0x1p51 + 0.5, 0x1p51, 0x1p51 + 1, 0x1p51, 0x1p51},
        {0x1p51 + 1.5, 0x1p51 + 1, 0x1p51 + 2, 0x1p51 + 1, 0x1p51 + 2},
        {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1},
        {-1e300, -1e300, -1e300, -1e300, -1e300},
        {-kInf, -kInf, -kInf, -kInf, -kInf},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.x);
        // Bits are compared because a negative input that rounds to zero must give -0.0, as -0.4
        // does with Chop, and == would accept +0.0 as well.
        EXPECT_TRUE(same_bits(round_with(ControlWord::Chop, c.x), c.chop));
        EXPECT_TRUE(same_bits(round_with(ControlWord::Up, c.x), c.up));
        EXPECT_TRUE(same_bits(round_with(ControlWord::Down, c.x), c.down));
        EXPECT_TRUE(same_bits(round_with(ControlWord::Default, c.x), c.nearest));
    }
}

// The range applies to the rounded value, not to x. 2147483647.9 chops to the largest int32 and
// fits, while 2147483647.5 rounds to the even 2147483648 and faults. At the other end
// -2147483648.5 rounds to the even INT32_MIN and fits.
TEST_F(MathTest, IntegerStoreFaultsOutsideTheRange) {
    struct Case {
        ControlWord cw;
        double x;
        int32_t expected;  // when no fault
        bool fault;
    };
    const Case cases[] = {
        {ControlWord::Chop, -2.7, -2, false},
        {ControlWord::Default, -2.5, -2, false},
        {ControlWord::Chop, 2147483647.9, 2147483647, false},
        {ControlWord::Default, 2147483647.4, 2147483647, false},
        {ControlWord::Default, 2147483647.5, 0, true},
        {ControlWord::Chop, -2147483648.9, INT32_MIN, false},
        {ControlWord::Default, -2147483648.5, INT32_MIN, false},
        {ControlWord::Chop, -2147483649.0, 0, true},
        {ControlWord::Chop, kInf, 0, true},
        {ControlWord::Chop, kQuietNan, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t v = 0;
        const int error =
            error_of([&](interp::Machine& mm) { v = convert_to_int32(mm, c.cw, c.x); });
        EXPECT_EQ(error, c.fault ? 125 : 0);
        // After a fault v still holds its initial 0 because the assignment never ran, so there is
        // nothing to compare.
        if (!c.fault) {
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST_F(MathTest, FpuInitRestoresTheDefaultState) {
    math::state(m).control_word = ControlWord::Chop;
    // The rounding mode belongs to the host thread, not to the machine, so it would outlast this
    // fixture. Both it and the machine's control word are moved off their defaults first, to show
    // that fpu_init resets the two together.
    std::fesetround(FE_UPWARD);
    fpu_init(m);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(math::state(m).control_word, ControlWord::Default);
}

// The range is checked when a value is stored as a double, not at each step. 1e200 x 1e200 = 1e400
// is held without a fault, and dividing by 1e250 brings it back to 1e150.
TEST_F(MathTest, RegisterRealKeepsTheWideExponentRange) {
    RegisterReal r(1e200);
    r.multiply(m, RegisterReal(1e200));  // 1e400 on the way
    r.divide(m, RegisterReal(1e250));
    EXPECT_LE(ulps(r.to_double(m), 1e150), 2);
    // The multiply stands outside error_of, so it must not raise anything; the 125 has to come
    // from to_double, when 1e400 is narrowed.
    RegisterReal big(1e300);
    big.multiply(m, RegisterReal(1e100));
    EXPECT_EQ(error_of([&](interp::Machine& mm) { big.to_double(mm); }), 125);
    // The downward side is silent: 1e-400 is below the smallest denormal and narrows to 0.0
    // without a fault.
    RegisterReal tiny(1e-300);
    tiny.multiply(m, RegisterReal(1e-100));
    EXPECT_EQ(tiny.to_double(m), 0.0);
    // Here the fault comes from divide itself, with no conversion to a double afterwards.
    EXPECT_EQ(error_of([&](interp::Machine& mm) { RegisterReal(1.0).divide(mm, RegisterReal()); }),
              125);
}

// ---- the function opcodes ----

TEST_F(MathTest, EveryMathOpcodeHasAHandler) {
    // EXPECT lets the loop go on after a failure, so one run lists the number of each opcode in
    // the list that lacks a handler.
    for (const Op op :
         {Op::sqrt,         Op::square,   Op::push_pi,    Op::exp,        Op::ln,
          Op::log10,        Op::log2,     Op::inc_real,   Op::dec_real,   Op::sin,
          Op::cos,          Op::tan,      Op::asin,       Op::acos,       Op::atan,
          Op::sin_deg,      Op::cos_deg,  Op::rad_to_deg, Op::deg_to_rad, Op::sinh,
          Op::cosh,         Op::tanh,     Op::asinh,      Op::acosh,      Op::atanh,
          Op::floor,        Op::ceil,     Op::trunc,      Op::round_even, Op::frac,
          Op::round_places, Op::rem_real, Op::floor_div,  Op::factorial,  Op::permutations,
          Op::combinations})
        EXPECT_TRUE(m.implemented[static_cast<uint16_t>(op)]) << static_cast<int>(op);
}

// Shared by the two function tables below. The first compares bits whatever max_ulps says; the
// second applies it as the limit.
struct UnaryCase {
    Op op;
    double x;
    double expected;
    int64_t max_ulps;  // 0: bit for bit
};

// Results of the run time's own method, bit for bit: the reductions and
// rational approximations with their 80-bit constants, each step rounded to
// 53 bits (computed independently with 53-bit arithmetic over exact
// constants). They are not always the nearest double of the true value.
TEST_F(MathTest, FunctionsFollowTheirApproximationsBitForBit) {
    // An expected value here must not be replaced by what the host's math library returns: exp(1)
    // ends in ...76a although the double nearest to e ends in ...769. Underflow is no error, so
    // exp(-800) is plain 0.0. Infinity is accepted by tanh, atan, sqrt and ln, but not by exp,
    // which faults for either sign.
    const UnaryCase cases[] = {
        {Op::exp, 0.0, 1.0, 0},
        {Op::exp, 1.0, 0x1.5bf0a8b14576ap+1, 0},  // e is ...769
        {Op::exp, -1.0, 0x1.78b56362cef38p-2, 0},
        {Op::exp, 10.0, 0x1.5829dcf950563p+14, 0},
        {Op::exp, 0.5, 0x1.a61298e1e069cp+0, 0},
        {Op::exp, 709.7, 0x1.d75ae7a50eed9p+1023, 0},
        // Large reductions, where n ln 2 needs the constant's 64 bits.
        {Op::exp, -0x1.31d4eb2991908p+6, 0x1.9e4c5b26b385p-111, 0},
        {Op::exp, 0x1.1c41cf22c586cp+8, 0x1.11a9ee1951a56p+410, 0},
        {Op::exp, -745.0, 0x0.0000000000001p-1022, 0},  // the smallest denormal
        {Op::exp, -800.0, 0.0, 0},
        {Op::sin, 0.0, 0.0, 0},
        {Op::sin, -0.0, -0.0, 0},
        {Op::sin, 1e-9, 1e-9, 0},  // below 2^-26: r itself
        {Op::sin, 0x1.0c152382d7365p-1, 0.5, 0},
        {Op::sin, 1.0, 0x1.aed548f090cf0p-1, 0},
        {Op::sin, -2.0, -0x1.d18f6ead1b446p-1, 0},
        {Op::sin, 3.0, 0x1.210386db6d558p-3, 0},
        {Op::sin, 100.0, -0x1.03425b78c4d9ap-1, 0},
        {Op::cos, 0.0, 1.0, 0},
        {Op::cos, kPi, -1.0, 0},
        {Op::cos, 1.0, 0x1.14a280fb5068bp-1, 0},
        {Op::cos, -0.5, 0x1.c1528065b7d50p-1, 0},
        {Op::asin, 0.25, 0x1.02be9ce0b87cdp-2, 0},
        {Op::asin, 0.5, 0x1.0c152382d7366p-1, 0},
        {Op::asin, 0.9, 0x1.1ea93705fa172p+0, 0},
        {Op::asin, -0.75, -0x1.b235315c680dcp-1, 0},
        {Op::asin, 1.0, kHalfPi, 0},
        {Op::asin, -1.0, -kHalfPi, 0},
        {Op::asin, -1e-10, -1e-10, 0},
        {Op::acos, 0.0, kHalfPi, 0},
        {Op::acos, 0.5, 0x1.0c152382d7365p+0, 0},
        {Op::acos, -0.5, 0x1.0c152382d7366p+1, 0},
        {Op::acos, 0.9, 0x1.cdd9f8f922e98p-2, 0},
        {Op::acos, -0.9, 0x1.586476251e745p+1, 0},
        {Op::acos, 1.0, 0.0, 0},
        {Op::acos, -1.0, kPi, 0},
        {Op::sinh, -0.0, -0.0, 0},
        {Op::sinh, 0.5, 0x1.0acd00fe63b97p-1, 0},
        {Op::sinh, 1.0, 0x1.2cd9fc44eb983p+0, 0},
        {Op::sinh, -3.0, -0x1.40926e70949aep+3, 0},
        {Op::sinh, 710.4, 0x1.da98a73715fe7p+1023, 0},  // e^710.4 is beyond the double range
        {Op::cosh, 0.0, 1.0, 0},
        {Op::cosh, 0.5, 0x1.20ac1862ae8d0p+0, 0},
        {Op::cosh, -2.0, 0x1.e18fa0df2d9bdp+1, 0},
        {Op::cosh, 710.4, 0x1.da98a73715fe7p+1023, 0},
        {Op::tanh, -0.0, -0.0, 0},
        {Op::tanh, 0.3, 0x1.2a4dda7d914fap-2, 0},
        {Op::tanh, -0.5, -0x1.d9353d7568af3p-2, 0},
        {Op::tanh, 1.0, 0x1.85efab514f395p-1, 0},
        {Op::tanh, 10.0, 0x1.ffffffdc96f35p-1, 0},
        {Op::tanh, 20.0, 1.0, 0},
        {Op::tanh, -kInf, -1.0, 0},
        {Op::deg_to_rad, 180.0, kPi, 0},
        {Op::deg_to_rad, 45.0, 0x1.921fb54442d18p-1, 0},
        {Op::rad_to_deg, kPi, 180.0, 0},
        {Op::rad_to_deg, 1.0, 0x1.ca5dc1a63c1f8p+5, 0},
        {Op::sqrt, 2.0, 0x1.6a09e667f3bcdp+0, 0},
        {Op::sqrt, -0.0, -0.0, 0},
        {Op::sqrt, kInf, kInf, 0},
        {Op::square, -3.0, 9.0, 0},
        {Op::inc_real, 0.5, 1.5, 0},
        {Op::dec_real, 0.5, -0.5, 0},
        {Op::atan, -0.0, -0.0, 0},
        {Op::atan, kInf, kHalfPi, 0},
        {Op::atan, -kInf, -kHalfPi, 0},
        {Op::ln, 1.0, 0.0, 0},
        {Op::log10, 1000.0, 3.0, 0},
        {Op::log2, 0.5, -1.0, 0},
        {Op::ln, kInf, kInf, 0},
        {Op::acosh, 1.0, 0.0, 0},
        {Op::asinh, -0.0, -0.0, 0},
    };
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.x);
        interp::push_real(m, c.x);
        // ASSERT rather than EXPECT: after an error there is no result to pop, and the later rows
        // would start from an unknown stack depth.
        ASSERT_EQ(run(c.op), 0);
        // The 8-byte operand must be gone and one 8-byte result left. The pop that follows brings
        // the pointer back to the base, which is why this loop needs no reset.
        EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase + 8);
        const double r = interp::pop_real(m);
        EXPECT_TRUE(same_bits(r, c.expected)) << std::hexfloat << r << " != " << c.expected;
    }
}

// The functions that rest on the coprocessor's tangent, arctangent and
// logarithm instructions, and the inverse hyperbolic functions (literal
// logarithm formulas): within a few units of the true value.
TEST_F(MathTest, FunctionsOnCoprocessorInstructionsAreAccurate) {
    // The first row expects a value just under 1 because the double used for pi/4 lies slightly
    // below the true pi/4. Limits are set row by row, and tan(-0.0) allows no deviation at all.
    const UnaryCase cases[] = {
        {Op::tan, 0x1.921fb54442d18p-1, 0x1.fffffffffffffp-1, 1},
        {Op::tan, 1.0, 0x1.8eb245cbee3a6p+0, 2},
        {Op::tan, -0.5, -0x1.17b4f5bf3474ap-1, 2},
        {Op::tan, 2.0, -0x1.17af62e0950f8p+1, 2},
        {Op::tan, -0.0, -0.0, 0},
        {Op::atan, 1.0, 0x1.921fb54442d18p-1, 1},
        {Op::atan, -0x1.bb67ae8584caap+0, -0x1.0c152382d7365p+0, 1},  // -sqrt 3: -pi/3
        {Op::atan, 0.1, 0x1.983e282e2cc4dp-4, 1},
        {Op::atan, 0.5, 0x1.dac670561bb4fp-2, 1},
        {Op::atan, 5.0, 0x1.5f97315254857p+0, 1},
        {Op::ln, 0x1.5bf0a8b145769p+1, 1.0, 1},
        {Op::log10, 0.01, -2.0, 1},
        {Op::log2, 10.0, 0x1.a934f0979a371p+1, 1},
        {Op::asinh, 1.0, 0x1.c34366179d426p-1, 1},
        {Op::asinh, -1e10, -0x1.7b810429a7c2ap+4, 1},  // ln 2e10, no cancellation
        {Op::asinh, 1e300, 0x1.59bbfd8b83e44p+9, 1},   // x^2 beyond the double range
        {Op::acosh, 2.0, 0x1.5124271980434p+0, 1},
        {Op::acosh, 1e300, 0x1.59bbfd8b83e44p+9, 1},
        {Op::atanh, 0.5, 0x1.193ea7aad030ap-1, 1},
        {Op::atanh, -0.5, -0x1.193ea7aad030ap-1, 1},
    };
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.x);
        interp::push_real(m, c.x);
        ASSERT_EQ(run(c.op), 0);
        const double r = interp::pop_real(m);
        // ulps puts both zeros at distance 0, so without this check tan(-0.0) could return +0.0
        // and still pass.
        EXPECT_EQ(std::signbit(r), std::signbit(c.expected));
        EXPECT_LE(ulps(r, c.expected), c.max_ulps) << std::hexfloat << r << " vs " << c.expected;
    }
}

TEST_F(MathTest, PiIsPushed) {
    ASSERT_EQ(run(Op::push_pi), 0);
    // This opcode takes no operand, so the stack grows by one real from the base.
    EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase + 8);
    // The same pattern as kPi: exponent 1 plus the bias 1023 gives 400h, followed by the mantissa
    // 921FB54442D18h.
    EXPECT_EQ(real_bits(interp::slot_real(m)), 0x400921FB54442D18u);
}

struct ErrorCase {
    Op op;
    double x;
    int error;
};

// Two error numbers have to be kept apart. The logarithms of zero or a negative number, and asin
// and acos beyond 1 in magnitude, raise 3. Overflow, NaN faults and square roots of negative
// numbers raise 125, and so do acosh and atanh outside their domains. For sin_deg, 2^27 degrees x
// 16 is 2^31, one more than an int32 can hold.
TEST_F(MathTest, ArgumentErrorsAndFaults) {
    const ErrorCase cases[] = {
        {Op::ln, 0.0, 3},  // not 125
        {Op::ln, -1.0, 3},
        {Op::log10, -0.0, 3},
        {Op::log2, -kInf, 3},
        {Op::ln, kQuietNan, 125},
        {Op::asin, 0x1.0000000000001p+0, 3},
        {Op::acos, -2.0, 3},
        {Op::asin, kInf, 3},
        {Op::sqrt, -1.0, 125},
        {Op::sqrt, -kInf, 125},
        {Op::sqrt, kSignallingNan, 125},
        {Op::square, 1e200, 125},
        {Op::exp, 710.0, 125},
        {Op::exp, kInf, 125},
        {Op::exp, -kInf, 125},
        {Op::exp, kSignallingNan, 125},
        {Op::sinh, 711.0, 125},
        {Op::cosh, -711.0, 125},
        {Op::sinh, kQuietNan, 125},
        {Op::acosh, 0.5, 125},
        {Op::acosh, -kInf, 125},
        {Op::atanh, 1.0, 125},
        {Op::atanh, -1.0, 125},
        {Op::atanh, 2.0, 125},
        {Op::sin, kInf, 125},
        {Op::cos, -kInf, 125},
        {Op::tan, kQuietNan, 125},
        {Op::atan, kQuietNan, 125},
        {Op::rad_to_deg, 1e307, 125},
        {Op::frac, kInf, 125},
        {Op::sin_deg, 0x1p27, 125},  // 2^31 sixteenths of a degree
        {Op::cos_deg, kInf, 125},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.x);
        // The previous row ended in an error, so the stack depth it left is not relied on.
        m.sp = interp::dseg::kEvalStackBase;
        interp::push_real(m, c.x);
        EXPECT_EQ(run(c.op), c.error);
    }
}

// The list cannot be extended freely: ln, sinh, tan and atan raise 125 for the same input, as
// ArgumentErrorsAndFaults expects, although cosh lets it through.
TEST_F(MathTest, QuietNanPassesThroughArithmeticFunctions) {
    for (const Op op : {Op::sqrt, Op::exp, Op::cosh, Op::asinh, Op::acosh, Op::atanh, Op::floor,
                        Op::frac, Op::deg_to_rad, Op::inc_real}) {
        SCOPED_TRACE(static_cast<int>(op));
        m.sp = interp::dseg::kEvalStackBase;
        interp::push_real(m, kQuietNan);
        ASSERT_EQ(run(op), 0);
        // Only the kind of value is checked, not its sign or payload bits.
        EXPECT_TRUE(std::isnan(interp::slot_real(m)));
    }
}

TEST_F(MathTest, RoundingOpcodes) {
    struct Case {
        double x;
        double floor, ceil, trunc, nearest, frac;
    };
    // The signs of zero are part of the expectation. Rounding -0.25 up, toward zero or to nearest
    // gives -0.0, while the fraction of -3.0 is +0.0.
    const Case cases[] = {
        {2.5, 2.0, 3.0, 2.0, 2.0, 0.5},
        {-2.5, -3.0, -2.0, -2.0, -2.0, -0.5},
        {3.5, 3.0, 4.0, 3.0, 4.0, 0.5},
        {-0.25, -1.0, -0.0, -0.0, -0.0, -0.25},
        {-3.0, -3.0, -3.0, -3.0, -3.0, 0.0},
        {kInf, kInf, kInf, kInf, kInf, 0.0},  // frac faults: see ArgumentErrorsAndFaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const std::pair<Op, double> rows[] = {{Op::floor, c.floor},
                                              {Op::ceil, c.ceil},
                                              {Op::trunc, c.trunc},
                                              {Op::round_even, c.nearest},
                                              {Op::frac, c.frac}};
        for (const auto& [op, expected] : rows) {
            // frac of infinity raises 125, and the ASSERT below would then end the whole test.
            if (op == Op::frac && std::isinf(c.x)) continue;
            m.sp = interp::dseg::kEvalStackBase;
            interp::push_real(m, c.x);
            ASSERT_EQ(run(op), 0);
            EXPECT_TRUE(same_bits(interp::slot_real(m), expected))
                << static_cast<int>(op) << ": " << interp::slot_real(m);
        }
    }
}

struct PairCase {
    Op op;
    // For round_places y is the number of decimal places and is pushed as an integer; for the
    // other opcodes it is the second real.
    double x, y;
    double expected;
    int error;
};

TEST_F(MathTest, PlacesRemainderAndFloorDivision) {
    const PairCase cases[] = {
        {Op::round_places, 2.5, 0, 2.0, 0},
        {Op::round_places, -2.5, 0, -2.0, 0},
        {Op::round_places, 0.125, 2, 0.12, 0},
        {Op::round_places, 0.375, 2, 0.38, 0},
        {Op::round_places, 3.14159, 3, 3.142, 0},
        {Op::round_places, 1234.5, -2, 1200.0, 0},
        {Op::round_places, 1250.0, -2, 1200.0, 0},
        {Op::round_places, 1350.0, -2, 1400.0, 0},
        {Op::round_places, 0.5, 25, 0.5, 0},  // as with 19 places
        {Op::round_places, 1e300, 19, 0.0, 125},
        {Op::rem_real, 7.0, 3.0, 1.0, 0},
        {Op::rem_real, -7.0, 3.0, -1.0, 0},
        {Op::rem_real, 7.0, -3.0, 1.0, 0},
        {Op::rem_real, 5.5, 2.0, 1.5, 0},
        {Op::rem_real, -4.0, 2.0, -0.0, 0},
        {Op::rem_real, 0x1p70, 3.0, 1.0, 0},  // the complete remainder
        {Op::rem_real, 2.0, kInf, 2.0, 0},
        {Op::rem_real, 1.0, 0.0, 0.0, 125},
        {Op::rem_real, kInf, 2.0, 0.0, 125},
        {Op::floor_div, 7.0, 2.0, 3.0, 0},
        {Op::floor_div, -7.0, 2.0, -4.0, 0},
        {Op::floor_div, 7.0, -2.0, -4.0, 0},
        {Op::floor_div, -7.0, -2.0, 3.0, 0},
        {Op::floor_div, 6.0, 3.0, 2.0, 0},
        // 1 / 0.1 rounds to 10, but the exact quotient lies just below 10.
        {Op::floor_div, 1.0, 0.1, 9.0, 0},
        {Op::floor_div, -1e-300, 1e300, -1.0, 0},
        {Op::floor_div, -0.0, 5.0, -0.0, 0},
        {Op::floor_div, 3.0, kInf, 0.0, 0},
        {Op::floor_div, kInf, 2.0, kInf, 0},
        {Op::floor_div, 1.0, 0.0, 0.0, 125},
        {Op::floor_div, 0.0, 0.0, 0.0, 125},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.x << ", " << c.y);
        m.sp = interp::dseg::kEvalStackBase;
        interp::push_real(m, c.x);
        if (c.op == Op::round_places)
            interp::push_int(m, static_cast<int32_t>(c.y));
        else
            interp::push_real(m, c.y);
        ASSERT_EQ(run(c.op), c.error);
        // A row with an error has a dummy 0.0 as its expected value, and the stack after the error
        // is not examined.
        if (c.error) continue;
        EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase + 8);
        EXPECT_TRUE(same_bits(interp::slot_real(m), c.expected)) << interp::slot_real(m);
    }
}

TEST_F(MathTest, PlacesUseTheLow16BitsOfTheCount) {
    interp::push_real(m, 1234.5);
    // 1FFFEh is 131070 as a full integer, but its low word FFFEh is -2 as a signed 16-bit number.
    // So 1234.5 is rounded to hundreds, which gives 1200.
    interp::push_int(m, 0x1FFFE);  // -2 in the low 16 bits
    ASSERT_EQ(run(Op::round_places), 0);
    EXPECT_EQ(interp::slot_real(m), 1200.0);
}

// The largest factorial that fits a double is 170!, about 7.3e306; 171! overflows and raises 125.
// Counts that make no sense, such as a negative n for the factorial or k above n, raise 3 instead.
// With k = 0 the permutations are 1 whatever n is, so even n = -3 is no error.
TEST_F(MathTest, Combinatorics) {
    struct Case {
        Op op;
        int32_t n, k;  // k unused by the factorial
        double expected;
        int error;
    };
    const Case cases[] = {
        {Op::factorial, 0, 0, 1.0, 0},
        {Op::factorial, 1, 0, 1.0, 0},
        {Op::factorial, 5, 0, 120.0, 0},
        {Op::factorial, 20, 0, 2432902008176640000.0, 0},
        {Op::factorial, 170, 0, 0x1.4ab7864418635p+1019, 0},
        {Op::factorial, 171, 0, 0.0, 125},
        {Op::factorial, 3000, 0, 0.0, 125},
        {Op::factorial, -1, 0, 0.0, 3},
        {Op::factorial, 0x10005, 0, 120.0, 0},  // the low 16 bits: 5
        {Op::permutations, 5, 0, 1.0, 0},
        {Op::permutations, -3, 0, 1.0, 0},
        {Op::permutations, 5, 2, 20.0, 0},
        {Op::permutations, 3, 3, 6.0, 0},
        {Op::permutations, 3, 4, 0.0, 3},
        {Op::permutations, -1, 1, 0.0, 3},
        {Op::permutations, 5, -1, 0.0, 3},
        {Op::combinations, 5, 2, 10.0, 0},
        {Op::combinations, 5, 0, 1.0, 0},
        {Op::combinations, 52, 5, 2598960.0, 0},
        {Op::combinations, 5, 5, 1.0, 0},
        // Both products leave the double range; their quotient does not.
        {Op::combinations, 1000, 500, 0x1.9d4965077dfeap+994, 0},
        {Op::combinations, 3, 4, 0.0, 3},
        {Op::combinations, 5, -2, 0.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.n << ", " << c.k);
        m.sp = interp::dseg::kEvalStackBase;
        interp::push_int(m, c.n);
        // The factorial takes n alone; a pushed k would be on top of the stack and be taken as its
        // operand.
        if (c.op != Op::factorial) interp::push_int(m, c.k);
        ASSERT_EQ(run(c.op), c.error);
        if (c.error) continue;
        EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase + 8);
        // Plain equality is enough here, since the expected values are finite and not zero.
        EXPECT_EQ(interp::slot_real(m), c.expected) << std::hexfloat << interp::slot_real(m);
    }
}

// Angles go to whole sixteenths of a degree, and sines are fractions with denominator 2^31.
// Between whole degrees the table is interpolated: half of 37478757 is 18739378.5, and the
// expected result drops the half. Angles wrap at 360, so 450 degrees gives the same 1.0 as 90.
TEST_F(MathTest, TableSineAndCosineInDegrees) {
    struct Case {
        Op op;
        double degrees;
        double expected;
    };
    const Case cases[] = {
        {Op::sin_deg, 0.0, 0.0},
        {Op::sin_deg, 30.0, 0.5},
        {Op::sin_deg, 90.0, 1.0},
        {Op::sin_deg, -90.0, -1.0},
        {Op::sin_deg, 450.0, 1.0},
        {Op::sin_deg, 180.0, 0.0},
        {Op::sin_deg, 210.0, -0.5},
        {Op::sin_deg, 150.0, 0.5},
        {Op::sin_deg, 45.0, 1518500250 * 0x1p-31},
        {Op::sin_deg, 0.5, 18739378 * 0x1p-31},  // half way to sin 1 = 37478757
        // 1/16-degree units round to nearest: 10.03 degrees are 160.48 units, 160.
        {Op::sin_deg, 10.03, 372906622 * 0x1p-31},
        {Op::sin_deg, -3600.0, 0.0},
        {Op::cos_deg, 0.0, 1.0},
        {Op::cos_deg, 60.0, 0.5},
        {Op::cos_deg, 180.0, -1.0},
        {Op::cos_deg, -90.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " of " << c.degrees);
        m.sp = interp::dseg::kEvalStackBase;
        interp::push_real(m, c.degrees);
        ASSERT_EQ(run(c.op), 0);
        // Comparing bits also requires the zeros at 180 and -3600 degrees to be +0.0.
        EXPECT_TRUE(same_bits(interp::slot_real(m), c.expected)) << interp::slot_real(m);
    }
    // The turtle's entry points are the same methods.
    EXPECT_EQ(table_sine_degrees(m, 30.0), 0.5);
    EXPECT_EQ(table_cosine_degrees(m, 90.0), 0.0);
}

// Bit for bit as the exponential kernel on exponent x ln base with the
// logarithm in the coprocessor's 64 bits, so a whole power of ten is not
// always exact (the product is rounded to 53 bits before the kernel).
TEST_F(MathTest, PowerOfAPositiveBase) {
    // The inexact results are intended: 10 ^ 2 is five units in the last place above 100 and 3 ^ 4
    // four units above 81. An exact power function would fail these rows.
    struct Case {
        double base, exponent;
        double expected;
        int error;
    };
    // Only the upward side faults: 0.5 ^ 2000 quietly becomes 0.0, while 10 ^ 309 raises 125. An
    // infinite base or exponent faults too, even 1 ^ infinity, where the logarithm is 0 and the
    // product has no value.
    const Case cases[] = {
        {2.0, 0.5, 0x1.6a09e667f3bccp+0, 0},
        {2.0, -1.0, 0.5, 0},
        {10.0, 2.0, 0x1.9000000000005p+6, 0},
        {3.0, 4.0, 0x1.4400000000004p+6, 0},
        {10.0, 300.0, 0x1.7e43c88007570p+996, 0},
        {1.0, 1e300, 1.0, 0},
        {0.5, 2000.0, 0.0, 0},    // underflow
        {1e-300, 1e10, 0.0, 0},   // exponent x ln base beyond the double range
        {1e300, 1e10, 0.0, 125},  // the same, upward: overflow
        {10.0, 309.0, 0.0, 125},
        {2.0, kInf, 0.0, 125},
        {kInf, 2.0, 0.0, 125},
        {1.0, kInf, 0.0, 125},  // inf x 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " ^ " << c.exponent);
        double r = 0;
        const int error =
            error_of([&](interp::Machine& mm) { r = power_positive_base(mm, c.base, c.exponent); });
        // The error is settled first, because r keeps its initial 0 when the call raises and must
        // not be compared then.
        ASSERT_EQ(error, c.error);
        if (c.error == 0) {
            EXPECT_TRUE(same_bits(r, c.expected)) << std::hexfloat << r;
        }
    }
}

}  // namespace
}  // namespace zin::math
