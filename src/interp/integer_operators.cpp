// 32-bit integer operators: arithmetic, logic, shifts and rotations at 32,
// 16 and 8 bits, single bits, width conversions, comparisons, the 16-bit
// multiply-divide and the range checks.
//
// Operands are the low 4 bytes of the slots; arithmetic wraps modulo 2^32
// (unsigned arithmetic on the host, so nothing is undefined); only the
// divisions report errors (interp/numeric.h).
#include "interp/detail/operators.h"
#include "interp/numeric.h"
#include "interp/registry.h"

namespace zin::interp {

namespace {

using detail::truth;

inline uint32_t top_bits(Machine& m) {
    return static_cast<uint32_t>(slot_int(m, 0));
}
inline void set_top(Machine& m, uint32_t v) {
    set_slot_int(m, 0, static_cast<int32_t>(v));
}

// left op right: the result replaces left, right is popped.
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_binary(Machine& m) {
    const uint32_t right = top_bits(m);
    drop(m);
    set_top(m, Operation(top_bits(m), right));
}
// top op k, k the 32-bit inline constant.
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_with_constant(Machine& m) {
    const uint32_t k = operand32(m, 0);
    skip_operands(m, 2);
    set_top(m, Operation(top_bits(m), k));
}
// top op k, k the 16-bit unsigned inline constant (also a shift count).
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_with_word(Machine& m) {
    const uint32_t k = operand(m, 0);
    skip_operands(m, 1);
    set_top(m, Operation(top_bits(m), k));
}
template <uint32_t (*Operation)(uint32_t)>
inline void long_unary(Machine& m) {
    set_top(m, Operation(top_bits(m)));
}

// Divisions need the machine for their errors.
template <int32_t (*Operation)(Machine&, int32_t, int32_t)>
inline void long_division(Machine& m) {
    const int32_t right = slot_int(m, 0);
    drop(m);
    set_slot_int(m, 0, Operation(m, slot_int(m, 0), right));
}
template <int32_t (*Operation)(Machine&, int32_t, int32_t)>
inline void long_division_constant(Machine& m, int32_t k) {
    set_slot_int(m, 0, Operation(m, slot_int(m, 0), k));
}

// ---- arithmetic ----

uint32_t add(uint32_t a, uint32_t b) {
    return a + b;
}
uint32_t subtract(uint32_t a, uint32_t b) {
    return a - b;
}
uint32_t multiply(uint32_t a, uint32_t b) {
    return a * b;
}
uint32_t minimum(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(b) < static_cast<int32_t>(a) ? b : a;
}
uint32_t maximum(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(b) > static_cast<int32_t>(a) ? b : a;
}

void op_add_long(Machine& m) {
    long_binary<add>(m);
}
void op_sub_long(Machine& m) {
    long_binary<subtract>(m);
}
void op_mul_long(Machine& m) {
    long_binary<multiply>(m);
}
void op_div_long(Machine& m) {
    long_division<divide_long>(m);
}
void op_mod_long(Machine& m) {
    long_division<remainder_long>(m);
}
void op_min_long(Machine& m) {
    long_binary<minimum>(m);
}
void op_max_long(Machine& m) {
    long_binary<maximum>(m);
}

void op_add_long_const(Machine& m) {
    long_with_constant<add>(m);
}
void op_sub_long_const(Machine& m) {
    long_with_constant<subtract>(m);
}
void op_mul_long_const(Machine& m) {
    long_with_constant<multiply>(m);
}
void op_div_long_const(Machine& m) {
    const auto k = static_cast<int32_t>(operand32(m, 0));
    skip_operands(m, 2);
    long_division_constant<divide_long>(m, k);
}
void op_add_word_const(Machine& m) {
    long_with_word<add>(m);
}
void op_sub_word_const(Machine& m) {
    long_with_word<subtract>(m);
}
void op_mul_word_const(Machine& m) {
    long_with_word<multiply>(m);
}
void op_div_word_const(Machine& m) {
    const int32_t k = operand(m, 0);
    skip_operands(m, 1);
    long_division_constant<divide_long>(m, k);
}

uint32_t negate(uint32_t v) {
    return 0u - v;
}
uint32_t absolute(uint32_t v) {
    return static_cast<int32_t>(v) < 0 ? 0u - v : v;
}
uint32_t sign(uint32_t v) {
    const auto s = static_cast<int32_t>(v);
    return static_cast<uint32_t>(s > 0 ? 1 : s < 0 ? -1 : 0);
}
uint32_t increment(uint32_t v) {
    return v + 1;
}
uint32_t decrement(uint32_t v) {
    return v - 1;
}
uint32_t twice(uint32_t v) {
    return v << 1;
}
uint32_t half(uint32_t v) {
    const auto s = static_cast<int32_t>(v);
    return static_cast<uint32_t>(s < 0 ? -static_cast<int32_t>(magnitude(s) >> 1)
                                       : static_cast<int32_t>(v >> 1));
}

void op_neg_long(Machine& m) {
    long_unary<negate>(m);
}
void op_abs_long(Machine& m) {
    long_unary<absolute>(m);
}
void op_sign_long(Machine& m) {
    long_unary<sign>(m);
}
void op_inc_long(Machine& m) {
    long_unary<increment>(m);
}
void op_dec_long(Machine& m) {
    long_unary<decrement>(m);
}
void op_mul2_long(Machine& m) {
    long_unary<twice>(m);
}
void op_div2_long(Machine& m) {
    long_unary<half>(m);
}

void op_is_odd(Machine& m) {
    set_slot_int(m, 0, truth(top_bits(m) & 1));
}
void op_is_even(Machine& m) {
    set_slot_int(m, 0, truth(!(top_bits(m) & 1)));
}

// (a * b) / k on signed 16-bit values: the full 32-bit product divided by k
// with the processor's 32-by-16-bit signed division. k is not tested first,
// so k = 0 and a quotient beyond 16 bits are division faults.
void op_mul_div_int(Machine& m) {
    const auto k = static_cast<int16_t>(slot_int(m, 0));
    const auto b = static_cast<int16_t>(slot_int(m, 1));
    const auto a = static_cast<int16_t>(slot_int(m, 2));
    drop(m, 2);
    if (k == 0) raise_error(m, math::kArithmeticFault);
    const int32_t quotient = (int32_t{a} * int32_t{b}) / int32_t{k};
    if (quotient < -32768 || quotient > 32767) raise_error(m, math::kArithmeticFault);
    set_slot_int(m, 0, quotient);
}

// ---- logic ----

uint32_t bit_and(uint32_t a, uint32_t b) {
    return a & b;
}
uint32_t bit_or(uint32_t a, uint32_t b) {
    return a | b;
}
uint32_t bit_xor(uint32_t a, uint32_t b) {
    return a ^ b;
}
uint32_t implication(uint32_t a, uint32_t b) {
    return ~a | b;
}
uint32_t equivalence(uint32_t a, uint32_t b) {
    return ~(a ^ b);
}
uint32_t bit_not(uint32_t v) {
    return ~v;
}

void op_and_long(Machine& m) {
    long_binary<bit_and>(m);
}
void op_or_long(Machine& m) {
    long_binary<bit_or>(m);
}
void op_xor_long(Machine& m) {
    long_binary<bit_xor>(m);
}
void op_imp_long(Machine& m) {
    long_binary<implication>(m);
}
void op_eqv_long(Machine& m) {
    long_binary<equivalence>(m);
}
void op_not_long(Machine& m) {
    long_unary<bit_not>(m);
}
void op_and_long_const(Machine& m) {
    long_with_constant<bit_and>(m);
}
void op_or_long_const(Machine& m) {
    long_with_constant<bit_or>(m);
}

// ---- shifts, rotations and single bits ----

// The 16-bit forms work on the low 16 bits and sign-extend the result; the
// 8-bit forms work on the low byte and zero-extend it.
template <uint16_t (*Operation)(uint16_t, uint32_t)>
uint32_t at_16_bits(uint32_t v, uint32_t n) {
    return static_cast<uint32_t>(
        int32_t{static_cast<int16_t>(Operation(static_cast<uint16_t>(v), n))});
}
template <uint8_t (*Operation)(uint8_t, uint32_t)>
uint32_t at_8_bits(uint32_t v, uint32_t n) {
    return Operation(static_cast<uint8_t>(v), n);
}

uint32_t set_bit(uint32_t v, uint32_t n) {
    return v | (1u << (n & 31));
}
uint32_t clear_bit(uint32_t v, uint32_t n) {
    return v & ~(1u << (n & 31));
}
uint32_t toggle_bit(uint32_t v, uint32_t n) {
    return v ^ (1u << (n & 31));
}
uint32_t test_bit(uint32_t v, uint32_t n) {
    return static_cast<uint32_t>(truth((v >> (n & 31)) & 1));
}

void op_shl_long(Machine& m) {
    long_binary<shift_left_long>(m);
}
void op_shr_long(Machine& m) {
    long_binary<shift_right_long>(m);
}
void op_shl_long_const(Machine& m) {
    long_with_word<shift_left_long>(m);
}
void op_shr_long_const(Machine& m) {
    long_with_word<shift_right_long>(m);
}
void op_rol_long(Machine& m) {
    long_binary<rotate_left_long>(m);
}
void op_ror_long(Machine& m) {
    long_binary<rotate_right_long>(m);
}
void op_shr_int(Machine& m) {
    long_binary<at_16_bits<shift_right_int>>(m);
}
void op_shl_int(Machine& m) {
    long_binary<at_16_bits<shift_left_int>>(m);
}
void op_rol_int(Machine& m) {
    long_binary<at_16_bits<rotate_left_int>>(m);
}
void op_ror_int(Machine& m) {
    long_binary<at_16_bits<rotate_right_int>>(m);
}
void op_shl_byte(Machine& m) {
    long_binary<at_8_bits<shift_left_byte>>(m);
}
void op_shr_byte(Machine& m) {
    long_binary<at_8_bits<shift_right_byte>>(m);
}
void op_rol_byte(Machine& m) {
    long_binary<at_8_bits<rotate_left_byte>>(m);
}
void op_ror_byte(Machine& m) {
    long_binary<at_8_bits<rotate_right_byte>>(m);
}
void op_set_bit(Machine& m) {
    long_binary<set_bit>(m);
}
void op_clear_bit(Machine& m) {
    long_binary<clear_bit>(m);
}
void op_toggle_bit(Machine& m) {
    long_binary<toggle_bit>(m);
}
void op_test_bit(Machine& m) {
    long_binary<test_bit>(m);
}

// ---- width conversions ----

uint32_t sign_extend_16(uint32_t v) {
    return static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)});
}
uint32_t zero_extend_16(uint32_t v) {
    return v & 0xFFFF;
}
uint32_t zero_extend_8(uint32_t v) {
    return v & 0xFF;
}
uint32_t swap_halves(uint32_t v) {
    return (v << 16) | (v >> 16);
}

void op_sign_extend_16(Machine& m) {
    long_unary<sign_extend_16>(m);
}
void op_zero_extend_16(Machine& m) {
    long_unary<zero_extend_16>(m);
}
void op_zero_extend_8(Machine& m) {
    long_unary<zero_extend_8>(m);
}
void op_swap_halves(Machine& m) {
    long_unary<swap_halves>(m);
}

// ---- comparisons (signed) ----

template <bool (*Relation)(int32_t, int32_t)>
uint32_t compared(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>(truth(Relation(static_cast<int32_t>(a), static_cast<int32_t>(b))));
}
template <bool (*Relation)(int32_t, int32_t)>
uint32_t compared_with_zero(uint32_t a) {
    return compared<Relation>(a, 0);
}

bool equal(int32_t a, int32_t b) {
    return a == b;
}
bool not_equal(int32_t a, int32_t b) {
    return a != b;
}
bool greater(int32_t a, int32_t b) {
    return a > b;
}
bool greater_equal(int32_t a, int32_t b) {
    return a >= b;
}
bool less(int32_t a, int32_t b) {
    return a < b;
}
bool less_equal(int32_t a, int32_t b) {
    return a <= b;
}

void op_eq_long(Machine& m) {
    long_binary<compared<equal>>(m);
}
void op_ne_long(Machine& m) {
    long_binary<compared<not_equal>>(m);
}
void op_gt_long(Machine& m) {
    long_binary<compared<greater>>(m);
}
void op_ge_long(Machine& m) {
    long_binary<compared<greater_equal>>(m);
}
void op_lt_long(Machine& m) {
    long_binary<compared<less>>(m);
}
void op_le_long(Machine& m) {
    long_binary<compared<less_equal>>(m);
}
void op_eq_long_const(Machine& m) {
    long_with_constant<compared<equal>>(m);
}
void op_ne_long_const(Machine& m) {
    long_with_constant<compared<not_equal>>(m);
}
void op_gt_long_const(Machine& m) {
    long_with_constant<compared<greater>>(m);
}
void op_ge_long_const(Machine& m) {
    long_with_constant<compared<greater_equal>>(m);
}
void op_lt_long_const(Machine& m) {
    long_with_constant<compared<less>>(m);
}
void op_le_long_const(Machine& m) {
    long_with_constant<compared<less_equal>>(m);
}
void op_eq_long_zero(Machine& m) {
    long_unary<compared_with_zero<equal>>(m);
}
void op_ne_long_zero(Machine& m) {
    long_unary<compared_with_zero<not_equal>>(m);
}
void op_gt_long_zero(Machine& m) {
    long_unary<compared_with_zero<greater>>(m);
}
void op_ge_long_zero(Machine& m) {
    long_unary<compared_with_zero<greater_equal>>(m);
}
void op_lt_long_zero(Machine& m) {
    long_unary<compared_with_zero<less>>(m);
}
void op_le_long_zero(Machine& m) {
    long_unary<compared_with_zero<less_equal>>(m);
}

// ---- range checks: the tested value stays on the stack ----

inline void check_within(Machine& m, int32_t low, int32_t high) {
    const int32_t v = slot_int(m, 0);
    if (v < low || v > high) raise_error(m, kErrorRangeCheck);
}

void op_check_range(Machine& m) {
    const int32_t high = slot_int(m, 0);
    const int32_t low = slot_int(m, 1);
    drop(m, 2);
    check_within(m, low, high);
}
void op_check_int_range(Machine& m) {
    check_within(m, -32768, 32767);
}
void op_check_word_range(Machine& m) {
    check_within(m, 0, 65535);
}
void op_check_byte_range(Machine& m) {
    check_within(m, 0, 255);
}

}  // namespace

namespace detail {

void register_integer_operator_opcodes(Machine& m) {
    m.set_handler(Op::add_long, op_add_long);
    m.set_handler(Op::sub_long, op_sub_long);
    m.set_handler(Op::mul_long, op_mul_long);
    m.set_handler(Op::div_long, op_div_long);
    m.set_handler(Op::mod_long, op_mod_long);
    m.set_handler(Op::min_long, op_min_long);
    m.set_handler(Op::max_long, op_max_long);
    m.set_handler(Op::add_long_const, op_add_long_const);
    m.set_handler(Op::sub_long_const, op_sub_long_const);
    m.set_handler(Op::mul_long_const, op_mul_long_const);
    m.set_handler(Op::div_long_const, op_div_long_const);
    m.set_handler(Op::add_word_const, op_add_word_const);
    m.set_handler(Op::sub_word_const, op_sub_word_const);
    m.set_handler(Op::mul_word_const, op_mul_word_const);
    m.set_handler(Op::div_word_const, op_div_word_const);
    m.set_handler(Op::neg_long, op_neg_long);
    m.set_handler(Op::abs_long, op_abs_long);
    m.set_handler(Op::sign_long, op_sign_long);
    m.set_handler(Op::inc_long, op_inc_long);
    m.set_handler(Op::dec_long, op_dec_long);
    m.set_handler(Op::mul2_long, op_mul2_long);
    m.set_handler(Op::div2_long, op_div2_long);
    m.set_handler(Op::is_odd, op_is_odd);
    m.set_handler(Op::is_even, op_is_even);
    m.set_handler(Op::mul_div_int, op_mul_div_int);

    m.set_handler(Op::and_long, op_and_long);
    m.set_handler(Op::or_long, op_or_long);
    m.set_handler(Op::xor_long, op_xor_long);
    m.set_handler(Op::imp_long, op_imp_long);
    m.set_handler(Op::eqv_long, op_eqv_long);
    m.set_handler(Op::not_long, op_not_long);
    m.set_handler(Op::and_long_const, op_and_long_const);
    m.set_handler(Op::or_long_const, op_or_long_const);

    m.set_handler(Op::shl_long, op_shl_long);
    m.set_handler(Op::shr_long, op_shr_long);
    m.set_handler(Op::shl_long_const, op_shl_long_const);
    m.set_handler(Op::shr_long_const, op_shr_long_const);
    m.set_handler(Op::rol_long, op_rol_long);
    m.set_handler(Op::ror_long, op_ror_long);
    m.set_handler(Op::shr_int, op_shr_int);
    m.set_handler(Op::shl_int, op_shl_int);
    m.set_handler(Op::rol_int, op_rol_int);
    m.set_handler(Op::ror_int, op_ror_int);
    m.set_handler(Op::shl_byte, op_shl_byte);
    m.set_handler(Op::shr_byte, op_shr_byte);
    m.set_handler(Op::rol_byte, op_rol_byte);
    m.set_handler(Op::ror_byte, op_ror_byte);
    m.set_handler(Op::set_bit, op_set_bit);
    m.set_handler(Op::clear_bit, op_clear_bit);
    m.set_handler(Op::toggle_bit, op_toggle_bit);
    m.set_handler(Op::test_bit, op_test_bit);

    m.set_handler(Op::sign_extend_16, op_sign_extend_16);
    m.set_handler(Op::zero_extend_16, op_zero_extend_16);
    m.set_handler(Op::zero_extend_8, op_zero_extend_8);
    m.set_handler(Op::swap_halves, op_swap_halves);

    m.set_handler(Op::eq_long, op_eq_long);
    m.set_handler(Op::ne_long, op_ne_long);
    m.set_handler(Op::gt_long, op_gt_long);
    m.set_handler(Op::ge_long, op_ge_long);
    m.set_handler(Op::lt_long, op_lt_long);
    m.set_handler(Op::le_long, op_le_long);
    m.set_handler(Op::eq_long_const, op_eq_long_const);
    m.set_handler(Op::ne_long_const, op_ne_long_const);
    m.set_handler(Op::gt_long_const, op_gt_long_const);
    m.set_handler(Op::ge_long_const, op_ge_long_const);
    m.set_handler(Op::lt_long_const, op_lt_long_const);
    m.set_handler(Op::le_long_const, op_le_long_const);
    m.set_handler(Op::eq_long_zero, op_eq_long_zero);
    m.set_handler(Op::ne_long_zero, op_ne_long_zero);
    m.set_handler(Op::gt_long_zero, op_gt_long_zero);
    m.set_handler(Op::ge_long_zero, op_ge_long_zero);
    m.set_handler(Op::lt_long_zero, op_lt_long_zero);
    m.set_handler(Op::le_long_zero, op_le_long_zero);

    m.set_handler(Op::check_range, op_check_range);
    m.set_handler(Op::check_int_range, op_check_int_range);
    m.set_handler(Op::check_word_range, op_check_word_range);
    m.set_handler(Op::check_byte_range, op_check_byte_range);
}

}  // namespace detail

}  // namespace zin::interp
