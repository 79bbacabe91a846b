// The run time's 80-bit constants and the arithmetic of a double with them.
//
// The coprocessor loads an 80-bit constant exactly (64-bit significand) and
// rounds only the result of each operation to 53 bits. Here each constant is
// split at compile time, from its stored bits, into the nearest double `hi`
// and the exact rest `lo` (at most 12 significant bits), and an operation of
// a double with the constant rounds once, to nearest, as on the coprocessor:
// mul_ext through a fused multiply-add, add_ext through an exact two-sum.
#pragma once

#include <cmath>
#include <cstdint>

namespace zin::math::detail {

// An 80-bit extended value by its stored bits: the sign-and-exponent word
// (bias 16383) and the 64-bit significand with its explicit integer bit.
struct ExtendedBits {
    uint16_t sign_exponent;
    uint64_t significand;
};

// value = hi + lo exactly; hi is the value rounded to nearest double.
struct SplitConstant {
    double hi;
    double lo;
};

constexpr double scale_by_power_of_two(double x, int exponent) {
    for (; exponent > 0; --exponent) x *= 2.0;
    for (; exponent < 0; ++exponent) x *= 0.5;
    return x;
}

// Splits a normal, nonzero 80-bit value whose exponent lies well inside the
// double range (all the constants of the run time).
constexpr SplitConstant split(ExtendedBits bits) {
    const int exponent = (bits.sign_exponent & 0x7FFF) - 16383;
    const uint64_t m = bits.significand;
    // Round the significand to its top 53 bits, halves to even.
    uint64_t top = m >> 11;
    const uint64_t rest = m & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (top & 1) != 0)) ++top;
    const auto diff = static_cast<int64_t>(m - (top << 11));  // -1024 .. 1024
    double hi = scale_by_power_of_two(static_cast<double>(top), exponent - 52);
    double lo = scale_by_power_of_two(static_cast<double>(diff), exponent - 63);
    if (bits.sign_exponent & 0x8000) {
        hi = -hi;
        lo = -lo;
    }
    return {hi, lo};
}

constexpr SplitConstant split(uint16_t sign_exponent, uint64_t significand) {
    return split(ExtendedBits{sign_exponent, significand});
}

// The constant doubled, exactly.
constexpr SplitConstant twice(SplitConstant c) {
    return {2.0 * c.hi, 2.0 * c.lo};
}

// a x c rounded once to 53 bits. The product a x c.lo is below 2^-52 of the
// result, so rounding it first changes the final rounding only for a result
// within 2^-105 of a halfway point.
inline double mul_ext(double a, SplitConstant c) {
    return std::fma(a, c.hi, a * c.lo);
}

// a + c rounded once to 53 bits (up to a tie within 2^-105 of the result).
inline double add_ext(double a, SplitConstant c) {
    const double s = a + c.hi;
    const double b = s - a;
    const double err = (a - (s - b)) + (c.hi - b);  // exact: a + c.hi = s + err
    return s + (err + c.lo);
}

// a > c for the exact 80-bit value c.
inline bool greater_ext(double a, SplitConstant c) {
    return a > c.hi || (a == c.hi && c.lo < 0.0);
}

// Horner's rule for a polynomial in z whose coefficients (ascending powers)
// are 80-bit constants, as the coprocessor evaluates it: the highest
// coefficient is loaded, then each step multiplies by z and adds the next
// coefficient, every operation rounded to 53 bits. `monic` adds a leading
// coefficient 1 above the stored ones.
template <int N>
inline double polynomial(double z, const SplitConstant (&c)[N], bool monic = false) {
    double p;
    int i = N - 1;
    if (monic) {
        p = add_ext(z, c[i]);
    } else {
        p = c[i].hi;
        if (i > 0) {
            p = mul_ext(z, c[i]);
            p = add_ext(p, c[--i]);
        }
    }
    while (i > 0) p = add_ext(p * z, c[--i]);
    return p;
}

}  // namespace zin::math::detail
