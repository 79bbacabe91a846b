/*
 * Checks 80-bit extended real arithmetic against results worked out by other means: 128-bit
 * integers for the products by ten, the host's double division for quotients, and printf and
 * strtod for decimal text. Most values start as doubles, pass through an extended operation and
 * come back as doubles, where they are compared bit for bit. The two scaling functions are tested
 * in both directions, from a double to decimal digits and from a decimal mantissa and exponent to
 * a double. Hand-picked tables cover ties, carries and the ends of the range, while random loops
 * cover the ground between. The tests share no state, and each generator has a fixed seed, so a
 * failing case can be repeated.
 */
#include "math/extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace zin::math {
namespace {

using u128 = unsigned __int128;

// Comparing bit patterns tells 0.0 from -0.0 and accepts no rounding difference, which a
// comparison of doubles or a tolerance would let pass.
uint64_t bits_of(double v) {
    return std::bit_cast<uint64_t>(v);
}

// The digits are numbers from 0 to 9, not characters, so each is offset by '0' to compare with a
// literal.
std::string digit_string(const DecimalDigits& d) {
    std::string s;
    for (uint8_t digit : d.digits) s += static_cast<char>('0' + digit);
    return s;
}

// 10^n as a 128-bit integer (n <= 38).
u128 power_of_ten(int n) {
    u128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Gives 0 for 0 and otherwise the position of the highest set bit plus one: 10 is binary 1010, so
// 4.
int bit_length(u128 v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

// The integer value of an extended real that is a whole number below 2^128.
u128 integer_value(const ExtendedReal& x) {
    // The mantissa's top bit, bit 63, has the weight 2^exponent, so the value is mantissa *
    // 2^(exponent - bias - 63). For 10 the unbiased exponent is 3, the shift is -60, and
    // 0xA000000000000000 >> 60 gives 10.
    const int shift = x.exponent() - kExtendedBias - 63;
    return shift >= 0 ? u128{x.mantissa} << shift : u128{x.mantissa} >> -shift;
}

TEST(Extended, ByteLayoutOfOneAndTen) {
    const auto one = double_to_extended(1.0).bytes();
    // Little-endian: the eight mantissa bytes come first, with the explicit leading 1 in the last
    // of them (0x80), then the sign and exponent word 0x3FFF.
    const std::array<uint8_t, 10> expected_one{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(one, expected_one);
    EXPECT_EQ(ExtendedReal::from_bytes(one), ExtendedReal::one());
    EXPECT_EQ(double_to_extended(10.0), ExtendedReal::ten());
    // The sign is bit 15 of the exponent word: 0x8000 for minus, plus 0x4000 for 2^1.
    EXPECT_EQ(double_to_extended(-2.0).sign_exponent, 0xC000);
}

TEST(Extended, DoubleConversionIsExactBothWays) {
    struct Case {
        double value;
        uint64_t mantissa;
        uint16_t sign_exponent;
    };
    // A double's 53 significant bits sit at the top of the 64-bit mantissa, leaving 11 zero bits
    // below. 0.1 has the significand 0x1999999999999A, which shifted left by 11 is
    // 0xCCCCCCCCCCCCD000, and its exponent is 0x3FFF - 4 = 0x3FFB.
    const Case cases[] = {
        {0.0, 0, 0},
        {1.0, 0x8000000000000000, 0x3FFF},
        {0.1, 0xCCCCCCCCCCCCD000, 0x3FFB},
        {-123.456, 0xF6E978D4FDF3B800, 0xC005},
        {0x1p-1022, 0x8000000000000000, 0x3C01},
        // Denormals are normalised.
        {0x1p-1074, 0x8000000000000000, 0x3BCD},
        {0x1.8p-1023, 0xC000000000000000, 0x3C00},
    };
    for (const Case& c : cases) {
        const ExtendedReal x = double_to_extended(c.value);
        EXPECT_EQ(x.mantissa, c.mantissa) << c.value;
        EXPECT_EQ(x.sign_exponent, c.sign_exponent) << c.value;
        EXPECT_EQ(bits_of(extended_to_double(x)), bits_of(c.value)) << c.value;
    }
}

TEST(Extended, TimesTenFromOneIsExactUpTo27ThenTruncated) {
    ExtendedReal p = ExtendedReal::one();
    for (int n = 1; n <= 30; ++n) {
        p = extended_times_ten(p);
        const u128 exact = power_of_ten(n);
        const int bits = bit_length(exact);
        // 10^28 has 94 bits, so its lowest 30 are dropped; up to 19 digits nothing is.
        const int drop = bits > 64 ? bits - 64 : 0;
        EXPECT_EQ(p.exponent(), kExtendedBias + bits - 1) << n;
        // The exact power cut to 64 significant bits.
        EXPECT_EQ(integer_value(p), (exact >> drop) << drop) << n;
        // 10^n is 5^n shifted left by n, so only 5^n needs mantissa bits. 5^27 takes 63 bits and
        // still fits in 64; 5^28 takes 66 and does not.
        if (n <= 27) {
            EXPECT_EQ(integer_value(p), exact) << n;
        } else {
            EXPECT_LT(integer_value(p), exact) << n;
        }
    }
}

TEST(Extended, TimesTenIsTheExactProductCutTo64Bits) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Setting bit 63 keeps the operand normalised, as the exponent check below relies on.
        const uint64_t m = rng() | (uint64_t{1} << 63);
        const ExtendedReal y = extended_times_ten({m, 0x4000});
        // The product needs 67 or 68 bits, so the loop shifts it by 3 or 4. The bits shifted out
        // are lost without rounding, and each shift adds one to the expected exponent.
        u128 exact = u128{m} * 10;
        int shift = 0;
        for (; exact >> 64; exact >>= 1) ++shift;
        EXPECT_EQ(y.mantissa, static_cast<uint64_t>(exact)) << std::hex << m;
        EXPECT_EQ(y.exponent(), 0x4000 + shift) << std::hex << m;
    }
    EXPECT_TRUE(extended_times_ten(ExtendedReal{}).is_zero());
    EXPECT_TRUE(extended_times_ten(double_to_extended(-1.0)).negative());
}

TEST(Extended, DivideRoundsLikeDoubleDivision) {
    // Two doubles divided at 53 bits, round to nearest: the host's IEEE
    // division of the same doubles.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    // Exponents within 60 of zero keep every quotient between 2^-121 and 2^121, well inside the
    // normal doubles, so neither overflow nor a denormal result can disturb the comparison.
    std::uniform_int_distribution<int> exponent(-60, 60);
    for (int i = 0; i < 20000; ++i) {
        const double a = std::ldexp(mantissa(rng), exponent(rng));
        const double b = std::ldexp(mantissa(rng), exponent(rng));
        const ExtendedReal q = extended_divide(double_to_extended(a), double_to_extended(b));
        // A quotient rounded to 53 bits leaves the low 11 bits of the mantissa clear.
        EXPECT_EQ(q.mantissa & 0x7FF, 0u);
        EXPECT_EQ(bits_of(extended_to_double(q)), bits_of(a / b)) << a << " / " << b;
    }
    EXPECT_EQ(extended_divide(ExtendedReal::one(), ExtendedReal::ten()), double_to_extended(0.1));
    EXPECT_TRUE(extended_divide(ExtendedReal{}, ExtendedReal::ten()).is_zero());
}

TEST(Extended, DivideRoundsFullMantissasToNearestEven) {
    struct Case {
        uint64_t dividend;
        uint64_t expected;  // quotient mantissa for a divisor of 1.0
    };
    // One unit of the 53rd bit is 0x800 here, so 0x400 is exactly half. 0xC00 is one and a half
    // units: the kept bit is odd, and the tie goes up to 0x1000.
    const Case cases[] = {
        {0x8000000000000400, 0x8000000000000000},  // exact half, even stays
        {0x8000000000000C00, 0x8000000000001000},  // exact half, odd rounds up
        {0x8000000000000401, 0x8000000000000800},  // above half
        {0x80000000000003FF, 0x8000000000000000},  // below half
        {0xFFFFFFFFFFFFFC00, 0x8000000000000000},  // carries into the next power
    };
    for (const Case& c : cases) {
        const ExtendedReal q = extended_divide({c.dividend, 0x3FFF}, ExtendedReal::one());
        EXPECT_EQ(q.mantissa, c.expected) << std::hex << c.dividend;
    }
    // The carry out of the top bit leaves the mantissa at 0x8000000000000000 and must raise the
    // exponent by one, giving 2.0.
    EXPECT_EQ(extended_divide({0xFFFFFFFFFFFFFC00, 0x3FFF}, ExtendedReal::one()).exponent(),
              0x4000);
}

TEST(Extended, ToDoubleRoundsAtTheEdgesOfTheRange) {
    struct Case {
        ExtendedReal x;
        uint64_t expected_bits;
    };
    // 0x43FE is the bias plus 1023, the largest exponent of a finite double. Below 0x3C01 the
    // result is a denormal, which keeps fewer bits, so rounding happens further up in the
    // mantissa.
    const Case cases[] = {
        {{0x8000000000000400, 0x3FFF}, 0x3FF0000000000000},  // tie to even
        {{0x8000000000000C00, 0x3FFF}, 0x3FF0000000000002},  // tie to even, upward
        {{0xFFFFFFFFFFFFFC00, 0x3FFF}, 0x4000000000000000},  // carry into the exponent
        {{0xFFFFFFFFFFFFF800, 0x43FE}, 0x7FEFFFFFFFFFFFFF},  // largest finite
        {{0xFFFFFFFFFFFFFC00, 0x43FE}, 0x7FF0000000000000},  // rounds beyond it
        {{0x8000000000000000, 0x3C00}, 0x0008000000000000},  // 2^-1023, a denormal
        {{0xFFFFFFFFFFFFFFFF, 0x3C00}, 0x0010000000000000},  // rounds up to 2^-1022
        {{0x8000000000000000, 0x3BCC}, 0x0000000000000000},  // 2^-1075: tie to 0
        {{0x8000000000000001, 0x3BCC}, 0x0000000000000001},  // above it
        {{0x8000000000000000, 0xBFFF}, 0xBFF0000000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits_of(extended_to_double(c.x)), c.expected_bits)
            << std::hex << c.x.mantissa << " " << c.x.sign_exponent;
    }
}

// Digits of the scaling steps worked out with exact rational arithmetic (the
// truncating powers of ten and the 53-bit quotient leave 2.375 just below).
TEST(Extended, ScaleForDigitsExamples) {
    struct Case {
        double value;
        const char* digits;
        int exponent;
    };
    // The decimal point stands before the first digit: 123.456 is 0.123456 * 10^3, hence exponent
    // 3, and 1.0 is 0.1 * 10^1.
    const Case cases[] = {
        {1.0, "10000000000000000", 1},
        {0.5, "50000000000000000", 0},
        {123.456, "12345599999999999", 3},
        {10.0, "10000000000000000", 2},
        {9.5, "95000000000000001", 1},
        {1e-7, "10000000000000000", -6},
        {0.1, "10000000000000000", 0},
        {1e12, "10000000000000000", 13},
        {1.7976931348623157e308, "17976931348623156", 309},
        {0x1p-1074, "49406564584124651", -323},
        {2.375, "23749999999999998", 1},
        {1.0 / 3, "33333333333333331", 0},
        {123456789012.0, "12345678901199999", 12},
    };
    for (const Case& c : cases) {
        const DecimalDigits d = scale_for_digits(c.value);
        EXPECT_EQ(digit_string(d), c.digits) << c.value;
        EXPECT_EQ(d.exponent, c.exponent) << c.value;
    }
}

// The digits agree with the correctly rounded 17-digit expansion of the
// double (the host's printf) to within a few units of the 17th digit.
TEST(Extended, ScaleForDigitsAgreesWithExactExpansion) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng() & 0x7FFFFFFFFFFFFFFF;
        // Leaves out infinities and NaNs, which have no digits, as well as zero and the denormals.
        // The mask above has already cleared the sign.
        if ((bits >> 52) == 0x7FF || (bits >> 52) == 0) continue;
        const double v = std::bit_cast<double>(bits);
        char text[40];
        std::snprintf(text, sizeof text, "%.16e", v);
        // text: d.dddddddddddddddde[+-]xxx
        int64_t reference = text[0] - '0';
        // Skips the point at text[1] and reads the 16 digits after it. The 'e' is at text[18], so
        // the exponent starts at text + 19; adding 1 moves the point before the first digit, as in
        // DecimalDigits.
        for (int k = 2; k < 18; ++k) reference = reference * 10 + (text[k] - '0');
        const int reference_exponent = std::atoi(text + 19) + 1;

        const DecimalDigits d = scale_for_digits(v);
        int64_t ours = 0;
        for (uint8_t digit : d.digits) ours = ours * 10 + digit;
        int64_t diff;
        // Near a power of ten the two may land on opposite sides, with exponents one apart. The
        // one with the larger exponent is then scaled by ten: 10000000000000000 * 10 -
        // 99999999999999999 = 1. The scaled values stay below 10^18 and fit in int64_t.
        if (d.exponent == reference_exponent) {
            diff = ours - reference;
        } else if (d.exponent == reference_exponent + 1) {
            diff = ours * 10 - reference;  // ours is "1000...", the reference "9999..."
        } else {
            diff = ours - reference * 10;
            ASSERT_EQ(d.exponent + 1, reference_exponent) << text;
        }
        EXPECT_LE(std::llabs(diff), 10) << text << " " << ours << " e " << d.exponent;
    }
}

TEST(Extended, ScaleDecimalMatchesCorrectRoundingWherePowersAreExact) {
    // Powers of ten up to 10^27 are exact, so dividing rounds once: the
    // host's correctly rounded strtod of the same text.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        // The random shift varies the length of the mantissa up to the full 64 bits, so short and
        // long numbers both occur.
        const uint64_t mantissa = rng() >> (rng() % 60);
        if (mantissa == 0) continue;
        const int exponent = -static_cast<int>(rng() % 28);
        const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
        const std::optional<double> value = scale_decimal(mantissa, exponent);
        ASSERT_TRUE(value.has_value()) << text;
        // Longer mantissas are only required to give a value; their last bit is not compared.
        if (mantissa < (uint64_t{1} << 60)) {
            // Fits exactly in the extended mantissa after normalising.
            EXPECT_EQ(bits_of(*value), bits_of(std::strtod(text.c_str(), nullptr))) << text;
        }
    }
}

TEST(Extended, ScaleDecimalRange) {
    struct Case {
        uint64_t mantissa;
        int exponent;
        bool in_range;
        double value;
    };
    // An empty result stands for out of range at either end, in place of infinity or zero. 1e-308
    // is refused because 2^-1023 is about 1.11e-308, while 1.2e-308 lies just above it. A zero
    // mantissa succeeds whatever the exponent.
    const Case cases[] = {
        {123456, -3, true, 123.456},
        {1, 23, true, 1e23},
        {1, 308, true, 1e308},
        {17976931348623157, 292, true, 1.7976931348623157e308},
        {17976931348623159, 292, false, 0},  // rounds beyond the largest double
        {2, 308, false, 0},
        {1, 400, false, 0},
        {1, -400, false, 0},
        {1, -307, true, 1e-307},
        {1, -308, false, 0},         // below 2^-1023
        {12, -309, true, 1.2e-308},  // a denormal
        {0, 5000, true, 0.0},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = scale_decimal(c.mantissa, c.exponent);
        EXPECT_EQ(value.has_value(), c.in_range) << c.mantissa << "e" << c.exponent;
        if (value && c.in_range) {
            // The tolerance is relative, a few units of the last place for a normal double. For
            // the zero case it is 0, so the result must be exactly zero.
            EXPECT_NEAR(*value, c.value, std::abs(c.value) * 1e-15)
                << c.mantissa << "e" << c.exponent;
        }
    }
}

}  // namespace
}  // namespace zin::math
