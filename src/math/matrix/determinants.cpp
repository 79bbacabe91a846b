// Determinants, rank and inversion. Sizes 1 to 3 use closed formulas; from
// size 4 on (3 for the rank) a working copy is triangulated, and the inverse
// is formed in place by Gauss-Jordan elimination with full pivoting.
#include <algorithm>
#include <utility>

#include "math/matrix/matrix.h"

namespace zin::math::matrix {

using interp::Machine;
using interp::Op;

namespace {

// x - f y, the product held in a register.
double multiply_subtract(Machine& m, double x, double f, double y) {
    return in_register(m, [&](auto& ops) {
        return ops.subtract(ops.leaf(x), ops.multiply(ops.leaf(f), ops.leaf(y)));
    });
}

// A square block of a matrix: e(i, j) = M(row + i, col + j) for i and j
// below size.
struct Block {
    MatrixView v;
    uint32_t row = 0, col = 0;
    int32_t size = 0;
    double e(uint32_t i, uint32_t j) const { return v.at(row + i, col + j); }
};

// The block of the whole-matrix forms: from (s, s), as large as fits.
Block block_from_start(Machine& m, const MatrixView& v) {
    const int32_t s = start_index(m);
    return Block{v, static_cast<uint32_t>(s), static_cast<uint32_t>(s),
                 std::min(int32_t{v.rows} - s, int32_t{v.cols} - s)};
}

// The block forms: M, r0, c0, limit, a start of 0 or below standing for 0.
Block block_operands(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 3);
    const int32_t r0 = std::max<int32_t>(slot_word(m, 2), 0);
    const int32_t c0 = std::max<int32_t>(slot_word(m, 1), 0);
    const int32_t limit = slot_word(m, 0);
    interp::drop(m, 4);
    if (!v.is_matrix()) interp::raise_error(m, interp::kErrorArrayShape);
    return Block{v, static_cast<uint32_t>(r0), static_cast<uint32_t>(c0),
                 std::min({int32_t{v.rows} - r0, int32_t{v.cols} - c0, limit})};
}

MatrixView matrix_operand(Machine& m) {
    const MatrixView v = read_matrix_shape(m, 0);
    interp::drop(m);
    if (!v.is_matrix()) interp::raise_error(m, interp::kErrorArrayShape);
    return v;
}

// e00 e11 - e01 e10.
template <class Ops>
auto determinant2_in(Ops& ops, const Block& b) {
    return ops.subtract(ops.multiply(ops.leaf(b.e(0, 0)), ops.leaf(b.e(1, 1))),
                        ops.multiply(ops.leaf(b.e(0, 1)), ops.leaf(b.e(1, 0))));
}
double determinant2(Machine& m, const Block& b) {
    return in_register(m, [&](auto& ops) { return determinant2_in(ops, b); });
}

// The rule of Sarrus, each product formed left to right and the sums in the
// order written.
double sarrus(Machine& m, double e00, double e01, double e02, double e10, double e11, double e12,
              double e20, double e21, double e22) {
    return in_register(m, [&](auto& ops) {
        auto product = [&](double x, double y, double z) {
            return ops.multiply(ops.multiply(ops.leaf(x), ops.leaf(y)), ops.leaf(z));
        };
        const auto plus = ops.add(ops.add(product(e00, e11, e22), product(e01, e12, e20)),
                                  product(e02, e10, e21));
        const auto minus = ops.add(ops.add(product(e20, e11, e02), product(e21, e12, e00)),
                                   product(e22, e10, e01));
        return ops.subtract(plus, minus);
    });
}

double determinant3(Machine& m, const Block& b) {
    return sarrus(m, b.e(0, 0), b.e(0, 1), b.e(0, 2), b.e(1, 0), b.e(1, 1), b.e(1, 2), b.e(2, 0),
                  b.e(2, 1), b.e(2, 2));
}

// A square working copy of the block.
struct WorkingCopy {
    WorkingCopy(Machine& m, const Block& b)
        : block(m, static_cast<uint32_t>(b.size) * static_cast<uint32_t>(b.size) * kRealBytes),
          t(block.as_matrix(static_cast<uint16_t>(b.size), static_cast<uint16_t>(b.size))) {
        const auto n = static_cast<uint32_t>(b.size);
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                t.set_bits(t.position(i, j), b.v.bits(b.v.position(b.row + i, b.col + j)));
    }
    TemporaryBlock block;
    MatrixView t;
};

// triangulate_block: Gaussian elimination of T (n by n) to an upper
// triangle; returns the number of row and column exchanges. A pivot below
// 2^-31 leaves its column uneliminated; results below 2^-31 become +0.0.
uint32_t triangulate_block(Machine& m, const MatrixView& t, uint32_t n, bool pivoting) {
    uint32_t exchanges = 0;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        if (pivoting) {
            uint32_t p = k, q = k;
            double best = t.at(k, k);
            for (uint32_t i = k; i < n; ++i)
                for (uint32_t j = k; j < n; ++j)
                    if (larger_magnitude(m, t.at(i, j), best)) {
                        best = t.at(i, j);
                        p = i;
                        q = j;
                    }
            if (p != k) {
                for (uint32_t j = k; j < n; ++j) {
                    const uint64_t x = t.bits(t.position(k, j));
                    t.set_bits(t.position(k, j), t.bits(t.position(p, j)));
                    t.set_bits(t.position(p, j), x);
                }
                ++exchanges;
            }
            if (q != k) {
                for (uint32_t i = k; i < n; ++i) {
                    const uint64_t x = t.bits(t.position(i, k));
                    t.set_bits(t.position(i, k), t.bits(t.position(i, q)));
                    t.set_bits(t.position(i, q), x);
                }
                ++exchanges;
            }
        }
        const double v = t.at(k, k);
        if (negligible(v)) continue;
        for (uint32_t i = k + 1; i < n; ++i) {
            const double f = divide(m, t.at(i, k), v);
            for (uint32_t j = k; j < n; ++j) {
                const double x = multiply_subtract(m, t.at(i, j), f, t.at(k, j));
                t.set(i, j, negligible(x) ? 0.0 : x);
            }
        }
    }
    return exchanges;
}

// A block that leaves no element has the determinant of the empty matrix.
double determinant(Machine& m, const Block& b, bool pivoting) {
    switch (b.size) {
        case 1:
            return b.e(0, 0);
        case 2:
            return determinant2(m, b);
        case 3:
            return determinant3(m, b);
        default:
            break;
    }
    if (b.size < 1) return 1.0;
    const WorkingCopy copy(m, b);
    const auto n = static_cast<uint32_t>(b.size);
    const uint32_t exchanges = triangulate_block(m, copy.t, n, pivoting);
    return in_register(m, [&](auto& ops) {
        auto result = ops.leaf(exchanges % 2 ? -1.0 : 1.0);
        for (uint32_t k = 0; k < n; ++k) result = ops.multiply(result, ops.leaf(copy.t.at(k, k)));
        return result;
    });
}

void op_mat_det(Machine& m) {
    const MatrixView v = matrix_operand(m);
    interp::push_real(m, determinant(m, block_from_start(m, v), true));
}
void op_mat_det_no_pivot(Machine& m) {
    const MatrixView v = matrix_operand(m);
    interp::push_real(m, determinant(m, block_from_start(m, v), false));
}
void op_mat_det_block(Machine& m) {
    const Block b = block_operands(m);
    interp::push_real(m, determinant(m, b, true));
}
void op_mat_det_block_no_pivot(Machine& m) {
    const Block b = block_operands(m);
    interp::push_real(m, determinant(m, b, false));
}

// The rank is never below 1. A 2 by 2 determinant counts as zero when its
// upper 16 bits, the sign aside, are 0; a diagonal element of the triangle
// when its exponent field and its low 48 mantissa bits are 0.
double rank(Machine& m, const Block& b) {
    if (b.size <= 1) return 1.0;
    if (b.size == 2) return (real_bits(determinant2(m, b)) >> 48 & 0x7FFF) == 0 ? 1.0 : 2.0;
    const WorkingCopy copy(m, b);
    const auto n = static_cast<uint32_t>(b.size);
    triangulate_block(m, copy.t, n, true);
    constexpr uint64_t kZeroMask = 0x7FF0FFFFFFFFFFFF;
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k)
        if ((copy.t.bits(copy.t.position(k, k)) & kZeroMask) != 0) ++count;
    return count == 0 ? 1.0 : count;
}

void op_mat_rank(Machine& m) {
    const MatrixView v = matrix_operand(m);
    interp::push_real(m, rank(m, block_from_start(m, v)));
}
void op_mat_rank_block(Machine& m) {
    const Block b = block_operands(m);
    interp::push_real(m, rank(m, b));
}

// ---- inversion ----

constexpr uint8_t kFreeMark = 0xFF;

// The closed forms of sizes 1 to 3 on e(i, j) = M(s + i, s + j), writing
// R(s + i, s + j) only. The elements of M are read before any is written.
void invert_closed(Machine& m, const MatrixView& r, const Block& b) {
    const uint32_t s = b.row;
    auto put = [&](uint32_t i, uint32_t j, double x) { r.set(s + i, s + j, x); };
    if (b.size == 1) {
        put(0, 0, divide(m, 1.0, b.e(0, 0)));
        return;
    }
    if (b.size == 2) {
        const double e00 = b.e(0, 0), e01 = b.e(0, 1), e10 = b.e(1, 0), e11 = b.e(1, 1);
        const double q = in_register(
            m, [&](auto& ops) { return ops.divide(ops.leaf(1.0), determinant2_in(ops, b)); });
        put(0, 0, multiply(m, e11, q));
        put(1, 1, multiply(m, e00, q));
        put(0, 1, multiply(m, e01, -q));
        put(1, 0, multiply(m, e10, -q));
        return;
    }
    double e[3][3];
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) e[i][j] = b.e(i, j);
    const double d =
        sarrus(m, e[0][0], e[0][1], e[0][2], e[1][0], e[1][1], e[1][2], e[2][0], e[2][1], e[2][2]);
    auto minor = [&](int a, int b1, int c, int d1, int f, int g, int h, int k) {
        return in_register(m, [&](auto& ops) {
            return ops.subtract(ops.multiply(ops.leaf(e[a][b1]), ops.leaf(e[c][d1])),
                                ops.multiply(ops.leaf(e[f][g]), ops.leaf(e[h][k])));
        });
    };
    put(0, 0, minor(1, 1, 2, 2, 2, 1, 1, 2));
    put(0, 1, minor(0, 1, 2, 2, 2, 1, 0, 2));
    put(0, 2, minor(0, 1, 1, 2, 1, 1, 0, 2));
    put(1, 0, minor(1, 0, 2, 2, 2, 0, 1, 2));
    put(1, 1, minor(0, 0, 2, 2, 2, 0, 0, 2));
    put(1, 2, minor(0, 0, 1, 2, 1, 0, 0, 2));
    put(2, 0, minor(1, 0, 2, 1, 2, 0, 1, 1));
    put(2, 1, minor(0, 0, 2, 1, 2, 0, 0, 1));
    put(2, 2, minor(0, 0, 1, 1, 1, 0, 0, 1));
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            const double x = divide(m, r.at(s + i, s + j), d);
            put(i, j, (i + j) % 2 ? -x : x);
        }
}

// Gauss-Jordan elimination in place in R, which first receives all of M,
// with full pivoting over the rows and columns from s not yet used; the
// mark tables record the pivot of each row and column, and unscrambling
// puts the rows and columns of the inverse back in order. Error 76 when no
// pivot of a magnitude above 0 is left.
void invert_in_place(Machine& m, const MatrixView& r, const MatrixView& x, uint32_t s) {
    const uint32_t n = r.rows;
    std::memmove(r.base, x.base, r.elements() * kRealBytes);
    const TemporaryBlock row_block(m, n);
    const TemporaryBlock column_block(m, n);
    uint8_t* row_mark = row_block.bytes();
    uint8_t* column_mark = column_block.bytes();
    std::memset(row_mark, kFreeMark, n);
    std::memset(column_mark, kFreeMark, n);
    for (uint32_t step = s; step < n; ++step) {
        uint32_t p = 0, q = 0;
        double v = 0.0;
        bool found = false;
        for (uint32_t i = s; i < n; ++i) {
            if (row_mark[i] != kFreeMark) continue;
            for (uint32_t j = s; j < n; ++j) {
                if (column_mark[j] != kFreeMark) continue;
                if (larger_magnitude(m, r.at(i, j), v)) {
                    v = r.at(i, j);
                    p = i;
                    q = j;
                    found = true;
                }
            }
        }
        if (!found) interp::raise_error(m, interp::kErrorSingularMatrix);
        row_mark[p] = static_cast<uint8_t>(q);
        column_mark[q] = static_cast<uint8_t>(p);
        for (uint32_t i = s; i < n; ++i) {
            if (i == p) continue;
            const double f = divide(m, r.at(i, q), v);
            for (uint32_t j = s; j < n; ++j)
                r.set(i, j, multiply_subtract(m, r.at(i, j), f, r.at(p, j)));
            r.set(i, q, -f);
        }
        for (uint32_t j = s; j < n; ++j) r.set(p, j, divide(m, r.at(p, j), v));
        r.set(p, q, divide(m, 1.0, v));
    }
    for (uint32_t i = s; i < n; ++i) {
        while (row_mark[i] != i) {
            const uint32_t a = row_mark[i];
            std::swap(row_mark[i], row_mark[a]);
            for (uint32_t j = s; j < n; ++j) {
                const uint64_t t = r.bits(r.position(i, j));
                r.set_bits(r.position(i, j), r.bits(r.position(a, j)));
                r.set_bits(r.position(a, j), t);
            }
        }
        while (column_mark[i] != i) {
            const uint32_t a = column_mark[i];
            std::swap(column_mark[i], column_mark[a]);
            for (uint32_t k = s; k < n; ++k) {
                const uint64_t t = r.bits(r.position(k, i));
                r.set_bits(r.position(k, i), r.bits(r.position(k, a)));
                r.set_bits(r.position(k, a), t);
            }
        }
    }
}

void op_mat_invert(Machine& m) {
    const MatrixView r = read_matrix_shape(m, 1);
    const MatrixView x = read_matrix_shape(m, 0);
    interp::drop(m, 2);
    if (!r.is_matrix() || !x.is_matrix() || r.rows != x.rows || r.cols != x.cols ||
        x.rows != x.cols)
        interp::raise_error(m, interp::kErrorArrayShape);
    const uint32_t s = start_index(m);
    if (s >= x.rows) return;
    const Block b{x, s, s, static_cast<int32_t>(x.rows - s)};
    if (b.size <= 3)
        invert_closed(m, r, b);
    else
        invert_in_place(m, r, x, s);
}

}  // namespace

void register_determinant_opcodes(Machine& m) {
    m.set_handler<op_mat_det>(Op::mat_det);
    m.set_handler<op_mat_det_no_pivot>(Op::mat_det_no_pivot);
    m.set_handler<op_mat_det_block>(Op::mat_det_block);
    m.set_handler<op_mat_det_block_no_pivot>(Op::mat_det_block_no_pivot);
    m.set_handler<op_mat_rank>(Op::mat_rank);
    m.set_handler<op_mat_rank_block>(Op::mat_rank_block);
    m.set_handler<op_mat_invert>(Op::mat_invert);
}

}  // namespace zin::math::matrix
