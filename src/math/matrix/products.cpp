// Products of matrices and vectors, the dot product, the bilinear form and
// the block copies. Sums start at 0 and add their products in ascending
// order, each step rounded and checked as on the coprocessor.
#include <algorithm>
#include <utility>

#include "math/matrix/matrix.h"

namespace zin::math::matrix {

using interp::Machine;
using interp::Op;

namespace {

// The sum from 0 of the products term(k) for k from `from` below `to`, in
// ascending order, held in a register and stored once.
template <class Term>
double sum_of_products(Machine& m, uint32_t from, uint32_t to, Term term) {
    return in_register(m, [&](auto& ops) {
        auto sum = ops.leaf(0.0);
        for (uint32_t k = from; k < to; ++k) {
            const auto [x, y] = term(k);
            sum = ops.add(sum, ops.multiply(ops.leaf(x), ops.leaf(y)));
        }
        return sum;
    });
}

[[noreturn]] void sizes_mismatch(Machine& m) {
    interp::raise_error(m, interp::kErrorMatrixSizes);
}

// D = A x B. The combination of dimension counts chooses the product; the
// dimension checks come before the size checks. D is written while A and B
// are read: no copy is made.
void op_mat_mul(Machine& m) {
    const MatrixView d = read_matrix_shape(m, 2);
    const MatrixView a = read_matrix_shape(m, 1);
    const MatrixView b = read_matrix_shape(m, 0);
    interp::drop(m, 3);
    const uint32_t s = start_index(m);
    if (b.is_matrix()) {
        if (d.is_matrix()) {
            if (!a.is_matrix()) sizes_mismatch(m);
            if (d.rows != a.rows || d.cols != b.cols || a.cols != b.rows) sizes_mismatch(m);
            for (uint32_t i = s; i < a.rows; ++i)
                for (uint32_t j = s; j < b.cols; ++j)
                    d.set(i, j, sum_of_products(m, s, a.cols, [&](uint32_t k) {
                              return std::pair(a.at(i, k), b.at(k, j));
                          }));
            return;
        }
        if (a.is_matrix()) interp::raise_error(m, interp::kErrorMatrixShape);
        // A row vector times a matrix.
        if (b.rows != a.rows || b.cols != d.rows) sizes_mismatch(m);
        for (uint32_t j = s; j < b.cols; ++j)
            d.set(j, sum_of_products(m, s, b.rows,
                                     [&](uint32_t i) { return std::pair(a.at(i), b.at(i, j)); }));
        return;
    }
    if (!d.is_matrix()) {
        // A matrix, or a vector as a matrix of one column, times a vector.
        if (b.rows != a.cols || a.rows != d.rows) sizes_mismatch(m);
        for (uint32_t i = s; i < a.rows; ++i)
            d.set(i, sum_of_products(m, s, a.cols,
                                     [&](uint32_t k) { return std::pair(a.at(i, k), b.at(k)); }));
        return;
    }
    if (a.is_matrix()) interp::raise_error(m, interp::kErrorMatrixShape);
    // The outer product of two vectors.
    if (b.rows != d.cols || d.rows != a.rows) sizes_mismatch(m);
    for (uint32_t i = s; i < a.rows; ++i)
        for (uint32_t j = s; j < b.rows; ++j) d.set(i, j, multiply(m, a.at(i), b.at(j)));
}

void op_mat_dot(Machine& m) {
    const MatrixView a = read_matrix_shape(m, 1);
    const MatrixView b = read_matrix_shape(m, 0);
    interp::drop(m, 2);
    if (a.is_matrix() || b.is_matrix() || a.rows != b.rows) sizes_mismatch(m);
    interp::push_real(m, sum_of_products(m, start_index(m), a.rows,
                                         [&](uint32_t k) { return std::pair(a.at(k), b.at(k)); }));
}

// a' x M x b: M x b first, into a temporary vector, then its dot product
// with a.
void op_mat_bilinear(Machine& m) {
    const MatrixView a = read_matrix_shape(m, 2);
    const MatrixView x = read_matrix_shape(m, 1);
    const MatrixView b = read_matrix_shape(m, 0);
    interp::drop(m, 3);
    if (a.is_matrix() || b.is_matrix() || !x.is_matrix()) sizes_mismatch(m);
    if (b.rows != x.cols || a.rows != x.rows) sizes_mismatch(m);
    const uint32_t s = start_index(m);
    const TemporaryBlock block(m, std::max<uint32_t>(x.rows, 1) * kRealBytes);
    const MatrixView t = block.as_matrix(x.rows, 1);
    for (uint32_t i = 0; i < x.rows; ++i) t.set(i, 0.0);
    for (uint32_t i = s; i < x.rows; ++i)
        t.set(i, sum_of_products(m, s, x.cols,
                                 [&](uint32_t k) { return std::pair(x.at(i, k), b.at(k)); }));
    interp::push_real(
        m, sum_of_products(m, s, x.rows, [&](uint32_t i) { return std::pair(a.at(i), t.at(i)); }));
}

// The operands of a block copy: destination B from (r1, c1), source A from
// (r2, c2), a position of 0 or below standing for s; the room left in each
// direction (e1 to e4), 0 where a position lies beyond its array; the counts
// taken as unsigned, so that -1 fills all the room.
struct BlockCopy {
    MatrixView b, a;
    uint32_t r1, c1, r2, c2;
    uint32_t e1, e2, e3, e4;
    uint32_t count1, count2;
};

BlockCopy block_copy_operands(Machine& m) {
    BlockCopy c;
    c.b = read_matrix_shape(m, 5);
    c.a = read_matrix_shape(m, 2);
    const int32_t s = start_index(m);
    auto position = [&](int depth) {
        const int16_t p = slot_word(m, depth);
        return p <= 0 ? s : int32_t{p};
    };
    const int32_t r1 = position(7), c1 = position(6), r2 = position(4), c2 = position(3);
    c.count1 = static_cast<uint16_t>(slot_word(m, 1));
    c.count2 = static_cast<uint16_t>(slot_word(m, 0));
    interp::drop(m, 8);
    auto room = [](int32_t size, int32_t from) {
        return static_cast<uint32_t>(std::max(size - from, 0));
    };
    c.e1 = room(c.b.rows, r1);
    c.e3 = room(c.b.cols, c1);
    c.e2 = room(c.a.rows, r2);
    c.e4 = room(c.a.cols, c2);
    c.r1 = static_cast<uint32_t>(r1);
    c.c1 = static_cast<uint32_t>(c1);
    c.r2 = static_cast<uint32_t>(r2);
    c.c2 = static_cast<uint32_t>(c2);
    return c;
}

void copy_element(const BlockCopy& c, uint32_t bi, uint32_t bj, uint32_t ai, uint32_t aj) {
    c.b.set_bits(c.b.position(bi, bj), c.a.bits(c.a.position(ai, aj)));
}

// Where a vector runs down or along a matrix, the matrix's fixed column or
// row must lie inside it, or nothing is copied.
void op_mat_copy_block(Machine& m) {
    const BlockCopy c = block_copy_operands(m);
    const uint32_t k = std::min({c.count1, c.e1, c.e2});
    if (!c.b.is_matrix() && !c.a.is_matrix()) {
        for (uint32_t t = 0; t < k; ++t) copy_element(c, c.r1 + t, 0, c.r2 + t, 0);
    } else if (!c.b.is_matrix()) {
        if (c.e4 == 0) return;
        for (uint32_t t = 0; t < k; ++t) copy_element(c, c.r1 + t, 0, c.r2 + t, c.c2);
    } else if (!c.a.is_matrix()) {
        if (c.e3 == 0) return;
        for (uint32_t t = 0; t < k; ++t) copy_element(c, c.r1 + t, c.c1, c.r2 + t, 0);
    } else {
        const uint32_t columns = std::min({c.count2, c.e3, c.e4});
        for (uint32_t u = 0; u < columns; ++u)
            for (uint32_t t = 0; t < k; ++t)
                copy_element(c, c.r1 + t, c.c1 + u, c.r2 + t, c.c2 + u);
    }
}

void op_mat_copy_block_transposed(Machine& m) {
    const BlockCopy c = block_copy_operands(m);
    if (!c.b.is_matrix() && !c.a.is_matrix()) {
        if (c.e1 != 0 && c.e2 != 0) copy_element(c, c.r1, 0, c.r2, 0);
    } else if (!c.b.is_matrix()) {
        if (c.e2 == 0) return;
        const uint32_t n = std::min({c.count2, c.e1, c.e4});
        for (uint32_t t = 0; t < n; ++t) copy_element(c, c.r1 + t, 0, c.r2, c.c2 + t);
    } else if (!c.a.is_matrix()) {
        if (c.e1 == 0) return;
        const uint32_t n = std::min({c.count2, c.e3, c.e2});
        for (uint32_t t = 0; t < n; ++t) copy_element(c, c.r1, c.c1 + t, c.r2 + t, 0);
    } else {
        const uint32_t outer = std::min({c.count2, c.e3, c.e2});
        const uint32_t inner = std::min({c.count1, c.e1, c.e4});
        for (uint32_t u = 0; u < outer; ++u)
            for (uint32_t t = 0; t < inner; ++t)
                copy_element(c, c.r1 + t, c.c1 + u, c.r2 + u, c.c2 + t);
    }
}

}  // namespace

void register_product_opcodes(Machine& m) {
    m.set_handler<op_mat_mul>(Op::mat_mul);
    m.set_handler<op_mat_dot>(Op::mat_dot);
    m.set_handler<op_mat_bilinear>(Op::mat_bilinear);
    m.set_handler<op_mat_copy_block>(Op::mat_copy_block);
    m.set_handler<op_mat_copy_block_transposed>(Op::mat_copy_block_transposed);
}

}  // namespace zin::math::matrix
