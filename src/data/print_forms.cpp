/*
 * Takes the operands of the number-printing opcodes off the evaluation stack and passes them to
 * the formatters. The hexadecimal, octal and binary forms share two helpers, one for a bare value
 * and one for a value with a digit count above it; the real and decimal forms pop for themselves.
 * A count or width lies above its value, so it must come off first.
 */
#include "data/print_forms.h"

#include "data/number_format.h"
#include "data/state.h"
#include "interp/core/machine.h"

namespace zin::data {

namespace {

std::string print_unsigned(interp::Machine& m, Radix radix) {
    // The cast keeps the bit pattern: -1 is formatted as 4294967295, FFFFFFFF in hexadecimal.
    return format_unsigned(static_cast<uint32_t>(interp::pop_int(m)), radix);
}

std::string print_unsigned_digits(interp::Machine& m, Radix radix) {
    const int32_t digits = interp::pop_int(m);
    return format_unsigned_digits(static_cast<uint32_t>(interp::pop_int(m)), radix, digits);
}

}  // namespace

std::string format_for_print_real(interp::Machine& m) {
    return format_real_general(interp::pop_real(m), data::state(m).significant_digits);
}

std::string format_for_print_fixed(interp::Machine& m) {
    // Separate statements fix the pop order, which C++ leaves open among the arguments of one
    // call: decimals, width, then the value.
    const int32_t decimals = interp::pop_int(m);
    const int32_t width = interp::pop_int(m);
    return format_real_fixed(interp::pop_real(m), width, decimals).text;
}

std::string format_for_print_integer(interp::Machine& m) {
    return format_decimal(interp::pop_int(m));
}

std::string format_for_print_hex(interp::Machine& m) {
    return print_unsigned(m, Radix::Hex);
}
std::string format_for_print_octal(interp::Machine& m) {
    return print_unsigned(m, Radix::Octal);
}
std::string format_for_print_binary(interp::Machine& m) {
    return print_unsigned(m, Radix::Binary);
}

std::string format_for_print_hex_digits(interp::Machine& m) {
    return print_unsigned_digits(m, Radix::Hex);
}
std::string format_for_print_octal_digits(interp::Machine& m) {
    return print_unsigned_digits(m, Radix::Octal);
}
std::string format_for_print_binary_digits(interp::Machine& m) {
    return print_unsigned_digits(m, Radix::Binary);
}
std::string format_for_print_decimal_digits(interp::Machine& m) {
    const int32_t digits = interp::pop_int(m);
    return format_decimal_digits(interp::pop_int(m), digits);
}

}  // namespace zin::data
