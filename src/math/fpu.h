// The floating-point model of the run time: how the coprocessor's behaviour
// under its fixed control words is reproduced with host IEEE doubles.
//
// Reals are IEEE 754 doubles, computed with the host's double arithmetic in
// its default rounding (to nearest, even), which the run time never changes
// (fpu_init puts the host in that state). The coprocessor runs under control
// word 1272h with invalid operation, division by zero and overflow unmasked;
// each of those becomes run-time error 125. Underflow, denormal operands and
// inexact results are masked and pass silently. Instead of a trap, every real
// operation checks its result afterwards:
//
//   * A finite result means that none of the three exceptions happened: an
//     invalid operation always yields a NaN, a division by zero or an
//     overflow an infinity. This is the whole cost on the common path: one
//     test of the exponent field.
//   * A non-finite result is a fault exactly when the coprocessor would have
//     raised one of the three exceptions for it:
//       - a signalling NaN operand is an invalid operation (the coprocessor
//         raises it already when the operand is loaded);
//       - otherwise a quiet NaN operand passes through silently (NaN in, NaN
//         out);
//       - a NaN made from operands that are not NaNs is an invalid operation
//         (inf - inf, 0 x inf, 0 / 0, inf / inf, sqrt of a negative number);
//       - an infinity made from finite operands is an overflow or a division
//         by zero (1e308 * 10, 1 / 0);
//       - an infinity made from an infinite operand is exact and raises
//         nothing (inf + 1, inf * 2, inf / 0, sqrt(inf)).
//
// One difference remains, in the last bit of results in the denormal range:
// the host rounds such a product or quotient once, the coprocessor twice (to
// 53 bits in its register, then to the denormal's precision when it stores
// the double). Sums and differences there are exact on both.
//
// Comparisons on the coprocessor raise the invalid exception for any NaN
// operand, quiet or signalling: check_compare.
//
// What the numeric operators use (src/interp/operators.cpp):
//   * + - * / and every other real operation with a real result:
//     `check_real(m, result, left, right)` (one-operand forms:
//     `check_real(m, result, x)`); the return value is the result.
//   * real comparisons, with a real or a constant on the right:
//     `check_compare(m, left, right)` before comparing.
//   * real_to_long (real to 32-bit integer, truncating):
//     `convert_to_int32(m, ControlWord::Chop, x)`; it raises 125 for a value
//     outside the 32-bit range and for NaN or infinity, as the coprocessor's
//     integer store does.
//   * pow_real with a positive base: `power_positive_base` (math/functions.h).
//   * pow_real_long (real raised to an integer) keeps the coprocessor's wide
//     exponent range with `RegisterReal` (math/register_real.h).
//
// The rounding control words (chop, up, down, nearest) are pure functions of
// their argument here (`round_with`), computed exactly without touching the
// host's rounding mode.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zin::interp {
struct Machine;
}

namespace zin::math {

// The four control words of the run time. All select 53-bit precision and
// affine infinity and unmask invalid operation, division by zero and
// overflow; they differ in the rounding field (bits 10-11).
enum class ControlWord : uint16_t {
    Default = 0x1272,  // round to nearest, halves to even: in force between opcodes
    Chop = 0x1E72,     // toward zero: real-to-integer conversion, truncation, fraction
    Up = 0x1A72,       // toward +infinity: ceiling
    Down = 0x1672,     // toward -infinity: floor, floor division
};

// Run-time error number of every coprocessor fault.

// Raises error 125.
[[noreturn]] void raise_arithmetic_fault(interp::Machine& m);

namespace detail {
// The slow path of check_real: whether a non-finite result of an operation on
// `count` operands is a coprocessor fault.
bool non_finite_is_fault(double result, const double* operands, int count);
// check_real for a non-finite result, out of line: the operands go by value,
// so no handler that checks a result keeps a local whose address escapes,
// and every handler can still end in a tail call to the next one.
[[gnu::cold, gnu::noinline]] double check_non_finite(interp::Machine& m, double result, double x);
[[gnu::cold, gnu::noinline]] double check_non_finite(interp::Machine& m, double result, double left,
                                                     double right);
}  // namespace detail

// The bits of a double and whether it is a signalling NaN (exponent all ones,
// fraction not zero, quiet bit 51 clear).
inline uint64_t real_bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return bits;
}
inline double real_from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}
inline bool is_signalling_nan(double x) {
    const uint64_t bits = real_bits(x);
    return (bits & 0x7FF8000000000000) == 0x7FF0000000000000 && (bits & 0x000FFFFFFFFFFFFF) != 0;
}

// Checks the result of a real operation on one or two operands (see the
// rules above) and returns it; raises error 125 when the operation faults.
inline double check_real(interp::Machine& m, double result, double x) {
    if (std::isfinite(result)) [[likely]]
        return result;
    return detail::check_non_finite(m, result, x);
}
inline double check_real(interp::Machine& m, double result, double left, double right) {
    if (std::isfinite(result)) [[likely]]
        return result;
    return detail::check_non_finite(m, result, left, right);
}

// A coprocessor comparison: any NaN operand is an invalid operation.
inline void check_compare(interp::Machine& m, double left, double right) {
    if (std::isunordered(left, right)) [[unlikely]]
        raise_arithmetic_fault(m);
}

// x rounded to an integral value under the rounding of `cw`, as the
// coprocessor's round-to-integer instruction does: exact, keeps the sign of x
// (also for a zero result), and leaves infinities and NaNs as they are (it
// raises nothing for them; a signalling NaN is caught by check_real).
inline double round_with(ControlWord cw, double x) {
    // 2^52 and above every double is integral.
    if (!(std::fabs(x) < 0x1p52)) return x;
    double r;
    switch ((static_cast<uint16_t>(cw) >> 10) & 3) {  // the rounding field
        case 3:
            r = std::trunc(x);
            break;
        case 2:
            r = std::ceil(x);
            break;
        case 1:
            r = std::floor(x);
            break;
        default: {
            // The difference x - floor(x) is exact below 2^52.
            const double f = std::floor(x);
            const double d = x - f;
            if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0))
                r = f + 1.0;
            else
                r = f;
            break;
        }
    }
    return std::copysign(r, x);
}

// The coprocessor's store of x as a 32-bit integer under the rounding of
// `cw`: error 125 when x is a NaN, an infinity, or rounds to a value outside
// -2^31 .. 2^31 - 1.
inline int32_t convert_to_int32(interp::Machine& m, ControlWord cw, double x) {
    const double r = round_with(cw, x);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) [[unlikely]]
        raise_arithmetic_fault(m);
    return static_cast<int32_t>(r);
}

// FNINIT and control word 1272h: resets the model's state and puts the
// host's floating-point environment in round-to-nearest with no exception
// flags. The start-up step of the math subsystem.
void fpu_init(interp::Machine& m);

}  // namespace zin::math
