#include "console/print_opcodes.h"

#include <array>
#include <cstring>
#include <string>

#include "console/screen_writer.h"
#include "console/state.h"
#include "console/text_output.h"
#include "data/print_forms.h"
#include "interp/core/machine.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;

void print_spaces(Machine& m, int count) {
    static constexpr std::array<uint8_t, 64> kSpaces = [] {
        std::array<uint8_t, 64> spaces{};
        spaces.fill(' ');
        return spaces;
    }();
    while (count > 0) {
        const int n =
            count < static_cast<int>(kSpaces.size()) ? count : static_cast<int>(kSpaces.size());
        console_output(m, std::span(kSpaces.data(), static_cast<size_t>(n)));
        count -= n;
    }
}

void print_new_line(Machine& m) {
    static constexpr std::array<uint8_t, 2> kCrLf = {0x0D, 0x0A};
    console_output(m, kCrLf);
}

// The inline text is a count word n, then n bytes padded to even.
void op_print_text(Machine& m) {
    const uint16_t length = interp::operand(m, 0);
    const uint32_t start = static_cast<uint16_t>(m.ip + 2);
    if (start + length <= 0x10000) {
        console_output(m, std::span<const uint8_t>(m.code + start, length));
    } else {
        // A text that runs past the end of the module segment wraps to its
        // start, as the offset does.
        std::string text(length, '\0');
        for (uint32_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(m.code[static_cast<uint16_t>(start + i)]);
        console_output(m, text);
    }
    m.ip = static_cast<uint16_t>(start + length + (length & 1));
}

void op_print_char(Machine& m) {
    const uint8_t byte = static_cast<uint8_t>(interp::pop_int(m));
    console_output_byte(m, byte);
}

void op_print_char2(Machine& m) {
    const uint32_t v = static_cast<uint32_t>(interp::pop_int(m));
    const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    console_output(m, bytes);
}

void op_print_char4(Machine& m) {
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), interp::slot(m), 4);
    interp::drop(m);
    console_output(m, bytes);
}

// The number printers: the texts of the number formats, with no blanks around.
template <std::string (*Format)(Machine&)>
void op_print_number(Machine& m) {
    const std::string text = Format(m);
    console_output(m, text);
}

void op_print_space(Machine& m) {
    console_output_byte(m, ' ');
}

// The count is taken from the column before printing, so a channel that keeps
// no column (the second screen) gets as many spaces as the screen would, not
// an endless run.
void op_print_zone(Machine& m) {
    const int after_first = (console::state(m).output_column + 1) % 16;
    print_spaces(m, 1 + (16 - after_first) % 16);
}

// Column and target compare as bytes. The spaces are counted before they are
// printed, for the same reason as in the print zone.
void op_print_tab(Machine& m) {
    const uint8_t target = static_cast<uint8_t>(interp::pop_int(m));
    if (target < console::state(m).output_column) print_new_line(m);
    print_spaces(m, target - console::state(m).output_column);
}

void op_print_spaces(Machine& m) {
    print_spaces(m, interp::pop_int(m) & 0xFF);
}

void op_newline(Machine& m) {
    print_new_line(m);
    update_hardware_cursor(m);
}

void op_update_cursor(Machine& m) {
    update_hardware_cursor(m);
}

}  // namespace

void register_print_opcodes(Machine& m) {
    m.set_handler<op_print_text>(Op::print_text);
    m.set_handler<op_print_char>(Op::print_char);
    m.set_handler<op_print_char2>(Op::print_char2);
    m.set_handler<op_print_char4>(Op::print_char4);

    m.set_handler<op_print_number<data::format_for_print_real>>(Op::print_real);
    m.set_handler<op_print_number<data::format_for_print_fixed>>(Op::print_real_fixed);
    m.set_handler<op_print_number<data::format_for_print_integer>>(Op::print_long);
    m.set_handler<op_print_number<data::format_for_print_hex>>(Op::print_hex);
    m.set_handler<op_print_number<data::format_for_print_octal>>(Op::print_oct);
    m.set_handler<op_print_number<data::format_for_print_binary>>(Op::print_bin);
    m.set_handler<op_print_number<data::format_for_print_hex_digits>>(Op::print_hex_digits);
    m.set_handler<op_print_number<data::format_for_print_octal_digits>>(Op::print_oct_digits);
    m.set_handler<op_print_number<data::format_for_print_binary_digits>>(Op::print_bin_digits);
    m.set_handler<op_print_number<data::format_for_print_decimal_digits>>(Op::print_dec_digits);

    m.set_handler<op_print_space>(Op::print_space);
    m.set_handler<op_print_zone>(Op::print_zone);
    m.set_handler<op_print_tab>(Op::print_tab);
    m.set_handler<op_print_spaces>(Op::print_spaces);
    m.set_handler<op_newline>(Op::newline);
    m.set_handler<op_update_cursor>(Op::update_cursor);
}

}  // namespace zin::console
