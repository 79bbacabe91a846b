// Numeric operators and conversions, handler by handler: integer arithmetic
// with its sign and wraparound rules, shifts and rotations at every width,
// reals with their faults, the bit-pattern operations, in-place updates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "interp/numeric.h"
#include "math/functions.h"
#include "support/handler_fixture.h"
#include "support/run_image.h"

namespace zin::interp {
namespace {

using testing::HandlerTest;

// Each helper first puts sp back to the stack base, so a loop can call it case after case and
// operands left behind by a faulting handler cannot disturb the next one.
class Operators : public HandlerTest {
  protected:
    // Runs a two-operand integer opcode and returns the result; the operands
    // must be consumed down to one slot.
    int32_t binary(Op op, int32_t left, int32_t right) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, left);
        push_int(m, right);
        run(op);
        EXPECT_EQ(depth(), 1) << static_cast<int>(op);
        return top_int();
    }
    // The operands are the words that follow the opcode in the code, such as an inline constant or
    // a shift count. Opcodes that work on the stack value alone use the empty default.
    int32_t unary(Op op, int32_t value, const std::vector<uint16_t>& operands = {}) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, value);
        run(op, operands);
        EXPECT_EQ(depth(), 1) << static_cast<int>(op);
        return top_int();
    }
    // Returns the handler's error in place of a result. Neither depth nor top of stack is examined
    // after a fault, so nothing is promised about what is left there.
    ErrorCode binary_error(Op op, int32_t left, int32_t right) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, left);
        push_int(m, right);
        return error_of(op);
    }
    double real_binary(Op op, double left, double right) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, left);
        push_real(m, right);
        run(op);
        // The comparison opcodes also go through here, and they leave an integer. Their caller
        // ignores the returned double and reads the slot again with top_int.
        EXPECT_EQ(depth(), 1) << static_cast<int>(op);
        return top_real();
    }
    ErrorCode real_binary_error(Op op, double left, double right) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, left);
        push_real(m, right);
        return error_of(op);
    }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSignallingNaN = std::numeric_limits<double>::signaling_NaN();

// ---- 32-bit integers ----

struct BinaryCase {
    Op op;
    int32_t left;
    int32_t right;
    int32_t result;
};

// Products keep their low 32 bits: 0x7FFFFFFF squared is 2^62 - 2^32 + 1, which leaves 1.
// INT32_MIN is 3 * -715827882 - 2, hence the remainder -2. INT32_MIN / -1 has no 32-bit quotient
// and is undefined for the C++ operator, so a handler cannot leave it to that.
TEST_F(Operators, IntegerArithmeticWrapsAndTruncatesTowardZero) {
    const BinaryCase cases[] = {
        {Op::add_long, 0x7FFFFFFF, 1, INT32_MIN},  // wraps, no error
        {Op::sub_long, INT32_MIN, 1, 0x7FFFFFFF},
        {Op::mul_long, 0x10000, 0x10000, 0},  // the low 32 bits of the product
        {Op::mul_long, 0x12345, -3, 0x12345 * -3},
        {Op::mul_long, 0x7FFFFFFF, 0x7FFFFFFF, 1},
        {Op::div_long, -7, 2, -3},
        {Op::div_long, 7, -2, -3},
        {Op::div_long, -7, -2, 3},
        {Op::div_long, INT32_MIN, -1, INT32_MIN},  // software division: no fault
        {Op::div_long, INT32_MIN, 0x10000, -0x8000},
        {Op::div_long, 1000000000, 300000, 3333},
        {Op::mod_long, -7, 2, -1},  // the sign of the dividend
        {Op::mod_long, 7, -2, 1},
        {Op::mod_long, -7, -2, -1},
        {Op::mod_long, INT32_MIN, -1, 0},
        {Op::mod_long, INT32_MIN, 3, -2},
        {Op::min_long, -5, 3, -5},
        {Op::min_long, 3, -5, -5},
        {Op::max_long, -5, 3, 3},
        {Op::max_long, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binary(c.op, c.left, c.right), c.result)
            << static_cast<int>(c.op) << ": " << c.left << ", " << c.right;
}

// A zero divisor gives error 1 whether it is popped or read inline; {0, 0} is one 32-bit constant
// in two words and {0} one 16-bit constant. In mul_div_int and div_real a zero divisor ends in 125
// instead, so the codes are not interchangeable.
TEST_F(Operators, IntegerDivisionByZeroIsError1) {
    EXPECT_EQ(binary_error(Op::div_long, 5, 0), 1);
    EXPECT_EQ(binary_error(Op::mod_long, 5, 0), 1);
    m.sp = dseg::kEvalStackBase;
    push_int(m, 5);
    EXPECT_EQ(error_of(Op::div_long_const, {0, 0}), 1);
    EXPECT_EQ(error_of(Op::div_word_const, {0}), 1);
}

// The operations work bit by bit, with -1 as true because all its bits are set. Implication is
// ~left | right: for 0x0C and 0x0A that is 0xFFFFFFF3 | 0x0A, or -5. Equivalence inverts the
// exclusive or: 0x0C ^ 0x0A is 6, and ~6 is -7.
TEST_F(Operators, IntegerLogic) {
    const BinaryCase cases[] = {
        {Op::and_long, 0x0FF0, 0x00FF, 0x00F0},
        {Op::or_long, 0x0FF0, 0x00FF, 0x0FFF},
        {Op::xor_long, 0x0FF0, 0x00FF, 0x0F0F},
        {Op::imp_long, -1, 0, 0},  // true implies false
        {Op::imp_long, 0, 0, -1},
        {Op::imp_long, 0x0C, 0x0A, ~0x0C | 0x0A},
        {Op::eqv_long, -1, -1, -1},
        {Op::eqv_long, 0x0C, 0x0A, ~(0x0C ^ 0x0A)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binary(c.op, c.left, c.right), c.result) << static_cast<int>(c.op);
}

// Counts are reduced differently. A shift in 8 or 16 bits may run past the width and clear the
// value, so shl_byte by 8 gives 0, while a rotation comes round again: rol_byte by 9 equals a
// rotation by 1. The count 0x121 has the low byte 33, which modulo 32 is 1, so shl_int turns 1
// into 2. Bit numbers wrap at 32: bit 35 is bit 3, with the value 8.
TEST_F(Operators, ShiftsRotationsAndBits) {
    const BinaryCase cases[] = {
        // 32 bits: only the low 5 bits of the count.
        {Op::shl_long, 1, 31, INT32_MIN},
        {Op::shl_long, 1, 33, 2},
        {Op::shr_long, INT32_MIN, 31, 1},  // logical
        {Op::shr_long, -1, 32, -1},
        {Op::rol_long, 0x00008000, 1, 0x00010000},
        {Op::rol_long, INT32_MIN, 1, 1},
        {Op::ror_long, 1, 1, INT32_MIN},
        {Op::ror_long, 0x12345678, 8, 0x78123456},
        // 16 bits: the result sign-extended from 16 bits.
        {Op::shl_int, 0x4000, 1, -32768},
        {Op::shl_int, 0x12340001, 4, 0x10},  // only the low 16 bits shift
        {Op::shl_int, 1, 16, 0},             // a count of the width clears
        {Op::shl_int, 1, 0x121, 2},          // the low byte of the count, modulo 32
        {Op::shr_int, 0x8000, 0, -32768},
        {Op::shr_int, 0x8000, 1, 0x4000},  // logical in 16 bits
        {Op::shr_int, -1, 8, 0xFF},
        {Op::rol_int, 0x8001, 1, 3},
        {Op::rol_int, 0x4000, 1, -32768},
        {Op::rol_int, 0x1234, 16, 0x1234},
        {Op::ror_int, 1, 1, -32768},
        {Op::ror_int, 0x1234, 4, 0x4123},
        // 8 bits: the result zero-extended.
        {Op::shl_byte, 0x81, 1, 0x02},
        {Op::shl_byte, 0x01, 8, 0},
        {Op::shr_byte, 0x180, 1, 0x40},  // only the low byte shifts
        {Op::rol_byte, 0x81, 1, 0x03},
        {Op::rol_byte, 0x81, 9, 0x03},
        {Op::ror_byte, 0x01, 1, 0x80},
        {Op::ror_byte, 0x01, 8, 0x01},
        // Single bits.
        {Op::set_bit, 0, 31, INT32_MIN},
        {Op::set_bit, 0, 35, 8},
        {Op::clear_bit, -1, 0, -2},
        {Op::toggle_bit, 5, 2, 1},
        {Op::test_bit, 4, 2, -1},
        {Op::test_bit, 4, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binary(c.op, c.left, c.right), c.result)
            << static_cast<int>(c.op) << ": " << c.left << ", " << c.right;
}

// True is -1, so the bitwise logic opcodes can combine comparison results directly. The gt_long
// cases tell signed from unsigned handling: with unsigned operands INT32_MIN and -1 would both be
// larger than 0, which reverses both answers.
TEST_F(Operators, ComparisonsGiveMinusOneOrZero) {
    const BinaryCase cases[] = {
        {Op::eq_long, 7, 7, -1},         {Op::eq_long, 7, 8, 0},
        {Op::ne_long, 7, 8, -1},         {Op::ne_long, 7, 7, 0},
        {Op::gt_long, 0, INT32_MIN, -1}, {Op::gt_long, -1, 0, 0},  // signed
        {Op::ge_long, 3, 3, -1},         {Op::ge_long, 2, 3, 0},
        {Op::lt_long, -1, 0, -1},        {Op::lt_long, 0, 0, 0},
        {Op::le_long, 0, 0, -1},         {Op::le_long, 1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binary(c.op, c.left, c.right), c.result) << static_cast<int>(c.op);
}

struct UnaryCase {
    Op op;
    std::vector<uint16_t> operands;
    int32_t value;
    int32_t result;
};

// The edge cases fix what a constant means. {0xFFFF, 0x7FFF} is 0x7FFFFFFF, and adding it to 1
// wraps to INT32_MIN; {0xFFFD, 0xFFFF} is -3. A one-word constant is zero-extended, so {0xFFFF}
// adds 65535 rather than -1. Halving -7 gives -3, where an arithmetic right shift would give -4.
// INT32_MIN survives negation and absolute value unchanged because 2^31 does not fit. The shift
// count 36 acts as 4.
TEST_F(Operators, OneOperandAndConstantForms) {
    const UnaryCase cases[] = {
        {Op::not_long, {}, 0, -1},
        {Op::neg_long, {}, 5, -5},
        {Op::neg_long, {}, INT32_MIN, INT32_MIN},
        {Op::abs_long, {}, -5, 5},
        {Op::abs_long, {}, INT32_MIN, INT32_MIN},
        {Op::sign_long, {}, -9, -1},
        {Op::sign_long, {}, 0, 0},
        {Op::sign_long, {}, 9, 1},
        {Op::inc_long, {}, 0x7FFFFFFF, INT32_MIN},
        {Op::dec_long, {}, INT32_MIN, 0x7FFFFFFF},
        {Op::mul2_long, {}, 0x40000000, INT32_MIN},
        {Op::div2_long, {}, -7, -3},  // toward zero
        {Op::div2_long, {}, 7, 3},
        {Op::div2_long, {}, INT32_MIN, -0x40000000},
        {Op::is_odd, {}, -3, -1},
        {Op::is_odd, {}, 4, 0},
        {Op::is_even, {}, 4, -1},
        {Op::is_even, {}, -3, 0},
        {Op::sign_extend_16, {}, 0x12348000, -32768},
        {Op::zero_extend_16, {}, -1, 0xFFFF},
        {Op::zero_extend_8, {}, -1, 0xFF},
        {Op::swap_halves, {}, 0x12345678, 0x56781234},
        {Op::eq_long_zero, {}, 0, -1},
        {Op::ne_long_zero, {}, 0, 0},
        {Op::gt_long_zero, {}, INT32_MIN, 0},
        {Op::ge_long_zero, {}, 0, -1},
        {Op::lt_long_zero, {}, -1, -1},
        {Op::le_long_zero, {}, 1, 0},
        // 32-bit constants, low word first.
        {Op::add_long_const, {0xFFFF, 0x7FFF}, 1, INT32_MIN},
        {Op::sub_long_const, {1, 0}, INT32_MIN, 0x7FFFFFFF},
        {Op::mul_long_const, {0xFFFD, 0xFFFF}, 7, -21},
        {Op::div_long_const, {2, 0}, -7, -3},
        {Op::and_long_const, {0x00FF, 0}, 0x1234, 0x34},
        {Op::or_long_const, {0, 0x8000}, 1, INT32_MIN + 1},
        {Op::eq_long_const, {0xFFFF, 0xFFFF}, -1, -1},
        {Op::ne_long_const, {0xFFFF, 0xFFFF}, -1, 0},
        {Op::gt_long_const, {0, 0}, -1, 0},
        {Op::ge_long_const, {5, 0}, 5, -1},
        {Op::lt_long_const, {0, 0}, -1, -1},
        {Op::le_long_const, {5, 0}, 6, 0},
        // 16-bit unsigned constants.
        {Op::add_word_const, {0xFFFF}, 1, 0x10000},
        {Op::sub_word_const, {0xFFFF}, 0, -65535},
        {Op::mul_word_const, {0x8000}, -1, -32768},
        {Op::div_word_const, {0xFFFF}, -65535, -1},
        {Op::div_word_const, {2}, -7, -3},
        // Shift by an inline count.
        {Op::shl_long_const, {4}, 0x01000001, 0x10000010},
        {Op::shr_long_const, {36}, INT32_MIN, 0x08000000},  // low 5 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(unary(c.op, c.value, c.operands), c.result)
            << static_cast<int>(c.op) << ": " << c.value;
}

struct MulDivCase {
    // Pushed in this order, with k on top; the opcode computes a * b / k.
    int32_t a, b, k;
    int32_t result;  // or the error when `error` is set
    ErrorCode error;
};

// The product has to stay wider than 16 bits until the division: 300 * 300 is 90000, and division
// by 10 brings it down to 9000. The quotient must fit a signed 16-bit value, so 90000 / 1 faults,
// while 2^30 / -32768 is -32768 and just fits.
TEST_F(Operators, MultiplyDivideOnSixteenBits) {
    const MulDivCase cases[] = {
        {300, 300, 10, 9000, 0},
        {-300, 300, 7, -12857, 0},     // truncated toward zero
        {0x10012C, 300, 10, 9000, 0},  // only the low 16 bits of each count
        {-32768, -32768, -32768, -32768, 0},
        {-32768, 1, -1, 0, 125},  // quotient 32768 does not fit
        {300, 300, 1, 0, 125},
        {300, 300, 0, 0, 125},  // k is not tested: a division fault
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, c.a);
        push_int(m, c.b);
        push_int(m, c.k);
        EXPECT_EQ(error_of(Op::mul_div_int), c.error) << c.a << " " << c.b << " " << c.k;
        if (c.error == 0) {
            EXPECT_EQ(depth(), 1);
            EXPECT_EQ(top_int(), c.result) << c.a << " " << c.b << " " << c.k;
        }
    }
}

struct RangeCase {
    Op op;
    int32_t value;
    bool fails;
};

// A check filters the top of the stack: in range, the value stays as it was for the next
// instruction; out of range, the error is 45. Neighbours such as 32767 and 32768 pin the limits
// exactly.
TEST_F(Operators, RangeChecksKeepTheValue) {
    const RangeCase cases[] = {
        {Op::check_int_range, -32768, false}, {Op::check_int_range, 32767, false},
        {Op::check_int_range, 32768, true},   {Op::check_int_range, -32769, true},
        {Op::check_word_range, 0, false},     {Op::check_word_range, 65535, false},
        {Op::check_word_range, -1, true},     {Op::check_word_range, 65536, true},
        {Op::check_byte_range, 255, false},   {Op::check_byte_range, 256, true},
        {Op::check_byte_range, -1, true},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, c.value);
        EXPECT_EQ(error_of(c.op), c.fails ? 45 : 0) << static_cast<int>(c.op) << " " << c.value;
        if (!c.fails) {
            EXPECT_EQ(top_int(), c.value);
        }
    }
    // Columns are value, lower bound, upper bound and expected error. Both bounds belong to the
    // range, so 1 and 10 pass for 1 to 10 while 0 and 11 fail. The bounds are popped and the value
    // stays.
    const int32_t bounds[][4] = {{5, 1, 10, 0},  {1, 1, 10, 0},   {10, 1, 10, 0},
                                 {0, 1, 10, 45}, {11, 1, 10, 45}, {-5, -10, -1, 0}};
    for (const auto& b : bounds) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, b[0]);
        push_int(m, b[1]);
        push_int(m, b[2]);
        EXPECT_EQ(error_of(Op::check_range), b[3]) << b[0];
        if (b[3] == 0) {
            EXPECT_EQ(depth(), 1);
            EXPECT_EQ(top_int(), b[0]);
        }
    }
}

// ---- reals ----

struct RealCase {
    Op op;
    double left;
    double right;
    double result;
};

// The results are compared exactly, so a handler has to round to the same double as the expression
// in the table, as with 0.1 + 0.2. The product 1e-600 lies far below the smallest denormal, about
// 4.9e-324, and becomes 0 without an error.
TEST_F(Operators, RealArithmetic) {
    const RealCase cases[] = {
        {Op::add_real, 0.1, 0.2, 0.1 + 0.2},
        {Op::sub_real, 1.0, 3.0, -2.0},
        {Op::mul_real, 1.5, -4.0, -6.0},
        {Op::div_real, 1.0, 3.0, 1.0 / 3.0},
        {Op::add_real, kInf, 1.0, kInf},  // exact with an infinite operand
        {Op::div_real, kInf, 0.0, kInf},
        {Op::mul_real, 1e-300, 1e-300, 0.0},  // underflow is masked
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_binary(c.op, c.left, c.right), c.result) << static_cast<int>(c.op);
    // A NaN is unequal to itself, so this case cannot stand in the table with its exact
    // comparison.
    EXPECT_TRUE(std::isnan(real_binary(Op::add_real, kQuietNaN, 1.0)));  // passes through
}

// The result column is a filler here. An infinite dividend over zero passes in the test above, but
// 1.0 / 0.0 faults, and so does 1.7e308 + 1.7e308, as 3.4e308 is beyond the largest double of
// about 1.8e308.
TEST_F(Operators, RealFaultsAreError125) {
    const RealCase cases[] = {
        {Op::div_real, 1.0, 0.0, 0},                                         // division by zero
        {Op::div_real, 0.0, 0.0, 0},                                         // invalid
        {Op::mul_real, 1e308, 10.0, 0},                                      // overflow
        {Op::add_real, 1.7e308, 1.7e308, 0}, {Op::sub_real, kInf, kInf, 0},  // invalid
        {Op::mul_real, 0.0, kInf, 0},        {Op::add_real, kSignallingNaN, 1.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_binary_error(c.op, c.left, c.right), 125) << static_cast<int>(c.op);
}

// The stack value is the left operand and the inline constant the right one. The values would show
// a swap: 2.0 / 0.5 is 4.0, the other way round it would be 0.25.
TEST_F(Operators, RealConstantForms) {
    const RealCase cases[] = {
        {Op::add_real_const, 2.0, 0.5, 2.5},
        {Op::sub_real_const, 2.0, 0.5, 1.5},
        {Op::mul_real_const, 2.0, 0.5, 1.0},
        {Op::div_real_const, 2.0, 0.5, 4.0},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.left);
        run(c.op, words_of(c.right));
        EXPECT_EQ(depth(), 1);
        EXPECT_EQ(top_real(), c.result) << static_cast<int>(c.op);
    }
    // The last result of the loop still lies below this operand. That does not matter, since the
    // handler's error is all that is compared.
    push_real(m, 1.0);
    EXPECT_EQ(error_of(Op::div_real_const, words_of(0.0)), 125);
}

struct RealCompareCase {
    Op op;
    double left;
    double right;
    bool result;
};

TEST_F(Operators, RealComparisons) {
    const RealCompareCase cases[] = {
        {Op::eq_real, 1.0, 1.0, true},  {Op::eq_real, 0.0, -0.0, true},
        {Op::ne_real, 1.0, 2.0, true},  {Op::ne_real, 2.0, 2.0, false},
        {Op::lt_real, -1.0, 0.0, true}, {Op::lt_real, 0.0, 0.0, false},
        {Op::le_real, 0.0, 0.0, true},  {Op::le_real, 1.0, 0.0, false},
        {Op::gt_real, 2.0, 1.0, true},  {Op::gt_real, -kInf, 1.0, false},
        {Op::ge_real, 1.0, 1.0, true},  {Op::ge_real, 0.5, 1.0, false},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.left);
        push_real(m, c.right);
        run(c.op);
        EXPECT_EQ(depth(), 1);
        EXPECT_EQ(top_int(), c.result ? -1 : 0) << static_cast<int>(c.op);
    }
    // Each constant form is measured against its plain form instead of a second table, so the list
    // must pair matching opcodes. With 1.0 on the right, the values 0.5, 1.0 and 1.5 cover less,
    // equal and greater.
    const std::pair<Op, Op> with_constant[] = {
        {Op::eq_real, Op::eq_real_const}, {Op::ne_real, Op::ne_real_const},
        {Op::lt_real, Op::lt_real_const}, {Op::le_real, Op::le_real_const},
        {Op::gt_real, Op::gt_real_const}, {Op::ge_real, Op::ge_real_const},
    };
    for (const auto& [plain, constant] : with_constant) {
        for (double x : {0.5, 1.0, 1.5}) {
            real_binary(plain, x, 1.0);
            // The expected answer has to be read before sp is reset and the stack reused for the
            // constant form.
            const int32_t expected = top_int();
            m.sp = dseg::kEvalStackBase;
            push_real(m, x);
            run(constant, words_of(1.0));
            EXPECT_EQ(top_int(), expected) << static_cast<int>(constant) << " " << x;
        }
    }
    // An unordered comparison is the coprocessor's invalid operation.
    EXPECT_EQ(real_binary_error(Op::eq_real, kQuietNaN, 1.0), 125);
    m.sp = dseg::kEvalStackBase;
    push_real(m, kQuietNaN);
    EXPECT_EQ(error_of(Op::lt_real_const, words_of(1.0)), 125);
}

TEST_F(Operators, ApproximateEqualityIgnoresTheLastSixteenBits) {
    const RealCompareCase cases[] = {
        {Op::approx_eq_real, 1.0, 1.0 + std::ldexp(1.0, -40), true},
        {Op::approx_eq_real, 1.0, 1.0 + std::ldexp(1.0, -30), false},
        {Op::approx_eq_real, 0.0, -0.0, false},
        {Op::approx_eq_real, kQuietNaN, kQuietNaN, true},  // no coprocessor, no fault
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.left);
        push_real(m, c.right);
        run(c.op);
        EXPECT_EQ(top_int(), c.result ? -1 : 0) << c.left << " " << c.right;
    }
    // Rounding at bit 15: ...7FFF and ...8000 round apart; ...8000 rounds up
    // into the next 48-bit value, with the carry running through the words.
    const uint64_t pairs[][3] = {
        {0x3FF0000000008000, 0x3FF0000000010000, 1},
        {0x3FF0000000007FFF, 0x3FF0000000008000, 0},
        {0x3FEFFFFFFFFF8000, 0x3FF0000000000000, 1},
    };
    // The third column is the expected equality. In the first row both patterns round to
    // 0x3FF0000000010000 although they lie 0x8000 apart. In the second they are adjacent doubles,
    // yet one rounds down to 0x3FF0000000000000 and the other up, so they differ.
    for (const auto& p : pairs) {
        m.sp = dseg::kEvalStackBase;
        push_bits(p[0]);
        push_bits(p[1]);
        run(Op::approx_eq_real);
        EXPECT_EQ(top_int(), p[2] ? -1 : 0) << std::hex << p[0] << " " << p[1];
    }
}

struct ConversionCase {
    double value;
    int32_t result;
    ErrorCode error;
};

// The fraction is cut off before the range counts: 2147483647.9 becomes 2147483647 and passes,
// while 2147483648.0 is one past the largest value. Values out of range give 125 here, where
// round_to_long answers them with 2.
TEST_F(Operators, TruncationToInteger) {
    const ConversionCase cases[] = {
        {-2.7, -2, 0},
        {2.7, 2, 0},
        {-0.5, 0, 0},
        {2147483647.9, 2147483647, 0},
        {-2147483648.9, INT32_MIN, 0},
        {2147483648.0, 0, 125},  // the coprocessor's invalid operation
        {-2147483649.0, 0, 125},
        {kInf, 0, 125},
        {kQuietNaN, 0, 125},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.value);
        EXPECT_EQ(error_of(Op::real_to_long), c.error) << c.value;
        if (c.error == 0) {
            EXPECT_EQ(top_int(), c.result) << c.value;
        }
    }
}

TEST_F(Operators, RoundingToIntegerHalvesAwayFromZero) {
    const ConversionCase cases[] = {
        {0.5, 1, 0},
        {-0.5, -1, 0},
        {2.5, 3, 0},
        {-2.5, -3, 0},
        {0.49, 0, 0},
        {-0.49999999999999994, 0, 0},
        {1.4999999999999998, 1, 0},
        {std::ldexp(1.0, -1074), 0, 0},  // denormal
        {-0.0, 0, 0},
        {2147483647.4, 2147483647, 0},
        {-2147483647.5, INT32_MIN, 0},
        {1e9 + 0.5, 1000000001, 0},
        {2147483648.0, 0, 2},  // a magnitude of 2^31 or more
        {-2147483648.0, 0, 2},
        {2147483647.5, 0, 2},  // would round to 2^31
        {kInf, 0, 2},
        {-kQuietNaN, 0, 2},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.value);
        EXPECT_EQ(error_of(Op::round_to_long), c.error) << c.value;
        if (c.error == 0) {
            EXPECT_EQ(top_int(), c.result) << c.value;
        }
    }
}

TEST_F(Operators, IntegerToReal) {
    // Both opcodes must give the same real. The magnitude of INT32_MIN, 2^31, does not fit a
    // signed 32-bit integer, so a conversion that first negates the value has to allow for that.
    for (Op op : {Op::long_to_real, Op::long_to_real_alt}) {
        m.sp = dseg::kEvalStackBase;
        push_int(m, INT32_MIN);
        run(op);
        EXPECT_EQ(top_real(), -2147483648.0);
    }
}

struct PatternCase {
    Op op;
    uint64_t bits;
    bool result;
};

// These answers differ from a numeric comparison with 0.0, so ordinary double comparisons cannot
// replace the handlers. 0x0008000000000000 counts as zero for real_is_zero and at the same time as
// positive for real_positive, while the smallest denormal is not positive. Minus zero is negative
// by its sign bit, yet real_nonzero takes it for zero.
TEST_F(Operators, RealTestsLookAtTheBitPattern) {
    constexpr uint64_t kOne = 0x3FF0000000000000;
    constexpr uint64_t kMinusOne = 0xBFF0000000000000;
    constexpr uint64_t kMinusZero = 0x8000000000000000;
    constexpr uint64_t kDenormal = 0x0000000000000001;
    constexpr uint64_t kHighDenormal = 0x0008000000000000;
    const PatternCase cases[] = {
        {Op::real_nonzero, kOne, true},           {Op::real_nonzero, 0, false},
        {Op::real_nonzero, kDenormal, false},     {Op::real_nonzero, kMinusZero, false},
        {Op::real_is_zero, kHighDenormal, true},  {Op::real_is_zero, kMinusOne, false},
        {Op::real_positive, kOne, true},          {Op::real_positive, kDenormal, false},
        {Op::real_positive, kHighDenormal, true}, {Op::real_positive, kMinusOne, false},
        {Op::real_not_negative, 0, true},         {Op::real_not_negative, kMinusZero, false},
        {Op::real_negative, kMinusZero, true},    {Op::real_negative, kOne, false},
        {Op::real_not_positive, kMinusOne, true}, {Op::real_not_positive, kDenormal, true},
        {Op::real_not_positive, kOne, false},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_bits(c.bits);
        run(c.op);
        EXPECT_EQ(top_int(), c.result ? -1 : 0)
            << static_cast<int>(c.op) << " " << std::hex << c.bits;
    }
}

// The patterns are compared because 0.0 == -0.0 holds for doubles and would hide a wrong sign.
// Negation flips the top bit, except that +0 and the denormal in the last row keep their plus
// sign.
TEST_F(Operators, NegationKeepsAZeroHighWord) {
    const uint64_t cases[][2] = {
        {0x3FF0000000000000, 0xBFF0000000000000},
        {0xBFF0000000000000, 0x3FF0000000000000},
        {0x8000000000000000, 0x0000000000000000},  // -0 becomes +0
        {0x0000000000000000, 0x0000000000000000},
        {0x0000000000000001, 0x0000000000000001},  // high word 0: unchanged
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_bits(c[0]);
        run(Op::neg_real);
        EXPECT_EQ(top_bits(), c[1]) << std::hex << c[0];
    }
}

TEST_F(Operators, RealMinimumAndMaximum) {
    const RealCase cases[] = {
        {Op::min_real, 1.0, 2.0, 1.0},    {Op::min_real, 2.0, -3.0, -3.0},
        {Op::min_real, -1.0, -2.0, -2.0}, {Op::max_real, -1.0, -2.0, -1.0},
        {Op::max_real, 1.0, 2.0, 2.0},    {Op::max_real, -kInf, 0.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_binary(c.op, c.left, c.right), c.result) << static_cast<int>(c.op);
    // -0 and +0 are equal as signed magnitudes: the left operand stays.
    EXPECT_EQ(bits_of(real_binary(Op::min_real, 0.0, -0.0)), 0u);
    // Checked on the bits, since == between doubles cannot tell which zero was returned. Here the
    // left operand -0.0 must survive, so the pattern is the sign bit alone.
    EXPECT_EQ(bits_of(real_binary(Op::max_real, -0.0, 0.0)), 0x8000000000000000u);
}

struct PowerCase {
    double base;
    int32_t exponent;
    double result;
    ErrorCode error;
};

// Squares of the base are multiplied together for the set bits of the exponent: 10 is 1010 in
// binary, so 2^10 is 2^2 * 2^8. A negative exponent takes the reciprocal afterwards, which needs
// the register's wider range: 2^1074 is above the largest double, yet 2^-1074 must come out as the
// smallest denormal. The magnitude of INT32_MIN is 2^31, which an int32_t cannot hold. An exponent
// of 0 gives 1, even for 0.0 and infinity.
TEST_F(Operators, PowerByRepeatedSquaring) {
    const PowerCase cases[] = {
        {2.0, 10, 1024.0, 0},
        {2.0, -1, 0.5, 0},
        {-2.0, 3, -8.0, 0},
        {-8.0, 3, -512.0, 0},
        {0.0, 0, 1.0, 0},
        {kInf, 0, 1.0, 0},
        {0.0, 5, 0.0, 0},
        {3.0, 0, 1.0, 0},
        {1.0, INT32_MIN, 1.0, 0},
        {2.0, -1074, std::ldexp(1.0, -1074), 0},  // 2^1074 fits the register range
        {10.0, 400, 0, 125},                      // overflow at the store
        {0.0, -1, 0, 125},                        // division by zero
        {kInf, 2, kInf, 0},
        {-kInf, -3, -0.0, 0},
        // A reciprocal in the denormal range, rounded to 53 bits in the
        // register before the store rounds it again: one unit below the
        // reciprocal rounded once.
        {0x1.bcbc073529d9dp+1023, -1, 0x0.49ae0f0c9eb26p-1022, 0},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        push_real(m, c.base);
        push_int(m, c.exponent);
        EXPECT_EQ(error_of(Op::pow_real_long), c.error) << c.base << " ^ " << c.exponent;
        if (c.error == 0) {
            EXPECT_EQ(depth(), 1);
            // With == the -0.0 expected for -kInf to the power -3 would also accept +0.0.
            EXPECT_EQ(bits_of(top_real()), bits_of(c.result)) << c.base << " ^ " << c.exponent;
        }
    }
    // 10^-320 lies in the denormal range; its reciprocal 10^320 only exists
    // in the register.
    EXPECT_GT(math::power_by_squaring(m, 10.0, -320), 0.0);
    // Denormals are about 4.9e-324 apart, so 1e-320 is roughly 2024 units and one unit is a
    // relative step of about 5e-4. The tolerance of 1e-3 thus allows about two units.
    EXPECT_NEAR(math::power_by_squaring(m, 10.0, -320) / 1e-320, 1.0, 1e-3);
}

// ---- in-place updates ----

struct NearUpdateCase {
    Op op;
    // The cell's content within its width, written as an unsigned pattern; the tests fill in the
    // bits outside it.
    uint32_t initial;
    int32_t value;  // popped, unless the opcode takes none
    uint32_t expected;
    ErrorCode error;
};

class Updates : public HandlerTest {
  protected:
    // Increment and decrement work on the cell alone. Pushing a value for them would leave it on
    // the stack and break the depth check, so an integer opcode of this kind has to be listed
    // here, in its near and its reference form, when it joins the case tables.
    static bool takes_no_value(Op op) {
        switch (op) {
            case Op::inc_long_var:
            case Op::dec_long_var:
            case Op::inc_int_var:
            case Op::dec_int_var:
            case Op::inc_byte_var:
            case Op::dec_byte_var:
            case Op::inc_long_ref:
            case Op::dec_long_ref:
            case Op::inc_int_ref:
            case Op::dec_int_ref:
            case Op::inc_byte_ref:
            case Op::dec_byte_ref:
                return true;
            default:
                return false;
        }
    }
};

// The cases run on a 32-bit cell preset to AAAAAAAAh outside the width, so
// each case also shows that the update stays within its width.
struct WidthCase {
    int width;
    std::vector<NearUpdateCase> cases;
};

// Signed results are written as patterns: 5 + -7 is -2, or 0xFFFFFFFE. 0x10000 * 0x10001 is
// 0x100010000, of which the low 32 bits are 0x10000. Dividing 0x80000000 by -1 leaves the cell as
// it is without an error, unlike the 16-bit case in the next table.
const std::vector<NearUpdateCase> kLongCases = {
    {Op::store_long_var, 0, -5, 0xFFFFFFFB, 0},
    {Op::inc_long_var, 0x7FFFFFFF, 0, 0x80000000, 0},
    {Op::dec_long_var, 0, 0, 0xFFFFFFFF, 0},
    {Op::add_long_var, 5, -7, 0xFFFFFFFE, 0},
    {Op::sub_long_var, 5, 7, 0xFFFFFFFE, 0},
    {Op::mul_long_var, 0x10000, 0x10001, 0x10000, 0},
    {Op::div_long_var, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3), 0},
    {Op::div_long_var, 0x80000000, -1, 0x80000000, 0},
    {Op::div_long_var, 5, 0, 0, 1},
    {Op::and_long_var, 0xFF00FF00, 0x0FF00FF0, 0x0F000F00, 0},
    {Op::or_long_var, 0xFF00FF00, 0x0FF00FF0, 0xFFF0FFF0, 0},
    {Op::xor_long_var, 0xFF00FF00, 0x0FF00FF0, 0xF0F0F0F0, 0},
    {Op::shl_long_var, 1, 33, 2, 0},
    {Op::shr_long_var, 0x80000000, 31, 1, 0},
};
// The divisor is cut to 16 bits before it is tested: 0x10005 divides as 5 and gives 20, and
// 0x10000 counts as 0 and gives error 1. 0x8000 / -1 is 32768, too large for a signed 16-bit
// quotient. The product 300 * 300 is 90000, stored as 24464.
const std::vector<NearUpdateCase> kIntCases = {
    {Op::inc_int_var, 0x7FFF, 0, 0x8000, 0},
    {Op::dec_int_var, 0, 0, 0xFFFF, 0},
    {Op::add_int_var, 0xFFFF, 2, 1, 0},
    {Op::sub_int_var, 1, 2, 0xFFFF, 0},
    {Op::mul_int_var, 300, 300, (300 * 300) & 0xFFFF, 0},
    {Op::div_int_var, static_cast<uint16_t>(-7), 2, static_cast<uint16_t>(-3), 0},
    {Op::div_int_var, 100, 0x10005, 20, 0},  // the divisor in its own width
    {Op::div_int_var, 0x8000, -1, 0, 125},   // the processor's division fault
    {Op::div_int_var, 5, 0, 0, 1},
    {Op::div_int_var, 5, 0x10000, 0, 1},
    {Op::or_int_var, 0x00F0, 0x0F00, 0x0FF0, 0},
    {Op::and_int_var, 0x00F0, 0x0FF0, 0x00F0, 0},
    {Op::xor_int_var, 0xFFFF, 0x00FF, 0xFF00, 0},
    {Op::shl_int_var, 0x4001, 1, 0x8002, 0},
    {Op::shl_int_var, 1, 16, 0, 0},
    {Op::shr_int_var, 0x8000, 15, 1, 0},  // logical
};
// Bytes are unsigned here: 200 / 3 is 66, while 200 read as a signed byte would be -56 and give
// -18. Results are taken modulo 256, so 200 + 100 stores 44 and 16 * 17 stores 16. The divisor
// 0x103 counts as 3 and 0x100 as 0, which is error 1.
const std::vector<NearUpdateCase> kByteCases = {
    {Op::inc_byte_var, 0xFF, 0, 0, 0},       {Op::dec_byte_var, 0, 0, 0xFF, 0},
    {Op::add_byte_var, 200, 100, 44, 0},     {Op::sub_byte_var, 1, 2, 0xFF, 0},
    {Op::mul_byte_var, 16, 17, 16, 0},       {Op::div_byte_var, 200, 3, 66, 0},
    {Op::div_byte_var, 200, 0x103, 66, 0},   {Op::div_byte_var, 200, 0x100, 0, 1},
    {Op::or_byte_var, 0x0F, 0xF0, 0xFF, 0},  {Op::and_byte_var, 0x3C, 0x0F, 0x0C, 0},
    {Op::xor_byte_var, 0xFF, 0x0F, 0xF0, 0}, {Op::shl_byte_var, 0x81, 1, 0x02, 0},
    {Op::shr_byte_var, 0x80, 7, 1, 0},
};

TEST_F(Updates, NearIntegerVariables) {
    const WidthCase widths[] = {{4, kLongCases}, {2, kIntCases}, {1, kByteCases}};
    for (const auto& w : widths) {
        // For width 2, keep is 0xAAAA0000 and mask is 0xFFFF; for width 1 they are 0xAAAAAA00 and
        // 0xFF. Width 4 is handled apart, because shifting a 32-bit value by 32 is undefined in
        // C++.
        const uint32_t keep = w.width == 4 ? 0 : 0xAAAAAAAAu << (8 * w.width);
        const uint32_t mask = w.width == 4 ? 0xFFFFFFFF : (1u << (8 * w.width)) - 1;
        for (const auto& c : w.cases) {
            m.sp = dseg::kEvalStackBase;
            ds_write32(m, kVar, keep | c.initial);
            if (!takes_no_value(c.op)) push_int(m, c.value);
            EXPECT_EQ(error_of(c.op, {kVar}), c.error) << static_cast<int>(c.op);
            // After a fault the cell and the stack are left unexamined; the expected column is a
            // filler in those rows.
            if (c.error != 0) continue;
            // The opcode and its one operand word take four bytes, so ip shows that the handler
            // stepped over its operand.
            EXPECT_EQ(m.ip, 4);
            EXPECT_EQ(depth(), 0) << static_cast<int>(c.op);
            EXPECT_EQ(ds_read32(m, kVar), keep | (c.expected & mask))
                << static_cast<int>(c.op) << " from " << c.initial;
        }
    }
}

// The same operations through a far address, on a cell outside the data
// segment.
TEST_F(Updates, IntegerCellsThroughReferences) {
    // Translates the near opcode of a case to its reference form, so the three tables above serve
    // both tests. A near opcode without an entry is skipped further down, so a new pair has to be
    // added here for its cases to run through references.
    const std::pair<Op, Op> near_to_ref[] = {
        {Op::inc_long_var, Op::inc_long_ref}, {Op::dec_long_var, Op::dec_long_ref},
        {Op::add_long_var, Op::add_long_ref}, {Op::sub_long_var, Op::sub_long_ref},
        {Op::mul_long_var, Op::mul_long_ref}, {Op::div_long_var, Op::div_long_ref},
        {Op::or_long_var, Op::or_long_ref},   {Op::and_long_var, Op::and_long_ref},
        {Op::xor_long_var, Op::xor_long_ref}, {Op::shl_long_var, Op::shl_long_ref},
        {Op::shr_long_var, Op::shr_long_ref}, {Op::inc_int_var, Op::inc_int_ref},
        {Op::dec_int_var, Op::dec_int_ref},   {Op::add_int_var, Op::add_int_ref},
        {Op::sub_int_var, Op::sub_int_ref},   {Op::mul_int_var, Op::mul_int_ref},
        {Op::div_int_var, Op::div_int_ref},   {Op::or_int_var, Op::or_int_ref},
        {Op::and_int_var, Op::and_int_ref},   {Op::xor_int_var, Op::xor_int_ref},
        {Op::shl_int_var, Op::shl_int_ref},   {Op::shr_int_var, Op::shr_int_ref},
        {Op::inc_byte_var, Op::inc_byte_ref}, {Op::dec_byte_var, Op::dec_byte_ref},
        {Op::add_byte_var, Op::add_byte_ref}, {Op::sub_byte_var, Op::sub_byte_ref},
        {Op::mul_byte_var, Op::mul_byte_ref}, {Op::div_byte_var, Op::div_byte_ref},
        {Op::or_byte_var, Op::or_byte_ref},   {Op::and_byte_var, Op::and_byte_ref},
        {Op::xor_byte_var, Op::xor_byte_ref}, {Op::shl_byte_var, Op::shl_byte_ref},
        {Op::shr_byte_var, Op::shr_byte_ref},
    };
    // The cell lies 6 bytes into the block, so a handler that used the block's start would change
    // the wrong bytes.
    const pc::FarPtr cell = far_block() + 6;
    const WidthCase widths[] = {{4, kLongCases}, {2, kIntCases}, {1, kByteCases}};
    for (const auto& w : widths) {
        const uint32_t keep = w.width == 4 ? 0 : 0xAAAAAAAAu << (8 * w.width);
        const uint32_t mask = w.width == 4 ? 0xFFFFFFFF : (1u << (8 * w.width)) - 1;
        for (const auto& c : w.cases) {
            // end_program marks that no pair was found; it can do so because the list has no
            // reference form of that value.
            Op ref_op = Op::end_program;
            for (const auto& [near, ref] : near_to_ref)
                if (near == c.op) ref_op = ref;
            if (ref_op == Op::end_program) continue;  // the store has no reference form
            m.sp = dseg::kEvalStackBase;
            m.mem.write32(cell, keep | c.initial);
            // The address goes below the value; an increment or decrement finds it on top. The
            // reference forms take no inline operand, so the depth check afterwards covers both
            // address and value.
            push_far(m, cell);
            if (!takes_no_value(ref_op)) push_int(m, c.value);
            EXPECT_EQ(error_of(ref_op), c.error) << static_cast<int>(ref_op);
            if (c.error != 0) continue;
            EXPECT_EQ(depth(), 0) << static_cast<int>(ref_op);
            EXPECT_EQ(m.mem.read32(cell), keep | (c.expected & mask)) << static_cast<int>(ref_op);
        }
    }
}

struct RealUpdateCase {
    Op op;
    double initial;
    double value;
    double expected;
    ErrorCode error;
};

// Each case runs twice with the same numbers, first on a near variable and then on a far cell, so
// the two forms must agree on the results and on error 125.
TEST_F(Updates, RealVariablesNearAndThroughReferences) {
    const RealUpdateCase near_cases[] = {
        {Op::inc_real_var, 1.5, 0, 2.5, 0},   {Op::dec_real_var, 1.5, 0, 0.5, 0},
        {Op::add_real_var, 1.5, 2.0, 3.5, 0}, {Op::sub_real_var, 1.5, 2.0, -0.5, 0},
        {Op::mul_real_var, 1.5, 2.0, 3.0, 0}, {Op::div_real_var, 1.5, 2.0, 0.75, 0},
        {Op::div_real_var, 1.5, 0.0, 0, 125}, {Op::mul_real_var, 1e300, 1e300, 0, 125},
    };
    const std::pair<Op, Op> near_to_ref[] = {
        {Op::inc_real_var, Op::inc_real_ref}, {Op::dec_real_var, Op::dec_real_ref},
        {Op::add_real_var, Op::add_real_ref}, {Op::sub_real_var, Op::sub_real_ref},
        {Op::mul_real_var, Op::mul_real_ref}, {Op::div_real_var, Op::div_real_ref},
    };
    const pc::FarPtr cell = far_block() + 2;
    for (const auto& c : near_cases) {
        const bool no_value = c.op == Op::inc_real_var || c.op == Op::dec_real_var;
        m.sp = dseg::kEvalStackBase;
        // The segment is addressed as bytes, so the double is copied in and out with memcpy; a
        // cast pointer could break the alignment and aliasing rules.
        std::memcpy(m.ds + kVar, &c.initial, 8);
        if (!no_value) push_real(m, c.value);
        EXPECT_EQ(error_of(c.op, {kVar}), c.error) << static_cast<int>(c.op);
        if (c.error == 0) {
            double stored;
            std::memcpy(&stored, m.ds + kVar, 8);
            EXPECT_EQ(stored, c.expected) << static_cast<int>(c.op);
            EXPECT_EQ(depth(), 0);
        }

        Op ref_op = Op::end_program;
        for (const auto& [near, ref] : near_to_ref)
            if (near == c.op) ref_op = ref;
        // The near run may have ended in a fault with operands still on the stack, so it is
        // cleared before the reference form runs.
        m.sp = dseg::kEvalStackBase;
        const uint64_t bits = bits_of(c.initial);
        // The double is written in 32-bit halves, the low one at the lower address; the read below
        // joins them in the same order.
        m.mem.write32(cell, static_cast<uint32_t>(bits));
        m.mem.write32(cell + 4, static_cast<uint32_t>(bits >> 32));
        push_far(m, cell);
        if (!no_value) push_real(m, c.value);
        EXPECT_EQ(error_of(ref_op), c.error) << static_cast<int>(ref_op);
        if (c.error == 0) {
            const uint64_t got = m.mem.read32(cell) | (uint64_t{m.mem.read32(cell + 4)} << 32);
            EXPECT_EQ(real_of(got), c.expected) << static_cast<int>(ref_op);
            EXPECT_EQ(depth(), 0);
        }
    }
}

struct BoolCase {
    Op op;
    uint8_t initial;
    int32_t value;
    uint8_t expected;
};

// A nonzero value counts as true, so or_bool_var with 2 stores 0xFF. A value that changes nothing
// leaves the byte alone: or_bool_var with 0 keeps a 1 and does not make it 0xFF. Exclusive or with
// true has to test the byte rather than invert its bits, as inverting 1 would give 0xFE, which is
// still true, instead of 0.
TEST_F(Updates, BooleanVariables) {
    const BoolCase cases[] = {
        {Op::or_bool_var, 0, -1, 0xFF},  {Op::or_bool_var, 0, 2, 0xFF},
        {Op::or_bool_var, 1, 0, 1},      {Op::and_bool_var, 0xFF, 0, 0},
        {Op::and_bool_var, 1, -1, 1},    {Op::xor_bool_var, 0xFF, -1, 0},
        {Op::xor_bool_var, 0, -1, 0xFF}, {Op::xor_bool_var, 1, -1, 0},  // 1 is true too
        {Op::xor_bool_var, 1, 0, 1},
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        m.ds[kVar] = c.initial;
        push_int(m, c.value);
        run(c.op, {kVar});
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(m.ds[kVar], c.expected) << static_cast<int>(c.op) << " " << int{c.initial};
    }
}

// The reference names one bit of a byte, and the other bits must survive: setting bit 7 of 0x01
// gives 0x81, and clearing bit 0 of 0xFF gives 0xFE. The bit number counts modulo 8, so 0x0A, or
// 10, means bit 2 with the value 0x04.
TEST_F(Updates, BitsThroughBooleanReferences) {
    const pc::FarPtr cell = far_block();
    struct {
        Op op;
        uint8_t bit;
        int32_t value;
        uint8_t initial;
        uint8_t expected;
    } const cases[] = {
        {Op::or_bool_ref, 3, -1, 0x00, 0x08},    {Op::or_bool_ref, 3, 0, 0x00, 0x00},
        {Op::or_bool_ref, 7, 1, 0x01, 0x81},     {Op::and_bool_ref, 0, 0, 0xFF, 0xFE},
        {Op::and_bool_ref, 0, -1, 0xFF, 0xFF},   {Op::xor_bool_ref, 5, -1, 0x20, 0x00},
        {Op::xor_bool_ref, 5, -1, 0x00, 0x20},   {Op::xor_bool_ref, 5, 0, 0x00, 0x00},
        {Op::or_bool_ref, 0x0A, -1, 0x00, 0x04},  // the bit number within the byte
    };
    for (const auto& c : cases) {
        m.sp = dseg::kEvalStackBase;
        m.mem.write8(cell, c.initial);
        push_far(m, cell);
        // The bit number goes into byte 4 of the slot that push_far has just filled, so this must
        // come before push_int puts the value on top.
        slot(m)[4] = c.bit;
        push_int(m, c.value);
        run(c.op);
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(m.mem.read8(cell), c.expected) << static_cast<int>(c.op) << " bit " << int{c.bit};
    }
}

// ---- whole programs ----

// An arithmetic fault ends an untrapped program with "Error # 125" and exit
// status 125; what was printed before it stays.
TEST(OperatorPrograms, FaultsEndTheRunWithTheirErrorNumber) {
    auto op = [](Op o) { return static_cast<uint16_t>(o); };
    // clang-format off
    struct {
        // The operand words decide which fault comes. push_real_high supplies the top word of a
        // double and the rest is zero: 0x3FF0 is 1.0, and 0x41E0 is 2^31, too large for
        // round_to_long. The long constant 0, 1 has low word 0 and high word 1, or 65536, just
        // above the word range.
        std::vector<uint16_t> tail;  // after printing -7 / 2 and -7 mod 2
        // The number is printed with three digits, so error 1 appears as 001 while the exit status
        // is plain 1.
        std::string out;
        int status;
    } const cases[] = {
        {{op(Op::push_real_high), 0x3FF0, op(Op::push_real_high), 0, op(Op::div_real)},
         "-3 -1\nError # 125\n", 125},
        {{op(Op::push_5), op(Op::push_0), op(Op::div_long)}, "-3 -1\nError # 001\n", 1},
        {{op(Op::push_real_high), 0x41E0, op(Op::round_to_long)}, "-3 -1\nError # 002\n", 2},
        {{op(Op::push_long_const), 0, 1, op(Op::check_word_range)}, "-3 -1\nError # 045\n", 45},
    };
    // clang-format on
    for (const auto& c : cases) {
        // clang-format off
        std::vector<uint16_t> code = {
            op(Op::statement),
            op(Op::push_long_const), static_cast<uint16_t>(-7), 0xFFFF,
            op(Op::push_2),
            op(Op::div_long),
            op(Op::print_long),
            op(Op::print_space),
            op(Op::push_long_const), static_cast<uint16_t>(-7), 0xFFFF,
            op(Op::push_2),
            op(Op::mod_long),
            op(Op::print_long),
            op(Op::newline),
            op(Op::statement),
        };
        // clang-format on
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        // The tail is expected to fault before this word is reached. If it did not, the run would
        // end here without the error line, and the output comparison would fail.
        code.push_back(op(Op::end_program));
        const zin::testing::RunResult result =
            zin::testing::run_image(zin::testing::image_of(code));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
    }
}

}  // namespace
}  // namespace zin::interp
