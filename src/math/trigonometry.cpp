// Sine, cosine, tangent and their inverses in radians, the angle
// conversions, and the table sine and cosine in degrees.
#include <cmath>

#include "interp/core/machine.h"
#include "math/detail/coefficients.h"
#include "math/functions.h"

namespace zin::math {

namespace {

using detail::add_ext;
using detail::mul_ext;
using detail::polynomial;

// Sine and tangent turn the reduction count into an integer to test it: a
// NaN or an infinity is an invalid operation there.
void require_finite(interp::Machine& m, double x) {
    if (!std::isfinite(x)) raise_arithmetic_fault(m);
}

bool is_odd(double integral) {
    return std::fmod(integral, 2.0) != 0.0;
}

double with_sign(bool negative, double r) {
    return negative ? -r : r;
}

// The shared part of arcsine and arccosine for a = |x| in the range
// 0.53125 <= a <= 1: r = -2 arcsine(sqrt((1 - a) / 2)).
double arcsine_large(double a) {
    const double z = (1.0 - a) / 2.0;
    const double s = -2.0 * std::sqrt(z);
    return s + s * z * polynomial(z, detail::kAsinP) / polynomial(z, detail::kAsinQ, true);
}

// The arcsine of a = |x| below 0.53125 (top 16 bits at most 3FE0h).
double arcsine_small(double a, uint16_t top) {
    if (top < 0x3E50) return a;  // a < 2^-26
    const double z = a * a;
    return a + a * z * polynomial(z, detail::kAsinP) / polynomial(z, detail::kAsinQ, true);
}

uint16_t top_bits(double a) {
    return static_cast<uint16_t>(real_bits(a) >> 48);
}

// The reduction count of the sine, t >= 0 rounded to nearest (halves to
// even), and whether it is odd. Below 2^52 it is found in integers, as
// round_with would find it; from there on t is integral.
struct ReductionCount {
    double n;
    bool odd;
};
ReductionCount reduction_count(double t) {
    if (t < 0x1p52) {
        auto k = static_cast<int64_t>(t);
        const double d = t - static_cast<double>(k);  // exact below 2^52
        if (d > 0.5 || (d == 0.5 && (k & 1) != 0)) ++k;
        return {static_cast<double>(k), (k & 1) != 0};
    }
    return {t, is_odd(t)};
}

}  // namespace

double sine_value(double x) {
    bool negative = std::signbit(x);
    const double a = std::fabs(x);
    const ReductionCount n = reduction_count(mul_ext(a, detail::kSineInversePi));
    if (n.odd) negative = !negative;
    const double r = a - mul_ext(n.n, detail::kSinePi);
    double s = r;
    if (!(std::fabs(r) < 0x1p-26)) {
        const double z = r * r;
        s = r + r * z * polynomial(z, detail::kSineP);
    }
    return with_sign(negative, s);
}

double sine(interp::Machine& m, double x) {
    require_finite(m, x);
    // Far beyond 2^53 the reduction no longer finds a small r, and the
    // polynomial overflows as on the coprocessor.
    return check_real(m, sine_value(x), x);
}

double cosine(interp::Machine& m, double x) {
    return sine(m, check_real(m, x + 0x1.921fb54442d18p0, x));
}

double tangent(interp::Machine& m, double x) {
    require_finite(m, x);
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    const double n = round_with(ControlWord::Chop, mul_ext(a, detail::kTangentMultiplier));
    double r = a - mul_ext(n, detail::kHalfPi);
    bool inverted = false;
    if (detail::greater_ext(r, detail::kQuarterPi)) {
        r = add_ext(-r, detail::kHalfPi);
        inverted = true;
    }
    // The partial tangent gives the ratio y / x = tan r; the result is one
    // quotient of the two, negated for an odd n.
    const double t = std::tan(r);
    double result;
    if (is_odd(n))
        result = inverted ? -t : -1.0 / t;
    else
        result = inverted ? 1.0 / t : t;
    return check_real(m, with_sign(negative, result), x);
}

double arcsine(interp::Machine& m, double x) {
    if (std::isnan(x)) raise_arithmetic_fault(m);
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    const uint16_t top = top_bits(a);
    if (top <= 0x3FE0) return with_sign(negative, arcsine_small(a, top));
    if (a > 1.0) interp::raise_error(m, interp::kErrorArgument);
    return with_sign(negative, add_ext(arcsine_large(a), detail::kHalfPi));
}

double arccosine(interp::Machine& m, double x) {
    if (std::isnan(x)) raise_arithmetic_fault(m);
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    const uint16_t top = top_bits(a);
    if (top <= 0x3FE0) {
        // pi/2 formed as pi/4 + pi/4, rounded to a double.
        const double half_pi = 2.0 * detail::kQuarterPi.hi;
        return half_pi - with_sign(negative, arcsine_small(a, top));
    }
    if (a > 1.0) interp::raise_error(m, interp::kErrorArgument);
    const double r = arcsine_large(a);
    return negative ? add_ext(r, detail::twice(detail::kHalfPi)) : -r;
}

double arctangent(interp::Machine& m, double x) {
    if (std::isnan(x)) raise_arithmetic_fault(m);
    double a = std::fabs(x);
    if (a == 0.0) return x;
    int count = 0;
    if (a > 1.0) {
        a = 1.0 / a;
        count = 2;
    }
    if (a > 0.2679491924311227) {  // tan 15 degrees
        a = (mul_ext(a, detail::kSqrt3) - 1.0) / add_ext(a, detail::kSqrt3);
        count += 1;
    }
    const double angle = std::atan(a);  // the partial arctangent
    double r = angle;
    switch (count) {
        case 1:
            r = add_ext(angle, detail::kSixthPi);
            break;
        case 2:
            r = add_ext(-angle, detail::kHalfPi);
            break;
        case 3:
            r = add_ext(-angle, detail::kThirdPi);
            break;
        default:
            break;
    }
    return with_sign(std::signbit(x), r);
}

double degrees_to_radians(interp::Machine& m, double x) {
    return check_real(m, mul_ext(x, detail::kPiOver180), x);
}

double radians_to_degrees(interp::Machine& m, double x) {
    return check_real(m, mul_ext(x, detail::k180OverPi), x);
}

double table_sine_degrees(interp::Machine& m, double angle) {
    // 1/16-degree units: the scaling is exact, the conversion rounds to
    // nearest under the default control word.
    const int32_t units =
        convert_to_int32(m, ControlWord::Default, check_real(m, angle * 16.0, angle));
    int32_t u = units % 5760;
    if (u < 0) u += 5760;
    bool negative = false;
    if (u >= 2880) {
        negative = true;
        u -= 2880;
    }
    if (u > 1440) u = 2880 - u;
    const int k = u / 16;
    const int f = u % 16;
    uint32_t value = detail::kSineDegrees[k];
    if (f != 0) value += (detail::kSineDegrees[k + 1] - detail::kSineDegrees[k]) * f / 16;
    // value / 2^31 is exact; a zero value stays +0.
    const double result = static_cast<double>(value) * 0x1p-31;
    return negative && value != 0 ? -result : result;
}

double table_cosine_degrees(interp::Machine& m, double angle) {
    return table_sine_degrees(m, check_real(m, angle + 90.0, angle));
}

}  // namespace zin::math
