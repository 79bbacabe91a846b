/*
 * Pins down the exact texts that numbers turn into and the values that texts turn back into. The
 * conversion functions are tested directly with tables of values, including their limits, their
 * rounding and the input they refuse. Two loops with fixed seeds then compare the parser with
 * strtod and send formatted values through it again. Last, a small machine runs the same
 * conversions through the evaluation stack, where operands are pushed in order and the stack
 * pointer must return to its base.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "data/number_format.h"
#include "data/number_parse.h"
#include "data/print_forms.h"
#include "data/state.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "runtime/subsystems.h"

namespace zin::data {
namespace {

using namespace std::string_literals;

// ---- integers ----

TEST(NumberFormat, IntegersWithoutDigitCount) {
    struct Case {
        uint32_t value;
        Radix radix;
        const char* text;
    };
    // The value is unsigned and has no leading zeros, but zero itself keeps one digit. In octal,
    // 32 bits are ten groups of three with two bits left over, hence a leading 3 and ten 7s.
    const Case cases[] = {
        {0xFFFFFFFF, Radix::Hex, "FFFFFFFF"},
        {0, Radix::Binary, "0"},
        {8, Radix::Octal, "10"},
        {0xABCDEF, Radix::Hex, "ABCDEF"},
        {0, Radix::Hex, "0"},
        {5, Radix::Binary, "101"},
        {0xFFFFFFFF, Radix::Octal, "37777777777"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_unsigned(c.value, c.radix), c.text) << c.text;

    EXPECT_EQ(format_decimal(0), "0");
    EXPECT_EQ(format_decimal(42), "42");
    EXPECT_EQ(format_decimal(-42), "-42");
    // The magnitude 2147483648 does not fit in an int32_t, so this value breaks a formatter that
    // simply negates its argument.
    EXPECT_EQ(format_decimal(std::numeric_limits<int32_t>::min()), "-2147483648");
}

TEST(NumberFormat, IntegersWithDigitCount) {
    struct Case {
        uint32_t value;
        Radix radix;
        int32_t n;
        const char* text;
    };
    // The count is exact: short numbers are filled with zeros on the left, long ones keep their
    // last digits, and a count of zero or less gives an empty text. It is capped at 39, so 100
    // yields 31 zeros and eight Fs.
    const Case cases[] = {
        {255, Radix::Hex, 4, "00FF"},
        {255, Radix::Hex, 1, "F"},
        {255, Radix::Hex, 0, ""},
        {255, Radix::Hex, -3, ""},
        {5, Radix::Binary, 8, "00000101"},
        {0xFFFFFFFF, Radix::Hex, 100, "0000000000000000000000000000000FFFFFFFF"},  // 39
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_unsigned_digits(c.value, c.radix, c.n), c.text) << c.value << "/" << c.n;
    }

    struct DecimalCase {
        int32_t value;
        int32_t n;
        const char* text;
    };
    // The sign uses up one of the n places. For -42, n = 5 leaves four digits, "0042", n = 2
    // leaves just the "2", and n = 1 has room for the sign alone.
    const DecimalCase decimal_cases[] = {
        {-42, 5, "-0042"},
        {-42, 2, "-2"},
        {-42, 1, "-"},
        {-42, 0, ""},
        {42, 5, "00042"},
        {12345, 3, "345"},
        {std::numeric_limits<int32_t>::min(), 12, "-02147483648"},
    };
    for (const DecimalCase& c : decimal_cases) {
        EXPECT_EQ(format_decimal_digits(c.value, c.n), c.text) << c.value << "/" << c.n;
    }
}

// ---- reals ----

TEST(NumberFormat, RealDigitsOfZeroAndTinyValues) {
    // Both zeros and these very small denormals count as plain zero, and the sign is dropped with
    // them.
    for (double v : {0.0, -0.0, 0x1p-1074, -0x1p-1070}) {
        const RealDigits g = generate_real_digits(v);
        EXPECT_EQ(g.exponent, 1) << v;
        EXPECT_FALSE(g.negative) << v;
        for (uint8_t d : g.digits) EXPECT_EQ(d, 0);
    }
    const RealDigits g = generate_real_digits(-123.456);
    EXPECT_TRUE(g.negative);
    // The exponent is the number of digits before the decimal point, three for 123.456. That is
    // also why zero has exponent 1: it prints one digit.
    EXPECT_EQ(g.exponent, 3);
    EXPECT_EQ(g.digits[0], 1);
}

TEST(NumberFormat, GeneralFormat) {
    struct Case {
        double value;
        uint8_t significant;
        const char* text;
    };
    // Plain notation runs from 0.000001 to just below 1e12; outside it the text has at least one
    // decimal and a signed exponent of three digits. Rounding comes before that choice, so
    // 999999999999.9999 becomes 1.0E+012. With 4 digits, 12345.678 rounds to 1235 and a zero fills
    // the units place. 2.375 is exact in binary, yet 17 digits give 2.3749999999999998: the digits
    // past the fifteenth carry an error that the usual 15 round away.
    const Case cases[] = {
        {0.0, 15, "0"},
        {-0.0, 15, "0"},
        {100.0, 15, "100"},
        {0.05, 15, "0.05"},
        {0.1, 15, "0.1"},
        {0.00001, 15, "0.00001"},
        {0.000001, 15, "0.000001"},
        {0.0000001, 15, "1.0E-007"},
        {1e12, 15, "1.0E+012"},
        {999999999999.0, 15, "999999999999"},
        {-2.5, 15, "-2.5"},
        {1.0 / 3, 15, "0.333333333333333"},
        {1.0 / 3, 3, "0.333"},
        {2.0 / 3, 3, "0.667"},
        {123456789012.0, 15, "123456789012"},
        {1234567890123.0, 15, "1.234567890123E+012"},
        {123.456, 15, "123.456"},
        {123.456, 17, "123.45599999999999"},
        {123.456, 20, "123.45599999999999"},  // at most 17 digits
        {2.375, 17, "2.3749999999999998"},
        {1e100, 15, "1.0E+100"},
        {-1.5e-300, 15, "-1.5E-300"},
        {1.7976931348623157e308, 15, "1.79769313486232E+308"},
        {0x1p-1074, 15, "0"},                 // the upper 16 bits are zero
        {9.999999999999998, 15, "10"},        // rounding carries over all nines
        {999999999999.9999, 15, "1.0E+012"},  // ... and into exponent notation
        {0.0000099999999999999999, 15, "0.00001"},
        {12345.678, 4, "12350"},
        {-1e-7, 15, "-1.0E-007"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_real_general(c.value, c.significant), c.text)
            << c.value << " with " << int{c.significant};
    }
}

// Infinities and NaNs never come out of arithmetic (it raises error 125),
// but memory can hold their bits: they format as the finite value of their
// bits with the implicit 1, 2^1024 for an infinity.
TEST(NumberFormat, NonFiniteBitsFormatWithoutFailing) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2^1024 is about 1.7976931348623159E+308, which rounds to the same 15 digits as the largest
    // finite double.
    EXPECT_EQ(format_real_general(inf, 15), "1.79769313486232E+308");
    EXPECT_EQ(format_real_general(-inf, 15), "-1.79769313486232E+308");
    // The top fraction bit is set in a quiet NaN, so it reads as 1.5 * 2^1024, about 2.696E+308.
    // Just the first characters are compared, as the other bits are not fixed by the test.
    EXPECT_EQ(format_real_general(std::numeric_limits<double>::quiet_NaN(), 15).substr(0, 4),
              "2.69");
    // Twelve characters leave room for nine integer digits. They are the lowest of 309, far past
    // the digits that were generated, and so print as zeros.
    EXPECT_EQ(format_real_fixed(inf, 12, 2).text, "000000000.00");  // the top digits cut off
}

TEST(NumberFormat, GeneralFormatAligned) {
    EXPECT_EQ(format_real_general_aligned(2.5, 15, 6), "   2.5");
    EXPECT_EQ(format_real_general_aligned(123.456, 15, 4), ".456");  // the last n characters
    EXPECT_EQ(format_real_general_aligned(2.5, 15, 0), "");
    // The width is unsigned and capped at 200, so a huge value cannot ask for a huge string.
    EXPECT_EQ(format_real_general_aligned(1.0, 15, 0xFFFFFFFF).size(), 200u);
}

TEST(NumberFormat, FixedFormat) {
    struct Case {
        double value;
        int32_t width;
        int32_t decimals;
        const char* text;
        bool overflow;
    };
    // Halves round away from zero: 2.5 gives 3 and 0.125 gives 0.13. The overflow flag means one
    // thing only, a new leading digit made by the rounding carry that has no room: 9.996 in 4
    // places becomes 10.00 and loses its 1. Other losses on the left are not flagged, as with 7.0
    // in 2 places. At most 15 significant digits are used, then zeros. A negative value that
    // rounds to zero keeps its sign, but -0.0 has none.
    const Case cases[] = {
        {2.375, 8, 2, "    2.38", false},
        {-0.5, 5, 0, "   -1", false},
        {0.0, 4, 2, "0.00", false},
        {-0.0, 4, 1, " 0.0", false},
        {1.5, 3, 0, "  2", false},
        {2.5, 3, 0, "  3", false},
        {3.5, 3, 0, "  4", false},
        {10.5, 4, 0, "  11", false},
        {0.125, 5, 2, " 0.13", false},
        {0.0001, 5, 2, " 0.00", false},
        {-0.001, 6, 2, " -0.00", false},
        {0.96, 3, 1, "1.0", false},       // the carry makes the integer digit
        {0.0096, 6, 3, " 0.010", false},  // ... or a fraction digit
        {0.96, 2, 1, ".0", true},
        {9.996, 4, 2, "0.00", true},  // the "1" of 10.00 does not fit
        {9.996, 5, 2, "10.00", false},
        {99.5, 2, 0, "00", true},
        {-9.996, 5, 2, "10.00", false},  // the sign is cut off silently
        {-9.996, 6, 2, "-10.00", false},
        {1234.5, 3, 0, "235", false},  // digits cut off on the left, no report
        {1234.5, 7, 1, " 1234.5", false},
        {123.456, 10, 5, " 123.45600", false},
        {1.0 / 3, 20, 18, "0.333333333333333000", false},
        {1e20, 25, 2, " 100000000000000000000.00", false},
        {1.25, 3, 5, "250", false},  // decimals capped at the width
        {5.0, 0, 0, "", false},
        {5.0, -3, 2, "", false},
        {0.5, 1, 0, "1", false},
        {7.0, 2, 1, ".0", false},
    };
    for (const Case& c : cases) {
        const FixedText f = format_real_fixed(c.value, c.width, c.decimals);
        EXPECT_EQ(f.text, c.text) << c.value << " " << c.width << " " << c.decimals;
        EXPECT_EQ(f.overflow, c.overflow) << c.value << " " << c.width << " " << c.decimals;
    }
    // The width is capped at 600: 596 spaces and the four characters of 1.00.
    EXPECT_EQ(format_real_fixed(1.0, 700, 2).text, std::string(596, ' ') + "1.00");
    EXPECT_EQ(format_real_fixed(1.0, 700, 700).text.size(), 600u);
}

// ---- parsing ----

TEST(NumberParse, Cases) {
    using Kind = ParsedNumber::Kind;
    // signed_count is the number of characters used, including leading spaces. It is negative for
    // the prefixed integer forms, positive for reals and 0 when there is no number.
    struct Case {
        std::string text;
        Kind kind;
        double value;
        int32_t signed_count;
    };
    // An unfinished exponent still uses up its letter but not its sign, so "1E+" counts 2. Hex
    // stops at 10000000h and octal at 20000000h because one more digit would push bits out of 32:
    // ten octal sevens make 3FFFFFFFh, and the eleventh is left unread. An exponent of 5000 is
    // refused even for a zero mantissa, while 0E1000 is accepted as zero.
    const Case cases[] = {
        {"  12abc", Kind::Real, 12.0, 4},
        {"$FF", Kind::Integer, 255, -3},
        {"$ff", Kind::Integer, 255, -3},
        {"&H10", Kind::Integer, 16, -4},
        {"&h10", Kind::Integer, 16, -4},
        {"&17", Kind::Integer, 0x17, -3},
        {"&X101", Kind::Integer, 5, -5},
        {"%101", Kind::Integer, 5, -4},
        {"&O17", Kind::Integer, 15, -4},
        {"&q17", Kind::Integer, 15, -4},
        {"&O78", Kind::Integer, 7, -3},
        {"$FFFFFFFF", Kind::Integer, -1, -9},
        {"$123456789", Kind::Integer, 0x12345678, -9},          // stops at 10000000h
        {"$000000000001", Kind::Integer, 1, -13},               // leading zeros do not count
        {"%"s + std::string(33, '1'), Kind::Integer, -1, -33},  // stops once bit 31 is set
        {"&O77777777777", Kind::Integer, 0x3FFFFFFF, -12},      // stops at 20000000h
        {"$", Kind::None, 0, 0},
        {"&", Kind::None, 0, 0},
        {"&H", Kind::None, 0, 0},
        {"$G", Kind::None, 0, 0},
        {"1E", Kind::Real, 1, 2},
        {"1E+", Kind::Real, 1, 2},
        {"1Ex", Kind::Real, 1, 2},
        {"1E+5x", Kind::Real, 1e5, 4},
        {"1e-2", Kind::Real, 0.01, 4},
        {"1D2", Kind::Real, 100, 3},
        {"1d-2", Kind::Real, 0.01, 4},
        {"1E5000", Kind::None, 0, 0},
        {"1E-5000", Kind::None, 0, 0},
        {"0E5000", Kind::None, 0, 0},
        {"0E1000", Kind::Real, 0, 6},
        {"1E1000", Kind::None, 0, 0},  // beyond the doubles
        {"1.8E308", Kind::None, 0, 0},
        {"1E-320", Kind::None, 0, 0},  // below 2^-1023
        {"-", Kind::None, 0, 0},
        {"+", Kind::None, 0, 0},
        {"", Kind::None, 0, 0},
        {"   ", Kind::None, 0, 0},
        {"e5", Kind::None, 0, 0},
        {"-e5", Kind::None, 0, 0},
        {"\t5", Kind::None, 0, 0},  // only spaces are skipped
        {".", Kind::Real, 0, 1},
        {"-.", Kind::Real, 0, 2},
        {".e5", Kind::Real, 0, 3},
        {"+.5", Kind::Real, 0.5, 3},
        {"-1.5e3", Kind::Real, -1500, 6},
        {"  -3", Kind::Real, -3, 4},
        {"-0", Kind::Real, 0, 2},
        {"1.2.3", Kind::Real, 1.2, 3},
        {"123.456", Kind::Real, 123.456, 7},
        {"0.000001", Kind::Real, 0.000001, 8},
        {"1.7976931348623157E308", Kind::Real, 1.7976931348623157e308, 22},
        {"12\0 34"s, Kind::Real, 12, 2},  // a zero byte ends the text
    };
    for (const Case& c : cases) {
        const ParsedNumber p = parse_number(c.text);
        EXPECT_EQ(p.kind, c.kind) << "'" << c.text << "'";
        EXPECT_EQ(p.signed_count(), c.signed_count) << "'" << c.text << "'";
        // Integers are taken as signed 32-bit values, so $FFFFFFFF compares equal to -1.
        EXPECT_EQ(p.as_real(), c.value) << "'" << c.text << "'";
    }
    // The table cannot show this, since -0.0 and 0.0 compare equal; the parser returns a positive
    // zero.
    EXPECT_FALSE(std::signbit(parse_number("-0").real));
    // The view ends after "123" although more digits follow in memory, so the parser must go by
    // the length and not look for a terminator.
    EXPECT_EQ(parse_number(std::string_view("12345", 3)).real, 123.0);  // the maximum length
}

TEST(NumberParse, LongMantissas) {
    // Digits beyond 2^60 only move the exponent (integer part) or are
    // ignored (fraction part).
    const std::string big = "123456789012345678901234567890";
    // At this size neighbouring doubles are about 1.8e13 apart, so the tolerance allows a handful
    // of steps.
    EXPECT_NEAR(parse_number(big).real, 1.2345678901234568e29, 1e14);
    // The digits that no longer fit the mantissa still belong to the number and are counted as
    // read.
    EXPECT_EQ(parse_number(big).length, big.size());
    const std::string fraction = "0.12345678901234567890123456789";
    EXPECT_NEAR(parse_number(fraction).real, 0.12345678901234568, 1e-17);
    // The 1 stands at decimal place 401, so the value is 1e-401 * 1e400 = 0.1. Neither power is a
    // normal double by itself, so the two must be combined before scaling.
    const std::string zeros = "0." + std::string(400, '0') + "1E400";
    EXPECT_EQ(parse_number(zeros).real, 0.1);
}

TEST(NumberParse, AgreesWithCorrectRounding) {
    // Decimal texts of up to 17 digits: exact when the power of ten divides
    // (single rounding), within one unit in the last place when it multiplies.
    std::mt19937_64 rng(9);
    // The seed is fixed, so a failure comes back with the same text on the next run.
    for (int i = 0; i < 20000; ++i) {
        const uint64_t mantissa = rng() % 100000000000000000ull;
        // Exponents run from -20 to 20, which covers both dividing and multiplying by a power of
        // ten.
        const int exponent = static_cast<int>(rng() % 41) - 20;
        const std::string text = std::to_string(mantissa) + "E" + std::to_string(exponent);
        const ParsedNumber p = parse_number(text);
        ASSERT_EQ(p.kind, ParsedNumber::Kind::Real) << text;
        const double reference = std::strtod(text.c_str(), nullptr);
        // The bit patterns of non-negative doubles are in the same order as their values, so their
        // difference counts the representable steps between the two.
        const int64_t ulps = std::bit_cast<int64_t>(p.real) - std::bit_cast<int64_t>(reference);
        if (exponent <= 0) {
            EXPECT_EQ(ulps, 0) << text;
        } else {
            EXPECT_LE(std::llabs(ulps), 1) << text;
        }
    }
}

// Printing a value and reading it back gives the same text.
TEST(NumberParse, GeneralFormatReadsBack) {
    std::mt19937_64 rng(21);
    for (int i = 0; i < 5000; ++i) {
        // The shift leaves 53 random bits, which a double holds exactly. The power of two, from
        // -150 to 49, then spreads the values over both plain and exponent notation.
        const double v =
            std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150);
        const std::string text = format_real_general(v, 15);
        const ParsedNumber p = parse_number(text);
        ASSERT_EQ(p.kind, ParsedNumber::Kind::Real) << text;
        EXPECT_EQ(p.length, text.size());
        // The texts are compared and not the values, because 15 digits do not always identify one
        // double.
        EXPECT_EQ(format_real_general(p.real, 15), text);
    }
}

// ---- opcodes and printing forms ----

class FormatMachine : public ::testing::Test {
  protected:
    // The members are built in the order of their declaration, and the order matters: the process
    // is created in the virtual PC, and the machine needs both.
    FormatMachine()
        : psp_(pc_.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs)),
          m_(pc_, psp_, runtime::subsystems()) {
        // An empty evaluation stack; the tests compare against this base to see that every operand
        // was taken.
        m_.sp = interp::dseg::kEvalStackBase;
    }
    // Goes through two tables, as the opcode number selects a handler index and that index the
    // function. Calling the function pointer directly executes one opcode without any program
    // code.
    void run(interp::Op op) { m_.handlers[m_.handler_table[static_cast<uint16_t>(op)]].load()(m_); }

    pc::VirtualPc pc_;
    uint16_t psp_;
    interp::Machine m_;
};

TEST_F(FormatMachine, SignificantDigitsOpcodeClamps) {
    // Fifteen digits unless the program asks otherwise. Requests are held between 3 and 20, so 1
    // and -5 both store 3 and 25 stores 20.
    EXPECT_EQ(data::state(m_).significant_digits, 15);
    struct Case {
        int32_t requested;
        uint8_t stored;
    };
    for (const Case& c : {Case{7, 7}, Case{1, 3}, Case{-5, 3}, Case{25, 20}, Case{20, 20}}) {
        interp::push_int(m_, c.requested);
        run(interp::Op::set_significant_digits);
        EXPECT_EQ(data::state(m_).significant_digits, c.stored) << c.requested;
        EXPECT_EQ(m_.sp, interp::dseg::kEvalStackBase);
    }
    interp::push_int(m_, 3);
    run(interp::Op::set_significant_digits);
    // The print form takes its digit count from the machine's state, so the opcode above decides
    // how this value looks.
    interp::push_real(m_, 1.0 / 3);
    EXPECT_EQ(format_for_print_real(m_), "0.333");
    EXPECT_EQ(m_.sp, interp::dseg::kEvalStackBase);
}

TEST_F(FormatMachine, PrintFormsTakeTheirOperandsInOrder) {
    // The value goes first, then the width, then the decimals, so the decimals are on top of the
    // stack. A form that took them in another order would give a different text here.
    interp::push_real(m_, 2.375);
    interp::push_int(m_, 8);
    interp::push_int(m_, 2);
    EXPECT_EQ(format_for_print_fixed(m_), "    2.38");

    interp::push_int(m_, -7);
    EXPECT_EQ(format_for_print_integer(m_), "-7");
    interp::push_int(m_, -1);
    // The same 32 bits read as unsigned, so -1 prints as eight Fs and without a sign.
    EXPECT_EQ(format_for_print_hex(m_), "FFFFFFFF");
    interp::push_int(m_, 8);
    EXPECT_EQ(format_for_print_octal(m_), "10");
    interp::push_int(m_, 6);
    EXPECT_EQ(format_for_print_binary(m_), "110");

    interp::push_int(m_, 255);
    interp::push_int(m_, 4);
    EXPECT_EQ(format_for_print_hex_digits(m_), "00FF");
    // With a digit count the value is pushed first and the count last: 8 is octal 10, filled to
    // three digits.
    interp::push_int(m_, 8);
    interp::push_int(m_, 3);
    EXPECT_EQ(format_for_print_octal_digits(m_), "010");
    interp::push_int(m_, 5);
    interp::push_int(m_, 4);
    EXPECT_EQ(format_for_print_binary_digits(m_), "0101");
    interp::push_int(m_, -42);
    interp::push_int(m_, 5);
    EXPECT_EQ(format_for_print_decimal_digits(m_), "-0042");

    interp::push_real(m_, 1e12);
    EXPECT_EQ(format_for_print_real(m_), "1.0E+012");
    // One check covers all the forms above: any that left an operand behind or took one too many
    // would move the pointer off its base.
    EXPECT_EQ(m_.sp, interp::dseg::kEvalStackBase);
}

}  // namespace
}  // namespace zin::data
