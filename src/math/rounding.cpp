// Rounding to decimal places, the remainder and floor division of reals, and
// the combinatorial functions.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "interp/core/machine.h"
#include "math/detail/coefficients.h"
#include "math/functions.h"
#include "math/register_real.h"

namespace zin::math {

namespace {

double nearest(interp::Machine& m, double x) {
    return check_real(m, round_with(ControlWord::Default, x), x);
}

// n (n - 1) ... (k factors) in a register, for k >= 1; error 3 as soon as a
// factor would not be positive.
RegisterReal falling_product(interp::Machine& m, int n, int k) {
    RegisterReal product(1.0);
    for (int i = 0; i < k; ++i) {
        const int factor = n - i;
        if (factor <= 0) interp::raise_error(m, interp::kErrorArgument);
        product.multiply(m, RegisterReal(factor));
    }
    return product;
}

// 1 x 2 x ... x n in a register, for n >= 0. From 1755 on the product leaves
// even the register's range: overflow.
RegisterReal rising_product(interp::Machine& m, int n) {
    RegisterReal product(1.0);
    for (int i = 2; i <= n; ++i) product.multiply(m, RegisterReal(i));
    return product;
}

}  // namespace

double round_to_places(interp::Machine& m, double x, int16_t places) {
    if (places == 0) return nearest(m, x);
    const double p = detail::kPowersOfTen[std::min(std::abs(int{places}), 19)];
    if (places > 0) {
        const double scaled = nearest(m, check_real(m, x * p, x, p));
        return check_real(m, scaled / p, scaled, p);
    }
    const double scaled = nearest(m, check_real(m, x / p, x, p));
    return check_real(m, scaled * p, scaled, p);
}

double real_remainder(interp::Machine& m, double x, double y) {
    // One partial-remainder step is complete while |x / y| < 2^64; the
    // remainder here is always complete, and exact.
    return check_real(m, std::fmod(x, y), x, y);
}

double floor_divide(interp::Machine& m, double x, double y) {
    // Under the rounding-down control word both the quotient and its
    // rounding to an integer round down, so the result is the floor of the
    // exact quotient. With the quotient q rounded to nearest, only an
    // integral q can lie above the exact quotient's floor; the exact
    // remainder x - q y tells on which side of q the quotient lies.
    const double q = check_real(m, x / y, x, y);
    if (!std::isfinite(q) || !std::isfinite(y)) return round_with(ControlWord::Down, q);
    const double f = round_with(ControlWord::Down, q);
    if (f != q) return f;
    const double rest = std::fma(-q, y, x);
    if (rest == 0.0 || std::signbit(rest) == std::signbit(y)) return q;
    return std::fabs(q) <= 0x1p53 ? q - 1.0 : std::nextafter(q, -INFINITY);
}

double factorial(interp::Machine& m, int16_t n) {
    if (n < 0) interp::raise_error(m, interp::kErrorArgument);
    return rising_product(m, n).to_double(m);
}

double permutations(interp::Machine& m, int16_t n, int16_t k) {
    if (k < 0) interp::raise_error(m, interp::kErrorArgument);
    if (k == 0) return 1.0;
    return falling_product(m, n, k).to_double(m);
}

double combinations(interp::Machine& m, int16_t n, int16_t k) {
    if (k < 0) interp::raise_error(m, interp::kErrorArgument);
    if (k == 0) return 1.0;
    RegisterReal result = falling_product(m, n, k);
    result.divide(m, rising_product(m, k));
    return result.to_double(m);
}

}  // namespace zin::math
