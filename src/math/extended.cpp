#include "math/extended.h"

#include <bit>
#include <cstring>

namespace zin::math {

namespace {

constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

// Exponent word of the extended value whose double exponent field is 0:
// 2^-1023 has the exponent word 3C00h.
constexpr int kDoubleExponentOffset = 0x3C00;

uint64_t bits_of(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

double double_of(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Rounds `value >> shift` to nearest, ties to even, using the bits shifted
// out (shift 1 to 127; everything above 64 is below one half).
uint64_t shift_right_rounded(uint64_t value, int shift) {
    if (shift > 64) return 0;
    const uint64_t kept = shift == 64 ? 0 : value >> shift;
    const uint64_t round_bit = (value >> (shift - 1)) & 1;
    const uint64_t below_mask = shift == 1 ? 0 : (uint64_t{1} << (shift - 1)) - 1;
    const bool sticky = (value & below_mask) != 0;
    if (round_bit && (sticky || (kept & 1))) return kept + 1;
    return kept;
}

}  // namespace

std::array<uint8_t, 10> ExtendedReal::bytes() const {
    std::array<uint8_t, 10> b{};
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    b[8] = static_cast<uint8_t>(sign_exponent);
    b[9] = static_cast<uint8_t>(sign_exponent >> 8);
    return b;
}

ExtendedReal ExtendedReal::from_bytes(const std::array<uint8_t, 10>& b) {
    ExtendedReal x;
    for (int i = 7; i >= 0; --i) x.mantissa = (x.mantissa << 8) | b[i];
    x.sign_exponent = static_cast<uint16_t>(b[8] | (b[9] << 8));
    return x;
}

ExtendedReal double_to_extended(double v) {
    const uint64_t bits = bits_of(v);
    const uint16_t sign = (bits >> 63) ? kExtendedSignBit : 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) {
        if (fraction == 0) return {0, sign};
        // Denormal: fraction * 2^-1074, normalised so that bit 63 is set.
        const int shift = std::countl_zero(fraction);
        const int exponent = kExtendedBias + 63 - 1074 - shift;
        return {fraction << shift, static_cast<uint16_t>(sign | exponent)};
    }
    const int exponent = biased - 1023 + kExtendedBias;
    return {kIntegerBit | (fraction << 11), static_cast<uint16_t>(sign | exponent)};
}

ExtendedReal extended_times_ten(ExtendedReal x) {
    if (x.is_zero()) return x;
    const uint64_t m = x.mantissa;
    uint64_t sum = m + (m >> 2);
    int exponent = x.exponent();
    if (sum < m) {
        // The sum needs 65 bits: the carry becomes bit 63, the lowest bit is dropped.
        sum = (sum >> 1) | kIntegerBit;
        exponent += 1;
    }
    exponent += 3;
    return {sum, static_cast<uint16_t>((x.sign_exponent & kExtendedSignBit) | (exponent & 0x7FFF))};
}

ExtendedReal extended_divide(ExtendedReal x, ExtendedReal y) {
    const uint16_t sign = (x.sign_exponent ^ y.sign_exponent) & kExtendedSignBit;
    if (x.is_zero()) return {0, sign};

    const uint64_t divisor = y.mantissa;
    int exponent = x.exponent() - y.exponent() + kExtendedBias;

    // Long division of the mantissas, one quotient bit at a time. The
    // remainder is a 65-bit value (`high` its top bit), always below twice the
    // divisor. Starting with a remainder at least as large as the divisor
    // makes the first quotient bit 1.
    uint64_t rem = x.mantissa;
    bool high = false;
    if (rem < divisor) {
        high = (rem >> 63) != 0;
        rem <<= 1;
        exponent -= 1;
    }
    // 53 result bits and one rounding bit; the final remainder is the sticky part.
    uint64_t quotient = 0;
    for (int i = 0; i < 54; ++i) {
        quotient <<= 1;
        if (high || rem >= divisor) {
            rem -= divisor;  // modulo 2^64, exact because the true difference is below 2^64
            quotient |= 1;
        }
        high = (rem >> 63) != 0;
        rem <<= 1;
    }
    uint64_t result = quotient >> 1;
    const bool round_bit = (quotient & 1) != 0;
    const bool sticky = rem != 0 || high;
    if (round_bit && (sticky || (result & 1))) ++result;
    if (result >> 53) {
        result >>= 1;
        exponent += 1;
    }
    return {result << 11, static_cast<uint16_t>(sign | (exponent & 0x7FFF))};
}

double extended_to_double(ExtendedReal x) {
    const uint64_t sign = x.negative() ? uint64_t{1} << 63 : 0;
    if (x.is_zero()) return double_of(sign);
    const int d = x.exponent() - kDoubleExponentOffset;  // the double's biased exponent
    if (d >= 1) {
        uint64_t kept = shift_right_rounded(x.mantissa, 11);
        int biased = d;
        if (kept >> 53) {
            kept >>= 1;
            ++biased;
        }
        if (biased >= 0x7FF) return double_of(sign | (uint64_t{0x7FF} << 52));
        return double_of(sign | (uint64_t(biased) << 52) | (kept & ((uint64_t{1} << 52) - 1)));
    }
    // Below the normal range: in units of 2^-1074. A result that rounds up to
    // 2^52 units is the smallest normal double, whose bits are just that.
    const uint64_t units = shift_right_rounded(x.mantissa, 12 - d);
    return double_of(sign | units);
}

DecimalDigits scale_for_digits(double v) {
    DecimalDigits out;
    ExtendedReal x = double_to_extended(v);
    int e = 0;
    if (x.exponent() >= kExtendedBias) {
        ExtendedReal p = ExtendedReal::one();
        while (x.exponent() >= p.exponent()) {
            p = extended_times_ten(p);
            ++e;
        }
        x = extended_divide(x, p);
        x = extended_times_ten(x);
    } else {
        while (x.exponent() <= kExtendedBias - 1) {
            x = extended_times_ten(x);
            ++e;
        }
        e = 1 - e;
        x = extended_divide(x, ExtendedReal::ten());
        x = extended_times_ten(x);
    }

    for (;;) {
        const uint16_t exponent = x.exponent();
        if (exponent > 0x4002 || (exponent == 0x4002 && x.mantissa >= 0x9FFFFFFFFFFFFFFAull)) {
            // Counts as 10: the rounding in the scaling reached the next power.
            out.digits.fill(0);
            out.digits[0] = 1;
            out.exponent = e + 1;
            return out;
        }
        if (exponent >= kExtendedBias) break;
        x = extended_times_ten(x);
        --e;
    }

    // The top 4 bits of the shifted mantissa hold the integer part 1 to 9.
    uint64_t value = x.mantissa >> (0x4002 - x.exponent());
    constexpr uint64_t kFractionMask = (uint64_t{1} << 60) - 1;
    for (auto& digit : out.digits) {
        digit = static_cast<uint8_t>(value >> 60);
        value = (value & kFractionMask) * 10;
    }
    out.exponent = e;
    return out;
}

std::optional<double> scale_decimal(uint64_t mantissa, int decimal_exponent) {
    if (mantissa == 0) return 0.0;
    // With a mantissa of 1 to 2^64 - 1, an exponent beyond +-400 lies far
    // outside the double range either way; stopping here also keeps the
    // exponent word of the powers of ten within its 15 bits.
    if (decimal_exponent > 400 || decimal_exponent < -400) return std::nullopt;

    const int shift = std::countl_zero(mantissa);
    ExtendedReal x{mantissa << shift, static_cast<uint16_t>(kExtendedBias + 63 - shift)};
    if (decimal_exponent > 0) {
        for (int i = 0; i < decimal_exponent; ++i) x = extended_times_ten(x);
    } else if (decimal_exponent < 0) {
        ExtendedReal p = ExtendedReal::one();
        for (int i = 0; i < -decimal_exponent; ++i) p = extended_times_ten(p);
        x = extended_divide(x, p);
    }

    const auto d = static_cast<uint16_t>(x.exponent() - kDoubleExponentOffset);
    if (d > 0x7FE) return std::nullopt;
    const double result = extended_to_double(x);
    // Rounding the largest values up can still leave the double range.
    if ((bits_of(result) >> 52 & 0x7FF) == 0x7FF) return std::nullopt;
    return result;
}

}  // namespace zin::math
