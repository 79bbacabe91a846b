// Numbers to text: integers in hexadecimal, octal, binary and decimal (with
// or without a fixed digit count) and reals in the general format (governed
// by the significant-digits setting) and in the fixed format (field width and
// decimals). Pure functions on values; the texts are CP437 byte strings
// (only ASCII characters occur). The print opcodes (print_forms.h), the
// string opcodes, formatted printing with a picture and the matrix printer
// all call these.
#pragma once

#include "interp/core/machine.h"

#include <array>
#include <cstdint>
#include <string>

namespace zin::data {

// The opcodes of the number conversions (the significant-digits setting).
void register_format_opcodes(interp::Machine& m);

// ---- integers ----

enum class Radix : uint8_t { Binary = 2, Octal = 8, Hex = 16 };

// The value taken as unsigned, in digits "0123456789ABCDEF" without leading
// zeros; at least one digit ("0" for 0). Hexadecimal of -1 is "FFFFFFFF".
std::string format_unsigned(uint32_t value, Radix radix);

// Signed decimal: the magnitude's digits with "-" before negative values, no
// leading blank. The most negative value prints its full magnitude.
std::string format_decimal(int32_t value);

// Exactly n digits (n capped at 39, a negative n counting as 0): the digits
// right-aligned in a field of "0"s, so shorter numbers get leading zeros and
// longer ones lose their leading digits. 255 in hexadecimal with 4 digits is
// "00FF", with 1 digit "F".
std::string format_unsigned_digits(uint32_t value, Radix radix, int32_t n);

// As format_unsigned_digits for the decimal magnitude; for a negative value
// the first of the n characters is then replaced by "-": -42 with 5 digits
// is "-0042", with 2 digits "-2"; n = 0 gives "".
std::string format_decimal_digits(int32_t value, int32_t n);

// ---- reals ----

inline constexpr uint8_t kDefaultSignificantDigits = 15;
inline constexpr uint8_t kMinSignificantDigits = 3;
inline constexpr uint8_t kMaxSignificantDigits = 20;

// The setting as set_significant_digits stores it: clamped to 3 to 20.
uint8_t clamp_significant_digits(int32_t requested);

// Value = 0.d1 d2 ... d17 * 10^exponent, with the sign apart. A real whose
// upper 16 bits are zero apart from the sign (zero, or a denormal that
// small) gives seventeen 0 digits, exponent 1 and a positive sign.
struct RealDigits {
    std::array<uint8_t, 17> digits{};  // values 0 to 9
    int exponent = 1;
    bool negative = false;
};
RealDigits generate_real_digits(double value);

// The general format: the digits rounded to min(17, significant_digits),
// trailing zeros dropped; plain notation for 10^-6 <= |value| < 10^12 after
// rounding, else exponent notation with three exponent digits. A "-" for
// negative values, nothing for positive ones. Examples: 0 -> "0",
// 0.000001 -> "0.000001", 0.0000001 -> "1.0E-007", 10^12 -> "1.0E+012",
// -2.5 -> "-2.5". At most 25 bytes.
std::string format_real_general(double value, uint8_t significant_digits);

// format_real_general right-aligned in exactly n characters (n taken as
// unsigned and capped at 200): spaces on the left, or the last n characters
// when the text is longer; n = 0 gives "".
std::string format_real_general_aligned(double value, uint8_t significant_digits, uint32_t n);

struct FixedText {
    std::string text;  // exactly `width` bytes
    // A carry from rounding made a new leading digit "1" that did not fit in
    // the field (the field then shows only the lower digits). Only formatted
    // printing with a picture looks at this.
    bool overflow = false;
};

// The fixed format: width capped to 0..600 and decimals to 0..width; the
// digits taken to 15 significant digits, then rounded (half up on the
// magnitude) at 10^-decimals, a carry past the first digit making a new
// leading "1" (0.96 with 1 decimal is "1.0"); the text is laid out from
// the right: the decimals, "." when there are any, the integer digits (a
// single "0" below 1), "-" for negative values, then spaces. Digits that do
// not fit are cut off on the left. 2.375 with width 8 and 2 decimals is
// "    2.38"; -0.5 with width 5 and no decimals is "   -1".
FixedText format_real_fixed(double value, int32_t width, int32_t decimals);

}  // namespace zin::data
