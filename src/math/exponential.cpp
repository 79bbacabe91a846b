// Square root, the exponential kernel, logarithms, the power of a positive
// base, and the hyperbolic functions with their inverses.
#include <cmath>

#include "interp/core/machine.h"
#include "math/detail/coefficients.h"
#include "math/detail/double_double.h"
#include "math/functions.h"

namespace zin::math {

namespace {

using detail::mul_ext;
using detail::polynomial;

// Beyond this magnitude e^x is far outside the double range either way (the
// result overflows or becomes 0), and the reduction below would lose r.
constexpr double kExpArgumentLimit = 0x1p20;

// e^x = significand x 2^exponent, the significand e^r for the reduced r.
struct ExpParts {
    double significand;
    int exponent;
};

// The exponential kernel for a finite |x| <= kExpArgumentLimit:
// n = x log2(e) rounded to nearest, r = x - n ln 2, and
// e^r = 2 (1/2 + r P(r^2) / (Q(r^2) - r P(r^2))). The final scaling by 2^n
// is left to the caller, so that results which leave the double range only
// on the way (sinh, cosh) stay as on the coprocessor's wide registers.
ExpParts exp_parts(double x) {
    const double n = round_with(ControlWord::Default, mul_ext(x, detail::kLog2E));
    const double r = x - mul_ext(n, detail::kLn2);
    const double z = r * r;
    const double rp = r * polynomial(z, detail::kExpP);
    const double q = polynomial(z, detail::kExpQ);
    const double er = 2.0 * (0.5 + rp / (q - rp));
    return {er, static_cast<int>(n)};
}

// ln x for a finite x > 0 to about 2^-65, as the coprocessor's y log2 x with
// y = ln 2 gives it to the power before rounding: x = 2^e m with m in
// [sqrt(1/2), sqrt(2)), and ln m = 2 atanh s = 2s + s^3 (2/3 + s^2 R(s^2))
// with s = (m - 1) / (m + 1), |s| <= 0.1716. Only the small tail R is summed
// in plain double precision.
detail::DoubleDouble wide_log(double x) {
    using detail::DoubleDouble;
    constexpr DoubleDouble kLn2Wide{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
    constexpr DoubleDouble kTwoThirds{0x1.5555555555555p-1, 0x1.5555555555555p-55};
    int e = 0;
    double mant = std::frexp(x, &e);
    if (mant < 0x1.6a09e667f3bcdp-1) {
        mant *= 2.0;
        --e;
    }
    const DoubleDouble s = detail::divide(mant - 1.0, detail::two_sum(mant, 1.0));
    const DoubleDouble s2 = detail::multiply(s, s);
    double tail = 0.0;  // 2/5 + 2/7 s^2 + ... + 2/27 s^22
    for (int k = 13; k >= 2; --k) tail = tail * s2.hi + 2.0 / (2 * k + 1);
    const DoubleDouble inner = detail::add(kTwoThirds, DoubleDouble{s2.hi * tail, 0.0});
    const DoubleDouble ln_m = detail::add(DoubleDouble{2.0 * s.hi, 2.0 * s.lo},
                                          detail::multiply(detail::multiply(s, s2), inner));
    return detail::add(detail::multiply(kLn2Wide, static_cast<double>(e)), ln_m);
}

// A NaN argument: signalling is a fault, quiet passes through.
double pass_nan(interp::Machine& m, double x) {
    if (is_signalling_nan(x)) raise_arithmetic_fault(m);
    return x;
}

// A function whose first step compares its argument: a NaN is a fault.
void require_ordered(interp::Machine& m, double x) {
    if (std::isnan(x)) raise_arithmetic_fault(m);
}

// The logarithms share their argument test; the coprocessor's y log2 x gives
// the value in full precision, rounded once when stored.
double checked_log(interp::Machine& m, double x, double (*log_function)(double)) {
    require_ordered(m, x);
    if (x <= 0.0) interp::raise_error(m, interp::kErrorArgument);
    return log_function(x);
}

// (e^a -+ 1/e^a) / 2 for a >= 0 with its halving on the exponent: computed
// as 2^(n-1) (s -+ 2^-2n / s) so that e^a itself may lie beyond the double
// range (up to a = 710.47 the result still fits).
double half_exp_sum(interp::Machine& m, double a, double a_sign) {
    if (!std::isfinite(a)) raise_arithmetic_fault(m);      // the reduction is inf - inf
    if (a > kExpArgumentLimit) raise_arithmetic_fault(m);  // overflow
    const ExpParts e = exp_parts(a);
    const double inverse = std::ldexp(1.0 / e.significand, -2 * e.exponent);
    const double result = std::ldexp(e.significand + a_sign * inverse, e.exponent - 1);
    if (std::isinf(result)) raise_arithmetic_fault(m);  // overflow
    return result;
}

// ln(a + sqrt(a^2 -+ 1)) for a >= 1 (or a >= 0 with +). From 2^28 on, a^2 -+ 1
// rounds to a^2 and its square root to a, so the value is ln(2a), which the
// coprocessor's wide registers reach also where a^2 leaves the double range.
double log_of_hyperbolic_sum(double a, double one) {
    if (a >= 0x1p28) {
        if (a <= 0x1p1022) return std::log(2.0 * a);
        return std::log(a) + detail::kLn2.hi;
    }
    return std::log(a + std::sqrt(a * a + one));
}

}  // namespace

double square_root(interp::Machine& m, double x) {
    return check_real(m, std::sqrt(x), x);
}

double exponential(interp::Machine& m, double x) {
    if (std::isnan(x)) return pass_nan(m, x);
    if (std::isinf(x) || x > kExpArgumentLimit) raise_arithmetic_fault(m);
    if (x < -kExpArgumentLimit) return 0.0;
    const ExpParts e = exp_parts(x);
    return check_real(m, std::ldexp(e.significand, e.exponent), x);
}

double natural_log(interp::Machine& m, double x) {
    return checked_log(m, x, natural_log_value);
}
double common_log(interp::Machine& m, double x) {
    return checked_log(m, x, [](double v) { return std::log10(v); });
}
double binary_log(interp::Machine& m, double x) {
    return checked_log(m, x, [](double v) { return std::log2(v); });
}

double power_positive_base(interp::Machine& m, double base, double exponent) {
    if (std::isnan(base) || std::isnan(exponent)) {
        if (is_signalling_nan(base) || is_signalling_nan(exponent)) raise_arithmetic_fault(m);
        return std::isnan(base) ? base : exponent;
    }
    // An infinite base or exponent makes the product infinite (the kernel's
    // reduction is then inf - inf) or inf x 0 (a base of 1): invalid.
    if (std::isinf(base) || std::isinf(exponent)) raise_arithmetic_fault(m);
    const detail::DoubleDouble ln_base = wide_log(base);
    const double t = std::fma(exponent, ln_base.hi, exponent * ln_base.lo);
    if (!std::isfinite(t)) {
        // Beyond the double range from finite operands: still finite in the
        // coprocessor's register, where e^t overflows, or underflows to 0.
        if (std::signbit(exponent) == std::signbit(ln_base.hi)) raise_arithmetic_fault(m);
        return 0.0;
    }
    return exponential(m, t);
}

double hyperbolic_sine(interp::Machine& m, double x) {
    require_ordered(m, x);
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    double r;
    if (a >= 1.0) {
        r = half_exp_sum(m, a, -1.0);
    } else if (a < 0x1p-26) {
        return x;
    } else {
        const double z = a * a;
        r = a + a * z * polynomial(z, detail::kSinhP) / polynomial(z, detail::kSinhQ, true);
    }
    return negative ? -r : r;
}

double hyperbolic_cosine(interp::Machine& m, double x) {
    if (std::isnan(x)) return pass_nan(m, x);
    return half_exp_sum(m, std::fabs(x), 1.0);
}

double hyperbolic_tangent(interp::Machine& m, double x) {
    require_ordered(m, x);
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    double r;
    if (a > 18.714973874) {
        r = 1.0;
    } else if (a > 0.5493061443340548) {
        const ExpParts e = exp_parts(2.0 * a);
        r = 1.0 - 2.0 / (std::ldexp(e.significand, e.exponent) + 1.0);
    } else if (a < 0x1p-26) {
        r = a;
    } else {
        const double z = a * a;
        r = a + a * z * polynomial(z, detail::kTanhP) / polynomial(z, detail::kTanhQ, true);
    }
    return negative ? -r : r;
}

// ln(x + sqrt(x^2 + 1)), evaluated on |x| and given the sign of x: the
// function is odd, and the sum would cancel for negative x.
double inverse_hyperbolic_sine(interp::Machine& m, double x) {
    if (std::isnan(x)) return pass_nan(m, x);
    const double r = log_of_hyperbolic_sum(std::fabs(x), 1.0);
    return std::signbit(x) ? -r : r;
}

// ln(x + sqrt(x^2 - 1)); below 1 the coprocessor meets the square root of a
// negative number or the logarithm of a value <= 0.
double inverse_hyperbolic_cosine(interp::Machine& m, double x) {
    if (std::isnan(x)) return pass_nan(m, x);
    if (!(x >= 1.0)) raise_arithmetic_fault(m);
    return log_of_hyperbolic_sum(x, -1.0);
}

// ln((1 + x) / (1 - x)) / 2; from |x| = 1 on the coprocessor meets a
// division by zero or the logarithm of a value <= 0.
double inverse_hyperbolic_tangent(interp::Machine& m, double x) {
    if (std::isnan(x)) return pass_nan(m, x);
    if (!(std::fabs(x) < 1.0)) raise_arithmetic_fault(m);
    return std::log((1.0 + x) / (1.0 - x)) / 2.0;
}

}  // namespace zin::math
