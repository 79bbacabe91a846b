// Integer arithmetic of the run time, shared by the numeric operators and by
// the in-place updates of near, local and referenced variables.
//
// Integers are computed as 32-bit two's complement values and wrap silently;
// only division reports errors. The 32-bit divisions are done in software on
// the magnitudes, so they never fault: -2^31 / -1 is -2^31. The 16-bit
// divisions of variables are the processor's own signed division, whose
// quotient overflow (-32768 / -1) is a division fault, error 125. A zero
// divisor is always tested first and is error 1.
//
// Also here: the power of a real to a 32-bit integer (opcode 130), which the
// power of two reals uses for a negative base.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"
#include "math/fpu.h"

namespace zin::interp {

// A real too large for an integer result.

// The four real operations, shared by the stack operators and the in-place
// updates; the caller checks the result for coprocessor faults.
inline double real_add(double a, double b) {
    return a + b;
}
inline double real_subtract(double a, double b) {
    return a - b;
}
inline double real_multiply(double a, double b) {
    return a * b;
}
inline double real_divide(double a, double b) {
    return a / b;
}

// Bitwise and, or and exclusive or of two values of one width, shared by the
// 32-bit logic operators and the byte combinations of memory blocks.
template <class T>
T bit_and(T a, T b) {
    return static_cast<T>(a & b);
}
template <class T>
T bit_or(T a, T b) {
    return static_cast<T>(a | b);
}
template <class T>
T bit_xor(T a, T b) {
    return static_cast<T>(a ^ b);
}

inline uint32_t magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Quotient truncated toward zero; error 1 when `right` is 0.
inline int32_t divide_long(Machine& m, int32_t left, int32_t right) {
    if (right == 0) [[unlikely]]
        raise_error(m, kErrorDivisionByZero);
    uint32_t q = magnitude(left) / magnitude(right);
    if ((left < 0) != (right < 0)) q = 0u - q;
    return static_cast<int32_t>(q);
}

// Remainder with the sign of `left`; error 1 when `right` is 0.
inline int32_t remainder_long(Machine& m, int32_t left, int32_t right) {
    if (right == 0) [[unlikely]]
        raise_error(m, kErrorDivisionByZero);
    uint32_t r = magnitude(left) % magnitude(right);
    if (left < 0) r = 0u - r;
    return static_cast<int32_t>(r);
}

// The processor's signed 16-bit division: error 1 when `right` is 0, a
// division fault (error 125) when the quotient does not fit (-32768 / -1).
inline int16_t divide_int(Machine& m, int16_t left, int16_t right) {
    if (right == 0) [[unlikely]]
        raise_error(m, kErrorDivisionByZero);
    const int32_t q = int32_t{left} / int32_t{right};
    if (q > 32767) [[unlikely]]
        raise_error(m, interp::kErrorArithmeticFault);
    return static_cast<int16_t>(q);
}

// Unsigned byte division: error 1 when `right` is 0.
inline uint8_t divide_byte(Machine& m, uint8_t left, uint8_t right) {
    if (right == 0) [[unlikely]]
        raise_error(m, kErrorDivisionByZero);
    return static_cast<uint8_t>(left / right);
}

// Shifts. At 32 bits only the low 5 bits of the count are used. The 16-bit
// and 8-bit forms take the count modulo 32, as the processor does for a
// shift of a 16-bit or 8-bit register, so a count of the width or more
// clears the value.
inline uint32_t shift_left_long(uint32_t v, uint32_t n) {
    return v << (n & 31);
}
inline uint32_t shift_right_long(uint32_t v, uint32_t n) {
    return v >> (n & 31);
}
inline uint16_t shift_left_int(uint16_t v, uint32_t n) {
    n &= 31;
    return n >= 16 ? 0 : static_cast<uint16_t>(v << n);
}
inline uint16_t shift_right_int(uint16_t v, uint32_t n) {
    n &= 31;
    return n >= 16 ? 0 : static_cast<uint16_t>(v >> n);
}
inline uint8_t shift_left_byte(uint8_t v, uint32_t n) {
    n &= 31;
    return n >= 8 ? 0 : static_cast<uint8_t>(v << n);
}
inline uint8_t shift_right_byte(uint8_t v, uint32_t n) {
    n &= 31;
    return n >= 8 ? 0 : static_cast<uint8_t>(v >> n);
}

// Rotations; the count is reduced to the width.
inline uint32_t rotate_left_long(uint32_t v, uint32_t n) {
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}
inline uint32_t rotate_right_long(uint32_t v, uint32_t n) {
    n &= 31;
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}
inline uint16_t rotate_left_int(uint16_t v, uint32_t n) {
    n &= 15;
    return n == 0 ? v : static_cast<uint16_t>((v << n) | (v >> (16 - n)));
}
inline uint16_t rotate_right_int(uint16_t v, uint32_t n) {
    n &= 15;
    return n == 0 ? v : static_cast<uint16_t>((v >> n) | (v << (16 - n)));
}
inline uint8_t rotate_left_byte(uint8_t v, uint32_t n) {
    n &= 7;
    return n == 0 ? v : static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}
inline uint8_t rotate_right_byte(uint8_t v, uint32_t n) {
    n &= 7;
    return n == 0 ? v : static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

}  // namespace zin::interp
