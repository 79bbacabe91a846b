// The start index, identity, sign and scalar operations, element-wise sums
// and differences, transposition, triangular masking and normalisation.
#include <cmath>

#include "data/state.h"
#include "math/matrix/matrix.h"

namespace zin::math::matrix {

using interp::Machine;
using interp::Op;

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// Calls f(position) for every position from s: k from s for a vector; i from
// s (outer) and j from s (inner) for a matrix.
template <class F>
void for_each_from_start(const MatrixView& v, uint32_t s, F f) {
    if (!v.is_matrix()) {
        for (uint32_t k = s; k < v.rows; ++k) f(k);
        return;
    }
    for (uint32_t i = s; i < v.rows; ++i)
        for (uint32_t j = s; j < v.cols; ++j) f(v.position(i, j));
}

// The index base is not 0: the start index is 0 whatever the program asks.
void op_mat_set_start(Machine& m) {
    const auto s = static_cast<uint8_t>(interp::pop_int(m));
    state(m).start_index = data::state(m).array_index_base != 0 ? 0 : s;
}

void op_mat_identity(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 0);
    interp::drop(m);
    if (!v.is_matrix() || v.rows != v.cols) interp::raise_error(m, interp::kErrorArrayShape);
    for (uint32_t p = 0; p < v.elements(); ++p) v.set(p, 0.0);
    for (uint32_t k = 0; k < v.rows; ++k) v.set(k, k, 1.0);
}

// Sign operations work on the bits and raise nothing, not even for a NaN.
void op_mat_abs(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 0);
    interp::drop(m);
    for (uint32_t p = 0; p < v.elements(); ++p) v.set_bits(p, v.bits(p) & ~kSignBit);
}

void op_mat_neg(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 0);
    interp::drop(m);
    for (uint32_t p = 0; p < v.elements(); ++p) v.set_bits(p, v.bits(p) ^ kSignBit);
}

void op_mat_scale(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 1);
    const double x = interp::slot_real(m, 0);
    interp::drop(m, 2);
    for (uint32_t p = 0; p < v.elements(); ++p) v.set(p, multiply(m, v.at(p), x));
}

void op_mat_add_scalar(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 1);
    const double x = interp::slot_real(m, 0);
    interp::drop(m, 2);
    for_each_from_start(v, start_index(m), [&](uint32_t p) { v.set(p, add(m, v.at(p), x)); });
}

// D = A + B or A + (-B): the three operands alike in dimension count, rows
// and cols (error 44).
template <bool Subtract>
void elementwise_sum(Machine& m) {
    const MatrixView d = read_matrix_shape(m, 2);
    const MatrixView a = read_matrix_shape(m, 1);
    const MatrixView b = read_matrix_shape(m, 0);
    interp::drop(m, 3);
    auto alike = [](const MatrixView& x, const MatrixView& y) {
        return x.dimensions == y.dimensions && x.rows == y.rows && x.cols == y.cols;
    };
    if (!alike(d, a) || !alike(d, b)) interp::raise_error(m, interp::kErrorArrayShape);
    for_each_from_start(d, start_index(m), [&](uint32_t p) {
        const double y = Subtract ? -b.at(p) : b.at(p);
        d.set(p, add(m, a.at(p), y));
    });
}

void op_mat_add(Machine& m) {
    elementwise_sum<false>(m);
}
void op_mat_sub(Machine& m) {
    elementwise_sum<true>(m);
}

// Onto itself (the same storage, so a square array) the transposition reads
// a copy of the source.
void op_mat_transpose(Machine& m) {
    const MatrixView b = read_matrix_shape(m, 1);
    MatrixView a = read_matrix_shape(m, 0);
    interp::drop(m, 2);
    if (!a.is_matrix() || !b.is_matrix()) interp::raise_error(m, interp::kErrorArrayShape);
    if (b.rows != a.cols || b.cols != a.rows) interp::raise_error(m, interp::kErrorMatrixShape);
    auto transpose = [&](const MatrixView& source) {
        for (uint32_t i = 0; i < source.rows; ++i)
            for (uint32_t j = 0; j < source.cols; ++j)
                b.set_bits(b.position(j, i), source.bits(source.position(i, j)));
    };
    if (a.storage != b.storage) {
        transpose(a);
        return;
    }
    const TemporaryBlock copy(m, a.elements() * kRealBytes);
    std::memcpy(copy.bytes(), a.base, a.elements() * kRealBytes);
    transpose(copy.as_matrix(a.rows, a.cols));
}

// Mode 0 clears above the diagonal, any other mode below it.
void op_mat_triangle(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 1);
    const int16_t mode = slot_word(m, 0);
    interp::drop(m, 2);
    if (!v.is_matrix() || v.rows != v.cols) interp::raise_error(m, interp::kErrorMatrixShape);
    for (uint32_t i = 0; i < v.rows; ++i)
        for (uint32_t j = 0; j < v.cols; ++j)
            if (mode == 0 ? j > i : i > j) v.set(i, j, 0.0);
}

// Divides every element of a group by the group's norm; a norm whose upper
// 16 bits are 0 (zero, or a tiny denormal) leaves the group as it is.
template <class Element>
void normalize_group(Machine& m, const MatrixView& v, uint32_t count, Element element) {
    const double sum = in_register(m, [&](auto& ops) {
        auto total = ops.leaf(0.0);
        for (uint32_t t = 0; t < count; ++t) {
            const auto x = ops.leaf(v.at(element(t)));
            total = ops.add(total, ops.multiply(x, x));
        }
        return total;
    });
    const double norm = check_real(m, std::sqrt(sum), sum);
    if ((real_bits(norm) >> 48) == 0) return;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t p = element(t);
        v.set(p, divide(m, v.at(p), norm));
    }
}

// A vector is one group; a matrix's groups are its rows (mode 0) or its
// columns (any other mode).
void op_mat_normalize(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 1);
    const int16_t mode = slot_word(m, 0);
    interp::drop(m, 2);
    if (!v.is_matrix()) {
        normalize_group(m, v, v.rows, [](uint32_t t) { return t; });
    } else if (mode == 0) {
        for (uint32_t i = 0; i < v.rows; ++i)
            normalize_group(m, v, v.cols, [&](uint32_t t) { return v.position(i, t); });
    } else {
        for (uint32_t j = 0; j < v.cols; ++j)
            normalize_group(m, v, v.rows, [&](uint32_t t) { return v.position(t, j); });
    }
}

}  // namespace

void register_elementwise_opcodes(Machine& m) {
    m.set_handler<op_mat_set_start>(Op::mat_set_start);
    m.set_handler<op_mat_identity>(Op::mat_identity);
    m.set_handler<op_mat_abs>(Op::mat_abs);
    m.set_handler<op_mat_neg>(Op::mat_neg);
    m.set_handler<op_mat_scale>(Op::mat_scale);
    m.set_handler<op_mat_add_scalar>(Op::mat_add_scalar);
    m.set_handler<op_mat_add>(Op::mat_add);
    m.set_handler<op_mat_sub>(Op::mat_sub);
    m.set_handler<op_mat_transpose>(Op::mat_transpose);
    m.set_handler<op_mat_triangle>(Op::mat_triangle);
    m.set_handler<op_mat_normalize>(Op::mat_normalize);
}

}  // namespace zin::math::matrix
