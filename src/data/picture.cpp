// Formatted printing through a picture string. A print statement pushes the
// picture, starts it (picture_start), prints each item through the picture's
// next field (picture_real, picture_string) and ends with the rest of the
// picture (picture_end). Items are pushed above the picture's slot and popped
// again; the picture position, a character index, lives in the third word of
// that slot, which a string slot leaves free.
#include "data/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "data/number_format.h"
#include "data/state.h"
#include "data/string_heap.h"

namespace zin::data {

namespace {

using interp::Machine;

// The picture position: the third 16-bit word of the picture's slot, which
// is the top slot whenever a handler reads or writes it.
constexpr int kPositionByte = 4;
constexpr char kEscape = '_';

uint16_t picture_position(Machine& m) {
    return pc::load16(interp::slot(m) + kPositionByte);
}

void set_picture_position(Machine& m, size_t position) {
    pc::store16(interp::slot(m) + kPositionByte, static_cast<uint16_t>(position));
}

bool starts_numeric_field(char c) {
    return c == '#' || c == '$' || c == '*' || c == '+' || c == '-';
}

// Prints the literal character at p (an underscore prints the character
// after it, or itself at the end of the picture) and returns the position
// after it.
size_t put_literal(const std::string& picture, size_t p, std::string& out) {
    if (picture[p] == kEscape && p + 1 < picture.size()) {
        out += picture[p + 1];
        return p + 2;
    }
    out += picture[p];
    return p + 1;
}

// What a numeric field holds, read from its first character.
struct NumericField {
    size_t begin = 0;
    size_t end = 0;
    int digits = 0;    // "#", "$" and "*"
    int decimals = 0;  // digit positions after the decimal point
    bool point = false;
    bool dollar = false;
    bool star = false;
    bool sign = false;  // a "+" or "-" position
    int carets = 0;
};

NumericField read_numeric_field(const std::string& picture, size_t p, char point, char separator) {
    NumericField f;
    f.begin = p;
    const size_t length = picture.size();
    size_t i = p;
    while (i < length) {
        const char c = picture[i];
        if (c == point) {
            if (f.point) break;  // a second decimal point is not part of the field
            f.point = true;
        } else if (c == separator) {
            // part of the field wherever it stands
        } else if (c == '#' || c == '$' || c == '*') {
            ++f.digits;
            if (f.point) ++f.decimals;
            f.dollar |= c == '$';
            f.star |= c == '*';
        } else if (c == '+' || c == '-') {
            f.sign = true;
        } else if (c == '^') {
            while (i < length && picture[i] == '^') {
                ++f.carets;
                ++i;
            }
            break;
        } else if (c == kEscape) {
            ++i;  // the escaped character belongs to the field
        } else {
            break;
        }
        ++i;
    }
    f.end = std::min(i, length);
    return f;
}

// The exponent part of a field with n carets: "E", the sign and the digits
// of the magnitude of e (one for up to three carets, two for four, three
// for five, n - 5 zeros and three digits for more).
std::string exponent_text(int e, int n) {
    std::string text = "E";
    text += e >= 0 ? '+' : '-';
    const int magnitude = std::abs(e);
    int digits = 3;
    if (n <= 3) {
        digits = 1;
    } else if (n == 4) {
        digits = 2;
    } else if (n >= 6) {
        text.append(static_cast<size_t>(n - 5), '0');
    }
    std::string units;
    for (int d = 0, v = magnitude; d < digits; ++d, v /= 10)
        units.insert(units.begin(), '0' + v % 10);
    return text + units;
}

// Prints r through the field: builds the working text (a blank, the fixed
// format of the value, a placeholder for a decimal point without decimals,
// the exponent part) and walks the field's characters over it.
void put_numeric_field(const NumericField& f, const std::string& picture, double r, char point,
                       char separator, std::string& out) {
    const char fill = f.star ? '*' : ' ';
    const int width = f.decimals > 0 ? f.digits + 1 : f.digits;
    const bool negative = std::signbit(r);
    // With a sign position in the field, the sign is printed there only and
    // the digits are those of the magnitude.
    double value = f.sign ? std::fabs(r) : r;

    int e = 0;
    if (f.carets > 0) {
        const int k = std::max(f.digits - f.decimals, 1);
        uint64_t bits;
        std::memcpy(&bits, &r, 8);
        double magnitude = std::fabs(r);
        // Zero and the smallest denormals stay as they are; so does a value
        // that no scaling brings into range.
        if (((bits >> 48) & 0x7FFF) != 0 && std::isfinite(magnitude)) {
            double upper = 1.0;  // 10^k
            for (int i = 0; i < k; ++i) upper *= 10.0;
            double lower = 1.0;  // 10^(1 - k)
            for (int i = 1; i < k; ++i) lower /= 10.0;
            while (magnitude >= upper) {
                magnitude /= upper;
                e += k;
            }
            while (magnitude < lower) {
                magnitude *= upper;
                e -= k;
            }
        }
        value = negative && !f.sign ? -magnitude : magnitude;
    }

    FixedText t = format_real_fixed(value, width, f.decimals);
    if (t.overflow) {
        // The carry's "1" did not fit: it takes the first position, and an
        // exponent counts the extra power.
        if (!t.text.empty()) t.text[0] = static_cast<char>(t.text[0] | 1);
        if (f.carets > 0) ++e;
    }

    std::string b = " " + t.text;
    if (f.point && f.decimals == 0) b += point;
    if (f.carets > 0) b += exponent_text(e, f.carets);
    if (f.dollar) {
        const size_t first = b.find_first_not_of(' ');
        if (first != std::string::npos && first > 0) b[first - 1] = '$';
    }

    auto at = [&b](size_t i) { return i < b.size() ? b[i] : ' '; };
    size_t index = 1;
    for (size_t i = f.begin; i < f.end; ++i) {
        const char c = picture[i];
        if (c == point) {
            ++index;
            out += point;
        } else if (c == separator) {
            out += at(index - 1) != ' ' ? separator : fill;
        } else if (c == '+') {
            out += negative ? '-' : '+';
        } else if (c == '-') {
            out += negative ? '-' : fill;
        } else if (c == kEscape) {
            if (i + 1 < f.end) {
                out += picture[++i];
            } else {
                out += kEscape;
            }
        } else {
            const char d = at(index++);
            out += d == ' ' ? fill : d;
        }
    }
}

void op_picture_start(Machine& m) {
    set_picture_position(m, 0);
}

// Without a numeric field left, "?" and r in the general format, now and for
// every later item of the statement.
void op_picture_real(Machine& m) {
    const double r = interp::pop_real(m);
    const std::string picture = string_copy(m, slot_string(m));
    const char point = static_cast<char>(data::state(m).picture_decimal_point);
    const char separator = static_cast<char>(data::state(m).picture_thousands_separator);
    size_t p = std::min<size_t>(picture_position(m), picture.size());
    std::string out;
    while (p < picture.size() && !starts_numeric_field(picture[p]))
        p = put_literal(picture, p, out);
    if (p < picture.size()) {
        const NumericField field = read_numeric_field(picture, p, point, separator);
        put_numeric_field(field, picture, r, point, separator, out);
        p = field.end;
    } else {
        out += '?';
        out += format_real_general(r, data::state(m).significant_digits);
    }
    set_picture_position(m, p);
    interp::print_bytes(m, out);
}

// s cut or padded with blanks to w bytes.
std::string fit(const std::string& s, size_t w) {
    std::string text = s.substr(0, w);
    text.resize(w, ' ');
    return text;
}

// A string field is "!" for the first byte, "&" for all of it, or
// backslashes for a fixed width; without one left, "?" and s2.
void op_picture_string(Machine& m) {
    const pc::FarPtr item = slot_string(m);
    const std::string s = string_copy(m, item);
    string_release_temp(m, item);
    interp::drop(m);
    const std::string picture = string_copy(m, slot_string(m));
    const size_t length = picture.size();
    size_t p = std::min<size_t>(picture_position(m), length);
    std::string out;
    bool printed = false;
    while (p < length && !printed) {
        const char c = picture[p];
        if (c == '!') {
            out += s.empty() ? '\0' : s[0];
            printed = true;
            ++p;
        } else if (c == '&') {
            out += s;
            printed = true;
            ++p;
        } else if (c == '\\') {
            size_t w = 1;
            ++p;
            while (p < length) {
                ++w;
                if (picture[p++] == '\\') break;
            }
            out += fit(s, w);
            printed = true;
        } else {
            p = put_literal(picture, p, out);
        }
    }
    if (!printed) {
        out += '?';
        out += s;
    }
    set_picture_position(m, p);
    interp::print_bytes(m, out);
}

// The rest is printed as it stands: its fields are not filled in.
void op_picture_end(Machine& m) {
    const pc::FarPtr picture = slot_string(m);
    const std::string text = string_copy(m, picture);
    const size_t p = std::min<size_t>(picture_position(m), text.size());
    string_release_temp(m, picture);
    interp::drop(m);
    interp::print_bytes(m, std::string_view(text).substr(p));
}

// Bit 0 set writes dates month first.
void op_set_number_style(Machine& m) {
    const int32_t v = interp::pop_int(m);
    const bool point_first = (v & 2) != 0;
    data::state(m).picture_decimal_point = point_first ? '.' : ',';
    data::state(m).picture_thousands_separator = point_first ? ',' : '.';
    data::state(m).date_month_first = (v & 1) != 0;
}

}  // namespace

void register_picture_opcodes(Machine& m) {
    m.set_handler<op_picture_start>(interp::Op::picture_start);
    m.set_handler<op_picture_real>(interp::Op::picture_real);
    m.set_handler<op_picture_string>(interp::Op::picture_string);
    m.set_handler<op_picture_end>(interp::Op::picture_end);
    m.set_handler<op_set_number_style>(interp::Op::set_number_style);
}

}  // namespace zin::data
