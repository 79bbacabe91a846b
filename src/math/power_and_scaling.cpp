// The real operators that work on the parts of a double: the power of two
// reals, the absolute value, doubling and halving through the exponent field
// and the sign.
//
// Only the power computes on the coprocessor, and only in its last two
// cases; its case analysis, like the other four opcodes, looks at the bit
// pattern alone. The high word is the top 16 bits of a real: the sign, the
// 11-bit exponent field and the top four fraction bits.
#include "math/detail/power_and_scaling.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "math/fpu.h"
#include "math/functions.h"
#include "math/register_real.h"

namespace zin::math {

namespace {

using interp::Machine;

// A real out of range: a negative base with an exponent that is not an
// integer, a doubling beyond the largest exponent.
// A power of a zero whose sign bit is set.

inline constexpr uint64_t kSignBit = 0x8000000000000000;
inline constexpr uint64_t kExponentMask = 0x7FF0000000000000;
inline constexpr uint64_t kExponentUnit = 0x0010000000000000;
inline constexpr uint64_t kExponentAllOnes = 0x7FF;

inline uint64_t slot_bits(Machine& m, int depth = 0) {
    uint64_t bits;
    std::memcpy(&bits, interp::slot(m, depth), 8);
    return bits;
}
inline void set_slot_bits(Machine& m, uint64_t bits) {
    std::memcpy(interp::slot(m), &bits, 8);
}
inline uint16_t high_word(uint64_t bits) {
    return static_cast<uint16_t>(bits >> 48);
}
inline uint64_t exponent_field(uint64_t bits) {
    return (bits & kExponentMask) >> 52;
}

// The exponent of a negative base as a 32-bit integer: error 2 unless it is
// an integral value in the 32-bit range. The coprocessor's integrality test
// compares the exponent with its rounded value, so a NaN exponent is an
// invalid operation (error 125).
int32_t integral_exponent(Machine& m, double exponent) {
    if (std::isnan(exponent)) raise_arithmetic_fault(m);
    if (std::trunc(exponent) != exponent ||
        !(exponent >= -2147483648.0 && exponent <= 2147483647.0))
        interp::raise_error(m, interp::kErrorOutOfRange);
    return static_cast<int32_t>(exponent);
}

// In order: an exponent whose high word is 0 gives 1; a zero base (high word
// 0 apart from the sign) stays as it is, or is error 3 with its sign bit set;
// a negative base takes an integral exponent by repeated squaring and is
// error 2 for any other; a positive base goes through the exponential kernel
// on r2 ln r1.
void op_pow_real(Machine& m) {
    const uint64_t exponent_bits = slot_bits(m, 0);
    const uint64_t base_bits = slot_bits(m, 1);
    const double exponent = interp::slot_real(m, 0);
    const double base = interp::slot_real(m, 1);
    double result;
    if (high_word(exponent_bits) == 0) {
        result = 1.0;
    } else if ((high_word(base_bits) & 0x7FFF) == 0) {
        if (base_bits & kSignBit) interp::raise_error(m, interp::kErrorArgument);
        result = base;
    } else if (base_bits & kSignBit) {
        result = power_by_squaring(m, base, integral_exponent(m, exponent));
    } else {
        result = power_positive_base(m, base, exponent);
    }
    interp::drop(m);
    interp::set_slot_real(m, 0, result);
}

// Never faults, whatever the bit pattern.
void op_abs_real(Machine& m) {
    set_slot_bits(m, slot_bits(m) & ~kSignBit);
}

// Adds 1 to the exponent field. A zero exponent field (zeros and denormals)
// leaves the value as it is. A field that would reach all ones, which is no
// longer a finite number, is error 2: the largest exponent doubled would
// otherwise become an infinity, and an infinity or NaN would carry into the
// sign bit.
void op_mul2_real(Machine& m) {
    const uint64_t bits = slot_bits(m);
    const uint64_t exponent = exponent_field(bits);
    if (exponent == 0) return;
    if (exponent >= kExponentAllOnes - 1) interp::raise_error(m, interp::kErrorOutOfRange);
    set_slot_bits(m, bits + kExponentUnit);
}

// Subtracts 1 from the exponent field. A zero exponent field (zeros and
// denormals) gives +0. The smallest exponent halves into the denormal range,
// where the field alone cannot hold the value's leading bit: that half is the
// exact IEEE one, rounded to nearest as the coprocessor's masked underflow
// does. An infinity or NaN (all ones) stays as it is rather than turning into
// a finite number.
void op_div2_real(Machine& m) {
    const uint64_t bits = slot_bits(m);
    const uint64_t exponent = exponent_field(bits);
    if (exponent == 0) {
        set_slot_bits(m, 0);
    } else if (exponent == 1) {
        interp::set_slot_real(m, 0, interp::slot_real(m) * 0.5);
    } else if (exponent != kExponentAllOnes) {
        set_slot_bits(m, bits - kExponentUnit);
    }
}

// 0 when the high word without the sign is 0, otherwise the sign bit decides.
void op_sign_real(Machine& m) {
    const uint64_t bits = slot_bits(m);
    int32_t sign = 0;
    if ((high_word(bits) & 0x7FFF) != 0) sign = (bits & kSignBit) ? -1 : 1;
    interp::set_slot_int(m, 0, sign);
}

}  // namespace

namespace detail {

void register_power_and_scaling_opcodes(interp::Machine& m) {
    using interp::Op;
    m.set_handler<op_pow_real>(Op::pow_real);
    m.set_handler<op_abs_real>(Op::abs_real);
    m.set_handler<op_mul2_real>(Op::mul2_real);
    m.set_handler<op_div2_real>(Op::div2_real);
    m.set_handler<op_sign_real>(Op::sign_real);
}

}  // namespace detail

double power_in_double_range(double base, int32_t exponent) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(base)) return kNone;
    // Strictly above the smallest normal double: a product that lands on it
    // may have been rounded from below, in the denormal range.
    auto normal = [](double v) {
        const double a = std::fabs(v);
        return a > std::numeric_limits<double>::min() && a <= std::numeric_limits<double>::max();
    };
    uint32_t n =
        exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    double r = 1.0;
    double power = base;
    for (; n != 0; n >>= 1) {
        if (n & 1) {
            r *= power;
            if (!normal(r)) return kNone;
        }
        if (n > 1) {
            power *= power;
            if (!normal(power)) return kNone;
        }
    }
    if (exponent < 0) {
        r = 1.0 / r;
        if (!normal(r)) return kNone;
    }
    return r;
}

double power_by_squaring(interp::Machine& m, double base, int32_t exponent) {
    if (const double result = power_in_double_range(base, exponent); !std::isnan(result))
        return result;
    uint32_t n =
        exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    if (!std::isfinite(base)) {
        // Infinities and quiet NaNs pass through the products exactly (the
        // register range does not matter for them); a signalling NaN faults.
        double result = 1.0;
        double power = check_real(m, base, base);
        for (; n != 0; n >>= 1) {
            if (n & 1) result = check_real(m, result * power, result, power);
            if (n > 1) power = check_real(m, power * power, power, power);
        }
        if (exponent < 0) result = check_real(m, 1.0 / result, 1.0, result);
        return result;
    }
    RegisterReal result(1.0);
    RegisterReal power(base);
    for (; n != 0; n >>= 1) {
        if (n & 1) result.multiply(m, power);
        if (n > 1) power.multiply(m, power);
    }
    if (exponent < 0) {
        RegisterReal reciprocal(1.0);
        reciprocal.divide(m, result);
        return reciprocal.to_double(m);
    }
    return result.to_double(m);
}

}  // namespace zin::math
