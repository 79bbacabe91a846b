// The math functions of the run time, as the function opcodes compute them,
// for the opcode handlers and for the other subsystems that use them (the
// power operator, the turtle, matrix operations).
//
// Each function follows the run time's own method: the argument reductions
// and rational approximations of the coprocessor code with its 80-bit
// constants (math/detail/coefficients.h), rounding every step to 53 bits as
// the coprocessor does under control word 1272h. Where that code uses one of
// the coprocessor's transcendental instructions (partial tangent, partial
// arctangent, y log2 x), the host's double function of the same mathematical
// value stands in for it, so those results can differ from the coprocessor's
// in the last bit.
//
// Errors: explicit argument checks raise error 3; coprocessor faults
// (invalid operation, division by zero, overflow) raise error 125, including
// for NaN arguments of the functions whose first step compares the argument
// or converts it to an integer (sin, cos, tan, asin, acos, atan, the
// logarithms, sinh, tanh, the table sine). The other functions pass a quiet
// NaN through, as the coprocessor's arithmetic does; a signalling NaN is
// always error 125.
#pragma once

#include <cmath>
#include <cstdint>

#include "math/fpu.h"

namespace zin::math {

// ---- exponential, logarithms, powers, roots ----

// base^exponent by repeated squaring from 1, with the coprocessor's register
// range for the intermediate values; a negative exponent uses its magnitude
// and takes the reciprocal at the end; exponent 0 gives 1. Error 125 on
// overflow and for 0 to a negative power (pow_real_long, and pow_real of a
// negative base to an integral real).
double power_by_squaring(interp::Machine& m, double base, int32_t exponent);
// The same power in doubles, where that gives the same value: when every
// product (and the reciprocal) is a finite double above the smallest normal
// one in magnitude, so that rounding it to a double rounded it as the
// register does. Otherwise a NaN, and only power_by_squaring has the answer.
double power_in_double_range(double base, int32_t exponent);

double square_root(interp::Machine& m, double x);
// e^x by the exponential kernel; error 125 on overflow and for an infinite x
// (whose reduction is inf - inf); a result below the denormal range is 0.
double exponential(interp::Machine& m, double x);
// ln x, log10 x, log2 x: error 3 for x <= 0.
double natural_log(interp::Machine& m, double x);
// ln x as `natural_log` computes it, for a finite x > 0.
inline double natural_log_value(double x) {
    return std::log(x);
}
double common_log(interp::Machine& m, double x);
double binary_log(interp::Machine& m, double x);
// base^exponent for a base with its sign clear and not zero (pow_real's
// last case): the exponential kernel on exponent x ln base. The caller tests
// the exponent for zero and the base for zero and negative values first.
double power_positive_base(interp::Machine& m, double base, double exponent);

// ---- hyperbolic functions ----

double hyperbolic_sine(interp::Machine& m, double x);
double hyperbolic_cosine(interp::Machine& m, double x);
double hyperbolic_tangent(interp::Machine& m, double x);
double inverse_hyperbolic_sine(interp::Machine& m, double x);
// Error 125 for x < 1.
double inverse_hyperbolic_cosine(interp::Machine& m, double x);
// Error 125 for |x| >= 1.
double inverse_hyperbolic_tangent(interp::Machine& m, double x);

// ---- trigonometry (radians) ----

double sine(interp::Machine& m, double x);
// The sine of a finite x as `sine` computes it, without its checks: a
// result that is not finite is the overflow that `sine` reports.
double sine_value(double x);
// The sine of x + pi/2, the sum rounded to a double first.
double cosine(interp::Machine& m, double x);
double tangent(interp::Machine& m, double x);
// Error 3 for |x| > 1.
double arcsine(interp::Machine& m, double x);
double arccosine(interp::Machine& m, double x);
double arctangent(interp::Machine& m, double x);
double degrees_to_radians(interp::Machine& m, double x);
double radians_to_degrees(interp::Machine& m, double x);

// The sine and cosine of `angle` degrees from the table of whole degrees,
// interpolated linearly in 1/16 degree steps. Error 125 when angle x 16 does
// not fit in a 32-bit integer.
double table_sine_degrees(interp::Machine& m, double angle);
double table_cosine_degrees(interp::Machine& m, double angle);

// ---- rounding and remainders ----

// x rounded to `places` decimal places (negative: to tens, hundreds, ...),
// halves to even; more than 19 places count as 19.
double round_to_places(interp::Machine& m, double x, int16_t places);
// x - y trunc(x / y), exactly; error 125 for y = 0 or an infinite x.
double real_remainder(interp::Machine& m, double x, double y);
// floor(x / y) of the exact quotient, as a real.
double floor_divide(interp::Machine& m, double x, double y);

// ---- combinatorics (integer arguments, real results) ----

// n!; error 3 for n < 0.
double factorial(interp::Machine& m, int16_t n);
// n (n-1) ... (k factors); error 3 for k < 0 and when a factor would not be
// positive (k > n).
double permutations(interp::Machine& m, int16_t n, int16_t k);
// permutations(n, k) / k!.
double combinations(interp::Machine& m, int16_t n, int16_t k);

}  // namespace zin::math
