// The texts of the number-printing opcodes: each function takes the
// operands of its opcode from the evaluation stack (popping them, as the
// opcode does) and returns exactly the bytes the opcode prints, so the print
// handler only sends them to console_output. None adds blanks around the
// number.
#pragma once

#include <string>

namespace zin::interp {
struct Machine;
}

namespace zin::data {

// 252 ( r -- ): the real in the general format under the current
// significant-digits setting.
std::string format_for_print_real(interp::Machine& m);

// 477 ( r i_width i_decimals -- ): the real in the fixed format, exactly
// width characters (width capped at 600).
std::string format_for_print_fixed(interp::Machine& m);

// 253 ( i -- ): the integer in decimal, "-" before negative values.
std::string format_for_print_integer(interp::Machine& m);

// 413, 417, 421 ( i -- ): the integer as unsigned hexadecimal, octal, binary.
std::string format_for_print_hex(interp::Machine& m);
std::string format_for_print_octal(interp::Machine& m);
std::string format_for_print_binary(interp::Machine& m);

// 415, 419, 423, 459 ( i_value i_digits -- ): the value in hexadecimal,
// octal, binary, decimal with exactly as many digits as the top integer says
// (capped at 39; leading zeros added or leading digits dropped; decimal puts
// "-" in the first position of a negative value).
std::string format_for_print_hex_digits(interp::Machine& m);
std::string format_for_print_octal_digits(interp::Machine& m);
std::string format_for_print_binary_digits(interp::Machine& m);
std::string format_for_print_decimal_digits(interp::Machine& m);

}  // namespace zin::data
