// Counted loops: an opener stores the start value into the loop variable and
// keeps the limit (and step) in a frame on the procedure stack while the loop
// runs; the closer steps the variable and either jumps back to the body or
// removes the frame. One template serves all widths, directions and the two
// places of the variable (near, local).
//
// Frame, from its lowest address: the step (forms with a step), the limit,
// then a tag word, the negated size of the frame without the tag:
//
//   width    no step            with step
//   32-bit   limit 4    tag -4  step 4, limit 4   tag -8
//   16-bit   limit 2    tag -2  step 2, limit 2   tag -4
//   byte     limit 1+1  tag -2  step 1, limit 1   tag -2
//   real     limit 8    tag -8  step 8, limit 8   tag -16
//
// End rules. 32-bit and 16-bit loops are signed; an overflow of the
// variable's width ends the loop and leaves the variable at its last value.
// Byte loops take the variable and the limit as unsigned and the step as a
// signed byte added with carry: a positive step ends the loop on a carry
// past 255, a step of 0 or less ends it when the addition does not carry
// (below 0, or always for 0). A step of 0 counts as positive when a loop is
// entered; at the closer it counts as positive in 32-bit and real loops and
// as negative in 16-bit loops. Reals are compared by their bit patterns as
// signed magnitudes.
#include <cstring>
#include <type_traits>

#include "interp/detail/cells.h"
#include "interp/detail/control.h"
#include "interp/procedure_stack.h"
#include "math/fpu.h"

namespace zin::interp::detail {

namespace {

enum class Count : uint8_t { Up, Step, Down };
enum class Place : uint8_t { Near, Local };

template <typename T>
T from_slot(Machine& m, int depth) {
    if constexpr (std::is_same_v<T, double>)
        return slot_real(m, depth);
    else
        return static_cast<T>(slot_int(m, depth));
}

template <typename T, Count C>
struct Frame {
    static constexpr int kStepBytes = C == Count::Step ? sizeof(T) : 0;
    // A byte loop without step keeps its limit in a two-byte place.
    static constexpr int kLimitBytes =
        std::is_same_v<T, uint8_t> && C != Count::Step ? 2 : static_cast<int>(sizeof(T));
    static constexpr int kBody = kStepBytes + kLimitBytes;
    static constexpr int kSize = kBody + 2;
    static constexpr int16_t kTag = static_cast<int16_t>(-kBody);
};

static_assert(Frame<int32_t, Count::Up>::kTag == -4 && Frame<int32_t, Count::Step>::kTag == -8);
static_assert(Frame<int16_t, Count::Up>::kTag == -2 && Frame<int16_t, Count::Step>::kTag == -4);
static_assert(Frame<uint8_t, Count::Down>::kTag == -2 && Frame<uint8_t, Count::Step>::kTag == -2);
static_assert(Frame<double, Count::Up>::kTag == -8 && Frame<double, Count::Step>::kTag == -16);

// The numeric order of finite reals, from their bit patterns as signed
// magnitudes (+0 and -0 are equal).
int64_t real_order(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const auto magnitude = static_cast<int64_t>(bits & 0x7FFFFFFFFFFFFFFF);
    return bits >> 63 ? -magnitude : magnitude;
}

template <typename T>
bool less(T a, T b) {
    if constexpr (std::is_same_v<T, double>)
        return real_order(a) < real_order(b);
    else
        return a < b;  // signed for 32 and 16 bits, unsigned for bytes
}

template <typename T>
bool negative_step(T step) {
    if constexpr (std::is_same_v<T, uint8_t>)
        return static_cast<int8_t>(step) < 0;
    else
        return step < 0;
}

template <Place P>
uint8_t* loop_variable(Machine& m) {
    if constexpr (P == Place::Near)
        return m.ds + operand(m, 0);
    else
        return local_variable(m, operand(m, 0));
}

// ( start limit [step] -- ); operands: variable, target after the closer.
template <typename T, Place P, Count C>
void op_for(Machine& m) {
    using F = Frame<T, C>;
    T step{};
    int depth = 0;
    if constexpr (C == Count::Step) step = from_slot<T>(m, depth++);
    const T limit = from_slot<T>(m, depth++);
    const T start = from_slot<T>(m, depth++);
    drop(m, depth);
    uint8_t* frame = interp_stack_at(m, m.proc_sp);
    if constexpr (C == Count::Step) store_cell(frame, step);
    store_cell(frame + F::kStepBytes, limit);
    store_cell(loop_variable<P>(m), start);
    const bool down = C == Count::Down || (C == Count::Step && negative_step(step));
    if (down ? less(start, limit) : less(limit, start)) {
        m.ip = operand(m, 1);
        return;
    }
    store_cell(frame + F::kBody, F::kTag);
    const int raised = m.proc_sp + F::kSize;
    check_procedure_stack_reserve(m, raised, kLoopReserveBytes);
    m.proc_sp = static_cast<uint16_t>(raised);
    skip_operands(m, 2);
    record_statement(m);
}

// Steps the variable; returns whether the loop goes on. The variable keeps
// its value when the step overflows its width.
template <typename T, Count C>
bool advance(Machine& m, uint8_t* variable, const uint8_t* frame) {
    using F = Frame<T, C>;
    const T limit = load_cell<T>(frame + F::kStepBytes);
    const T value = load_cell<T>(variable);
    if constexpr (std::is_same_v<T, double>) {
        const double delta = C == Count::Up     ? 1.0
                             : C == Count::Down ? -1.0
                                                : load_cell<double>(frame);
        const double next = math::check_real(m, value + delta, value, delta);
        store_cell(variable, next);
        const bool down = C == Count::Down || (C == Count::Step && delta < 0.0);
        return down ? !less(next, limit) : !less(limit, next);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        const unsigned delta = C == Count::Up     ? 1u
                               : C == Count::Down ? 0xFFu
                                                  : load_cell<uint8_t>(frame);
        const unsigned sum = value + delta;
        const bool carry = sum > 0xFF;
        // Up by 1 and positive steps end on a carry; down by 1 (adding FFh)
        // and steps of 0 or less end without one.
        const bool down = C == Count::Down || (C == Count::Step && static_cast<int8_t>(delta) <= 0);
        if (down ? !carry : carry) return false;
        const auto next = static_cast<uint8_t>(sum);
        store_cell(variable, next);
        return down ? next >= limit : next <= limit;
    } else {
        const T delta = C == Count::Up ? T{1} : C == Count::Down ? T{-1} : load_cell<T>(frame);
        T next;
        if (__builtin_add_overflow(value, delta, &next)) return false;
        store_cell(variable, next);
        bool down = C == Count::Down;
        if constexpr (C == Count::Step) {
            // A step of 0 runs a 16-bit loop downward, a 32-bit loop upward.
            down = std::is_same_v<T, int16_t> ? delta <= 0 : delta < 0;
        }
        return down ? next >= limit : next <= limit;
    }
}

// ( -- ); operands: variable, target at the body.
template <typename T, Place P, Count C>
void op_next(Machine& m) {
    using F = Frame<T, C>;
    const uint8_t* frame = interp_stack_at(m, static_cast<uint16_t>(m.proc_sp - F::kSize));
    if (advance<T, C>(m, loop_variable<P>(m), frame)) {
        m.ip = operand(m, 1);
        return;
    }
    m.proc_sp = static_cast<uint16_t>(m.proc_sp - F::kSize);
    skip_operands(m, 2);
    record_statement(m);
    m.saved_proc_sp = m.proc_sp;
}

// The innermost counted loop's frame is removed by its tag, whatever kind of
// loop it belongs to.
void op_exit_for_if(Machine& m) {
    if (pop_int(m) == 0) {
        skip_operands(m, 1);
        return;
    }
    drop_tagged_frame(m);
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
    m.ip = operand(m, 0);
}

// The opener's row in the opcode table gives the frame it pushes.
template <typename T, Place P, Op Up, Op Step, Op Down, Op NextUp, Op NextStep, Op NextDown>
void register_loops(Machine& m) {
    static_assert(Frame<T, Count::Up>::kSize == op_info(Up).frame_bytes &&
                  Frame<T, Count::Step>::kSize == op_info(Step).frame_bytes &&
                  Frame<T, Count::Down>::kSize == op_info(Down).frame_bytes);
    m.set_handler<op_for<T, P, Count::Up>>(Up);
    m.set_handler<op_for<T, P, Count::Step>>(Step);
    m.set_handler<op_for<T, P, Count::Down>>(Down);
    m.set_handler<op_next<T, P, Count::Up>>(NextUp);
    m.set_handler<op_next<T, P, Count::Step>>(NextStep);
    m.set_handler<op_next<T, P, Count::Down>>(NextDown);
}

}  // namespace

void register_counted_loop_opcodes(Machine& m) {
    using enum Op;
    register_loops<int32_t, Place::Near, for_long, for_long_step, for_long_down, next_long,
                   next_long_step, next_long_down>(m);
    register_loops<int16_t, Place::Near, for_int, for_int_step, for_int_down, next_int,
                   next_int_step, next_int_down>(m);
    register_loops<uint8_t, Place::Near, for_byte, for_byte_step, for_byte_down, next_byte,
                   next_byte_step, next_byte_down>(m);
    register_loops<double, Place::Near, for_real, for_real_step, for_real_down, next_real,
                   next_real_step, next_real_down>(m);
    register_loops<int32_t, Place::Local, for_local_long, for_local_long_step, for_local_long_down,
                   next_local_long, next_local_long_step, next_local_long_down>(m);
    register_loops<int16_t, Place::Local, for_local_int, for_local_int_step, for_local_int_down,
                   next_local_int, next_local_int_step, next_local_int_down>(m);
    register_loops<uint8_t, Place::Local, for_local_byte, for_local_byte_step, for_local_byte_down,
                   next_local_byte, next_local_byte_step, next_local_byte_down>(m);
    register_loops<double, Place::Local, for_local_real, for_local_real_step, for_local_real_down,
                   next_local_real, next_local_real_step, next_local_real_down>(m);
    m.set_handler<op_exit_for_if>(exit_for_if);
}

}  // namespace zin::interp::detail
