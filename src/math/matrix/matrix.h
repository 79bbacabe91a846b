// A real array seen as a vector (one dimension) or a matrix (two), as every
// matrix operation reads its operands, and the helpers they share.
//
// Element (i, j) of a matrix lies at position i + j * rows, 8 bytes each,
// the first index (the row) varying fastest; vector element k at position k.
// Positions count from 0 whatever the array index base. The elements lie in
// one DOS block, so a matrix holds at most 8192 reals (90 by 90 when square)
// and the operations walk them through a host pointer with fixed strides.
#pragma once

#include <cstdint>
#include <cstring>

#include "interp/core/machine.h"
#include "math/fpu.h"
#include "math/matrix/state.h"
#include "math/register_real.h"

namespace zin::math::matrix {

inline constexpr uint32_t kRealBytes = 8;

struct MatrixView {
    uint8_t dimensions = 0;  // 1 or 2
    uint16_t rows = 0;
    uint16_t cols = 0;  // 1 for a vector
    uint16_t storage = 0;
    uint8_t* base = nullptr;

    bool is_matrix() const { return dimensions == 2; }
    uint32_t elements() const { return uint32_t{rows} * cols; }
    uint32_t position(uint32_t i, uint32_t j) const { return i + j * rows; }

    double at(uint32_t position) const {
        double x;
        std::memcpy(&x, base + kRealBytes * position, kRealBytes);
        return x;
    }
    void set(uint32_t position, double x) const {
        std::memcpy(base + kRealBytes * position, &x, kRealBytes);
    }
    double at(uint32_t i, uint32_t j) const { return at(position(i, j)); }
    void set(uint32_t i, uint32_t j, double x) const { set(position(i, j), x); }
    uint64_t bits(uint32_t position) const {
        uint64_t b;
        std::memcpy(&b, base + kRealBytes * position, kRealBytes);
        return b;
    }
    void set_bits(uint32_t position, uint64_t b) const {
        std::memcpy(base + kRealBytes * position, &b, kRealBytes);
    }
};

// read_matrix_shape: the array that the reference in slot `depth` names, as
// a vector or matrix. Error 44 unless it is a real array of one or two
// dimensions with its elements in one block.
MatrixView read_matrix_shape(interp::Machine& m, int depth);

// The same array as a vector or matrix when it is one, for the operations
// that print nothing instead of raising an error.
bool try_matrix_shape(interp::Machine& m, int depth, MatrixView& out);

// The low 16 bits of an integer slot, signed.
inline int16_t slot_word(interp::Machine& m, int depth) {
    return static_cast<int16_t>(interp::slot_int(m, depth));
}

inline uint8_t start_index(const interp::Machine& m) {
    return state(m).start_index;
}

// A DOS block held for the duration of one operation: error -8 when DOS
// refuses it; returned when the operation ends, also by an error.
class TemporaryBlock {
  public:
    TemporaryBlock(interp::Machine& m, uint32_t bytes);
    ~TemporaryBlock();
    TemporaryBlock(const TemporaryBlock&) = delete;
    TemporaryBlock& operator=(const TemporaryBlock&) = delete;

    uint8_t* bytes() const { return bytes_; }
    // The block as a matrix of `rows` by `cols` reals.
    MatrixView as_matrix(uint16_t rows, uint16_t cols) const;

  private:
    interp::Machine& m_;
    pc::FarPtr block_;
    uint8_t* bytes_ = nullptr;
};

// The coprocessor's arithmetic on elements: each result checked as the
// default control word traps it (error 125).
inline double add(interp::Machine& m, double a, double b) {
    return check_real(m, a + b, a, b);
}
inline double subtract(interp::Machine& m, double a, double b) {
    return check_real(m, a - b, a, b);
}
inline double multiply(interp::Machine& m, double a, double b) {
    return check_real(m, a * b, a, b);
}
inline double divide(interp::Machine& m, double a, double b) {
    return check_real(m, a / b, a, b);
}
// ---- expressions held in a coprocessor register ----
//
// Sums of products, determinant formulas and product chains stay in a
// register until their result is stored: 53-bit rounding at every step, as
// in a double, but the register's exponent range, so only the stored result
// can overflow. `in_register(m, f)` evaluates f(ops), an expression written
// with ops.leaf, ops.add, ops.subtract, ops.multiply and ops.divide, in
// doubles first; while every intermediate result is a normal double or 0 that
// is the register's result bit for bit. Otherwise f runs again with
// RegisterReal values, or, when an element is an infinity or a NaN, with the
// checks of each double operation.

namespace detail {

inline bool normal_or_zero(double x) {
    const uint32_t field = static_cast<uint32_t>(real_bits(x) >> 52) & 0x7FF;
    return (field != 0 && field != 0x7FF) || x == 0.0;
}

struct DoubleOps {
    bool leaves_finite = true;
    bool in_range = true;
    double leaf(double x) {
        leaves_finite = leaves_finite && std::isfinite(x);
        return x;
    }
    double note(double r) {
        in_range = in_range && normal_or_zero(r);
        return r;
    }
    double add(double a, double b) { return note(a + b); }
    double subtract(double a, double b) { return note(a - b); }
    double multiply(double a, double b) { return note(a * b); }
    double divide(double a, double b) { return note(a / b); }
};

struct CheckedOps {
    interp::Machine& m;
    double leaf(double x) { return x; }
    double add(double a, double b) { return check_real(m, a + b, a, b); }
    double subtract(double a, double b) { return check_real(m, a - b, a, b); }
    double multiply(double a, double b) { return check_real(m, a * b, a, b); }
    double divide(double a, double b) { return check_real(m, a / b, a, b); }
};

struct RegisterOps {
    interp::Machine& m;
    RegisterReal leaf(double x) { return RegisterReal(x); }
    RegisterReal add(RegisterReal a, const RegisterReal& b) {
        a.add(m, b);
        return a;
    }
    RegisterReal subtract(RegisterReal a, RegisterReal b) {
        b.negate();
        a.add(m, b);
        return a;
    }
    RegisterReal multiply(RegisterReal a, const RegisterReal& b) {
        a.multiply(m, b);
        return a;
    }
    RegisterReal divide(RegisterReal a, const RegisterReal& b) {
        a.divide(m, b);
        return a;
    }
};

}  // namespace detail

template <class F>
double in_register(interp::Machine& m, F f) {
    detail::DoubleOps fast;
    const double result = f(fast);
    if (fast.in_range) [[likely]]
        return result;
    if (!fast.leaves_finite) {
        detail::CheckedOps checked{m};
        return f(checked);
    }
    detail::RegisterOps exact{m};
    return f(exact).to_double(m);
}

// |a| > |b| as the coprocessor compares magnitudes: a NaN is a fault.
inline bool larger_magnitude(interp::Machine& m, double a, double b) {
    check_compare(m, a, b);
    return std::fabs(a) > std::fabs(b);
}

// The biased exponent field of a real; a magnitude below 2^-31 has a field
// of 3DFh or less.
inline uint32_t exponent_field(double x) {
    return static_cast<uint32_t>(real_bits(x) >> 52) & 0x7FF;
}
inline constexpr uint32_t kNegligibleExponent = 0x3DF;
inline bool negligible(double x) {
    return exponent_field(x) <= kNegligibleExponent;
}

// Runs the handler of `op` on its own, as an element source: it pushes one
// value and returns instead of going on to the next instruction.
void run_element_source(interp::Machine& m, interp::Op op);

void register_elementwise_opcodes(interp::Machine& m);
void register_product_opcodes(interp::Machine& m);
void register_determinant_opcodes(interp::Machine& m);
void register_io_opcodes(interp::Machine& m);

}  // namespace zin::math::matrix
