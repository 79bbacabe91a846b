// The math function opcodes. None has operand words: the argument is the
// real on top of the evaluation stack (or the pair x, y with y on top) and
// the result replaces it (the lower slot of a pair).
#include <cmath>

#include "interp/core/dispatch.h"
#include "math/detail/power_and_scaling.h"
#include "math/functions.h"
#include "math/state.h"
#include "math/subsystem.h"

namespace zin::math {

namespace {

using interp::Machine;

// Replaces the top real by f(top).
template <double (*F)(Machine&, double)>
void unary(Machine& m) {
    // F runs before the slot is written, so when it raises an error the argument is still in
    // place. The stack depth does not change.
    interp::set_slot_real(m, 0, F(m, interp::slot_real(m, 0)));
}

// Replaces the pair x, y by f(x, y).
template <double (*F)(Machine&, double, double)>
void binary(Machine& m) {
    // The right operand was pushed last and is on top: for 7 rem 3, slot 0 holds 3 and slot 1
    // holds 7.
    const double y = interp::slot_real(m, 0);
    const double x = interp::slot_real(m, 1);
    const double r = F(m, x, y);
    // Dropping y makes x's slot the top, which is why the result then goes to depth 0. Both
    // operands are read and F has returned by now, so an error raised in F leaves the pair on the
    // stack.
    interp::drop(m);
    interp::set_slot_real(m, 0, r);
}

// The low 16 bits of the integer slot at `depth`, signed.
int16_t low16(Machine& m, int depth) {
    // Higher bits are discarded without a range check: 65536 becomes 0, and 40000 becomes -25536,
    // which the callers then see as a negative argument.
    return static_cast<int16_t>(interp::slot_int(m, depth));
}

// Replaces the integer pair n, k by f(n, k).
template <double (*F)(Machine&, int16_t, int16_t)>
void integer_pair(Machine& m) {
    // n lies below k, so depth 1 is the first argument; swapping the two would turn 5 over 2 into
    // 2 over 5.
    const double r = F(m, low16(m, 1), low16(m, 0));
    interp::drop(m);
    interp::set_slot_real(m, 0, r);
}

double rounded(Machine& m, double x, ControlWord cw) {
    // Rounding a finite x gives a finite result, so the check matters only for infinities and
    // NaNs, which round_with hands back unchanged. Of these only a signalling NaN raises error
    // 125.
    return check_real(m, round_with(cw, x), x);
}
double floor_of(Machine& m, double x) {
    // Goes down for negative values too: -2.5 gives -3, where truncation gives -2.
    return rounded(m, x, ControlWord::Down);
}
double ceiling_of(Machine& m, double x) {
    // -2.5 gives -2, and -0.5 gives -0.0 because round_with copies the sign of x.
    return rounded(m, x, ControlWord::Up);
}
double truncation_of(Machine& m, double x) {
    return rounded(m, x, ControlWord::Chop);
}
double nearest_of(Machine& m, double x) {
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return rounded(m, x, ControlWord::Default);
}
double fraction_of(Machine& m, double x) {
    // Truncation, not floor, so the fraction keeps the sign of x: -2.75 splits into -2 and -0.75.
    // From 2^52 upwards t equals x and the fraction is 0. An infinite x makes the subtraction inf
    // - inf, a NaN that check_real turns into error 125.
    const double t = round_with(ControlWord::Chop, x);
    return check_real(m, x - t, x, t);
}
double square_of(Machine& m, double x) {
    // A finite x can overflow here: 1e200 squared is an infinity made from a finite operand, hence
    // error 125. An infinite x passes through.
    return check_real(m, x * x, x);
}
double plus_one(Machine& m, double x) {
    // At 2^53 and above, neighbouring doubles are at least 2 apart, so the sum can round back to
    // x: 2^53 + 1 gives 2^53 again.
    return check_real(m, x + 1.0, x);
}
double minus_one(Machine& m, double x) {
    return check_real(m, x - 1.0, x);
}

// ---- roots, powers, exponentials and logarithms ----

// Error 125 when r < 0.
void op_sqrt(Machine& m) {
    unary<square_root>(m);
}
void op_square(Machine& m) {
    unary<square_of>(m);
}
void op_push_pi(Machine& m) {
    // This handler consumes no argument and leaves the stack one slot deeper. The constant is
    // given by its bits, so no decimal conversion takes part in it.
    interp::push_real(m, real_from_bits(0x400921FB54442D18));
}
void op_exp(Machine& m) {
    unary<exponential>(m);
}
// Error 3 when r <= 0, for all three logarithms.
void op_ln(Machine& m) {
    unary<natural_log>(m);
}
void op_log10(Machine& m) {
    unary<common_log>(m);
}
void op_log2(Machine& m) {
    unary<binary_log>(m);
}
void op_inc_real(Machine& m) {
    unary<plus_one>(m);
}
void op_dec_real(Machine& m) {
    unary<minus_one>(m);
}

// ---- trigonometry ----

// Angles in radians; error 3 for asin and acos of |r| > 1.
void op_sin(Machine& m) {
    unary<sine>(m);
}
void op_cos(Machine& m) {
    unary<cosine>(m);
}
void op_tan(Machine& m) {
    unary<tangent>(m);
}
void op_asin(Machine& m) {
    unary<arcsine>(m);
}
void op_acos(Machine& m) {
    unary<arccosine>(m);
}
void op_atan(Machine& m) {
    unary<arctangent>(m);
}
void op_sin_deg(Machine& m) {
    unary<table_sine_degrees>(m);
}
void op_cos_deg(Machine& m) {
    unary<table_cosine_degrees>(m);
}
void op_rad_to_deg(Machine& m) {
    unary<radians_to_degrees>(m);
}
void op_deg_to_rad(Machine& m) {
    unary<degrees_to_radians>(m);
}

// ---- hyperbolic ----

void op_sinh(Machine& m) {
    unary<hyperbolic_sine>(m);
}
void op_cosh(Machine& m) {
    unary<hyperbolic_cosine>(m);
}
void op_tanh(Machine& m) {
    unary<hyperbolic_tangent>(m);
}
void op_asinh(Machine& m) {
    unary<inverse_hyperbolic_sine>(m);
}
void op_acosh(Machine& m) {
    unary<inverse_hyperbolic_cosine>(m);
}
void op_atanh(Machine& m) {
    unary<inverse_hyperbolic_tangent>(m);
}

// ---- rounding and remainders ----

void op_floor(Machine& m) {
    unary<floor_of>(m);
}
void op_ceil(Machine& m) {
    unary<ceiling_of>(m);
}
void op_trunc(Machine& m) {
    unary<truncation_of>(m);
}
void op_round_even(Machine& m) {
    unary<nearest_of>(m);
}
void op_frac(Machine& m) {
    unary<fraction_of>(m);
}
void op_round_places(Machine& m) {
    // The pair is mixed, a real below an integer, so `binary`, which reads two reals, cannot
    // serve. The place count goes through low16, so 70000 arrives as 4464.
    const double r = round_to_places(m, interp::slot_real(m, 1), low16(m, 0));
    interp::drop(m);
    interp::set_slot_real(m, 0, r);
}
void op_rem_real(Machine& m) {
    binary<real_remainder>(m);
}
void op_floor_div(Machine& m) {
    binary<floor_divide>(m);
}

// ---- combinatorics ----

// Error 3 when i < 0.
void op_factorial(Machine& m) {
    // The slot is read as an integer and rewritten as a real, so its type changes while the depth
    // stays the same; `unary` would read the integer as a real.
    interp::set_slot_real(m, 0, factorial(m, low16(m, 0)));
}
// Error 3 when k < 0 or k > n.
void op_permutations(Machine& m) {
    integer_pair<permutations>(m);
}
void op_combinations(Machine& m) {
    integer_pair<combinations>(m);
}

}  // namespace

void attach(interp::Machine& m) {
    // The state has to be installed before the start-up hook runs, because fpu_init assigns a
    // fresh State through math::state(m). Here the hook is only registered, not called.
    m.install_state<State>();
    m.hooks.add(interp::Phase::StartCoprocessor, fpu_init);
    using interp::Op;
    // The handler is a template argument, so the pairing with its opcode is fixed at compile time;
    // a new opcode needs a function above and a line here.
    m.set_handler<op_sqrt>(Op::sqrt);
    m.set_handler<op_square>(Op::square);
    m.set_handler<op_push_pi>(Op::push_pi);
    m.set_handler<op_exp>(Op::exp);
    m.set_handler<op_ln>(Op::ln);
    m.set_handler<op_log10>(Op::log10);
    m.set_handler<op_log2>(Op::log2);
    m.set_handler<op_inc_real>(Op::inc_real);
    m.set_handler<op_dec_real>(Op::dec_real);
    m.set_handler<op_sin>(Op::sin);
    m.set_handler<op_cos>(Op::cos);
    m.set_handler<op_tan>(Op::tan);
    m.set_handler<op_asin>(Op::asin);
    m.set_handler<op_acos>(Op::acos);
    m.set_handler<op_atan>(Op::atan);
    m.set_handler<op_sin_deg>(Op::sin_deg);
    m.set_handler<op_cos_deg>(Op::cos_deg);
    m.set_handler<op_rad_to_deg>(Op::rad_to_deg);
    m.set_handler<op_deg_to_rad>(Op::deg_to_rad);
    m.set_handler<op_sinh>(Op::sinh);
    m.set_handler<op_cosh>(Op::cosh);
    m.set_handler<op_tanh>(Op::tanh);
    m.set_handler<op_asinh>(Op::asinh);
    m.set_handler<op_acosh>(Op::acosh);
    m.set_handler<op_atanh>(Op::atanh);
    m.set_handler<op_floor>(Op::floor);
    m.set_handler<op_ceil>(Op::ceil);
    m.set_handler<op_trunc>(Op::trunc);
    m.set_handler<op_round_even>(Op::round_even);
    m.set_handler<op_frac>(Op::frac);
    m.set_handler<op_round_places>(Op::round_places);
    m.set_handler<op_rem_real>(Op::rem_real);
    m.set_handler<op_floor_div>(Op::floor_div);
    m.set_handler<op_factorial>(Op::factorial);
    m.set_handler<op_permutations>(Op::permutations);
    m.set_handler<op_combinations>(Op::combinations);
    // Further opcodes are bound by this separate function, so the list above is not the whole set
    // that attach provides.
    detail::register_power_and_scaling_opcodes(m);
}

}  // namespace zin::math
