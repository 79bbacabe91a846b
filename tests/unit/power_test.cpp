// The real power (47) and the bit-pattern operators on reals: absolute value
// (51), doubling and halving through the exponent field (102, 103) and the
// sign (146). Results are compared bit for bit, so the sign of a zero and the
// pattern of a NaN count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "interp/core/data_segment.h"
#include "support/handler_fixture.h"

namespace zin::interp {
namespace {

using testing::HandlerTest;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kQuietNan = std::numeric_limits<double>::quiet_NaN();

constexpr uint64_t kMaxBits = 0x7FEFFFFFFFFFFFFF;    // the largest finite double
constexpr uint64_t kMinNormal = 0x0010000000000000;  // 2^-1022
constexpr uint64_t kSmallestDenormal = 0x0000000000000001;
constexpr uint64_t kNegativeQuietNan = 0xFFF8000000000000;
constexpr uint64_t kNegativeSignallingNan = 0xFFF0000000000001;

class PowerAndScaling : public HandlerTest {
  protected:
    // Runs a one-operand opcode on the pattern `bits`; the raised error.
    ErrorCode unary(Op op, uint64_t bits) {
        m.sp = dseg::kEvalStackBase;
        push_bits(bits);
        const ErrorCode error = error_of(op);
        if (error == 0) {
            EXPECT_EQ(depth(), 1) << static_cast<int>(op);
        }
        return error;
    }
};

TEST_F(PowerAndScaling, EveryOpcodeHasAHandler) {
    for (const Op op : {Op::pow_real, Op::abs_real, Op::mul2_real, Op::div2_real, Op::sign_real})
        EXPECT_TRUE(m.implemented[static_cast<uint16_t>(op)]) << static_cast<int>(op);
}

// ---- 47: real raised to a real ----

struct PowerCase {
    const char* what;
    double base;
    double exponent;
    uint64_t result;  // the bits of the result when `error` is 0
    ErrorCode error;
};

TEST_F(PowerAndScaling, PowerOfTwoReals) {
    const PowerCase cases[] = {
        // An exponent whose high word is 0 gives 1, whatever the base.
        {"0 ^ 0", 0.0, 0.0, bits_of(1.0), 0},
        {"-0 ^ 0", -0.0, 0.0, bits_of(1.0), 0},
        {"NaN ^ 0", kQuietNan, 0.0, bits_of(1.0), 0},
        {"-8 ^ denormal", -8.0, real_of(0x0000123400000000), bits_of(1.0), 0},
        // -0 as exponent has its sign bit in the high word: the later cases
        // decide, and both give 1.
        {"-5 ^ -0", -5.0, -0.0, bits_of(1.0), 0},
        {"3 ^ -0", 3.0, -0.0, bits_of(1.0), 0},
        // A zero base stays as it is; with its sign bit set it is error 3.
        {"0 ^ 5", 0.0, 5.0, bits_of(0.0), 0},
        {"0 ^ -2", 0.0, -2.0, bits_of(0.0), 0},
        {"denormal ^ 2", real_of(kSmallestDenormal), 2.0, kSmallestDenormal, 0},
        {"-0 ^ 5", -0.0, 5.0, 0, 3},
        {"-0 ^ -0.5", -0.0, -0.5, 0, 3},
        // A negative base takes an integral exponent in the 32-bit range.
        {"-8 ^ 3", -8.0, 3.0, bits_of(-512.0), 0},
        {"-2 ^ 3", -2.0, 3.0, bits_of(-8.0), 0},
        {"-2 ^ -1", -2.0, -1.0, bits_of(-0.5), 0},
        {"-3 ^ 4", -3.0, 4.0, bits_of(81.0), 0},
        {"-1 ^ -2^31", -1.0, -2147483648.0, bits_of(1.0), 0},
        {"-8 ^ 0.5", -8.0, 0.5, 0, 2},
        {"-8 ^ 1/3", -8.0, 1.0 / 3.0, 0, 2},
        {"-1 ^ 2^31", -1.0, 2147483648.0, 0, 2},
        {"-2 ^ inf", -2.0, kInf, 0, 2},
        {"-2 ^ NaN", -2.0, kQuietNan, 0, 125},  // the integrality comparison
        {"-10 ^ 400", -10.0, 400.0, 0, 125},    // overflow
        // A positive base: the exponential kernel on exponent x ln base.
        {"2 ^ 0.5", 2.0, 0.5, 0x3FF6A09E667F3BCC, 0},
        {"2 ^ -1", 2.0, -1.0, bits_of(0.5), 0},
        {"0.5 ^ 2000", 0.5, 2000.0, bits_of(0.0), 0},  // underflow
        {"10 ^ 309", 10.0, 309.0, 0, 125},
        {"inf ^ 2", kInf, 2.0, 0, 125},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.base);
        push_real(m, c.exponent);
        ASSERT_EQ(error_of(Op::pow_real), c.error);
        if (c.error == 0) {
            EXPECT_EQ(depth(), 1);
            EXPECT_EQ(top_bits(), c.result) << std::hexfloat << top_real();
        }
    }
}

// ---- 51, 102, 103: the sign bit and the exponent field ----

struct PatternCase {
    Op op;
    uint64_t x;
    uint64_t result;  // when `error` is 0
    ErrorCode error;
};

TEST_F(PowerAndScaling, AbsoluteValueDoublingAndHalving) {
    const PatternCase cases[] = {
        // Absolute value: the sign bit cleared, for every pattern.
        {Op::abs_real, bits_of(-2.5), bits_of(2.5), 0},
        {Op::abs_real, bits_of(3.0), bits_of(3.0), 0},
        {Op::abs_real, bits_of(-0.0), bits_of(0.0), 0},
        {Op::abs_real, bits_of(-kInf), bits_of(kInf), 0},
        {Op::abs_real, kNegativeQuietNan, 0x7FF8000000000000, 0},
        {Op::abs_real, kNegativeSignallingNan, 0x7FF0000000000001, 0},  // no fault

        // Doubling: one more in the exponent field.
        {Op::mul2_real, bits_of(1.5), bits_of(3.0), 0},
        {Op::mul2_real, bits_of(-0.75), bits_of(-1.5), 0},
        {Op::mul2_real, kMinNormal, kMinNormal + kMinNormal, 0},
        {Op::mul2_real, kMaxBits - kMinNormal, kMaxBits, 0},
        // A zero exponent field stays: zeros and denormals.
        {Op::mul2_real, bits_of(0.0), bits_of(0.0), 0},
        {Op::mul2_real, bits_of(-0.0), bits_of(-0.0), 0},
        {Op::mul2_real, kSmallestDenormal, kSmallestDenormal, 0},
        // Beyond the largest exponent.
        {Op::mul2_real, kMaxBits, 0, 2},
        {Op::mul2_real, kMaxBits | 0x8000000000000000, 0, 2},
        {Op::mul2_real, bits_of(kInf), 0, 2},
        {Op::mul2_real, kNegativeQuietNan, 0, 2},

        // Halving: one less in the exponent field.
        {Op::div2_real, bits_of(3.0), bits_of(1.5), 0},
        {Op::div2_real, bits_of(-1.0), bits_of(-0.5), 0},
        {Op::div2_real, kMaxBits, kMaxBits - kMinNormal, 0},
        // A zero exponent field gives +0.
        {Op::div2_real, bits_of(0.0), bits_of(0.0), 0},
        {Op::div2_real, bits_of(-0.0), bits_of(0.0), 0},
        {Op::div2_real, 0x800FFFFFFFFFFFFF, bits_of(0.0), 0},  // a negative denormal
        // From the smallest exponent into the denormals: the exact half,
        // halves of the last bit to even.
        {Op::div2_real, kMinNormal, 0x0008000000000000, 0},
        {Op::div2_real, 0x8018000000000000, 0x800C000000000000, 0},
        {Op::div2_real, 0x0010000000000001, 0x0008000000000000, 0},
        {Op::div2_real, 0x0010000000000003, 0x0008000000000002, 0},
        // Infinities and NaNs stay as they are.
        {Op::div2_real, bits_of(-kInf), bits_of(-kInf), 0},
        {Op::div2_real, kNegativeSignallingNan, kNegativeSignallingNan, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "opcode " << static_cast<int>(c.op) << " on " << std::hex << c.x);
        ASSERT_EQ(unary(c.op, c.x), c.error);
        if (c.error == 0) {
            EXPECT_EQ(top_bits(), c.result) << std::hex << top_bits();
        }
    }
}

// ---- 146: the sign as an integer ----

TEST_F(PowerAndScaling, SignOfAReal) {
    const struct {
        uint64_t x;
        int32_t sign;
    } cases[] = {
        {bits_of(2.5), 1},
        {bits_of(-1e-300), -1},
        {bits_of(0.0), 0},
        {bits_of(-0.0), 0},
        // 0 when the high word without the sign is 0, also for a denormal.
        {kSmallestDenormal, 0},
        {0x8000FFFFFFFFFFFF, 0},
        {0x800F000000000000, -1},  // a denormal with high fraction bits
        {bits_of(kInf), 1},
        {kNegativeQuietNan, -1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(unary(Op::sign_real, c.x), 0);
        EXPECT_EQ(top_bits(), static_cast<uint32_t>(c.sign)) << std::hex << c.x;
    }
}

}  // namespace
}  // namespace zin::interp
