// Extended-precision steps of the decimal conversions: the coprocessor's
// 80-bit format and the few operations on it that scale a real by powers of
// ten, for printing (scale_for_digits) and for parsing (scale_decimal).
//
// Everything here is integer arithmetic on the 64-bit mantissa and the
// exponent word, with the coprocessor's rounding reproduced bit for bit, so
// the digits a program prints and the reals it reads are the same on every
// host, whatever its own floating-point unit does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zin::math {

inline constexpr uint16_t kExtendedBias = 16383;
inline constexpr uint16_t kExtendedSignBit = 0x8000;

// The coprocessor's 80-bit layout: value = mantissa * 2^(exponent - 16383 - 63).
// Bit 63 of the mantissa is an explicit integer bit, set in every nonzero
// value made here. An exponent of 0 means zero.
struct ExtendedReal {
    uint64_t mantissa = 0;
    uint16_t sign_exponent = 0;  // bit 15 sign, bits 0-14 exponent biased by 16383

    uint16_t exponent() const { return sign_exponent & 0x7FFF; }
    bool negative() const { return (sign_exponent & kExtendedSignBit) != 0; }
    bool is_zero() const { return exponent() == 0; }

    // The 10 bytes as stored in memory: mantissa least significant first,
    // then the sign-and-exponent word.
    std::array<uint8_t, 10> bytes() const;
    static ExtendedReal from_bytes(const std::array<uint8_t, 10>& b);

    static constexpr ExtendedReal one() { return {uint64_t{1} << 63, kExtendedBias}; }
    static constexpr ExtendedReal ten() { return {uint64_t{0xA} << 60, kExtendedBias + 3}; }

    friend bool operator==(const ExtendedReal&, const ExtendedReal&) = default;
};

// Exact conversion of a double. All-zero bytes give zero; a denormal is
// normalised. Infinities and NaNs are not real values of a program; they come
// out as the finite value their bits would have with the implicit 1 (so
// formatting them never fails).
ExtendedReal double_to_extended(double v);

// 10 * x by m + (m >> 2) and an exponent step of 3: exact while the two low
// mantissa bits are 0, truncated otherwise (so 10^1 to 10^27 come out exact
// from 1.0, and higher powers slightly low). Zero stays zero.
ExtendedReal extended_times_ten(ExtendedReal x);

// x / y as the coprocessor divides under the run time's control word: the
// exact quotient rounded to nearest (ties to even) at 53 significant bits and
// stored in the 80-bit format (its 11 low mantissa bits 0). y must be nonzero;
// a zero x gives zero.
ExtendedReal extended_divide(ExtendedReal x, ExtendedReal y);

// The conversion to a double, rounding to nearest (ties to even). A value
// below the normal range becomes a denormal or 0; above the largest finite
// double it becomes an infinity (the caller decides what that means).
double extended_to_double(ExtendedReal x);

// The decimal digits of a double: 0.d1 d2 ... d17 * 10^exponent.
struct DecimalDigits {
    std::array<uint8_t, 17> digits{};  // values 0 to 9
    int exponent = 0;
};

// For a finite double v > 0: scales v by powers of ten into 1 <= X < 10 with
// v ~ X * 10^(e - 1) and takes 17 digits from X. A value that scaled to 10
// (from rounding in the scaling) gives the digits 1 and sixteen 0 with e + 1.
DecimalDigits scale_for_digits(double v);

// M * 10^e for a nonzero integer mantissa M, as the number parser reads it:
// nullopt when the result lies outside the range of normal doubles (below
// 2^-1023 or beyond the largest finite double); a value in [2^-1023, 2^-1022)
// becomes a denormal.
std::optional<double> scale_decimal(uint64_t mantissa, int decimal_exponent);

}  // namespace zin::math
