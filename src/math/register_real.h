// A real as the coprocessor holds it in a register under the default control
// word: a significand rounded to 53 bits, as in a double, but with the
// register's 15-bit exponent range (up to about 1.19e4932). Products and
// quotients of long chains that leave the double range on the way (a
// factorial divided by a factorial, a power computed by repeated squaring)
// come out as on the coprocessor: only the final store to a double overflows
// or underflows.
//
// Sums of terms that differ by at most 2^1000 in magnitude are rounded once,
// exactly as the coprocessor adds.
//
// The value is significand x 2^exponent with the significand 0 or in
// [0.5, 1); every operation rounds once, to nearest even, exactly as the
// coprocessor does with 53-bit precision. Only finite values are held; a
// result beyond the register's range is an overflow (error 125), one below it
// becomes 0 (underflow is masked).
#pragma once

#include <cmath>

#include "math/fpu.h"

namespace zin::math {

class RegisterReal {
  public:
    // The largest exponent of a finite register value (below 2^16384) and the
    // smallest of a normal one (2^-16382).
    static constexpr int kMaxExponent = 16384;
    static constexpr int kMinExponent = -16381;

    // x must be finite.
    explicit RegisterReal(double x = 0.0) { significand_ = std::frexp(x, &exponent_); }

    bool is_zero() const { return significand_ == 0.0; }

    // this = this x other, this / other. `divide` by zero is a fault.
    void multiply(interp::Machine& m, const RegisterReal& other) {
        set(m, significand_ * other.significand_, exponent_ + other.exponent_);
    }
    void divide(interp::Machine& m, const RegisterReal& other) {
        if (other.is_zero()) raise_arithmetic_fault(m);
        set(m, significand_ / other.significand_, exponent_ - other.exponent_);
    }

    // this = this + other, rounded once to 53 bits. A term below 2^-1000 of
    // the other is less than half an ulp of it and leaves it as it is;
    // otherwise both terms scaled to the larger exponent are exact doubles
    // whose double sum is the one correct rounding.
    void add(interp::Machine& m, const RegisterReal& other) {
        if (other.is_zero()) {
            if (is_zero()) significand_ = significand_ + other.significand_;  // the sign of 0
            return;
        }
        if (is_zero()) {
            *this = other;
            return;
        }
        const int top = exponent_ > other.exponent_ ? exponent_ : other.exponent_;
        if (exponent_ - top < -kNegligibleScale) {
            *this = other;
            return;
        }
        if (other.exponent_ - top < -kNegligibleScale) return;
        set(m,
            std::ldexp(significand_, exponent_ - top) +
                std::ldexp(other.significand_, other.exponent_ - top),
            top);
    }
    void negate() { significand_ = -significand_; }

    // The store to a double: overflow is a fault; a result in the denormal
    // range is rounded once, from the 53-bit significand.
    double to_double(interp::Machine& m) const {
        if (is_zero()) return significand_;
        const double d = std::ldexp(significand_, exponent_);
        if (std::isinf(d)) raise_arithmetic_fault(m);
        return d;
    }

  private:
    static constexpr int kNegligibleScale = 1000;

    // Product and quotient of two significands in [0.5, 1) lie in [0.25, 2):
    // never denormal, so the double operation rounds exactly as the register.
    void set(interp::Machine& m, double significand, int exponent) {
        int shift = 0;
        significand_ = std::frexp(significand, &shift);
        exponent_ = exponent + shift;
        if (significand_ == 0.0) return;
        if (exponent_ > kMaxExponent) raise_arithmetic_fault(m);
        if (exponent_ < kMinExponent) significand_ = std::copysign(0.0, significand_);
    }

    double significand_ = 0.0;
    int exponent_ = 0;
};

}  // namespace zin::math
