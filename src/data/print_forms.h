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

// print_real: the general format under the current significant-digits
// setting.
std::string format_for_print_real(interp::Machine& m);

// print_real_fixed: exactly width characters (width capped at 600).
std::string format_for_print_fixed(interp::Machine& m);

// print_long: "-" before negative values.
std::string format_for_print_integer(interp::Machine& m);

// print_hex, print_oct, print_bin: the integer taken as unsigned.
std::string format_for_print_hex(interp::Machine& m);
std::string format_for_print_octal(interp::Machine& m);
std::string format_for_print_binary(interp::Machine& m);

// print_hex_digits, print_oct_digits, print_bin_digits, print_dec_digits:
// exactly as many digits as the top integer says (capped at 39; leading
// zeros added or leading digits dropped; decimal puts "-" in the first
// position of a negative value).
std::string format_for_print_hex_digits(interp::Machine& m);
std::string format_for_print_octal_digits(interp::Machine& m);
std::string format_for_print_binary_digits(interp::Machine& m);
std::string format_for_print_decimal_digits(interp::Machine& m);

}  // namespace zin::data
