// Double-double arithmetic (an unevaluated sum hi + lo of two doubles, about
// 106 significant bits), for the few values that the coprocessor produces
// with more than 53 bits and then uses at once: the 64-bit logarithm of its
// y log2 x instruction, which the power multiplies by the exponent before
// any rounding to 53 bits.
#pragma once

#include <cmath>

namespace zin::math::detail {

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly.
inline DoubleDouble two_sum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

// a x b exactly.
inline DoubleDouble two_product(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

inline DoubleDouble normalised(double hi, double lo) {
    const double s = hi + lo;
    return {s, lo - (s - hi)};
}

inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = two_sum(a.hi, b.hi);
    return normalised(s.hi, s.lo + a.lo + b.lo);
}

inline DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = two_product(a.hi, b.hi);
    return normalised(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble multiply(DoubleDouble a, double b) {
    const DoubleDouble p = two_product(a.hi, b);
    return normalised(p.hi, p.lo + a.lo * b);
}

// a / b for doubles.
inline DoubleDouble divide(double a, DoubleDouble b) {
    const double q = a / b.hi;
    const double rest = std::fma(-q, b.hi, a) - q * b.lo;
    return normalised(q, rest / b.hi);
}

}  // namespace zin::math::detail
