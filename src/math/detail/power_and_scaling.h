// Registration of the real power, absolute value, exponent-field scaling and
// sign opcodes (power_and_scaling.cpp); math::register_opcodes calls it.
#pragma once

namespace zin::interp {
struct Machine;
}

namespace zin::math::detail {

void register_power_and_scaling_opcodes(interp::Machine& m);

}  // namespace zin::math::detail
