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
