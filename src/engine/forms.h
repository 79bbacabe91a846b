// The decoded forms of the frequent instructions and of the groups that the
// translation folds: pushes of variables and constants folded into the
// operation that consumes them, an operation folded with the store or the
// conditional jump that takes its result, in-place updates, counted-loop
// closers. Each form computes exactly what the threaded handlers of its
// instructions compute, in the same order, and leaves every case that can
// fail to them (see decoded_op.h).
#pragma once

#include <cmath>

#include <algorithm>
#include <limits>
#include <utility>

#include "data/arrays.h"
#include "data/state.h"
#include "engine/flow.h"
#include "interp/procedure_stack.h"
#include "loader/layout.h"
#include "math/functions.h"

namespace zin::engine::forms {

using interp::Machine;

// Where an operand comes from: the evaluation stack, a near variable or a
// local variable whose push was folded in, or a constant (an inline operand
// or a folded push).
enum class Src : uint8_t { Stack, Var, Const, Local };
// Where a result goes: pushed, stored into a near variable, or tested by a
// jump when false.
enum class Dst : uint8_t { Push, Store, Branch };

// A local variable: its frame offset from the frame pointer, as it is when
// the operation runs.
inline const uint8_t* local_cell(Machine& m, const Operand& o) {
    return interp::local_variable(m, static_cast<uint16_t>(o.bits));
}

template <Src S>
inline uint32_t long_operand(Machine& m, const Operand& o) {
    if constexpr (S == Src::Var)
        return pc::load32(o.var);
    else if constexpr (S == Src::Local)
        return pc::load32(local_cell(m, o));
    else
        return o.bits;
}
template <Src S>
inline double real_operand(Machine& m, const Operand& o) {
    if constexpr (S == Src::Var)
        return load_real(o.var);
    else if constexpr (S == Src::Local)
        return load_real(local_cell(m, o));
    else
        return o.real;
}

// ---- 32-bit operations: arithmetic wraps, comparisons give -1 or 0 ----

inline uint32_t add(uint32_t a, uint32_t b) {
    return a + b;
}
inline uint32_t sub(uint32_t a, uint32_t b) {
    return a - b;
}
inline uint32_t mul(uint32_t a, uint32_t b) {
    return a * b;
}
inline uint32_t bit_and(uint32_t a, uint32_t b) {
    return a & b;
}
inline uint32_t bit_or(uint32_t a, uint32_t b) {
    return a | b;
}
inline uint32_t bit_xor(uint32_t a, uint32_t b) {
    return a ^ b;
}
inline uint32_t truth(bool b) {
    return b ? 0xFFFFFFFFu : 0u;
}
inline uint32_t eq(uint32_t a, uint32_t b) {
    return truth(a == b);
}
inline uint32_t ne(uint32_t a, uint32_t b) {
    return truth(a != b);
}
inline uint32_t lt(uint32_t a, uint32_t b) {
    return truth(static_cast<int32_t>(a) < static_cast<int32_t>(b));
}
inline uint32_t le(uint32_t a, uint32_t b) {
    return truth(static_cast<int32_t>(a) <= static_cast<int32_t>(b));
}
inline uint32_t gt(uint32_t a, uint32_t b) {
    return truth(static_cast<int32_t>(a) > static_cast<int32_t>(b));
}
inline uint32_t ge(uint32_t a, uint32_t b) {
    return truth(static_cast<int32_t>(a) >= static_cast<int32_t>(b));
}

// left op right. A right operand from the stack is above the left one.
template <uint32_t (*F)(uint32_t, uint32_t), Src L, Src R, Dst D>
void long_operation(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t right;
    uint32_t left;
    if constexpr (R == Src::Stack) {
        right = pc::load32(slot_at(ds, sp));
        sp = popped(sp);
    } else {
        right = long_operand<R>(m, op->b);
    }
    if constexpr (L == Src::Stack) {
        left = pc::load32(slot_at(ds, sp));
        sp = popped(sp);
    } else {
        left = long_operand<L>(m, op->a);
    }
    const uint32_t v = F(left, right);
    if constexpr (D == Dst::Push) {
        sp = pushed(sp);
        put_int(slot_at(ds, sp), v);
    } else if constexpr (D == Dst::Store) {
        pc::store32(op->dest, v);
    } else {
        if (v == 0) return jump(m, op, ds, sp);
    }
    return next(m, op + 1, ds, sp);
}

// ---- reals: a non-finite result or an unordered comparison goes threaded,
// where the coprocessor's fault rules apply ----

inline double radd(double a, double b) {
    return a + b;
}
inline double rsub(double a, double b) {
    return a - b;
}
inline double rmul(double a, double b) {
    return a * b;
}
inline double rdiv(double a, double b) {
    return a / b;
}

template <double (*F)(double, double), Src L, Src R, Dst D>
void real_operation(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    double right;
    double left;
    if constexpr (R == Src::Stack) {
        right = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        right = real_operand<R>(m, op->b);
    }
    if constexpr (L == Src::Stack) {
        left = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        left = real_operand<L>(m, op->a);
    }
    const double v = F(left, right);
    if (!std::isfinite(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (D == Dst::Push) {
        s = pushed(s);
        store_real(slot_at(ds, s), v);
    } else {
        store_real(op->dest, v);
    }
    return next(m, op + 1, ds, s);
}

inline bool req(double a, double b) {
    return a == b;
}
inline bool rne(double a, double b) {
    return a != b;
}
inline bool rlt(double a, double b) {
    return a < b;
}
inline bool rle(double a, double b) {
    return a <= b;
}
inline bool rgt(double a, double b) {
    return a > b;
}
inline bool rge(double a, double b) {
    return a >= b;
}

template <bool (*F)(double, double), Src L, Src R, Dst D>
void real_comparison(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    double right;
    double left;
    if constexpr (R == Src::Stack) {
        right = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        right = real_operand<R>(m, op->b);
    }
    if constexpr (L == Src::Stack) {
        left = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        left = real_operand<L>(m, op->a);
    }
    if (std::isunordered(left, right)) [[unlikely]]
        return redo_threaded(m, op, sp);
    const bool v = F(left, right);
    if constexpr (D == Dst::Branch) {
        if (!v) return jump(m, op, ds, s);
    } else {
        s = pushed(s);
        put_int(slot_at(ds, s), truth(v));
    }
    return next(m, op + 1, ds, s);
}

// ---- real expressions over near variables and constants ----
//
// x y F1 s F2 [t F3] with x and y near variables and s and t near variables
// or constants, the result pushed or stored, or s compared with and the
// truth tested by a jump (after an and with the value below it, as in
// `a and b` of a loop test). The first result is the left operand of the
// next operation each time, so a non-finite intermediate result (a fault of
// the threaded handlers, or an infinity they pass on) always gives a
// non-finite final one: one test of the final result decides, and the
// whole group goes threaded from its first instruction.

inline constexpr double (*kRealOperations[])(double, double) = {radd, rsub, rmul, rdiv};
inline constexpr int kRealOperationCount = 4;
inline constexpr bool (*kRealComparisons[])(double, double) = {req, rne, rlt, rle, rgt, rge};
inline constexpr int kRealComparisonCount = 6;

// Two near variables as data-segment offsets packed into one operand.
inline uint32_t pack_offsets(uint16_t low, uint16_t high) {
    return low | (uint32_t{high} << 16);
}
inline uint8_t* low_near(uint8_t* ds, const Operand& o) {
    return ds + static_cast<uint16_t>(o.bits);
}
inline uint8_t* high_near(uint8_t* ds, const Operand& o) {
    return ds + (o.bits >> 16);
}

// F2(F1(x, y), s), then F3 with t when F3 >= 0; `a` packs x and y, `b` is
// s. With F3 the result is stored and `c` packs t and the destination;
// without, it is pushed or stored into `dest`.
template <int F1, int F2, Src S, int F3, Dst D>
void real_chain(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    double v = kRealOperations[F2](
        kRealOperations[F1](load_real(low_near(ds, op->a)), load_real(high_near(ds, op->a))),
        real_operand<S>(m, op->b));
    if constexpr (F3 >= 0) v = kRealOperations[F3](v, load_real(low_near(ds, op->c)));
    if (!std::isfinite(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (F3 >= 0) {
        store_real(high_near(ds, op->c), v);
    } else if constexpr (D == Dst::Store) {
        store_real(op->dest, v);
    } else {
        sp = pushed(sp);
        store_real(slot_at(ds, sp), v);
    }
    return next(m, op + 1, ds, sp);
}

// x c1 F1 c2 F2 [c3 F3 [c4 F4]]: a near variable and two to four
// operations with inline constants, the result pushed or, with `dest`,
// stored. `a` is x; `b` points at the first constant in the module's code,
// the others following at one instruction's distance (they are read there,
// as the threaded handlers read them). Each operation takes the previous
// result as its left operand, and an infinity or a NaN on the left gives
// an infinity or a NaN whatever the right operand: a non-finite
// intermediate result always leaves a non-finite final one, and the whole
// group goes threaded from its first instruction.
inline constexpr uint16_t kRealConstantBytes = 10;  // opcode reference and the real
template <int N, int Kinds>
void real_constant_chain(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint8_t* constants = op->b.var;
    double v = load_real(op->a.var);
    [&]<int... J>(std::integer_sequence<int, J...>) {
        ((v = kRealOperations[(Kinds >> (2 * J)) & 3](
              v, load_real(constants + kRealConstantBytes * J))),
         ...);
    }
    (std::make_integer_sequence<int, N>{});
    if (!std::isfinite(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    if (op->dest) {
        store_real(op->dest, v);
    } else {
        sp = pushed(sp);
        store_real(slot_at(ds, sp), v);
    }
    return next(m, op + 1, ds, sp);
}

// What a real comparison of a loop test is anded with: nothing, the value
// below it on the stack, or a 32-bit near variable compared with a
// constant just before.
enum class Left : uint8_t { None, Stack, LongCompare };

// The orders of a 32-bit comparison that make it hold, as a mask of bits
// 0 (less), 1 (equal) and 2 (greater).
inline constexpr uint8_t kHoldsWhenLess = 1;
inline constexpr uint8_t kHoldsWhenEqual = 2;
inline constexpr uint8_t kHoldsWhenGreater = 4;
inline bool holds_in_order(int32_t left, int32_t right, uint32_t mask) {
    const int order = (left > right) - (left < right) + 1;
    return (mask >> order) & 1;
}

// The 64 bits of an operand that packs more than one field.
inline uint64_t packed_bits(const Operand& o) {
    uint64_t v;
    std::memcpy(&v, &o, 8);
    return v;
}

// F1(x, y) compared with s, the truth anded as L says, and the jump taken
// when the result is false. `a` packs x and y (bits 0-31) and, for a long
// comparison, its variable's offset (bits 32-47) and its order mask (bits
// 48-55); `b` is s; `c` the long comparison's constant.
template <int F1, int C, Src S, Left L>
void real_chain_branch(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const double v =
        kRealOperations[F1](load_real(low_near(ds, op->a)), load_real(high_near(ds, op->a)));
    const double right = real_operand<S>(m, op->b);
    if (!std::isfinite(v) || std::isunordered(v, right)) [[unlikely]]
        return redo_threaded(m, op, sp);
    bool holds = kRealComparisons[C](v, right);
    uint32_t s = sp;
    if constexpr (L == Left::Stack) {
        holds = holds && pc::load32(slot_at(ds, s)) != 0;
        s = popped(s);
    } else if constexpr (L == Left::LongCompare) {
        const uint64_t fields = packed_bits(op->a);
        const auto counter =
            static_cast<int32_t>(pc::load32(ds + static_cast<uint16_t>(fields >> 32)));
        holds = holds && holds_in_order(counter, static_cast<int32_t>(op->c.bits),
                                        static_cast<uint32_t>(fields >> 48));
    }
    if (!holds) return jump(m, op, ds, s);
    return next(m, op + 1, ds, s);
}

// base ^ 2 as the threaded handler's squaring computes it: one product,
// which must be a normal double (anything else goes threaded, where the
// register's wider range applies); the base folded in, the result pushed
// or stored.
template <Src B, Dst D>
void square(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    double base;
    if constexpr (B == Src::Stack) {
        base = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        base = real_operand<B>(m, op->a);
    }
    const double v = base * base;
    const double size = std::fabs(v);
    if (!(size > std::numeric_limits<double>::min() && size <= std::numeric_limits<double>::max()))
        [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (D == Dst::Store) {
        store_real(op->dest, v);
    } else {
        s = pushed(s);
        store_real(slot_at(ds, s), v);
    }
    return next(m, op + 1, ds, s);
}

// ---- values ----

template <Src S>
void push_long(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint32_t v = long_operand<S>(m, op->a);
    sp = pushed(sp);
    put_int(slot_at(ds, sp), v);
    return next(m, op + 1, ds, sp);
}
template <Src S>
void push_real(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const double v = real_operand<S>(m, op->a);
    sp = pushed(sp);
    store_real(slot_at(ds, sp), v);
    return next(m, op + 1, ds, sp);
}
// A 32-bit variable pushed and converted to a real.
inline void push_long_as_real(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const auto v = static_cast<double>(static_cast<int32_t>(pc::load32(op->a.var)));
    sp = pushed(sp);
    store_real(slot_at(ds, sp), v);
    return next(m, op + 1, ds, sp);
}
inline void long_to_real(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint8_t* s = slot_at(ds, sp);
    store_real(s, static_cast<double>(static_cast<int32_t>(pc::load32(s))));
    return next(m, op + 1, ds, sp);
}
inline void store_long(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    pc::store32(op->dest, pc::load32(slot_at(ds, sp)));
    return next(m, op + 1, ds, popped(sp));
}
inline void store_real_var(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    std::memcpy(op->dest, slot_at(ds, sp), 8);
    return next(m, op + 1, ds, popped(sp));
}
inline void clear_long(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    pc::store32(op->dest, 0);
    return next(m, op + 1, ds, sp);
}
inline void clear_real(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    std::memset(op->dest, 0, 8);
    return next(m, op + 1, ds, sp);
}

// variable = variable op value, the value popped or folded in.
template <uint32_t (*F)(uint32_t, uint32_t), Src S>
void update_long(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t value;
    if constexpr (S == Src::Stack) {
        value = pc::load32(slot_at(ds, sp));
        sp = popped(sp);
    } else {
        value = long_operand<S>(m, op->a);
    }
    pc::store32(op->dest, F(pc::load32(op->dest), value));
    return next(m, op + 1, ds, sp);
}

// real variable = real variable op value, the value popped or folded in; a
// non-finite result goes threaded.
template <double (*F)(double, double), Src S>
void update_real(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    double value;
    if constexpr (S == Src::Stack) {
        value = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        value = real_operand<S>(m, op->a);
    }
    const double v = F(load_real(op->dest), value);
    if (!std::isfinite(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    store_real(op->dest, v);
    return next(m, op + 1, ds, s);
}

// An in-place update of a 32-bit near variable by a constant, then a jump
// (a loop's counter stepped at its end).
template <uint32_t (*F)(uint32_t, uint32_t)>
void update_long_then_jump(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    pc::store32(op->dest, F(pc::load32(op->dest), op->a.bits));
    return jump(m, op, ds, sp);
}

// ---- math functions, where they cannot fault ----

// The sine and the logarithm where they cannot fault nor raise an argument
// error; anything else gives a value that is not finite.
inline double sine_without_fault(double x) {
    return std::isfinite(x) ? math::sine_value(x) : x;
}
inline double log_without_fault(double x) {
    return x > 0.0 ? math::natural_log_value(x) : std::numeric_limits<double>::quiet_NaN();
}

// ( x -- f(x) ), x folded in or the result stored; what F cannot compute
// without a fault or an argument error goes threaded.
//
// Only the machine and the operation stay in registers across the call:
// the stack pointer waits in the machine, and the data segment is the
// machine's.
template <double (*F)(double), Src S, Dst D>
void real_function(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    double x;
    if constexpr (S == Src::Stack)
        x = load_real(slot_at(ds, sp));
    else
        x = real_operand<S>(m, op->a);
    m.sp = static_cast<uint16_t>(sp);
    const double v = F(x);
    sp = m.sp;
    ds = m.ds;
    uint32_t s = S == Src::Stack ? popped(sp) : sp;
    if (!std::isfinite(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (D == Dst::Store) {
        store_real(op->dest, v);
    } else {
        s = pushed(s);
        store_real(slot_at(ds, s), v);
    }
    return next(m, op + 1, ds, s);
}

// ( r i -- r^i ), either folded in (`a` the base, `b` the exponent), the
// result pushed or stored; powers whose products leave the normal double
// range go threaded, where the register's range applies.
template <Src B, Src E, Dst D>
void power_long(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    uint32_t exponent;
    double base;
    if constexpr (E == Src::Stack) {
        exponent = pc::load32(slot_at(ds, s));
        s = popped(s);
    } else {
        exponent = long_operand<E>(m, op->b);
    }
    if constexpr (B == Src::Stack) {
        base = load_real(slot_at(ds, s));
        s = popped(s);
    } else {
        base = real_operand<B>(m, op->a);
    }
    const double v = math::power_in_double_range(base, static_cast<int32_t>(exponent));
    if (std::isnan(v)) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (D == Dst::Store) {
        store_real(op->dest, v);
    } else {
        s = pushed(s);
        store_real(slot_at(ds, s), v);
    }
    return next(m, op + 1, ds, s);
}

// ---- array elements: one index, one dimension in one block ----
//
// The linear address of the element of the array whose descriptor offset
// `descriptor` names in the area of kind K, or kNoElement for
// anything but the fast path of the threaded handlers (several dimensions,
// an index out of range), which they take over. Every address here is a
// segment:offset pair, so it never passes the end of the memory array and
// needs no wrap.
inline constexpr uint32_t kNoElement = 0xFFFFFFFFu;
template <data::ArrayKind K>
[[gnu::always_inline]] inline uint32_t element(Machine& m, const uint8_t* base, uint8_t* ds,
                                               uint16_t descriptor, uint32_t index) {
    constexpr int kShift = data::array_element_shift(K);
    constexpr uint32_t kMaxInBlock = 0x10000u >> kShift;
    const auto area = pc::FarPtr::unpack(pc::load32(
        ds + loader::dseg::kFarAreaTable + 4 * (data::kFirstArrayArea + static_cast<int>(K))));
    const uint8_t* d = base + (area + descriptor).linear();
    const uint32_t i = index - static_cast<uint32_t>(int32_t{data::state(m).array_index_base});
    const auto offset = static_cast<uint16_t>(i << kShift);
    if (pc::load16(d) == 1) [[likely]] {  // one dimension, one block
        if (i >= kMaxInBlock || i >= pc::load32(d + data::array_field::kSizes)) [[unlikely]]
            return kNoElement;
        return pc::FarPtr(pc::load16(d + data::array_field::kStorage), offset).linear();
    }
    // One dimension in 64 KB chunks: the chunk's segment from the table.
    if (d[data::array_field::kDimensions] != 1 || i >= pc::load32(d + data::array_field::kSizes))
        return kNoElement;
    const uint32_t chunk = i >> (16 - kShift);
    if (chunk >= d[data::array_field::kChunks]) return kNoElement;
    const uint8_t* table = base + (uint32_t{pc::load16(d + data::array_field::kStorage)} << 4);
    return pc::FarPtr(pc::load16(table + 2 * chunk), offset).linear();
}

// The element `index` pushed, stored into a near variable or tested by a
// jump when false; `s` the stack pointer without the index.
template <data::ArrayKind K, Dst D>
[[gnu::always_inline]] inline void take_element(Machine& m, const DecodedOp* op, uint8_t* ds,
                                                uint32_t sp, uint32_t s, uint32_t index) {
    const uint8_t* base = m.mem.raw(0u);
    const uint32_t at = element<K>(m, base, ds, static_cast<uint16_t>(op->b.bits), index);
    if (at == kNoElement) [[unlikely]]
        return redo_threaded(m, op, sp);
    const uint8_t* e = base + at;
    if constexpr (D == Dst::Branch) {
        uint32_t v;
        if constexpr (K == data::ArrayKind::Int32)
            v = pc::load32(e);
        else
            v = e[0];
        if (v == 0) return jump(m, op, ds, s);
        return next(m, op + 1, ds, s);
    } else if constexpr (D == Dst::Store) {
        if constexpr (K == data::ArrayKind::Real)
            std::memcpy(op->dest, e, 8);
        else if constexpr (K == data::ArrayKind::Int32)
            pc::store32(op->dest, pc::load32(e));
        else
            pc::store32(op->dest, e[0]);
        return next(m, op + 1, ds, s);
    } else {
        s = pushed(s);
        if constexpr (K == data::ArrayKind::Real)
            std::memcpy(slot_at(ds, s), e, 8);
        else if constexpr (K == data::ArrayKind::Int32)
            put_int(slot_at(ds, s), pc::load32(e));
        else
            put_int(slot_at(ds, s), e[0]);
        return next(m, op + 1, ds, s);
    }
}

// ( i -- value ) or, with the index folded in, ( -- value ); the value
// pushed, stored or tested by a jump when false.
template <data::ArrayKind K, Src I, Dst D>
void load_element(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    uint32_t index;
    if constexpr (I == Src::Stack) {
        index = pc::load32(slot_at(ds, s));
        s = popped(s);
    } else {
        index = long_operand<I>(m, op->a);
    }
    return take_element<K, D>(m, op, ds, sp, s, index);
}

// An index that is the sum of two near 32-bit variables, as the addition
// wraps: `a` and the one at the offset in the high word of `b`.
inline uint32_t sum_index(const DecodedOp* op, uint8_t* ds) {
    return pc::load32(op->a.var) + pc::load32(ds + (op->b.bits >> 16));
}

// ( -- value ) with the index the sum of two variables.
template <data::ArrayKind K, Dst D>
void load_element_at_sum(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return take_element<K, D>(m, op, ds, sp, sp, sum_index(op, ds));
}

// ( left -- ) the real `left` compared with the element whose index is a
// near variable (`a`) or the sum of two, and a jump when the comparison is
// false; a comparison with a NaN goes threaded.
template <bool (*F)(double, double), bool kSumIndex>
void compare_with_element(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint32_t index = kSumIndex ? sum_index(op, ds) : pc::load32(op->a.var);
    const uint8_t* base = m.mem.raw(0u);
    const uint32_t at =
        element<data::ArrayKind::Real>(m, base, ds, static_cast<uint16_t>(op->b.bits), index);
    if (at == kNoElement) [[unlikely]]
        return redo_threaded(m, op, sp);
    const double right = load_real(base + at);
    const double left = load_real(slot_at(ds, sp));
    if (std::isunordered(left, right)) [[unlikely]]
        return redo_threaded(m, op, sp);
    const uint32_t s = popped(sp);
    if (!F(left, right)) return jump(m, op, ds, s);
    return next(m, op + 1, ds, s);
}

// ( -- ) one element copied into another of the same kind: the source's
// index the sum of two variables (descriptor in the low word of `b`), the
// destination's index a near variable (descriptor and variable offset in
// the low and high words of `c`).
template <data::ArrayKind K>
void copy_element(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    constexpr uint32_t kBytes = 1u << data::array_element_shift(K);
    uint8_t* base = m.mem.raw(0u);
    const uint32_t from =
        element<K>(m, base, ds, static_cast<uint16_t>(op->b.bits), sum_index(op, ds));
    if (from == kNoElement) [[unlikely]]
        return redo_threaded(m, op, sp);
    const uint32_t to = element<K>(m, base, ds, static_cast<uint16_t>(op->c.bits),
                                   pc::load32(ds + (op->c.bits >> 16)));
    if (to == kNoElement) [[unlikely]]
        return redo_threaded(m, op, sp);
    std::memmove(base + to, base + from, kBytes);
    if (m.mem.note_small_write(to, kBytes)) [[unlikely]]
        return leave_threaded(m, op->next, sp);
    return next(m, op + 1, ds, sp);
}

// How an element store went: done, left to the threaded handlers before
// anything changed, or done into watched code (through a descriptor the
// program redirected), which ends the chain so that the engine drops its
// translations.
enum class Stored : uint8_t { Done, Redo, IntoCode };

// ( i value -- ), either of them folded in (the value in `c`); `s` the
// stack pointer after it.
template <data::ArrayKind K, Src I, Src V, bool kSumIndex = false>
[[gnu::always_inline]] inline Stored put_element(Machine& m, const DecodedOp* op, uint8_t* ds,
                                                 uint32_t& s) {
    constexpr uint32_t kBytes = 1u << data::array_element_shift(K);
    const uint8_t* value;
    uint8_t folded[8];
    if constexpr (V == Src::Stack) {
        value = slot_at(ds, s);
        s = popped(s);
    } else if constexpr (K == data::ArrayKind::Real) {
        store_real(folded, real_operand<V>(m, op->c));
        value = folded;
    } else {
        pc::store32(folded, long_operand<V>(m, op->c));
        value = folded;
    }
    uint32_t index;
    if constexpr (kSumIndex) {
        index = sum_index(op, ds);
    } else if constexpr (I == Src::Stack) {
        index = pc::load32(slot_at(ds, s));
        s = popped(s);
    } else {
        index = long_operand<I>(m, op->a);
    }
    uint8_t* base = m.mem.raw(0u);
    const uint32_t at = element<K>(m, base, ds, static_cast<uint16_t>(op->b.bits), index);
    if (at == kNoElement) [[unlikely]]
        return Stored::Redo;
    std::memcpy(base + at, value, kBytes);
    if (m.mem.note_small_write(at, kBytes)) [[unlikely]]
        return Stored::IntoCode;
    return Stored::Done;
}

// ( i value -- ), either of them folded in, or the index the sum of two
// variables.
template <data::ArrayKind K, Src I, Src V, bool kSumIndex = false>
void store_element(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    const Stored how = put_element<K, I, V, kSumIndex>(m, op, ds, s);
    if (how == Stored::Redo) [[unlikely]]
        return redo_threaded(m, op, sp);
    if (how == Stored::IntoCode) [[unlikely]]
        return leave_threaded(m, op->next, s);
    return next(m, op + 1, ds, s);
}

// ---- control ----

inline void no_effect(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return next(m, op + 1, ds, sp);
}
inline void jump_always(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return jump(m, op, ds, sp);
}
// Only the low 4 bytes of the condition count.
inline void jump_when_false(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint32_t v = pc::load32(slot_at(ds, sp));
    sp = popped(sp);
    if (v == 0) return jump(m, op, ds, sp);
    return next(m, op + 1, ds, sp);
}

inline void jump_when_true(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint32_t v = pc::load32(slot_at(ds, sp));
    sp = popped(sp);
    if (v != 0) return jump(m, op, ds, sp);
    return next(m, op + 1, ds, sp);
}

// variable = variable op value, the value folded in, and the unconditional
// jump after it (the end of a loop body).
template <uint32_t (*F)(uint32_t, uint32_t), Src S>
void update_long_then_jump(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint32_t value = long_operand<S>(m, op->a);
    pc::store32(op->dest, F(pc::load32(op->dest), value));
    return jump(m, op, ds, sp);
}

// The statement marker: while no event waits and the host wants nothing, it
// records the statement position inline; otherwise its threaded handler,
// the checking form, services the events.
inline void statement(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.attention.load(std::memory_order_relaxed) != 0) [[unlikely]]
        return run_generic(m, op, ds, sp);
    m.statement_position = static_cast<uint16_t>(op->start + 2);
    m.statement_frame = m.proc_sp;
    return next(m, op + 1, ds, sp);
}

// Counted loops up by 1 over a near 32-bit variable; the frame holds the
// limit and its tag.
inline constexpr uint16_t kLongLoopFrame = 6;
inline constexpr int16_t kLongLoopTag = -4;

// ( start limit -- ), either folded in (`a` the start, `b` the limit). An
// empty loop stores the limit where the frame would go and the start into
// the variable, and jumps past the closer; a loop that would take the
// procedure stack's reserve goes threaded, which raises the error.
// kMarked: the opener comes after its statement marker, whose recording
// it makes itself where it is not replaced (the empty loop): a loop that
// runs records the statement after the opener, and a redo starts at the
// marker.
template <Src S, Src L, bool kMarked = false>
void for_long_up(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    uint32_t limit;
    uint32_t start;
    if constexpr (L == Src::Stack) {
        limit = pc::load32(slot_at(ds, s));
        s = popped(s);
    } else {
        limit = long_operand<L>(m, op->b);
    }
    if constexpr (S == Src::Stack) {
        start = pc::load32(slot_at(ds, s));
        s = popped(s);
    } else {
        start = long_operand<S>(m, op->a);
    }
    uint8_t* frame = interp::interp_stack_at(m, m.proc_sp);
    if (static_cast<int32_t>(limit) < static_cast<int32_t>(start)) {
        if constexpr (kMarked) {
            m.statement_position = static_cast<uint16_t>(op->start + 2);
            m.statement_frame = m.proc_sp;
        }
        pc::store32(frame, limit);
        pc::store32(op->dest, start);
        return jump(m, op, ds, s);
    }
    const int raised = m.proc_sp + kLongLoopFrame;
    if (interp::machine_stack_pointer(m) - raised < interp::kLoopReserveBytes) [[unlikely]]
        return redo_threaded(m, op, sp);
    pc::store32(frame, limit);
    pc::store32(op->dest, start);
    pc::store16(frame + 4, static_cast<uint16_t>(kLongLoopTag));
    m.proc_sp = static_cast<uint16_t>(raised);
    m.statement_position = op->next;
    m.statement_frame = m.proc_sp;
    return next(m, op + 1, ds, s);
}

// The closer: the variable stepped, and the loop goes on while it does not
// pass the limit. At the end (past the limit, or an overflow, which leaves
// the variable as it was) the frame is removed and the statement after the
// closer recorded.
[[gnu::always_inline]] inline void close_long_up(Machine& m, const DecodedOp* op, uint8_t* ds,
                                                 uint32_t sp, uint8_t* variable) {
    const uint8_t* frame =
        interp::interp_stack_at(m, static_cast<uint16_t>(m.proc_sp - kLongLoopFrame));
    const auto limit = static_cast<int32_t>(pc::load32(frame));
    const auto value = static_cast<int32_t>(pc::load32(variable));
    int32_t stepped;
    if (!__builtin_add_overflow(value, 1, &stepped)) [[likely]] {
        pc::store32(variable, static_cast<uint32_t>(stepped));
        if (stepped <= limit) [[likely]]
            return jump(m, op, ds, sp);
    }
    m.proc_sp = static_cast<uint16_t>(m.proc_sp - kLongLoopFrame);
    m.statement_position = op->next;
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
    return next(m, op + 1, ds, sp);
}

inline void next_long_up(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return close_long_up(m, op, ds, sp, op->dest);
}

// An element store and the closer after it (the body of a one-statement
// counted loop): the loop variable is the near variable at the offset in
// the high word of `b`, the closer's jump the operation's. A store into
// watched code leaves the closer to the threaded handlers.
inline constexpr uint16_t kNextLongBytes = 6;
template <data::ArrayKind K, Src I, Src V>
void store_element_then_next(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    const Stored how = put_element<K, I, V>(m, op, ds, s);
    if (how == Stored::Redo) [[unlikely]]
        return redo_threaded(m, op, sp);
    if (how == Stored::IntoCode) [[unlikely]]
        return leave_threaded(m, static_cast<uint16_t>(op->next - kNextLongBytes), s);
    return close_long_up(m, op, ds, s, ds + (op->b.bits >> 16));
}

template <DecodedHandler H>
void statement_checking_then(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);
template <DecodedHandler H>
void after_statement(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

// Whether the byte ranges [a, a + n) and [b, b + k) of linear addresses meet.
inline bool ranges_meet(uint32_t a, uint32_t n, uint32_t b, uint32_t k) {
    return a < b + k && b < a + n;
}

// A one-statement counted loop `for v = ..: a(v) = x: next` entered at its
// statement marker, the closer jumping back to that marker and the index
// the loop variable: the iterations run here, one after another, with the
// descriptor read once. That holds while no element the remaining
// iterations can write meets anything the loop reads (the descriptor, the
// area pointer in the data segment, the variable, the value, the loop
// frame), so each iteration does exactly what the marker, the store and the
// closer do; the marker's position and frame are the same every time. An
// iteration that meets anything else (an event or a host request at the
// marker, an index out of range, a store into watched code) leaves here
// where it stands, and the forms of one iteration or the threaded handlers
// take it on.
template <data::ArrayKind K, Src V>
void store_loop(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    constexpr DecodedHandler kOnce = &store_element_then_next<K, Src::Var, V>;
    constexpr int kShift = data::array_element_shift(K);
    constexpr uint32_t kBytes = 1u << kShift;
    constexpr uint32_t kMaxInBlock = 0x10000u >> kShift;
    constexpr uint32_t kAreaCell =
        loader::dseg::kFarAreaTable + 4 * (data::kFirstArrayArea + static_cast<int>(K));
    constexpr uint32_t kDescriptorBytes = data::array_field::kStorage + 2;
    uint8_t* variable = ds + (op->b.bits >> 16);
    if (op->target != op || op->a.var != variable ||
        m.attention.load(std::memory_order_relaxed) != 0) [[unlikely]]
        return after_statement<kOnce>(m, op, ds, sp);
    uint8_t* base = m.mem.raw(0u);
    const uint32_t data_at = static_cast<uint32_t>(ds - base);
    const auto area = pc::FarPtr::unpack(pc::load32(ds + kAreaCell));
    const uint32_t descriptor_at = (area + static_cast<uint16_t>(op->b.bits)).linear();
    const uint8_t* d = base + descriptor_at;
    const int32_t index_base = data::state(m).array_index_base;
    const uint16_t frame_offset = static_cast<uint16_t>(m.proc_sp - kLongLoopFrame);
    const uint8_t* frame = interp::interp_stack_at(m, frame_offset);
    const auto limit = static_cast<int32_t>(pc::load32(frame));
    auto v = static_cast<int32_t>(pc::load32(variable));
    const uint32_t first = static_cast<uint32_t>(v) - static_cast<uint32_t>(index_base);
    if (pc::load16(d) != 1) [[unlikely]]  // not one dimension in one block
        return after_statement<kOnce>(m, op, ds, sp);
    const uint32_t count = std::min(pc::load32(d + data::array_field::kSizes), kMaxInBlock);
    if (first >= count) [[unlikely]]
        return after_statement<kOnce>(m, op, ds, sp);
    const uint32_t storage = uint32_t{pc::load16(d + data::array_field::kStorage)} << 4;
    // The elements from the variable's to the limit's (or the last one).
    const int64_t last_index = std::min<int64_t>(int64_t{limit} - index_base, count - 1);
    const uint32_t last = static_cast<uint32_t>(std::max<int64_t>(last_index, first));
    const uint32_t written_at = storage + (first << kShift);
    const uint32_t written = (last - first + 1) << kShift;
    const uint32_t frame_at = static_cast<uint32_t>(frame - base);
    bool meets = ranges_meet(written_at, written, descriptor_at, kDescriptorBytes) ||
                 ranges_meet(written_at, written, data_at + kAreaCell, 4) ||
                 ranges_meet(written_at, written, static_cast<uint32_t>(variable - base), 4) ||
                 ranges_meet(written_at, written, frame_at, kLongLoopFrame);
    if constexpr (V == Src::Var)  // the value read once: neither written nor the variable
        meets = meets ||
                ranges_meet(written_at, written, static_cast<uint32_t>(op->c.var - base), kBytes) ||
                ranges_meet(static_cast<uint32_t>(variable - base), 4,
                            static_cast<uint32_t>(op->c.var - base), kBytes);
    else
        static_assert(V == Src::Const);
    if (meets) [[unlikely]]
        return after_statement<kOnce>(m, op, ds, sp);
    uint8_t value[8];
    if constexpr (K == data::ArrayKind::Real)
        store_real(value, real_operand<V>(m, op->c));
    else
        pc::store32(value, long_operand<V>(m, op->c));
    const std::atomic<interp::Handler>* table = m.handlers.get();
    m.statement_position = static_cast<uint16_t>(op->start + 2);
    m.statement_frame = m.proc_sp;
    for (;;) {
        const uint32_t i = static_cast<uint32_t>(v) - static_cast<uint32_t>(index_base);
        if (i >= count) [[unlikely]]
            return redo_threaded(m, op, sp);
        const uint32_t at = storage + (i << kShift);
        std::memcpy(base + at, value, kBytes);
        if (m.mem.note_small_write(at, kBytes)) [[unlikely]]
            return leave_threaded(m, static_cast<uint16_t>(op->next - kNextLongBytes), sp);
        int32_t stepped;
        if (__builtin_add_overflow(v, 1, &stepped)) [[unlikely]]
            break;
        pc::store32(variable, static_cast<uint32_t>(stepped));
        if (stepped > limit) [[unlikely]]
            break;
        v = stepped;
        // The closer's jump back to the marker, and the marker.
        if (m.dispatch_table.load(std::memory_order_relaxed) != table) [[unlikely]]
            return leave_threaded(m, op->target_ip, sp);
        if (m.attention.load(std::memory_order_relaxed) != 0) [[unlikely]]
            return statement_checking_then<kOnce>(m, op, ds, sp);
    }
    m.proc_sp = frame_offset;
    m.statement_position = op->next;
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
    return next(m, op + 1, ds, sp);
}

// The same after its own statement marker when the closer jumps back to
// that marker (see after_statement_unrecorded): the marker need not record
// the position on each pass, since nothing reads it before something
// records it again. A failed store redoes from the marker, which records
// it; the loop's end records the statement after the closer; a store into
// watched code records it before the closer goes threaded; a jump that
// leaves the chain lands on the marker, and a waiting event runs it.
template <data::ArrayKind K, Src I, Src V>
void store_element_then_next_looping(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    uint32_t s = sp;
    const Stored how = put_element<K, I, V>(m, op, ds, s);
    if (how == Stored::Redo) [[unlikely]]
        return redo_threaded(m, op, sp);
    if (how == Stored::IntoCode) [[unlikely]] {
        m.statement_position = static_cast<uint16_t>(op->start + 2);
        m.statement_frame = m.proc_sp;
        return leave_threaded(m, static_cast<uint16_t>(op->next - kNextLongBytes), s);
    }
    return close_long_up(m, op, ds, s, ds + (op->b.bits >> 16));
}

// ---- the statement marker as a prefix ----

// The marker in front of H: while no event waits and the host wants nothing
// it records the statement position inline; otherwise its threaded handler
// (the checking form, or the servicing handler) runs first, and H follows
// when control is still here. H redoes from the marker when it must.
template <DecodedHandler H>
[[gnu::noinline]] void statement_checking_then(Machine& m, const DecodedOp* op, uint8_t* ds,
                                               uint32_t sp) {
    State& s = state(m);
    const uint32_t generation = s.generation;
    const auto after = static_cast<uint16_t>(op->start + 2);
    m.ip = after;
    m.sp = static_cast<uint16_t>(sp);
    m.chain_budget = 0;
    interp::dispatched_handler(m, op->reference)(m);
    if (s.generation != generation || m.mem.code_written()) [[unlikely]]
        return;
    if (m.ip == after && m.code_segment == op->segment) [[likely]]
        return H(m, op, ds, m.sp);
    const DecodedOp* there = find_operation(m, m.code_segment, m.ip);
    if (!there) return leave_threaded(m, m.ip, m.sp);
    return next(m, there, ds, m.sp);
}

template <DecodedHandler H>
void after_statement(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.attention.load(std::memory_order_relaxed) != 0) [[unlikely]]
        return statement_checking_then<H>(m, op, ds, sp);
    m.statement_position = static_cast<uint16_t>(op->start + 2);
    m.statement_frame = m.proc_sp;
    return H(m, op, ds, sp);
}

// The marker in front of H where H, when it finishes, always goes on to
// the next operation and that one starts with a statement marker too:
// nothing reads the position before the next marker records its own, and
// H redoes from this marker (which records it) when it cannot finish.
template <DecodedHandler H>
void after_statement_unrecorded(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.attention.load(std::memory_order_relaxed) != 0) [[unlikely]]
        return statement_checking_then<H>(m, op, ds, sp);
    return H(m, op, ds, sp);
}

// A decoded form, alone and with the statement marker in front; for a
// straight form (one that finishes only by going on to the next operation)
// also with the marker in front when the next statement follows at once.
// A form that `branches` finishes by going on or by its jump, and is
// straight only where the jump lands on a statement marker too.
struct Forms {
    DecodedHandler plain = nullptr;
    DecodedHandler after_statement = nullptr;
    DecodedHandler after_statement_unrecorded = nullptr;
    bool branches = false;
};
template <DecodedHandler H, bool Straight = false>
constexpr Forms forms_of() {
    if constexpr (Straight)
        return {H, &after_statement<H>, &forms::after_statement_unrecorded<H>};
    else
        return {H, &after_statement<H>};
}

// Past the last operation: the rest runs threaded.
inline void end_of_translation(Machine& m, const DecodedOp* op, uint8_t*, uint32_t sp) {
    return redo_threaded(m, op, sp);
}

}  // namespace zin::engine::forms
