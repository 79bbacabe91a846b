#include "data/number_parse.h"

#include <algorithm>
#include <optional>

#include "math/extended.h"

namespace zin::data {

namespace {

// The value of c as a digit of `base`, or -1.
int digit_value(char c, uint32_t base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    }
    return v >= 0 && static_cast<uint32_t>(v) < base ? v : -1;
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits of `base` from `pos` into a 32-bit value; reading stops at a
// non-digit or once the value has reached `limit`, so that the next digit
// could not overflow. At least one digit is required.
ParsedNumber read_integer(std::string_view text, size_t pos, uint32_t base, uint32_t limit) {
    uint32_t value = 0;
    const size_t first = pos;
    while (pos < text.size() && value < limit) {
        const int d = digit_value(text[pos], base);
        if (d < 0) break;
        value = value * base + static_cast<uint32_t>(d);
        ++pos;
    }
    if (pos == first) return {};
    ParsedNumber out;
    out.kind = ParsedNumber::Kind::Integer;
    out.integer = static_cast<int32_t>(value);
    out.length = static_cast<uint32_t>(pos);
    return out;
}

constexpr uint32_t kHexLimit = 0x10000000;
constexpr uint32_t kOctalLimit = 0x20000000;
constexpr uint32_t kBinaryLimit = 0x80000000;

ParsedNumber read_prefixed(std::string_view text, size_t pos) {
    if (text[pos] == '$') return read_integer(text, pos + 1, 16, kHexLimit);
    if (text[pos] == '%') return read_integer(text, pos + 1, 2, kBinaryLimit);
    // "&" and a letter for the base; "&" before anything else reads hexadecimal.
    const char letter = pos + 1 < text.size() ? text[pos + 1] : '\0';
    switch (letter) {
        case 'H':
        case 'h':
            return read_integer(text, pos + 2, 16, kHexLimit);
        case 'X':
        case 'x':
            return read_integer(text, pos + 2, 2, kBinaryLimit);
        case 'O':
        case 'o':
        case 'Q':
        case 'q':
            return read_integer(text, pos + 2, 8, kOctalLimit);
        default:
            return read_integer(text, pos + 1, 16, kHexLimit);
    }
}

ParsedNumber read_decimal(std::string_view text, size_t pos) {
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !(is_decimal_digit(text[pos]) || text[pos] == '.')) return {};

    // The mantissa takes digits while it is below 2^60, so one more digit
    // always fits in 64 bits.
    constexpr uint64_t kMantissaLimit = uint64_t{1} << 60;
    // Far beyond any exponent that can give a double; keeps the sum in range.
    constexpr long kExponentCap = 1000000;
    uint64_t mantissa = 0;
    long exponent = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (is_decimal_digit(c)) {
            if (mantissa < kMantissaLimit) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                if (point) --exponent;
            } else if (!point) {
                exponent = std::min(exponent + 1, kExponentCap);
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }

    if (pos < text.size() &&
        (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
        const size_t after_letter = pos + 1;
        size_t q = after_letter;
        bool exponent_negative = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
            exponent_negative = text[q] == '-';
            ++q;
        }
        if (q < text.size() && is_decimal_digit(text[q])) {
            long value = 0;
            for (; q < text.size() && is_decimal_digit(text[q]); ++q) {
                value = std::min(value * 10 + (text[q] - '0'), kExponentCap);
            }
            if (value > 1000) return {};
            exponent += exponent_negative ? -value : value;
            pos = q;
        } else {
            pos = after_letter;  // the letter is used, a sign after it is not
        }
    }

    ParsedNumber out;
    out.kind = ParsedNumber::Kind::Real;
    out.length = static_cast<uint32_t>(pos);
    if (mantissa == 0) return out;  // 0.0, also for "." alone
    const std::optional<double> value = math::scale_decimal(
        mantissa, static_cast<int>(std::clamp(exponent, -kExponentCap, kExponentCap)));
    if (!value) return {};
    out.real = negative ? -*value : *value;
    return out;
}

}  // namespace

ParsedNumber parse_number(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos == text.size()) return {};
    const char c = text[pos];
    if (c == '$' || c == '%' || c == '&') return read_prefixed(text, pos);
    return read_decimal(text, pos);
}

}  // namespace zin::data
