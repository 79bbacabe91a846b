/*
 * Settles whether a non-finite result is a fault by sorting its operands, one classifier serving
 * both operand counts, and puts the host's floating-point environment and the math state at their
 * start values.
 */
#include "math/fpu.h"

#include <cfenv>

#include "interp/core/machine.h"
#include "math/state.h"

namespace zin::math {

void raise_arithmetic_fault(interp::Machine& m) {
    interp::raise_error(m, interp::kErrorArithmeticFault);
}

namespace detail {

bool non_finite_is_fault(double result, const double* operands, int count) {
    bool any_nan = false;
    bool all_finite = true;
    for (int i = 0; i < count; ++i) {
        // Returning from inside the loop lets a signalling NaN in either position win over a quiet
        // NaN in the other.
        if (is_signalling_nan(operands[i])) return true;
        any_nan = any_nan || std::isnan(operands[i]);
        all_finite = all_finite && std::isfinite(operands[i]);
    }
    if (any_nan) return false;            // a quiet NaN passes through
    if (std::isnan(result)) return true;  // invalid operation
    return all_finite;                    // overflow or division by zero
}

double check_non_finite(interp::Machine& m, double result, double x) {
    if (non_finite_is_fault(result, &x, 1)) raise_arithmetic_fault(m);
    return result;
}

double check_non_finite(interp::Machine& m, double result, double left, double right) {
    const double operands[2] = {left, right};
    if (non_finite_is_fault(result, operands, 2)) raise_arithmetic_fault(m);
    return result;
}

}  // namespace detail

void fpu_init(interp::Machine& m) {
    // Rounding mode and flags belong to the calling host thread, not to `m`, so the machine has to
    // run on this thread.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    math::state(m) = State{};
}

}  // namespace zin::math
