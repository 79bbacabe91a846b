// Printing a vector or matrix, and filling one from inline data or from
// input items.
#include <string>

#include "data/number_format.h"
#include "data/state.h"
#include "math/matrix/matrix.h"

namespace zin::math::matrix {

using interp::Machine;
using interp::Op;

namespace {

// Elements separated by "," without a space, each line ended by CR LF: a
// vector on one line, a matrix one row per line. A vector of fewer than two
// elements, a matrix of one row or one column and anything that is not a
// real vector or matrix in one block print nothing.
void op_mat_print(Machine& m) {
    MatrixView v;
    const bool shaped = try_matrix_shape(m, 2, v);
    const int16_t width = slot_word(m, 1);
    const int16_t decimals = slot_word(m, 0);
    interp::drop(m, 3);
    if (!shaped) return;
    const uint32_t s = start_index(m);
    const uint8_t digits = data::state(m).significant_digits;
    auto text = [&](double x) {
        return decimals != 0 ? data::format_real_fixed(x, width, decimals).text
                             : data::format_real_general(x, digits);
    };
    std::string line;
    auto print_row = [&](uint32_t count, auto element) {
        line.clear();
        for (uint32_t t = s; t < count; ++t) {
            if (t != s) line += ',';
            line += text(element(t));
        }
        line += "\r\n";
        interp::print_bytes(m, line);
    };
    if (!v.is_matrix()) {
        if (v.rows < 2) return;
        print_row(v.rows, [&](uint32_t k) { return v.at(k); });
        return;
    }
    if (v.rows <= 1 || v.cols <= 1) return;
    for (uint32_t i = s; i < v.rows; ++i) print_row(v.cols, [&](uint32_t j) { return v.at(i, j); });
}

// Each element from s receives the next value of the source opcode, which
// pushes it; its 8 bytes are stored as they are.
void fill(Machine& m, Op source) {
    const MatrixView v = read_matrix_shape(m, 0);
    interp::drop(m);
    const uint32_t s = start_index(m);
    auto next = [&](uint32_t position) {
        run_element_source(m, source);
        std::memcpy(v.base + kRealBytes * position, interp::slot(m), kRealBytes);
        interp::drop(m);
    };
    if (!v.is_matrix()) {
        for (uint32_t k = s; k < v.rows; ++k) next(k);
        return;
    }
    for (uint32_t i = s; i < v.rows; ++i)
        for (uint32_t j = s; j < v.cols; ++j) next(v.position(i, j));
}

void op_mat_read_data(Machine& m) {
    fill(m, Op::read_data_real);
}
void op_mat_input(Machine& m) {
    fill(m, Op::input_real);
}

}  // namespace

void register_io_opcodes(Machine& m) {
    m.set_handler<op_mat_print>(Op::mat_print);
    m.set_handler<op_mat_read_data>(Op::mat_read_data);
    m.set_handler<op_mat_input>(Op::mat_input);
}

}  // namespace zin::math::matrix
