// Text to numbers: the one parser behind VAL, the count of characters a
// number uses, INPUT of numeric items, READ of inline data and numeric
// reading from file channels. Decimal reals (with an optional exponent after
// "E", "e", "D" or "d") and hexadecimal ("$", "&H", "&"), binary ("%", "&X")
// and octal ("&O", "&Q") integers.
#pragma once

#include <cstdint>
#include <string_view>

namespace zin::data {

struct ParsedNumber {
    enum class Kind : uint8_t { None, Integer, Real };
    Kind kind = Kind::None;
    int32_t integer = 0;  // the value when kind is Integer
    double real = 0.0;    // the value when kind is Real
    // Characters used, the leading spaces included; 0 when no number was read.
    uint32_t length = 0;

    bool is_number() const { return kind != Kind::None; }
    // The count as the evaluation slot reports it: positive for a real, the
    // negated length for an integer, 0 for no number.
    int32_t signed_count() const {
        return kind == Kind::Integer ? -static_cast<int32_t>(length) : static_cast<int32_t>(length);
    }
    // The value as a real (an integer converted exactly; 0.0 for no number).
    double as_real() const { return kind == Kind::Integer ? static_cast<double>(integer) : real; }
};

// Reads a number from the start of `text`, which ends at its size (the
// maximum length) or at a zero byte, whichever comes first. Leading spaces
// (20h only) are skipped and counted; characters after the number are
// ignored. Text that is not a number gives kind None, length 0 and value 0:
// no digit after a prefix or sign, an exponent above 1000, or a value outside
// the range of normal doubles.
ParsedNumber parse_number(std::string_view text);

}  // namespace zin::data
