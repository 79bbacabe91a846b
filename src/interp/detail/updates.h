// The operations of the in-place updates (`var op= value`), shared by the
// near and referenced variables (update_operators.cpp) and the locals
// (locals.cpp). Each handler names one as a template argument, so the
// operation is inlined into it. A file takes them with
// `using namespace detail::updates;`.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"
#include "interp/numeric.h"
#include "math/fpu.h"

namespace zin::interp::detail::updates {

// Integer cells: T is uint32_t, uint16_t or uint8_t; the value is the low 32
// bits of the slot and is cut to the width by the operation.
template <class T>
using IntegerUpdate = T (*)(Machine&, T, uint32_t);

template <class T>
T add_to(Machine&, T a, uint32_t b) {
    return static_cast<T>(a + b);
}
template <class T>
T subtract_from(Machine&, T a, uint32_t b) {
    return static_cast<T>(a - b);
}
template <class T>
T multiply_by(Machine&, T a, uint32_t b) {
    return static_cast<T>(uint32_t{a} * b);
}
template <class T>
T and_with(Machine&, T a, uint32_t b) {
    return static_cast<T>(a & b);
}
template <class T>
T or_with(Machine&, T a, uint32_t b) {
    return static_cast<T>(a | b);
}
template <class T>
T xor_with(Machine&, T a, uint32_t b) {
    return static_cast<T>(a ^ b);
}
// 32-bit: the software division; 16-bit: the processor's signed division;
// byte: unsigned.
template <class T>
T divide_by(Machine& m, T a, uint32_t b) {
    if constexpr (sizeof(T) == 4)
        return static_cast<T>(divide_long(m, static_cast<int32_t>(a), static_cast<int32_t>(b)));
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(divide_int(m, static_cast<int16_t>(a), static_cast<int16_t>(b)));
    else
        return divide_byte(m, a, static_cast<uint8_t>(b));
}
template <class T>
T shift_left_by(Machine&, T a, uint32_t n) {
    if constexpr (sizeof(T) == 4)
        return shift_left_long(a, n);
    else if constexpr (sizeof(T) == 2)
        return shift_left_int(a, n);
    else
        return shift_left_byte(a, n);
}
template <class T>
T shift_right_by(Machine&, T a, uint32_t n) {
    if constexpr (sizeof(T) == 4)
        return shift_right_long(a, n);
    else if constexpr (sizeof(T) == 2)
        return shift_right_int(a, n);
    else
        return shift_right_byte(a, n);
}

// Real cells: one of the four real operations (numeric.h); the result is
// checked as every real operation's is.
using RealUpdate = double (*)(double, double);

template <RealUpdate U>
double update_real(Machine& m, double current, double value) {
    return math::check_real(m, U(current, value), current, value);
}

}  // namespace zin::interp::detail::updates
