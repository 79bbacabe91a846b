#include "engine/translate.h"

#include <optional>

#include "engine/calls.h"
#include "engine/forms.h"

namespace zin::engine {

using interp::Machine;
using interp::Op;
using namespace forms;

namespace {

struct Instruction {
    uint16_t at;
    uint16_t op;
};

// A pushed value that a following operation can take as its operand.
struct Pushed {
    Src src;
    Operand value;
};

template <template <Src, Src, Dst> class Form>
Forms pick(Src l, Src r, Dst d) {
    auto by_dest = [&]<Src L, Src R>() -> Forms {
        switch (d) {
            case Dst::Push:
                return forms_of<&Form<L, R, Dst::Push>::run>();
            case Dst::Store:
                return forms_of<&Form<L, R, Dst::Store>::run>();
            case Dst::Branch:
                return forms_of<&Form<L, R, Dst::Branch>::run>();
        }
        return Forms{};
    };
    auto by_right = [&]<Src L>() -> Forms {
        switch (r) {
            case Src::Stack:
                return by_dest.template operator()<L, Src::Stack>();
            case Src::Var:
                return by_dest.template operator()<L, Src::Var>();
            case Src::Const:
                return by_dest.template operator()<L, Src::Const>();
            case Src::Local:
                return by_dest.template operator()<L, Src::Local>();
        }
        return Forms{};
    };
    switch (l) {
        case Src::Stack:
            return by_right.template operator()<Src::Stack>();
        case Src::Var:
            return by_right.template operator()<Src::Var>();
        case Src::Const:
            return by_right.template operator()<Src::Const>();
        case Src::Local:
            return by_right.template operator()<Src::Local>();
    }
    return Forms{};
}

// The same for forms of one source.
template <template <Src> class Form>
Forms pick_source(Src s) {
    switch (s) {
        case Src::Stack:
            return forms_of<&Form<Src::Stack>::run>();
        case Src::Var:
            return forms_of<&Form<Src::Var>::run>();
        case Src::Const:
            return forms_of<&Form<Src::Const>::run>();
        case Src::Local:
            return forms_of<&Form<Src::Local>::run>();
    }
    return Forms{};
}

template <Src S>
struct PushLong {
    static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
        return push_long<S>(m, op, ds, sp);
    }
};
template <Src S>
struct PushReal {
    static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
        return push_real<S>(m, op, ds, sp);
    }
};
template <double (*F)(double, double)>
struct UpdateReal {
    template <Src S>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return update_real<F, S>(m, op, ds, sp);
        }
    };
};
// Math functions: the argument is the form's first source; powers take
// the base as the first source and the exponent as the second.
template <double (*F)(double)>
struct RealFunction {
    template <Src S, Src, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Branch)
                return redo_threaded(m, op, sp);
            else
                return real_function<F, S, D>(m, op, ds, sp);
        }
    };
};
struct PowerLong {
    template <Src B, Src E, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Branch)
                return redo_threaded(m, op, sp);
            else
                return power_long<B, E, D>(m, op, ds, sp);
        }
    };
};
// Counted-loop openers: the start is the form's first source, the limit its
// second.
struct ForLong {
    template <Src S, Src L, Dst>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return for_long_up<S, L>(m, op, ds, sp);
        }
    };
};
template <uint32_t (*F)(uint32_t, uint32_t)>
struct UpdateLong {
    template <Src S>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return update_long<F, S>(m, op, ds, sp);
        }
    };
};
// Array elements: the index source is the form's first source, the value
// source (stores) or the destination (loads) its second.
template <data::ArrayKind K>
struct LoadElement {
    template <Src I, Src, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Store || (D == Dst::Branch && K == data::ArrayKind::Real))
                return redo_threaded(m, op, sp);
            else
                return load_element<K, I, D>(m, op, ds, sp);
        }
    };
};
template <data::ArrayKind K>
struct StoreElement {
    template <Src I, Src V, Dst>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return store_element<K, I, V>(m, op, ds, sp);
        }
    };
};

template <uint32_t (*F)(uint32_t, uint32_t)>
struct LongForm {
    template <Src L, Src R, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return long_operation<F, L, R, D>(m, op, ds, sp);
        }
    };
};
template <double (*F)(double, double)>
struct RealForm {
    template <Src L, Src R, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Branch)
                return redo_threaded(m, op, sp);
            else
                return real_operation<F, L, R, D>(m, op, ds, sp);
        }
    };
};
template <bool (*F)(double, double)>
struct RealCompareForm {
    template <Src L, Src R, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Store)
                return redo_threaded(m, op, sp);
            else
                return real_comparison<F, L, R, D>(m, op, ds, sp);
        }
    };
};

// What a binary operation is: its forms, whether its right operand is an
// inline constant (and of which size), and what its result is.
// Zero and One: a right operand that the opcode implies.
enum class Inline : uint8_t { None, Long, Word, Real, Zero, One };
enum class Kind : uint8_t { Long, Real, Compare };
struct Binary {
    Forms (*pick)(Src, Src, Dst);
    Inline right;
    Kind kind;
    // For a comparison, the forms of the opposite one, which jump when it
    // is false where this one is true (an unordered real comparison goes
    // threaded either way).
    Forms (*opposite)(Src, Src, Dst) = nullptr;
};

std::optional<Binary> binary(uint16_t op) {
    using enum Op;
    auto l = [](auto form, Inline k) {
        return Binary{&pick<decltype(form)::template Of>, k, Kind::Long};
    };
    auto r = [](auto form, Inline k) {
        return Binary{&pick<decltype(form)::template Of>, k, Kind::Real};
    };
    auto c = [](auto form, Inline k, auto opposite) {
        return Binary{&pick<decltype(form)::template Of>, k, Kind::Compare,
                      &pick<decltype(opposite)::template Of>};
    };
    auto lc = [](auto form, Inline k, auto opposite) {
        return Binary{&pick<decltype(form)::template Of>, k, Kind::Long,
                      &pick<decltype(opposite)::template Of>};
    };
    switch (static_cast<Op>(op)) {
        case add_long:
            return l(LongForm<add>{}, Inline::None);
        case sub_long:
            return l(LongForm<sub>{}, Inline::None);
        case mul_long:
            return l(LongForm<mul>{}, Inline::None);
        case and_long:
            return l(LongForm<bit_and>{}, Inline::None);
        case or_long:
            return l(LongForm<bit_or>{}, Inline::None);
        case xor_long:
            return l(LongForm<bit_xor>{}, Inline::None);
        case eq_long:
            return lc(LongForm<eq>{}, Inline::None, LongForm<ne>{});
        case ne_long:
            return lc(LongForm<ne>{}, Inline::None, LongForm<eq>{});
        case lt_long:
            return lc(LongForm<lt>{}, Inline::None, LongForm<ge>{});
        case le_long:
            return lc(LongForm<le>{}, Inline::None, LongForm<gt>{});
        case gt_long:
            return lc(LongForm<gt>{}, Inline::None, LongForm<le>{});
        case ge_long:
            return lc(LongForm<ge>{}, Inline::None, LongForm<lt>{});
        case add_long_const:
            return l(LongForm<add>{}, Inline::Long);
        case sub_long_const:
            return l(LongForm<sub>{}, Inline::Long);
        case mul_long_const:
            return l(LongForm<mul>{}, Inline::Long);
        case and_long_const:
            return l(LongForm<bit_and>{}, Inline::Long);
        case or_long_const:
            return l(LongForm<bit_or>{}, Inline::Long);
        case add_word_const:
            return l(LongForm<add>{}, Inline::Word);
        case sub_word_const:
            return l(LongForm<sub>{}, Inline::Word);
        case mul_word_const:
            return l(LongForm<mul>{}, Inline::Word);
        case eq_long_const:
            return lc(LongForm<eq>{}, Inline::Long, LongForm<ne>{});
        case ne_long_const:
            return lc(LongForm<ne>{}, Inline::Long, LongForm<eq>{});
        case lt_long_const:
            return lc(LongForm<lt>{}, Inline::Long, LongForm<ge>{});
        case le_long_const:
            return lc(LongForm<le>{}, Inline::Long, LongForm<gt>{});
        case gt_long_const:
            return lc(LongForm<gt>{}, Inline::Long, LongForm<le>{});
        case ge_long_const:
            return lc(LongForm<ge>{}, Inline::Long, LongForm<lt>{});
        case eq_long_zero:
            return lc(LongForm<eq>{}, Inline::Zero, LongForm<ne>{});
        case ne_long_zero:
            return lc(LongForm<ne>{}, Inline::Zero, LongForm<eq>{});
        case lt_long_zero:
            return lc(LongForm<lt>{}, Inline::Zero, LongForm<ge>{});
        case le_long_zero:
            return lc(LongForm<le>{}, Inline::Zero, LongForm<gt>{});
        case gt_long_zero:
            return lc(LongForm<gt>{}, Inline::Zero, LongForm<le>{});
        case ge_long_zero:
            return lc(LongForm<ge>{}, Inline::Zero, LongForm<lt>{});
        case inc_long:
            return l(LongForm<add>{}, Inline::One);
        case dec_long:
            return l(LongForm<sub>{}, Inline::One);
        case add_real:
            return r(RealForm<radd>{}, Inline::None);
        case sub_real:
            return r(RealForm<rsub>{}, Inline::None);
        case mul_real:
            return r(RealForm<rmul>{}, Inline::None);
        case div_real:
            return r(RealForm<rdiv>{}, Inline::None);
        case add_real_const:
            return r(RealForm<radd>{}, Inline::Real);
        case sub_real_const:
            return r(RealForm<rsub>{}, Inline::Real);
        case mul_real_const:
            return r(RealForm<rmul>{}, Inline::Real);
        case div_real_const:
            return r(RealForm<rdiv>{}, Inline::Real);
        case eq_real:
            return c(RealCompareForm<req>{}, Inline::None, RealCompareForm<rne>{});
        case ne_real:
            return c(RealCompareForm<rne>{}, Inline::None, RealCompareForm<req>{});
        case lt_real:
            return c(RealCompareForm<rlt>{}, Inline::None, RealCompareForm<rge>{});
        case le_real:
            return c(RealCompareForm<rle>{}, Inline::None, RealCompareForm<rgt>{});
        case gt_real:
            return c(RealCompareForm<rgt>{}, Inline::None, RealCompareForm<rle>{});
        case ge_real:
            return c(RealCompareForm<rge>{}, Inline::None, RealCompareForm<rlt>{});
        case eq_real_const:
            return c(RealCompareForm<req>{}, Inline::Real, RealCompareForm<rne>{});
        case ne_real_const:
            return c(RealCompareForm<rne>{}, Inline::Real, RealCompareForm<req>{});
        case lt_real_const:
            return c(RealCompareForm<rlt>{}, Inline::Real, RealCompareForm<rge>{});
        case le_real_const:
            return c(RealCompareForm<rle>{}, Inline::Real, RealCompareForm<rgt>{});
        case gt_real_const:
            return c(RealCompareForm<rgt>{}, Inline::Real, RealCompareForm<rle>{});
        case ge_real_const:
            return c(RealCompareForm<rge>{}, Inline::Real, RealCompareForm<rlt>{});
        default:
            return std::nullopt;
    }
}

bool is_jump_when_false(uint16_t op) {
    using enum Op;
    const auto o = static_cast<Op>(op);
    return o == if_false || o == elseif_false || o == while_test || o == repeat_until;
}
bool is_jump(uint16_t op) {
    using enum Op;
    const auto o = static_cast<Op>(op);
    return o == else_jump || o == else_jump_alt || o == while_end || o == loop_end;
}
bool is_marker(uint16_t op) {
    using enum Op;
    const auto o = static_cast<Op>(op);
    return o == end_if || o == while_start || o == repeat_start || o == loop_start;
}

class Translator {
  public:
    Translator(Machine& m, uint16_t segment, uint16_t size)
        : m_(m), segment_(segment), size_(size), code_(m.mem.raw(uint32_t{segment} << 4)) {}

    std::unique_ptr<Translation> run();

  private:
    uint16_t word(size_t i, int w) const {
        return pc::load16(code_ + static_cast<uint16_t>(list_[i].at + 2 + 2 * w));
    }
    uint32_t long_word(size_t i, int w) const {
        return word(i, w) | (uint32_t{word(i, w + 1)} << 16);
    }
    double real_word(size_t i, int w) const {
        double d;
        std::memcpy(&d, code_ + static_cast<uint16_t>(list_[i].at + 2 + 2 * w), 8);
        return d;
    }
    uint8_t* var(size_t i, int w) const { return m_.ds + word(i, w); }
    // The opcode of instruction i + k of a group starting at i, or -1 where
    // the group cannot extend (past the end, or a jump lands there).
    int at(size_t i, size_t k) const {
        if (i + k >= list_.size() || (k > 0 && target_[list_[i + k].at >> 1])) return -1;
        return list_[i + k].op;
    }
    std::optional<Pushed> long_push(size_t i) const;
    std::optional<Pushed> real_push(size_t i) const;
    size_t decode(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_binary(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_element(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_loop(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_function(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_call(size_t i, DecodedOp& d, Forms& f) const;

    Machine& m_;
    uint16_t segment_;
    uint16_t size_;
    const uint8_t* code_;
    std::vector<Instruction> list_;
    std::vector<bool> target_;
};

std::optional<Pushed> Translator::long_push(size_t i) const {
    using enum Op;
    const int op = at(i, 0);
    if (op < 0) return std::nullopt;
    auto constant = [](uint32_t v) { return Pushed{Src::Const, Operand{.bits = v}}; };
    switch (static_cast<Op>(op)) {
        case push_long_var:
            return Pushed{Src::Var, Operand{.var = var(i, 0)}};
        case push_long_const:
            return constant(long_word(i, 0));
        case push_word_const:
            return constant(word(i, 0));
        case push_minus_4:
            return constant(static_cast<uint32_t>(-4));
        case push_minus_3:
            return constant(static_cast<uint32_t>(-3));
        case push_minus_2:
            return constant(static_cast<uint32_t>(-2));
        case push_minus_1:
            return constant(static_cast<uint32_t>(-1));
        case push_0:
            return constant(0);
        case push_1:
            return constant(1);
        case push_2:
            return constant(2);
        case push_3:
            return constant(3);
        case push_4:
            return constant(4);
        case push_5:
            return constant(5);
        case push_6:
            return constant(6);
        case push_7:
            return constant(7);
        case push_8:
            return constant(8);
        default:
            return std::nullopt;
    }
}

std::optional<Pushed> Translator::real_push(size_t i) const {
    const int op = at(i, 0);
    if (op == static_cast<int>(Op::push_real_var))
        return Pushed{Src::Var, Operand{.var = var(i, 0)}};
    if (op == static_cast<int>(Op::push_real_const))
        return Pushed{Src::Const, Operand{.real = real_word(i, 0)}};
    if (op == static_cast<int>(Op::push_local_real))
        return Pushed{Src::Local, Operand{.bits = word(i, 0)}};
    return std::nullopt;
}

// [push left] [push right] operation [store | jump when false]
size_t Translator::decode_binary(size_t i, DecodedOp& d, Forms& f) const {
    for (int pushes = 2; pushes >= 0; --pushes) {
        const int o = at(i, pushes);
        if (o < 0) continue;
        const std::optional<Binary> b = binary(static_cast<uint16_t>(o));
        if (!b) continue;
        const bool real = b->kind != Kind::Long;
        // An inline constant is the right operand, so at most the left one is
        // folded; without one, a single folded push is the right operand.
        if (b->right != Inline::None && pushes > 1) continue;
        std::optional<Pushed> first;
        std::optional<Pushed> second;
        if (pushes >= 1) {
            first = real ? real_push(i) : long_push(i);
            if (!first) continue;
        }
        if (pushes == 2) {
            second = real ? real_push(i + 1) : long_push(i + 1);
            if (!second) continue;
        }
        Src left = Src::Stack;
        Src right = Src::Stack;
        const size_t op_index = i + static_cast<size_t>(pushes);
        if (b->right != Inline::None) {
            right = Src::Const;
            if (b->right == Inline::Long) d.b.bits = long_word(op_index, 0);
            if (b->right == Inline::Word) d.b.bits = word(op_index, 0);
            if (b->right == Inline::Real) d.b.real = real_word(op_index, 0);
            if (b->right == Inline::Zero) d.b.bits = 0;
            if (b->right == Inline::One) d.b.bits = 1;
            if (first) {
                left = first->src;
                d.a = first->value;
            }
        } else if (pushes == 2) {
            left = first->src;
            d.a = first->value;
            right = second->src;
            d.b = second->value;
        } else if (pushes == 1) {
            right = first->src;
            d.b = first->value;
        }
        size_t used = static_cast<size_t>(pushes) + 1;
        Dst dest = Dst::Push;
        const int after = at(i, used);
        if (after >= 0 && b->kind == Kind::Long && after == static_cast<int>(Op::store_long_var)) {
            dest = Dst::Store;
            d.dest = var(i + used, 0);
            ++used;
        } else if (after >= 0 && b->kind == Kind::Real &&
                   after == static_cast<int>(Op::store_real_var)) {
            dest = Dst::Store;
            d.dest = var(i + used, 0);
            ++used;
        } else if (after >= 0 && b->kind != Kind::Real &&
                   is_jump_when_false(static_cast<uint16_t>(after))) {
            dest = Dst::Branch;
            d.target_ip = word(i + used, 0);
            ++used;
        } else if (after == static_cast<int>(Op::exit_if) && b->opposite) {
            d.target_ip = word(i + used, 0);
            f = b->opposite(left, right, Dst::Branch);
            return used + 1;
        }
        f = b->pick(left, right, dest);
        return used;
    }
    return 0;
}

// The forms of an in-place real update of a near variable by the value
// its source gives, or null for another opcode.
using UpdateForms = Forms (*)(Src);
UpdateForms real_update(uint16_t op) {
    switch (static_cast<Op>(op)) {
        case Op::add_real_var:
            return &pick_source<UpdateReal<radd>::Of>;
        case Op::sub_real_var:
            return &pick_source<UpdateReal<rsub>::Of>;
        case Op::mul_real_var:
            return &pick_source<UpdateReal<rmul>::Of>;
        case Op::div_real_var:
            return &pick_source<UpdateReal<rdiv>::Of>;
        default:
            return nullptr;
    }
}

// [push x] function [store]; [push base] [push exponent] power [store].
size_t Translator::decode_function(size_t i, DecodedOp& d, Forms& f) const {
    using FormsOf = Forms (*)(Src, Src, Dst);
    auto function = [](int op) -> FormsOf {
        if (op == static_cast<int>(Op::sin)) return &pick<RealFunction<&sine_without_fault>::Of>;
        if (op == static_cast<int>(Op::ln)) return &pick<RealFunction<&log_without_fault>::Of>;
        return nullptr;
    };
    auto finish = [&](size_t used, FormsOf forms, Src first, Src second) {
        Dst dest = Dst::Push;
        if (at(i, used) == static_cast<int>(Op::store_real_var)) {
            dest = Dst::Store;
            d.dest = var(i + used, 0);
            ++used;
        }
        f = forms(first, second, dest);
        return used;
    };
    for (int pushes = 1; pushes >= 0; --pushes) {
        const FormsOf forms = function(at(i, static_cast<size_t>(pushes)));
        if (!forms) continue;
        Src x = Src::Stack;
        if (pushes == 1) {
            const auto p = real_push(i);
            if (!p) continue;
            x = p->src;
            d.a = p->value;
        }
        return finish(static_cast<size_t>(pushes) + 1, forms, x, Src::Stack);
    }
    for (int pushes = 2; pushes >= 0; --pushes) {
        if (at(i, static_cast<size_t>(pushes)) != static_cast<int>(Op::pow_real_long)) continue;
        Src base = Src::Stack;
        Src exponent = Src::Stack;
        if (pushes == 2) {
            const auto b = real_push(i);
            const auto e = long_push(i + 1);
            if (!b || !e) continue;
            base = b->src;
            d.a = b->value;
            exponent = e->src;
            d.b = e->value;
        } else if (pushes == 1) {
            const auto e = long_push(i);
            if (!e) continue;
            exponent = e->src;
            d.b = e->value;
        }
        return finish(static_cast<size_t>(pushes) + 1, &pick<PowerLong::Of>, base, exponent);
    }
    return 0;
}

// The push of a parameter's type code (a real value or a reference to a
// 32-bit variable) and the call after it.
size_t Translator::decode_call(size_t i, DecodedOp& d, Forms& f) const {
    using enum Op;
    const int op = at(i, 1);
    const int push = at(i, 0);
    if (op < 0 || (push != static_cast<int>(push_minus_1) && push != static_cast<int>(push_1)))
        return 0;
    const bool real = push == static_cast<int>(push_minus_1);
    switch (static_cast<Op>(op)) {
        case call_proc:
            f = real ? forms_of<&calls::call_procedure_with<-1>>()
                     : forms_of<&calls::call_procedure_with<1>>();
            break;
        case call_func:
            f = real ? forms_of<&calls::call_numeric_function_with<-1>>()
                     : forms_of<&calls::call_numeric_function_with<1>>();
            break;
        case call_string_func:
            f = real ? forms_of<&calls::call_string_function_with<-1>>()
                     : forms_of<&calls::call_string_function_with<1>>();
            break;
        default:
            return 0;
    }
    calls::init_call(d, word(i + 1, 0));
    return 2;
}

// [push start] [push limit] counted-loop opener.
size_t Translator::decode_loop(size_t i, DecodedOp& d, Forms& f) const {
    for (int pushes = 2; pushes >= 0; --pushes) {
        if (at(i, static_cast<size_t>(pushes)) != static_cast<int>(Op::for_long)) continue;
        Src start = Src::Stack;
        Src limit = Src::Stack;
        if (pushes == 2) {
            const auto s = long_push(i);
            const auto l = long_push(i + 1);
            if (!s || !l) continue;
            start = s->src;
            d.a = s->value;
            limit = l->src;
            d.b = l->value;
        } else if (pushes == 1) {
            const auto l = long_push(i);
            if (!l) continue;
            limit = l->src;
            d.b = l->value;
        }
        const size_t opener = i + static_cast<size_t>(pushes);
        d.dest = var(opener, 0);
        d.target_ip = word(opener, 1);
        f = pick<ForLong::Of>(start, limit, Dst::Push);
        return static_cast<size_t>(pushes) + 1;
    }
    return 0;
}

struct ElementOp {
    Op load;
    Op store;
    data::ArrayKind kind;
    Forms (*load_forms)(Src, Src, Dst);
    Forms (*store_forms)(Src, Src, Dst);
};
constexpr ElementOp kElementOps[] = {
    {Op::push_byte_elem, Op::store_byte_elem, data::ArrayKind::Byte,
     &pick<LoadElement<data::ArrayKind::Byte>::Of>, &pick<StoreElement<data::ArrayKind::Byte>::Of>},
    {Op::push_long_elem, Op::store_long_elem, data::ArrayKind::Int32,
     &pick<LoadElement<data::ArrayKind::Int32>::Of>,
     &pick<StoreElement<data::ArrayKind::Int32>::Of>},
    {Op::push_real_elem, Op::store_real_elem, data::ArrayKind::Real,
     &pick<LoadElement<data::ArrayKind::Real>::Of>, &pick<StoreElement<data::ArrayKind::Real>::Of>},
};

// [push index] element load [jump when false]; [push index] [push value]
// element store.
size_t Translator::decode_element(size_t i, DecodedOp& d, Forms& f) const {
    for (const ElementOp& e : kElementOps) {
        const bool real = e.kind == data::ArrayKind::Real;
        for (int pushes = 2; pushes >= 0; --pushes) {
            const int o = at(i, static_cast<size_t>(pushes));
            if (o == static_cast<int>(e.load) && pushes <= 1) {
                Src index = Src::Stack;
                if (pushes == 1) {
                    const auto p = long_push(i);
                    if (!p) continue;
                    index = p->src;
                    d.a = p->value;
                }
                size_t used = static_cast<size_t>(pushes) + 1;
                d.b.bits = word(i + used - 1, 0);
                Dst dest = Dst::Push;
                if (const int after = at(i, used);
                    !real && after >= 0 && is_jump_when_false(static_cast<uint16_t>(after))) {
                    dest = Dst::Branch;
                    d.target_ip = word(i + used, 0);
                    ++used;
                }
                f = e.load_forms(index, Src::Stack, dest);
                return used;
            }
            if (o == static_cast<int>(e.store)) {
                Src index = Src::Stack;
                Src value = Src::Stack;
                if (pushes == 2) {
                    const auto p = long_push(i);
                    const auto v = real ? real_push(i + 1) : long_push(i + 1);
                    if (!p || !v) continue;
                    index = p->src;
                    d.a = p->value;
                    value = v->src;
                    d.c = v->value;
                } else if (pushes == 1) {
                    const auto v = real ? real_push(i) : long_push(i);
                    if (!v) continue;
                    value = v->src;
                    d.c = v->value;
                }
                const size_t used = static_cast<size_t>(pushes) + 1;
                d.b.bits = word(i + used - 1, 0);
                f = e.store_forms(index, value, Dst::Push);
                return used;
            }
        }
    }
    return 0;
}

size_t Translator::decode(size_t i, DecodedOp& d, Forms& f) const {
    using enum Op;
    if (const size_t used = decode_binary(i, d, f)) return used;
    const int op = at(i, 0);
    if (op == static_cast<int>(statement)) {
        f = Forms{&forms::statement, nullptr};
        d.a.cell = &m_.handlers[list_[i].op + interp::kFirstHandlerReference];
        return 1;
    }
    if (const size_t used = decode_call(i, d, f)) return used;
    if (const size_t used = decode_element(i, d, f)) return used;
    if (const size_t used = decode_loop(i, d, f)) return used;
    if (const size_t used = decode_function(i, d, f)) return used;
    // Real updates of a near variable with a pushed value.
    if (const auto p = real_push(i); p && at(i, 1) >= 0) {
        if (const auto update = real_update(static_cast<uint16_t>(at(i, 1)))) {
            d.a = p->value;
            d.dest = var(i + 1, 0);
            f = update(p->src);
            return 2;
        }
    }
    // += forms: a pushed value added into a near variable.
    if (const auto p = long_push(i); p && at(i, 1) >= 0) {
        const auto next_op = static_cast<Op>(at(i, 1));
        if (next_op == add_long_var || next_op == sub_long_var) {
            d.a = p->value;
            d.dest = var(i + 1, 0);
            if (next_op == add_long_var)
                f = pick_source<UpdateLong<add>::Of>(p->src);
            else
                f = pick_source<UpdateLong<sub>::Of>(p->src);
            return 2;
        }
        if (next_op == long_to_real && p->src == Src::Var) {
            d.a = p->value;
            f = forms_of<&push_long_as_real>();
            return 2;
        }
    }
    if (const auto p = long_push(i)) {
        d.a = p->value;
        f = pick_source<PushLong>(p->src);
        return 1;
    }
    if (const auto p = real_push(i)) {
        d.a = p->value;
        f = pick_source<PushReal>(p->src);
        return 1;
    }
    switch (static_cast<Op>(op)) {
        case store_long_var:
            d.dest = var(i, 0);
            f = forms_of<&store_long>();
            return 1;
        case store_real_var:
            d.dest = var(i, 0);
            f = forms_of<&forms::store_real_var>();
            return 1;
        case clear_long_var:
            d.dest = var(i, 0);
            f = forms_of<&clear_long>();
            return 1;
        case clear_real_var:
            d.dest = var(i, 0);
            f = forms_of<&clear_real>();
            return 1;
        case inc_long_var:
            d.dest = var(i, 0);
            d.a.bits = 1;
            f = forms_of<&update_long<add, Src::Const>>();
            return 1;
        case dec_long_var:
            d.dest = var(i, 0);
            d.a.bits = 1;
            f = forms_of<&update_long<sub, Src::Const>>();
            return 1;
        case add_long_var:
            d.dest = var(i, 0);
            f = forms_of<&update_long<add, Src::Stack>>();
            return 1;
        case sub_long_var:
            d.dest = var(i, 0);
            f = forms_of<&update_long<sub, Src::Stack>>();
            return 1;
        case long_to_real:
        case long_to_real_alt:
            f = forms_of<&forms::long_to_real>();
            return 1;
        case inc_real_var:
            d.dest = var(i, 0);
            d.a.real = 1.0;
            f = forms_of<&update_real<radd, Src::Const>>();
            return 1;
        case dec_real_var:
            d.dest = var(i, 0);
            d.a.real = 1.0;
            f = forms_of<&update_real<rsub, Src::Const>>();
            return 1;
        case add_real_var:
        case sub_real_var:
        case mul_real_var:
        case div_real_var:
            d.dest = var(i, 0);
            f = real_update(static_cast<uint16_t>(op))(Src::Stack);
            return 1;
        case next_long:
            d.dest = var(i, 0);
            d.target_ip = word(i, 1);
            f = forms_of<&next_long_up>();
            return 1;
        case call_proc:
            calls::init_call(d, word(i, 0));
            f = forms_of<&calls::call_procedure>();
            return 1;
        case call_func:
            calls::init_call(d, word(i, 0));
            f = forms_of<&calls::call_numeric_function>();
            return 1;
        case call_string_func:
            calls::init_call(d, word(i, 0));
            f = forms_of<&calls::call_string_function>();
            return 1;
        case param_real:
            d.a.bits = word(i, 0);
            f = forms_of<&calls::real_value_parameter>();
            return 1;
        case param_long:
            d.a.bits = word(i, 0);
            f = forms_of<&calls::long_value_parameter>();
            return 1;
        case end_proc:
        case return_proc:
        case return_func:
            calls::init_return(d);
            f = forms_of<&calls::return_from_body>();
            return 1;
        default:
            break;
    }
    if (is_jump_when_false(static_cast<uint16_t>(op))) {
        d.target_ip = word(i, 0);
        f = forms_of<&jump_when_false>();
        return 1;
    }
    if (op == static_cast<int>(exit_if)) {
        d.target_ip = word(i, 0);
        f = forms_of<&jump_when_true>();
        return 1;
    }
    if (is_jump(static_cast<uint16_t>(op))) {
        d.target_ip = word(i, 0);
        f = forms_of<&jump_always>();
        return 1;
    }
    if (is_marker(static_cast<uint16_t>(op))) {
        f = forms_of<&no_effect>();
        return 1;
    }
    return 0;
}

std::unique_ptr<Translation> Translator::run() {
    // The instructions in the order the threading pass walked them.
    uint32_t end = 0;
    while (end + 2 <= size_) {
        const uint16_t op = m_.opcode_of_reference(pc::load16(code_ + end));
        if (op >= interp::kOpcodeCount) break;
        const auto length = interp::instruction_size(op, code_ + end, size_ - end);
        if (!length || end + *length > size_) break;
        list_.push_back({static_cast<uint16_t>(end), op});
        end += *length;
        if (op == 0) break;
    }
    // Every jump target starts an operation: no group folds over one.
    target_.assign((size_ >> 1) + 1, false);
    for (size_t i = 0; i < list_.size(); ++i) {
        for (const interp::OperandField& field : interp::operand_fields(list_[i].op)) {
            if (field.letter != 'j') continue;
            const uint16_t to = word(i, field.first_word);
            if (to < size_) target_[to >> 1] = true;
        }
    }
    auto t = std::make_unique<Translation>();
    t->segment = segment_;
    t->size = static_cast<uint16_t>(end);
    t->index.assign((end >> 1) + 1, kNoOperation);
    t->ops.reserve(list_.size() + 1);
    for (size_t i = 0; i < list_.size();) {
        DecodedOp d;
        d.start = list_[i].at;
        d.segment = segment_;
        d.reference = pc::load16(code_ + d.start);
        Forms f;
        size_t used = decode(i, d, f);
        // A statement marker becomes the prefix of a decoded operation after it.
        if (used == 1 && list_[i].op == static_cast<uint16_t>(Op::statement) && at(i, 1) >= 0) {
            DecodedOp after = d;
            Forms g;
            if (const size_t more = decode(i + 1, after, g); more && g.after_statement) {
                d = after;
                d.run = g.after_statement;
                used += more;
                f = Forms{};
            }
        }
        if (f.plain) d.run = f.plain;
        if (used == 0) {
            d = DecodedOp{};
            d.start = list_[i].at;
            d.segment = segment_;
            d.reference = pc::load16(code_ + d.start);
            d.run = &run_generic;
            used = 1;
        }
        i += used;
        d.next = static_cast<uint16_t>(i < list_.size() ? list_[i].at : end);
        t->index[d.start >> 1] = static_cast<uint16_t>(t->ops.size());
        t->ops.push_back(d);
    }
    DecodedOp last;
    last.start = static_cast<uint16_t>(end);
    last.next = static_cast<uint16_t>(end);
    last.segment = segment_;
    last.run = &end_of_translation;
    t->ops.push_back(last);
    t->ops.shrink_to_fit();
    for (DecodedOp& d : t->ops) {
        if (d.run == &run_generic || d.target_ip >= end || (d.target_ip & 1)) continue;
        const uint16_t i = t->index[d.target_ip >> 1];
        if (i != kNoOperation) d.target = &t->ops[i];
    }
    return t;
}

}  // namespace

std::unique_ptr<Translation> translate_module(Machine& m, uint16_t segment, uint16_t size) {
    return Translator(m, segment, size).run();
}

}  // namespace zin::engine
