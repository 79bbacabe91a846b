// Real operators and conversions.
//
// Every real opcode takes its operands from the slots (or from four inline
// words), computes one IEEE double operation and checks the result as the
// coprocessor would trap under control word 1272h (math/fpu.h): invalid
// operation, division by zero and overflow are error 125. Nothing is kept
// between opcodes. The real tests, the negation, the minimum and maximum,
// the approximate equality and the rounding conversion look only at the bit
// patterns and never fault.
#include "interp/detail/operators.h"

#include <cstring>

#include "interp/core/dispatch.h"
#include "interp/numeric.h"
#include "math/fpu.h"
#include "math/functions.h"
#include "math/register_real.h"

namespace zin::interp {

namespace {

using detail::truth;

inline uint64_t slot_bits(Machine& m, int depth = 0) {
    uint64_t bits;
    std::memcpy(&bits, slot(m, depth), 8);
    return bits;
}
// The top 16 bits of a real: sign, exponent field and four mantissa bits.
inline uint16_t high_word(uint64_t bits) {
    return static_cast<uint16_t>(bits >> 48);
}
inline uint16_t exponent_field(uint64_t bits) {
    return static_cast<uint16_t>((bits >> 52) & 0x7FF);
}
inline constexpr uint64_t kSignBit = 0x8000000000000000;

// ---- arithmetic ----

template <class Operation>
inline void real_binary(Machine& m, Operation operation) {
    const double right = slot_real(m, 0);
    drop(m);
    const double left = slot_real(m, 0);
    set_slot_real(m, 0, math::check_real(m, operation(left, right), left, right));
}

template <class Operation>
inline void real_with_constant(Machine& m, Operation operation) {
    const double k = operand_real(m, 0);
    skip_operands(m, 4);
    const double x = slot_real(m, 0);
    set_slot_real(m, 0, math::check_real(m, operation(x, k), x, k));
}

void op_add_real(Machine& m) {
    real_binary(m, real_add);
}
void op_sub_real(Machine& m) {
    real_binary(m, real_subtract);
}
void op_mul_real(Machine& m) {
    real_binary(m, real_multiply);
}
void op_div_real(Machine& m) {
    real_binary(m, real_divide);
}
void op_add_real_const(Machine& m) {
    real_with_constant(m, real_add);
}
void op_sub_real_const(Machine& m) {
    real_with_constant(m, real_subtract);
}
void op_mul_real_const(Machine& m) {
    real_with_constant(m, real_multiply);
}
void op_div_real_const(Machine& m) {
    real_with_constant(m, real_divide);
}

// ---- comparison ----

// A comparison on the coprocessor: an unordered pair (a NaN) is an invalid
// operation.
template <class Relation>
inline void real_compare(Machine& m, Relation relation) {
    const double right = slot_real(m, 0);
    drop(m);
    const double left = slot_real(m, 0);
    math::check_compare(m, left, right);
    set_slot_int(m, 0, truth(relation(left, right)));
}

template <class Relation>
inline void real_compare_constant(Machine& m, Relation relation) {
    const double k = operand_real(m, 0);
    skip_operands(m, 4);
    const double x = slot_real(m, 0);
    math::check_compare(m, x, k);
    set_slot_int(m, 0, truth(relation(x, k)));
}

inline bool equal(double a, double b) {
    return a == b;
}
inline bool not_equal(double a, double b) {
    return a != b;
}
inline bool less(double a, double b) {
    return a < b;
}
inline bool less_equal(double a, double b) {
    return a <= b;
}
inline bool greater(double a, double b) {
    return a > b;
}
inline bool greater_equal(double a, double b) {
    return a >= b;
}

void op_eq_real(Machine& m) {
    real_compare(m, equal);
}
void op_ne_real(Machine& m) {
    real_compare(m, not_equal);
}
void op_lt_real(Machine& m) {
    real_compare(m, less);
}
void op_le_real(Machine& m) {
    real_compare(m, less_equal);
}
void op_gt_real(Machine& m) {
    real_compare(m, greater);
}
void op_ge_real(Machine& m) {
    real_compare(m, greater_equal);
}
void op_eq_real_const(Machine& m) {
    real_compare_constant(m, equal);
}
void op_ne_real_const(Machine& m) {
    real_compare_constant(m, not_equal);
}
void op_lt_real_const(Machine& m) {
    real_compare_constant(m, less);
}
void op_le_real_const(Machine& m) {
    real_compare_constant(m, less_equal);
}
void op_gt_real_const(Machine& m) {
    real_compare_constant(m, greater);
}
void op_ge_real_const(Machine& m) {
    real_compare_constant(m, greater_equal);
}

// Approximate equality: each pattern is rounded to its upper 48 bits (bit 15
// added in, the carry running up) and the upper 48 bits are compared. Values
// that differ only in the last 16 mantissa bits are equal; +0 and -0 differ.
inline uint64_t upper_48_rounded(uint64_t bits) {
    return ((bits >> 16) + ((bits >> 15) & 1)) & 0xFFFFFFFFFFFF;
}
void op_approx_eq_real(Machine& m) {
    const uint64_t right = slot_bits(m, 0);
    drop(m);
    set_slot_int(m, 0, truth(upper_48_rounded(slot_bits(m, 0)) == upper_48_rounded(right)));
}

// ---- conversions ----

// Truncation: the coprocessor's integer store under the chop control word;
// a value outside the 32-bit range is an invalid operation.
void op_real_to_long(Machine& m) {
    set_slot_int(m, 0, math::convert_to_int32(m, math::ControlWord::Chop, slot_real(m, 0)));
}

void op_long_to_real(Machine& m) {
    set_slot_real(m, 0, static_cast<double>(slot_int(m, 0)));
}
void op_long_to_real_alt(Machine& m) {
    op_long_to_real(m);
}

// Rounding to nearest with halves away from zero, from the bit pattern:
// magnitudes below 0.5 (zeros and denormals included) give 0, magnitudes of
// 2^31 or more (infinities and NaNs included) are error 2. A positive value
// that rounds up to 2^31 (2147483647.5) is error 2 as well instead of
// wrapping to -2^31.
int32_t round_half_away(Machine& m, uint64_t bits) {
    const int exponent = exponent_field(bits);
    if (exponent < 1022) return 0;
    if (exponent >= 1023 + 31) raise_error(m, kErrorOutOfRange);
    const uint64_t mantissa = (bits & 0x000FFFFFFFFFFFFF) | (uint64_t{1} << 52);
    // |x| = mantissa * 2^(exponent - 1075); keep one bit below the point.
    const uint64_t twice = mantissa >> (1075 - exponent - 1);  // floor(2 |x|)
    const uint64_t rounded = (twice + 1) >> 1;                 // floor(|x| + 1/2)
    if (bits & kSignBit) return static_cast<int32_t>(0u - static_cast<uint32_t>(rounded));
    if (rounded > 0x7FFFFFFF) raise_error(m, kErrorOutOfRange);
    return static_cast<int32_t>(rounded);
}
void op_round_to_long(Machine& m) {
    set_slot_int(m, 0, round_half_away(m, slot_bits(m)));
}

// ---- tests and the sign bit ----

template <bool (*Test)(uint64_t)>
inline void real_test(Machine& m) {
    set_slot_int(m, 0, truth(Test(slot_bits(m))));
}

bool exponent_not_zero(uint64_t bits) {
    return exponent_field(bits) != 0;
}
bool exponent_zero(uint64_t bits) {
    return exponent_field(bits) == 0;
}
bool high_word_positive(uint64_t bits) {
    return static_cast<int16_t>(high_word(bits)) > 0;
}
bool sign_clear(uint64_t bits) {
    return (bits & kSignBit) == 0;
}
bool sign_set(uint64_t bits) {
    return (bits & kSignBit) != 0;
}
bool high_word_not_positive(uint64_t bits) {
    return static_cast<int16_t>(high_word(bits)) <= 0;
}

void op_real_nonzero(Machine& m) {
    real_test<exponent_not_zero>(m);
}
void op_real_is_zero(Machine& m) {
    real_test<exponent_zero>(m);
}
void op_real_positive(Machine& m) {
    real_test<high_word_positive>(m);
}
void op_real_not_negative(Machine& m) {
    real_test<sign_clear>(m);
}
void op_real_negative(Machine& m) {
    real_test<sign_set>(m);
}
void op_real_not_positive(Machine& m) {
    real_test<high_word_not_positive>(m);
}

// Negation flips the sign bit unless the high word is 0, so +0 stays +0.
void op_neg_real(Machine& m) {
    uint8_t* s = slot(m);
    const uint16_t high = pc::load16(s + 6);
    if (high != 0) pc::store16(s + 6, high ^ 0x8000);
}

// ---- minimum and maximum ----

// The patterns as signed magnitudes: the order of the numbers for every
// finite value; -0 and +0 are equal. On a tie the left operand stays.
inline int64_t order_key(uint64_t bits) {
    const auto magnitude_bits = static_cast<int64_t>(bits & ~kSignBit);
    return (bits & kSignBit) ? -magnitude_bits : magnitude_bits;
}
template <bool TakeRight(int64_t left, int64_t right)>
inline void real_select(Machine& m) {
    const uint64_t right = slot_bits(m, 0);
    drop(m);
    if (TakeRight(order_key(slot_bits(m, 0)), order_key(right))) std::memcpy(slot(m), &right, 8);
}
bool right_is_smaller(int64_t left, int64_t right) {
    return right < left;
}
bool right_is_larger(int64_t left, int64_t right) {
    return right > left;
}

void op_min_real(Machine& m) {
    real_select<right_is_smaller>(m);
}
void op_max_real(Machine& m) {
    real_select<right_is_larger>(m);
}

// ---- power ----

void op_pow_real_long(Machine& m) {
    const int32_t exponent = slot_int(m, 0);
    drop(m);
    set_slot_real(m, 0, math::power_by_squaring(m, slot_real(m, 0), exponent));
}

}  // namespace

namespace detail {

void register_real_operator_opcodes(Machine& m) {
    m.set_handler<op_add_real>(Op::add_real);
    m.set_handler<op_sub_real>(Op::sub_real);
    m.set_handler<op_mul_real>(Op::mul_real);
    m.set_handler<op_div_real>(Op::div_real);
    m.set_handler<op_add_real_const>(Op::add_real_const);
    m.set_handler<op_sub_real_const>(Op::sub_real_const);
    m.set_handler<op_mul_real_const>(Op::mul_real_const);
    m.set_handler<op_div_real_const>(Op::div_real_const);

    m.set_handler<op_eq_real>(Op::eq_real);
    m.set_handler<op_ne_real>(Op::ne_real);
    m.set_handler<op_lt_real>(Op::lt_real);
    m.set_handler<op_le_real>(Op::le_real);
    m.set_handler<op_gt_real>(Op::gt_real);
    m.set_handler<op_ge_real>(Op::ge_real);
    m.set_handler<op_eq_real_const>(Op::eq_real_const);
    m.set_handler<op_ne_real_const>(Op::ne_real_const);
    m.set_handler<op_lt_real_const>(Op::lt_real_const);
    m.set_handler<op_le_real_const>(Op::le_real_const);
    m.set_handler<op_gt_real_const>(Op::gt_real_const);
    m.set_handler<op_ge_real_const>(Op::ge_real_const);
    m.set_handler<op_approx_eq_real>(Op::approx_eq_real);

    m.set_handler<op_real_to_long>(Op::real_to_long);
    m.set_handler<op_long_to_real>(Op::long_to_real);
    m.set_handler<op_long_to_real_alt>(Op::long_to_real_alt);
    m.set_handler<op_round_to_long>(Op::round_to_long);

    m.set_handler<op_real_nonzero>(Op::real_nonzero);
    m.set_handler<op_real_is_zero>(Op::real_is_zero);
    m.set_handler<op_real_positive>(Op::real_positive);
    m.set_handler<op_real_not_negative>(Op::real_not_negative);
    m.set_handler<op_real_negative>(Op::real_negative);
    m.set_handler<op_real_not_positive>(Op::real_not_positive);
    m.set_handler<op_neg_real>(Op::neg_real);
    m.set_handler<op_min_real>(Op::min_real);
    m.set_handler<op_max_real>(Op::max_real);
    m.set_handler<op_pow_real_long>(Op::pow_real_long);
}

}  // namespace detail

// Opcodes of numeric operators and conversions. Power of two reals (47),
// absolute value (51), the exponent-field scaling (102, 103) and the sign of
// a real (146) belong to the math functions.
void register_operator_opcodes(Machine& m) {
    detail::register_real_operator_opcodes(m);
    detail::register_integer_operator_opcodes(m);
    detail::register_update_operator_opcodes(m);
}

}  // namespace zin::interp
