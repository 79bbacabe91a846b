// 32-bit integer operators: arithmetic, logic, shifts and rotations at 32,
// 16 and 8 bits, single bits, width conversions, comparisons, the 16-bit
// multiply-divide and the range checks.
//
// Operands are the low 4 bytes of the slots; arithmetic wraps modulo 2^32
// (unsigned arithmetic on the host, so nothing is undefined); only the
// divisions report errors (interp/numeric.h).
#include "interp/core/dispatch.h"
#include "interp/detail/operators.h"
#include "interp/numeric.h"

namespace zin::interp {

namespace {

using detail::truth;

// Reads the top slot without popping it, as unsigned bits, so that the operations below wrap
// modulo 2^32 where signed host arithmetic would overflow.
inline uint32_t top_bits(Machine& m) {
    return static_cast<uint32_t>(slot_int(m, 0));
}
// Overwrites the top slot in place, so the stack depth stays as it is. The bits are stored as a
// signed value: 0xFFFFFFFF goes back as -1.
inline void set_top(Machine& m, uint32_t v) {
    set_slot_int(m, 0, static_cast<int32_t>(v));
}

// left op right: the result replaces left, right is popped.
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_binary(Machine& m) {
    // The right operand lies on top and must be read before the drop uncovers the left one. With 7
    // below 3 and subtract, right is 3, the drop leaves 7 on top, and 4 overwrites it.
    const uint32_t right = top_bits(m);
    drop(m);
    set_top(m, Operation(top_bits(m), right));
}
// top op k, k the 32-bit inline constant.
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_with_constant(Machine& m) {
    // The constant fills two operand words, hence the skip of 2. It has to be read before the
    // skip, because operand numbers count from the current instruction pointer.
    const uint32_t k = operand32(m, 0);
    skip_operands(m, 2);
    set_top(m, Operation(top_bits(m), k));
}
// top op k, k the 16-bit unsigned inline constant (also a shift count).
template <uint32_t (*Operation)(uint32_t, uint32_t)>
inline void long_with_word(Machine& m) {
    // The word is widened without a sign: 0xFFFF acts as 65535, not as -1. A negative constant
    // therefore needs the 32-bit form.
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
    // Follows the same order as long_binary, but on signed values. The divisor is already popped
    // when Operation runs, so an error raised there finds the dividend on top of the stack.
    const int32_t right = slot_int(m, 0);
    drop(m);
    set_slot_int(m, 0, Operation(m, slot_int(m, 0), right));
}
// The caller fetches k and skips its operand words, since the two users of this helper read
// constants of different widths.
template <int32_t (*Operation)(Machine&, int32_t, int32_t)>
inline void long_division_constant(Machine& m, int32_t k) {
    set_slot_int(m, 0, Operation(m, slot_int(m, 0), k));
}

// ---- arithmetic ----

uint32_t add(uint32_t a, uint32_t b) {
    // 2147483647 + 1 gives 0x80000000, which the slot holds as -2147483648; no error is raised.
    return a + b;
}
uint32_t subtract(uint32_t a, uint32_t b) {
    return a - b;
}
uint32_t multiply(uint32_t a, uint32_t b) {
    // The low 32 bits of a product are the same for signed and unsigned factors, so this serves
    // negative values too: 0xFFFFFFFF * 2 keeps 0xFFFFFFFE, that is -1 * 2 = -2.
    return a * b;
}
// The casts make the comparison signed. For -1 and 1 the result is -1; compared as unsigned bits,
// 0xFFFFFFFF would count as the larger value.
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
// The divisor is taken from the top of the stack and is not tested here; divide_long gets the
// machine so that it can raise the error itself.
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
    // The constant is signed here, so the bits 0xFFFFFFFE divide by -2. Its two words are skipped
    // before the division, so the instruction pointer is already past them if divide_long raises
    // an error.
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
    // The word is zero-extended into a signed 32-bit value, so the divisor lies between 0 and
    // 65535 and 0xFFFF divides by 65535. A zero word still reaches divide_long.
    const int32_t k = operand(m, 0);
    skip_operands(m, 1);
    long_division_constant<divide_long>(m, k);
}

// Subtracting from 0 as unsigned is defined for each input. -2147483648 has no positive
// counterpart in 32 bits and comes back unchanged.
uint32_t negate(uint32_t v) {
    return 0u - v;
}
// The result is not negative except for -2147483648, which wraps to itself just as in negate.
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
    // The top bit is lost without an error: 0x40000000 becomes 0x80000000, so 1073741824 doubles
    // to -2147483648.
    return v << 1;
}
uint32_t half(uint32_t v) {
    const auto s = static_cast<int32_t>(v);
    // Negative values are halved by magnitude and negated again, which rounds toward zero: -7 has
    // magnitude 7, 7 >> 1 is 3, the result is -3. An arithmetic shift of -7 would round down to
    // -4.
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

// The low bit decides for negative values as well, since they are in two's complement: -3 is
// 0xFFFFFFFD, with bit 0 set. A remainder test would have to cope with -1.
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
    // The slots hold a, b and k, with k on top. The casts keep only the low 16 bits of each, so a
    // slot of 65535 counts as -1.
    const auto k = static_cast<int16_t>(slot_int(m, 0));
    const auto b = static_cast<int16_t>(slot_int(m, 1));
    const auto a = static_cast<int16_t>(slot_int(m, 2));
    // Two slots go and the one that held a stays, to receive the quotient.
    drop(m, 2);
    // This must come before the division, which is undefined on the host for a zero divisor; the
    // code below relies on raise_error not returning.
    if (k == 0) raise_error(m, kErrorArithmeticFault);
    // The product cannot overflow: its largest magnitude is 32768 * 32768 = 2^30. The division
    // truncates toward zero, so -7 * 1 / 2 gives -3.
    const int32_t quotient = (int32_t{a} * int32_t{b}) / int32_t{k};
    // 300 * 200 / 100 gives 600 and passes; 300 * 200 / 1 gives 60000, which does not fit a signed
    // 16-bit value and raises the same error as k = 0.
    if (quotient < -32768 || quotient > 32767) raise_error(m, kErrorArithmeticFault);
    set_slot_int(m, 0, quotient);
}

// ---- logic ----

uint32_t implication(uint32_t a, uint32_t b) {
    // Works bit by bit, and the order of the operands matters: a bit is 0 only where a has 1 and b
    // has 0. For the low bits 1100 and 1010 the result is 1011.
    return ~a | b;
}
uint32_t equivalence(uint32_t a, uint32_t b) {
    // A bit is 1 where both operands agree: for the low bits 1100 and 1010 the result is 1001.
    return ~(a ^ b);
}
// Inverts each bit and is no logical negation: 1 becomes -2, which is still nonzero.
uint32_t bit_not(uint32_t v) {
    return ~v;
}

void op_and_long(Machine& m) {
    long_binary<bit_and<uint32_t>>(m);
}
void op_or_long(Machine& m) {
    long_binary<bit_or<uint32_t>>(m);
}
void op_xor_long(Machine& m) {
    long_binary<bit_xor<uint32_t>>(m);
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
    long_with_constant<bit_and<uint32_t>>(m);
}
void op_or_long_const(Machine& m) {
    long_with_constant<bit_or<uint32_t>>(m);
}

// ---- shifts, rotations and single bits ----

// The 16-bit forms work on the low 16 bits and sign-extend the result; the
// 8-bit forms work on the low byte and zero-extend it.
template <uint16_t (*Operation)(uint16_t, uint32_t)>
uint32_t at_16_bits(uint32_t v, uint32_t n) {
    // The upper half of v is discarded before the operation, while the count n is handed on in
    // full. The cast through int16_t makes the sign extension: a 16-bit result of 0x8000 is stored
    // as 0xFFFF8000, or -32768.
    return static_cast<uint32_t>(
        int32_t{static_cast<int16_t>(Operation(static_cast<uint16_t>(v), n))});
}
template <uint8_t (*Operation)(uint8_t, uint32_t)>
uint32_t at_8_bits(uint32_t v, uint32_t n) {
    // The return type widens the byte without a sign, so a result of 0x80 is stored as 128 and the
    // upper 24 bits of the old value are gone.
    return Operation(static_cast<uint8_t>(v), n);
}

uint32_t set_bit(uint32_t v, uint32_t n) {
    // The bit number counts modulo 32, so 33 means bit 1. The mask also keeps the host shift
    // defined, which a count of 32 or more would not be. The three operations below do the same.
    return v | (1u << (n & 31));
}
uint32_t clear_bit(uint32_t v, uint32_t n) {
    return v & ~(1u << (n & 31));
}
uint32_t toggle_bit(uint32_t v, uint32_t n) {
    return v ^ (1u << (n & 31));
}
uint32_t test_bit(uint32_t v, uint32_t n) {
    // Moves the wanted bit down to position 0 before truth turns it into the truth value, so the
    // result does not depend on which bit was tested.
    return static_cast<uint32_t>(truth((v >> (n & 31)) & 1));
}

// The count is on top of the stack with the value below it; the stack forms of the shifts and
// rotations that follow take them in this order too.
void op_shl_long(Machine& m) {
    long_binary<shift_left_long>(m);
}
void op_shr_long(Machine& m) {
    long_binary<shift_right_long>(m);
}
// Only the value is on the stack here; the count comes from the instruction as an unsigned word
// and reaches the shift function unmasked.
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
// As with the shifts, the bit number is on top and the value below it. For op_test_bit this means
// that the truth value replaces the tested value, so a program that still needs the value must
// copy it first.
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
    // Bits above the low 16 are ignored and overwritten by the sign: 0x1234FFFF becomes -1, where
    // zero_extend_16 would give 65535.
    return static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)});
}
uint32_t zero_extend_16(uint32_t v) {
    return v & 0xFFFF;
}
uint32_t zero_extend_8(uint32_t v) {
    return v & 0xFF;
}
// 0x12345678 becomes 0x56781234; a second swap restores the value.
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
    // The operands arrive as unsigned bits and are cast back, since otherwise -1 would compare as
    // greater than 1. The result has the shape that long_binary and long_with_constant expect of
    // an operation.
    return static_cast<uint32_t>(truth(Relation(static_cast<int32_t>(a), static_cast<int32_t>(b))));
}
// Fixes the right operand at 0, which makes the relation fit long_unary: the truth value replaces
// the tested value, with nothing popped and no operand word read.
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
// The lower slot is the left operand: with 5 below 3 the relation is 5 > 3 and holds.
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
// The inline constant is the right operand, so this tests top > constant. Swapping the two would
// change the result of the four ordering relations, though not of equality.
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
    // Reads the value without popping it, so that the program can go on using it after a passed
    // check. Both bounds are inclusive, and with low above high no value passes.
    const int32_t v = slot_int(m, 0);
    if (v < low || v > high) raise_error(m, kErrorRangeCheck);
}

void op_check_range(Machine& m) {
    const int32_t high = slot_int(m, 0);
    const int32_t low = slot_int(m, 1);
    // Both bounds must be gone before check_within, which looks at the top slot. With 5, 1 and 10
    // on the stack, 10 is high and 1 is low; after the drop 5 is checked and stays.
    drop(m, 2);
    check_within(m, low, high);
}
// The value is compared at its full 32 bits and not cut down first: 40000 fails here but passes
// op_check_word_range, and -1 does the reverse.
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

// Binds the handlers of the unnamed namespace to their opcodes. They are not visible outside this
// source file, so a new operator needs an entry here before an instruction can reach it.
void register_integer_operator_opcodes(Machine& m) {
    m.set_handler<op_add_long>(Op::add_long);
    m.set_handler<op_sub_long>(Op::sub_long);
    m.set_handler<op_mul_long>(Op::mul_long);
    m.set_handler<op_div_long>(Op::div_long);
    m.set_handler<op_mod_long>(Op::mod_long);
    m.set_handler<op_min_long>(Op::min_long);
    m.set_handler<op_max_long>(Op::max_long);
    m.set_handler<op_add_long_const>(Op::add_long_const);
    m.set_handler<op_sub_long_const>(Op::sub_long_const);
    m.set_handler<op_mul_long_const>(Op::mul_long_const);
    m.set_handler<op_div_long_const>(Op::div_long_const);
    m.set_handler<op_add_word_const>(Op::add_word_const);
    m.set_handler<op_sub_word_const>(Op::sub_word_const);
    m.set_handler<op_mul_word_const>(Op::mul_word_const);
    m.set_handler<op_div_word_const>(Op::div_word_const);
    m.set_handler<op_neg_long>(Op::neg_long);
    m.set_handler<op_abs_long>(Op::abs_long);
    m.set_handler<op_sign_long>(Op::sign_long);
    m.set_handler<op_inc_long>(Op::inc_long);
    m.set_handler<op_dec_long>(Op::dec_long);
    m.set_handler<op_mul2_long>(Op::mul2_long);
    m.set_handler<op_div2_long>(Op::div2_long);
    m.set_handler<op_is_odd>(Op::is_odd);
    m.set_handler<op_is_even>(Op::is_even);
    m.set_handler<op_mul_div_int>(Op::mul_div_int);

    m.set_handler<op_and_long>(Op::and_long);
    m.set_handler<op_or_long>(Op::or_long);
    m.set_handler<op_xor_long>(Op::xor_long);
    m.set_handler<op_imp_long>(Op::imp_long);
    m.set_handler<op_eqv_long>(Op::eqv_long);
    m.set_handler<op_not_long>(Op::not_long);
    m.set_handler<op_and_long_const>(Op::and_long_const);
    m.set_handler<op_or_long_const>(Op::or_long_const);

    m.set_handler<op_shl_long>(Op::shl_long);
    m.set_handler<op_shr_long>(Op::shr_long);
    m.set_handler<op_shl_long_const>(Op::shl_long_const);
    m.set_handler<op_shr_long_const>(Op::shr_long_const);
    m.set_handler<op_rol_long>(Op::rol_long);
    m.set_handler<op_ror_long>(Op::ror_long);
    m.set_handler<op_shr_int>(Op::shr_int);
    m.set_handler<op_shl_int>(Op::shl_int);
    m.set_handler<op_rol_int>(Op::rol_int);
    m.set_handler<op_ror_int>(Op::ror_int);
    m.set_handler<op_shl_byte>(Op::shl_byte);
    m.set_handler<op_shr_byte>(Op::shr_byte);
    m.set_handler<op_rol_byte>(Op::rol_byte);
    m.set_handler<op_ror_byte>(Op::ror_byte);
    m.set_handler<op_set_bit>(Op::set_bit);
    m.set_handler<op_clear_bit>(Op::clear_bit);
    m.set_handler<op_toggle_bit>(Op::toggle_bit);
    m.set_handler<op_test_bit>(Op::test_bit);

    m.set_handler<op_sign_extend_16>(Op::sign_extend_16);
    m.set_handler<op_zero_extend_16>(Op::zero_extend_16);
    m.set_handler<op_zero_extend_8>(Op::zero_extend_8);
    m.set_handler<op_swap_halves>(Op::swap_halves);

    m.set_handler<op_eq_long>(Op::eq_long);
    m.set_handler<op_ne_long>(Op::ne_long);
    m.set_handler<op_gt_long>(Op::gt_long);
    m.set_handler<op_ge_long>(Op::ge_long);
    m.set_handler<op_lt_long>(Op::lt_long);
    m.set_handler<op_le_long>(Op::le_long);
    m.set_handler<op_eq_long_const>(Op::eq_long_const);
    m.set_handler<op_ne_long_const>(Op::ne_long_const);
    m.set_handler<op_gt_long_const>(Op::gt_long_const);
    m.set_handler<op_ge_long_const>(Op::ge_long_const);
    m.set_handler<op_lt_long_const>(Op::lt_long_const);
    m.set_handler<op_le_long_const>(Op::le_long_const);
    m.set_handler<op_eq_long_zero>(Op::eq_long_zero);
    m.set_handler<op_ne_long_zero>(Op::ne_long_zero);
    m.set_handler<op_gt_long_zero>(Op::gt_long_zero);
    m.set_handler<op_ge_long_zero>(Op::ge_long_zero);
    m.set_handler<op_lt_long_zero>(Op::lt_long_zero);
    m.set_handler<op_le_long_zero>(Op::le_long_zero);

    m.set_handler<op_check_range>(Op::check_range);
    m.set_handler<op_check_int_range>(Op::check_int_range);
    m.set_handler<op_check_word_range>(Op::check_word_range);
    m.set_handler<op_check_byte_range>(Op::check_byte_range);
}

}  // namespace detail

}  // namespace zin::interp
