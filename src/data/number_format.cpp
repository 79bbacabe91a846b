#include "data/number_format.h"

#include <algorithm>
#include <cstring>

#include "math/extended.h"

namespace zin::data {

namespace {

constexpr char kDigitChars[] = "0123456789ABCDEF";

// The digits of an unsigned value, most significant first.
std::string unsigned_digits(uint32_t value, uint32_t base) {
    char buffer[32];
    int pos = sizeof buffer;
    do {
        buffer[--pos] = kDigitChars[value % base];
        value /= base;
    } while (value != 0);
    return std::string(buffer + pos, sizeof buffer - pos);
}

uint32_t magnitude(int32_t value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// The last n characters of the digits right-aligned in a field of "0"s.
std::string fit_digits(const std::string& digits, int32_t n) {
    constexpr int32_t kMaxDigits = 39;
    const auto count = static_cast<size_t>(std::clamp(n, 0, kMaxDigits));
    if (digits.size() >= count) return digits.substr(digits.size() - count);
    return std::string(count - digits.size(), '0') + digits;
}

// The digits of a double are exact to 15 significant digits, but the
// truncating scaling by powers of ten leaves values such as 2.375 or 1.5 as
// 2.3749999999999998 and 1.4999999999999999. Rounding to 15 digits (half
// up) first makes the fixed format round those as the values they are, and
// shows the same digits as the general format at its default setting.
constexpr int kFixedPrecision = 15;

void round_to_precision(RealDigits& g) {
    if (g.digits[kFixedPrecision] >= 5) {
        int i = kFixedPrecision - 1;
        while (i >= 0 && g.digits[i] == 9) g.digits[i--] = 0;
        if (i < 0) {
            g.digits[0] = 1;
            ++g.exponent;
        } else {
            ++g.digits[i];
        }
    }
    std::fill(g.digits.begin() + kFixedPrecision, g.digits.end(), 0);
}

}  // namespace

std::string format_unsigned(uint32_t value, Radix radix) {
    return unsigned_digits(value, static_cast<uint32_t>(radix));
}

std::string format_decimal(int32_t value) {
    std::string digits = unsigned_digits(magnitude(value), 10);
    return value < 0 ? "-" + digits : digits;
}

std::string format_unsigned_digits(uint32_t value, Radix radix, int32_t n) {
    return fit_digits(unsigned_digits(value, static_cast<uint32_t>(radix)), n);
}

std::string format_decimal_digits(int32_t value, int32_t n) {
    std::string text = fit_digits(unsigned_digits(magnitude(value), 10), n);
    if (value < 0 && !text.empty()) text[0] = '-';
    return text;
}

uint8_t clamp_significant_digits(int32_t requested) {
    return static_cast<uint8_t>(
        std::clamp<int32_t>(requested, kMinSignificantDigits, kMaxSignificantDigits));
}

RealDigits generate_real_digits(double value) {
    RealDigits out;
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if (((bits >> 48) & 0x7FFF) == 0) return out;  // zero (or a tiny denormal)
    out.negative = (bits >> 63) != 0;
    bits &= ~(uint64_t{1} << 63);
    double positive;
    std::memcpy(&positive, &bits, 8);
    const math::DecimalDigits scaled = math::scale_for_digits(positive);
    out.digits = scaled.digits;
    out.exponent = scaled.exponent;
    return out;
}

std::string format_real_general(double value, uint8_t significant_digits) {
    RealDigits g = generate_real_digits(value);
    const int keep = std::clamp<int>(significant_digits, 1, 17);

    // Round at `keep` digits; `count` is the number of digits that remain.
    int count = keep;
    if (keep < 17 && g.digits[keep] >= 5) {
        int i = keep - 1;
        while (i >= 0 && g.digits[i] == 9) --i;  // carried-over 9s are dropped
        if (i < 0) {
            g.digits[0] = 1;
            count = 1;
            ++g.exponent;
        } else {
            ++g.digits[i];
            count = i + 1;
        }
    } else {
        while (count > 1 && g.digits[count - 1] == 0) --count;
    }

    std::string text;
    if (g.negative) text += '-';
    auto digit = [&](int i) { return static_cast<char>('0' + g.digits[i]); };
    const int e = g.exponent;
    if (e >= -5 && e <= 12) {
        if (e > 0) {
            for (int i = 0; i < e; ++i) text += i < count ? digit(i) : '0';
            if (count > e) {
                text += '.';
                for (int i = e; i < count; ++i) text += digit(i);
            }
        } else {
            text += "0.";
            text.append(static_cast<size_t>(-e), '0');
            for (int i = 0; i < count; ++i) text += digit(i);
        }
    } else {
        text += digit(0);
        text += '.';
        if (count > 1) {
            for (int i = 1; i < count; ++i) text += digit(i);
        } else {
            text += '0';
        }
        text += 'E';
        const int power = e - 1;
        text += power < 0 ? '-' : '+';
        const int abs_power = power < 0 ? -power : power;
        text += static_cast<char>('0' + abs_power / 100 % 10);
        text += static_cast<char>('0' + abs_power / 10 % 10);
        text += static_cast<char>('0' + abs_power % 10);
    }
    return text;
}

std::string format_real_general_aligned(double value, uint8_t significant_digits, uint32_t n) {
    constexpr uint32_t kMaxWidth = 200;
    const size_t width = std::min(n, kMaxWidth);
    const std::string text = format_real_general(value, significant_digits);
    if (text.size() >= width) return text.substr(text.size() - width);
    return std::string(width - text.size(), ' ') + text;
}

FixedText format_real_fixed(double value, int32_t width, int32_t decimals) {
    constexpr int32_t kMaxWidth = 600;
    const int w = std::clamp(width, 0, kMaxWidth);
    const int d = std::clamp(decimals, 0, w);

    RealDigits g = generate_real_digits(value);
    round_to_precision(g);
    const int top_power = g.exponent - 1;  // the power of ten of the first digit
    // Digits kept: those of powers top_power down to -d.
    const int kept = g.exponent + d;
    bool carry_out = false;
    if (kept < 0) {
        g.digits.fill(0);  // the value lies below half of 10^-d
    } else if (kept < 17) {
        if (g.digits[kept] >= 5) {
            int i = kept - 1;
            while (i >= 0 && g.digits[i] == 9) g.digits[i--] = 0;
            if (i < 0) {
                carry_out = true;  // a new leading "1" one power above the first digit
            } else {
                ++g.digits[i];
            }
        }
        std::fill(g.digits.begin() + kept, g.digits.end(), 0);
    }
    const int lead_power = carry_out ? top_power + 1 : top_power;
    auto digit_at = [&](int power) -> char {
        if (carry_out && power == lead_power) return '1';
        const int i = top_power - power;
        return i >= 0 && i < 17 ? static_cast<char>('0' + g.digits[i]) : '0';
    };

    // Filled from the right; characters beyond the left edge are dropped.
    FixedText out;
    out.text.assign(static_cast<size_t>(w), ' ');
    int pos = 0;  // characters written, counting from the right
    auto put = [&](char c) {
        if (pos < w) out.text[static_cast<size_t>(w - 1 - pos)] = c;
        ++pos;
    };
    for (int power = -d; power < 0; ++power) put(digit_at(power));
    if (d > 0) put('.');
    for (int power = 0; power <= std::max(lead_power, 0); ++power) {
        if (carry_out && power == lead_power) out.overflow = pos >= w;
        put(digit_at(power));
    }
    if (g.negative) put('-');
    return out;
}

}  // namespace zin::data
