/*
 * Turns the threaded code of one module into a vector of decoded operations, each of which can
 * cover several instructions at once. Translator first walks the code into a list of instructions,
 * then flags the words that jumps land on, then asks its decode functions in turn how many
 * instructions from the current one fit a known shape. The function that matches fills in the
 * operands and picks a handler specialised for where they come from and where the result goes,
 * through the pick templates or the constexpr tables. An instruction that none of them takes
 * becomes an operation run by run_generic. Jumps are linked to their target operations last, once
 * the vector has stopped moving.
 */
#include "engine/translate.h"

#include <array>
#include <optional>
#include <utility>

#include "engine/calls.h"
#include "engine/forms.h"

namespace zin::engine {

using interp::Machine;
using interp::Op;
using namespace forms;

namespace {

// One instruction of the module: the byte offset of its opcode word in the segment, and the opcode
// number found from the reference stored there. The operand words begin two bytes after `at`.
struct Instruction {
    uint16_t at;
    uint16_t op;
};

// A pushed value that a following operation can take as its operand.
struct Pushed {
    // Says which member of `value` is set: for Var the pointer `var`, for Const `bits` or `real`
    // by the kind of push, for Local the operand word in `bits`. Reading another member gives
    // nonsense, so the source is tested before the value is used.
    Src src;
    Operand value;
};

// Straight: the form's pushing and storing variants only ever go on to the
// next operation or redo (see forms_of). StraightBranch: its testing
// variant only ever goes on, jumps or redoes.
template <template <Src, Src, Dst> class Form, bool Straight = false, bool StraightBranch = false>
Forms pick(Src l, Src r, Dst d) {
    // Turns run-time sources and a destination into template arguments, one switch per argument:
    // `l`, then `r`, then `d`. Each Form is therefore instantiated for all 4 x 4 x 3 = 48
    // combinations, so a wrapper has to compile even for those that the decoder does not ask for.
    auto by_dest = [&]<Src L, Src R>() -> Forms {
        switch (d) {
            case Dst::Push:
                return forms_of<&Form<L, R, Dst::Push>::run, Straight>();
            case Dst::Store:
                return forms_of<&Form<L, R, Dst::Store>::run, Straight>();
            case Dst::Branch: {
                // Recorded with the form so that run() can tell that control may leave through the
                // jump too, and then looks at the landing place as well as at the next operation
                // before it drops the recording of the position.
                Forms f = forms_of<&Form<L, R, Dst::Branch>::run, StraightBranch>();
                f.branches = StraightBranch;
                return f;
            }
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
template <template <Src> class Form, bool Straight = false>
Forms pick_source(Src s) {
    switch (s) {
        case Src::Stack:
            return forms_of<&Form<Src::Stack>::run, Straight>();
        case Src::Var:
            return forms_of<&Form<Src::Var>::run, Straight>();
        case Src::Const:
            return forms_of<&Form<Src::Const>::run, Straight>();
        case Src::Local:
            return forms_of<&Form<Src::Local>::run, Straight>();
    }
    return Forms{};
}

// The handlers are function templates, but pick and pick_source take class templates as arguments.
// This wrapper and those after it give each handler a class with a static run. Where a handler
// also depends on an operation, the outer struct fixes that and the nested Of leaves open just the
// sources and the destination.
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
            // pick instantiates the Branch destination too, and a real result is nothing that a
            // jump can test. decode_function asks for Push or Store, so this arm is there to
            // complete the template; if it were reached, the instruction would be redone threaded.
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
// second. Marked: after its statement marker, picked as a straight form only
// to reach its unrecorded prefix.
template <bool kMarked>
struct ForLong {
    template <Src S, Src L, Dst>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return for_long_up<S, L, kMarked>(m, op, ds, sp);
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
template <uint32_t (*F)(uint32_t, uint32_t)>
struct UpdateLongThenJump {
    template <Src S>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            // The pushed value folded in comes from long_push, which yields Var or Const, so
            // decode does not ask for the Stack form. The arm exists because pick_source
            // instantiates all four sources.
            if constexpr (S == Src::Stack)
                return redo_threaded(m, op, sp);
            else
                return update_long_then_jump<F, S>(m, op, ds, sp);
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
            // A 32-bit or byte element can be tested by a jump directly, a real one cannot.
            // decode_element keeps to this by choosing Branch for the other kinds alone; a real
            // element reaches a jump through a comparison, in compare_with_element.
            if constexpr (D == Dst::Branch && K == data::ArrayKind::Real)
                return redo_threaded(m, op, sp);
            else
                return load_element<K, I, D>(m, op, ds, sp);
        }
    };
};
// A store's Branch form is the store with the counted-loop closer after it.
template <data::ArrayKind K>
struct StoreElement {
    template <Src I, Src V, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Branch)
                return store_element_then_next<K, I, V>(m, op, ds, sp);
            else
                return store_element<K, I, V>(m, op, ds, sp);
        }
    };
};

// The element store with its closer after a marker that the closer jumps
// back to; picked as a straight form only to reach its unrecorded prefix.
template <data::ArrayKind K>
struct StoreElementLooping {
    template <Src I, Src V, Dst>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return store_element_then_next_looping<K, I, V>(m, op, ds, sp);
        }
    };
};

// Elements whose index is the sum of two variables: loads by destination,
// stores by value source.
template <data::ArrayKind K>
Forms load_at_sum(Dst d) {
    switch (d) {
        case Dst::Push:
            return forms_of<&load_element_at_sum<K, Dst::Push>>();
        case Dst::Store:
            return forms_of<&load_element_at_sum<K, Dst::Store>>();
        case Dst::Branch:
            // For real elements this case falls through to the empty Forms below, as there is no
            // handler that tests a real. The caller does not ask for that combination, since it
            // would leave the operation without a handler.
            if constexpr (K != data::ArrayKind::Real)
                return forms_of<&load_element_at_sum<K, Dst::Branch>>();
            break;
    }
    return Forms{};
}
template <data::ArrayKind K>
struct StoreElementAtSum {
    // The index source is given as Stack, but the last template argument marks the index as a sum.
    // Its two variables come from `a` and from the high word of `b`, where decode_element puts
    // them.
    template <Src V>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return store_element<K, Src::Stack, V, true>(m, op, ds, sp);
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
            // A comparison gives a truth value, not a real, so decode_binary has no Store
            // destination for Kind::Compare. Push and Branch are the forms in use.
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
// Decides which pushes may be folded in as operands and what may take the result. Long takes
// 32-bit pushes, and its result may be stored or tested. Real takes real pushes, and its result
// may be stored but not tested. Compare takes real pushes, and its result may be tested but not
// stored. The 32-bit comparisons count as Long.
enum class Kind : uint8_t { Long, Real, Compare };
struct Binary {
    // Returns the forms for the given left source, right source and destination. Their Branch
    // variants jump when the result is zero or false, which is what the conditional jumps other
    // than exit_if need.
    Forms (*pick)(Src, Src, Dst);
    Inline right;
    Kind kind;
    // For a comparison, the forms of the opposite one, which jump when it
    // is false where this one is true (an unordered real comparison goes
    // threaded either way).
    Forms (*opposite)(Src, Src, Dst) = nullptr;
};

// Looks up the handlers of a binary opcode; an empty result tells decode_binary that the
// instruction is not one. The lambdas take an empty form object just to deduce its type, so that
// each case reads as operation, inline constant and, for a comparison, its opposite.
std::optional<Binary> binary(uint16_t op) {
    using enum Op;
    auto l = [](auto form, Inline k) {
        return Binary{&pick<decltype(form)::template Of, true, true>, k, Kind::Long};
    };
    // The real forms leave the third argument of pick false: their Branch variant does nothing but
    // redo the instruction threaded, so it must not be marked as one that tests and jumps.
    auto r = [](auto form, Inline k) {
        return Binary{&pick<decltype(form)::template Of, true>, k, Kind::Real};
    };
    // Real comparisons go on, jump or redo, whatever their destination.
    auto c = [](auto form, Inline k, auto opposite) {
        return Binary{&pick<decltype(form)::template Of, true, true>, k, Kind::Compare,
                      &pick<decltype(opposite)::template Of, true, true>};
    };
    // The pairs have to be exact complements: for lt the opposite is ge, not gt. An exit on x < 5
    // uses the ge form, which jumps when x >= 5 is false. With x = 3 it jumps; with x = 5 it goes
    // on. Had gt been paired with lt, x = 5 would leave the loop as well.
    auto lc = [](auto form, Inline k, auto opposite) {
        return Binary{&pick<decltype(form)::template Of, true, true>, k, Kind::Long,
                      &pick<decltype(opposite)::template Of, true, true>};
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
        // An increment becomes an addition whose right operand is 1, so it shares all the folding
        // of add_long_const, including the store or jump after it. decode_binary supplies the 1,
        // as the instruction has no operand word for it.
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

// One step of a real expression: the operation's index in
// kRealOperations or the comparison's in kRealComparisons (the other -1),
// and whether its right operand is an inline constant.
struct RealStep {
    int operation = -1;
    int comparison = -1;
    bool inline_constant = false;
};
// Classifies an opcode for the expression chains. The numbers are positions in kRealOperations and
// kRealComparisons and become template arguments, so they must follow the order of those tables.
// decode_real_chain also relies on add and subtract being 0 and 1, and decode_constant_chain on
// each operation fitting in two bits.
std::optional<RealStep> real_step(int op) {
    using enum Op;
    // at() gives -1 where a group cannot extend, so callers may pass its result on without testing
    // it first.
    if (op < 0) return std::nullopt;
    switch (static_cast<Op>(op)) {
        case add_real:
            return RealStep{0, -1, false};
        case sub_real:
            return RealStep{1, -1, false};
        case mul_real:
            return RealStep{2, -1, false};
        case div_real:
            return RealStep{3, -1, false};
        case add_real_const:
            return RealStep{0, -1, true};
        case sub_real_const:
            return RealStep{1, -1, true};
        case mul_real_const:
            return RealStep{2, -1, true};
        case div_real_const:
            return RealStep{3, -1, true};
        case eq_real:
            return RealStep{-1, 0, false};
        case ne_real:
            return RealStep{-1, 1, false};
        case lt_real:
            return RealStep{-1, 2, false};
        case le_real:
            return RealStep{-1, 3, false};
        case gt_real:
            return RealStep{-1, 4, false};
        case ge_real:
            return RealStep{-1, 5, false};
        case eq_real_const:
            return RealStep{-1, 0, true};
        case ne_real_const:
            return RealStep{-1, 1, true};
        case lt_real_const:
            return RealStep{-1, 2, true};
        case le_real_const:
            return RealStep{-1, 3, true};
        case gt_real_const:
            return RealStep{-1, 4, true};
        case ge_real_const:
            return RealStep{-1, 5, true};
        default:
            return std::nullopt;
    }
}

// The real expression forms by one index over their template arguments.
// The last operation of a three-step chain adds or subtracts.
constexpr int kChainSources = 2;  // Var, Const
// Must agree with decode_real_chain, which numbers a variable 0 and a constant 1. The chains have
// no form for a local, so real_step_with_operand turns locals away.
constexpr Src chain_source(int k) {
    return k == 0 ? Src::Var : Src::Const;
}
// Index: F1, F2, source, then the tail: 0 pushed, 1 stored, 2 + F3 (add or
// subtract) stored.
constexpr int kChainTails = 4;
// Takes a table index apart into template arguments, the reverse of the sum in decode_real_chain.
// For x + y, times a constant, stored: the operations are 0 and 2 and the source is 1, so the base
// is 2 * 2 + 1 = 5 and the index 5 * 4 + 1 = 21. Here 21 % 4 = 1 means stored, 21 / 4 = 5 is odd
// and so a constant, 21 / 8 = 2 is the multiplication, and the first operation comes out as 0.
template <int K>
struct ChainAt {
    static constexpr int kTail = K % kChainTails;
    static constexpr Src kSource = chain_source((K / kChainTails) % kChainSources);
    static constexpr int kSecond = (K / (kChainTails * kChainSources)) % kRealOperationCount;
    static constexpr int kFirst = K / (kChainTails * kChainSources * kRealOperationCount);
    // -1 stands for no third step. Tails 2 and 3 give 0 and 1, the addition and the subtraction,
    // and both store their result, as kDest is Store for any tail but 0.
    static constexpr int kThird = kTail >= 2 ? kTail - 2 : -1;
    static constexpr Dst kDest = kTail == 0 ? Dst::Push : Dst::Store;
    static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
        return real_chain<kFirst, kSecond, kSource, kThird, kDest>(m, op, ds, sp);
    }
};
// Index: F1, comparison, source, left side (Left).
constexpr int kLeftSides = 3;
// The same reversal for a chain that ends in a test. For x + y < constant the first operation is
// 0, the comparison 2 and the source 1, so the index is (2 * 2 + 1) * 3 = 15 plus the left side.
// 15 / 6 = 2 gives the comparison back, and the remainder by 3 gives the left side, so the values
// of Left must lie in 0 to 2.
template <int K>
struct ChainBranchAt {
    static constexpr auto kLeft = static_cast<Left>(K % kLeftSides);
    static constexpr Src kSource = chain_source((K / kLeftSides) % kChainSources);
    static constexpr int kComparison = (K / (kLeftSides * kChainSources)) % kRealComparisonCount;
    static constexpr int kFirst = K / (kLeftSides * kChainSources * kRealComparisonCount);
    static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
        return real_chain_branch<kFirst, kComparison, kSource, kLeft>(m, op, ds, sp);
    }
};
// Branches: the forms test and jump (see Forms).
template <template <int> class Form, bool Straight, bool Branches = false, int... K>
constexpr std::array<Forms, sizeof...(K)> forms_table(std::integer_sequence<int, K...>) {
    // Instantiates one handler for each index at compile time. `branches` is no argument of
    // forms_of and is therefore set in a second pass over the finished array.
    std::array<Forms, sizeof...(K)> table{forms_of<&Form<K>::run, Straight>()...};
    for (Forms& f : table) f.branches = Branches;
    return table;
}
// The length is the product of the ranges that ChainAt divides by. Another tail or source has to
// change the constant, ChainAt and the index sums in decode_real_chain together, or a chain would
// run the handler of a different expression.
constexpr auto kChainForms = forms_table<ChainAt, true>(
    std::make_integer_sequence<int, kRealOperationCount * kRealOperationCount * kChainSources *
                                        kChainTails>{});
constexpr auto kChainBranchForms = forms_table<ChainBranchAt, true, true>(
    std::make_integer_sequence<int, kRealOperationCount * kRealComparisonCount * kChainSources *
                                        kLeftSides>{});

// The constant chains by length, indexed by their operations (two bits
// each, the first operation lowest).
template <int N>
struct ConstantChain {
    // K packs the operations, two bits for each step. Multiply then add is 2 | 0 << 2 = 2, while
    // add then multiply is 0 | 2 << 2 = 8, so the order of the steps is part of the index.
    template <int K>
    struct At {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            return real_constant_chain<N, K>(m, op, ds, sp);
        }
    };
};
constexpr int kLongestConstantChain = 4;
// N steps of two bits need 1 << 2N entries: 16, 64 and 256 for the lengths 2, 3 and 4. The table
// grows fourfold with each further step.
constexpr auto kConstantChain2 =
    forms_table<ConstantChain<2>::At, true>(std::make_integer_sequence<int, 1 << 4>{});
constexpr auto kConstantChain3 =
    forms_table<ConstantChain<3>::At, true>(std::make_integer_sequence<int, 1 << 6>{});
constexpr auto kConstantChain4 =
    forms_table<ConstantChain<4>::At, true>(std::make_integer_sequence<int, 1 << 8>{});

// The second source is ignored: the exponent is known to be 2 and decode_function passes Stack in
// its place. As with the other real forms, Branch has no meaning here and goes threaded.
struct Square {
    template <Src B, Src, Dst D>
    struct Of {
        static void run(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
            if constexpr (D == Dst::Branch)
                return redo_threaded(m, op, sp);
            else
                return square<B, D>(m, op, ds, sp);
        }
    };
};

// The jumps that take a condition from the stack and jump when it is false. exit_if is left out
// because it jumps when the condition is true; it is served by the opposite comparison or by
// jump_when_true.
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
// Opcodes without an effect at run time. The statement marker is not among them: it has a handler
// of its own and records a position, so it may not be swallowed as these are.
bool is_marker(uint16_t op) {
    using enum Op;
    const auto o = static_cast<Op>(op);
    return o == end_if || o == while_start || o == repeat_start || o == loop_start;
}

// Translates one module; made for a single run(), which fills `list_` and `target_` before
// anything is decoded. The decode functions share a contract: starting at instruction i they
// return how many instructions they took, with `d` and `f` filled in, or 0 for no match. After a
// 0, operands of `d` may already have been written, so a later match sets what it uses and run()
// starts from a fresh operation when nothing matches.
class Translator {
  public:
    // A segment number times 16 is its linear address, so segment 0x1234 begins at 0x12340. The
    // number is widened first so that the shift does not lose its high bits.
    Translator(Machine& m, uint16_t segment, uint16_t size)
        : m_(m), segment_(segment), size_(size), code_(m.mem.raw(uint32_t{segment} << 4)) {}

    std::unique_ptr<Translation> run();

  private:
    // Operand word w of instruction i. The first two bytes are the opcode, so for an instruction
    // at 0x10 word 1 is read at 0x14. The offset is cut to 16 bits and so wraps within the
    // segment.
    uint16_t word(size_t i, int w) const {
        return pc::load16(code_ + static_cast<uint16_t>(list_[i].at + 2 + 2 * w));
    }
    // The low word comes first: the words 0x5678 and 0x1234 give 0x12345678.
    uint32_t long_word(size_t i, int w) const {
        return word(i, w) | (uint32_t{word(i, w + 1)} << 16);
    }
    // Copied by memcpy because an inline constant sits at whatever offset the instruction gives
    // it, which need not be aligned for a double.
    double real_word(size_t i, int w) const {
        double d;
        std::memcpy(&d, code_ + static_cast<uint16_t>(list_[i].at + 2 + 2 * w), 8);
        return d;
    }
    // The operand word is an offset into the data segment, resolved here to a host pointer. An
    // operation that keeps the pointer is thus tied to the value that `m_.ds` had when the module
    // was translated.
    uint8_t* var(size_t i, int w) const { return m_.ds + word(i, w); }
    // The opcode of instruction i + k of a group starting at i, or -1 where
    // the group cannot extend (past the end, or a jump lands there).
    int at(size_t i, size_t k) const {
        // Position 0 is exempt from the target test, since a group may itself begin where a jump
        // lands. Because -1 equals no opcode, callers can compare the result at once; they must
        // test it for being negative before casting it to uint16_t or reading operands.
        if (i + k >= list_.size() || (k > 0 && target_[list_[i + k].at >> 1])) return -1;
        return list_[i + k].op;
    }
    std::optional<Pushed> long_push(size_t i) const;
    std::optional<Pushed> real_push(size_t i) const;
    // Two stack operands of the instruction `pushes` after i, the lower one
    // (`lower`) below the upper one: with two pushes in front both folded,
    // with one only the upper (it lies on top). Whether those pushes are of
    // the kinds the operands take.
    using PushAt = std::optional<Pushed> (Translator::*)(size_t) const;
    // One operand of a group on its way into the operation. `into` names the field that receives
    // the value, and `src` stays Stack unless a push is folded, which is just what the form needs
    // when the operand was computed earlier.
    struct Folded {
        Src src = Src::Stack;
        Operand* into;
    };
    bool fold_pushes(size_t i, int pushes, PushAt lower_kind, Folded& lower, PushAt upper_kind,
                     Folded& upper) const;
    // Tries the shapes in order for the group starting at i. It calls itself for what follows a
    // marker, and run() calls it a second time for what follows a statement marker.
    size_t decode(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_binary(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_element(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_loop(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_function(size_t i, DecodedOp& d, Forms& f) const;
    // `anded` is what a real comparison followed by and_long is anded with;
    // with Left::LongCompare only such a comparison is decoded.
    size_t decode_real_chain(size_t i, DecodedOp& d, Forms& f, Left anded = Left::Stack) const;
    size_t decode_loop_test(size_t i, DecodedOp& d, Forms& f) const;
    size_t decode_constant_chain(size_t i, DecodedOp& d, Forms& f) const;
    // A real operation with its right operand at instruction i + k: inline
    // in it, or a folded push of a near variable or a constant before it.
    std::optional<RealStep> real_step_with_operand(size_t i, size_t& k, Pushed& right) const;
    // Undoes var(), so it holds only for a value whose source is Var; for a constant the same
    // bytes are no pointer. The chains use it to pack two variables into one 32-bit field.
    uint16_t offset_of(const Pushed& p) const { return static_cast<uint16_t>(p.value.var - m_.ds); }
    size_t decode_call(size_t i, DecodedOp& d, Forms& f) const;

    Machine& m_;
    uint16_t segment_;
    uint16_t size_;
    // The start of the module's segment, not of an instruction; instruction offsets and jump
    // targets are both counted from here.
    const uint8_t* code_;
    std::vector<Instruction> list_;
    // One flag for each word of code, set where a jump lands. It is indexed by the offset divided
    // by two, like Translation::index.
    std::vector<bool> target_;
};

// The 32-bit value that instruction i pushes, if a form can take it as an operand directly: a near
// variable or a constant. There is no Local result here, in contrast to real_push. Pushes of any
// other kind stay operations of their own and leave their value on the stack.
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
        // The word is widened without its sign: 0xFFFF becomes 65535, not -1. Small negative
        // numbers have opcodes of their own below, where -1 becomes 0xFFFFFFFF.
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
    // A local has no fixed address to resolve here, so the operand word itself is kept and the
    // handler for Src::Local works out the place when it runs.
    if (op == static_cast<int>(Op::push_local_real))
        return Pushed{Src::Local, Operand{.bits = word(i, 0)}};
    return std::nullopt;
}

bool Translator::fold_pushes(size_t i, int pushes, PushAt lower_kind, Folded& lower,
                             PushAt upper_kind, Folded& upper) const {
    // Either all the pushes fit or nothing is written, so a caller can go on to another shape
    // after a false. With no pushes it returns true and leaves both sources as Stack.
    if (pushes == 2) {
        const auto l = (this->*lower_kind)(i);
        const auto u = (this->*upper_kind)(i + 1);
        if (!l || !u) return false;
        lower.src = l->src;
        *lower.into = l->value;
        upper.src = u->src;
        *upper.into = u->value;
    } else if (pushes == 1) {
        // A lone push lies directly before the operation and so on top of the stack; it is the
        // upper operand, and the lower one was left there by earlier code.
        const auto u = (this->*upper_kind)(i);
        if (!u) return false;
        upper.src = u->src;
        *upper.into = u->value;
    }
    return true;
}

// [push left] [push right] operation [store | jump when false]
size_t Translator::decode_binary(size_t i, DecodedOp& d, Forms& f) const {
    // Looks for the operation after two pushes, then after one, then at i itself, so that the
    // longest group wins. For push x, push 2, add_long, store_long_var z the operation is found at
    // 2; x becomes the left operand, 2 the right one and z the destination, and 4 is returned.
    for (int pushes = 2; pushes >= 0; --pushes) {
        const int o = at(i, pushes);
        if (o < 0) continue;
        const std::optional<Binary> b = binary(static_cast<uint16_t>(o));
        if (!b) continue;
        // A real comparison gives a truth value but takes real operands, so Compare folds the same
        // pushes as Real.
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
        // The sources say where the handler finds its operands, the fields `a` and `b` hold what
        // was folded. An operand that stays on the stack keeps its source as Stack and leaves its
        // field unset.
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
            // The single push is the last thing before the operation and thus its right operand.
            // Taking it for the left one would turn a - b into b - a.
            right = first->src;
            d.b = first->value;
        }
        size_t used = static_cast<size_t>(pushes) + 1;
        Dst dest = Dst::Push;
        // What takes the result decides the destination. at() gives -1 when a jump lands on that
        // instruction, and then the result is pushed, so that the jump finds the store or test as
        // an operation of its own.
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
            // exit_if jumps when the condition is true, while the Branch forms jump when it is
            // false, so the opposite comparison is used. Operations without an opposite, such as
            // and_long, do not come here: they push their result and jump_when_true tests it in
            // the next operation.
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
            return &pick_source<UpdateReal<radd>::Of, true>;
        case Op::sub_real_var:
            return &pick_source<UpdateReal<rsub>::Of, true>;
        case Op::mul_real_var:
            return &pick_source<UpdateReal<rmul>::Of, true>;
        case Op::div_real_var:
            return &pick_source<UpdateReal<rdiv>::Of, true>;
        default:
            return nullptr;
    }
}

// [push x] function [store]; [push base] [push exponent] power [store].
size_t Translator::decode_function(size_t i, DecodedOp& d, Forms& f) const {
    using FormsOf = Forms (*)(Src, Src, Dst);
    // The functions that have a direct form, or null for any other opcode, -1 included.
    auto function = [](int op) -> FormsOf {
        if (op == static_cast<int>(Op::sin))
            return &pick<RealFunction<&sine_without_fault>::Of, true>;
        if (op == static_cast<int>(Op::ln))
            return &pick<RealFunction<&log_without_fault>::Of, true>;
        return nullptr;
    };
    // Shared ending of the functions and powers: takes in a store to a real variable if one
    // follows, and picks the form. `used` counts the instructions up to and including the
    // function, so it is also the distance to a possible store.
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
    // The base is a real and lies below the exponent, which is a 32-bit value, so the two are
    // folded by different push functions. The test for a square looks at the source before
    // `d.b.bits`, because with a variable exponent that field holds part of a pointer and with a
    // stack exponent nothing that was folded.
    for (int pushes = 2; pushes >= 0; --pushes) {
        if (at(i, static_cast<size_t>(pushes)) != static_cast<int>(Op::pow_real_long)) continue;
        Folded base{.into = &d.a};
        Folded exponent{.into = &d.b};
        if (!fold_pushes(i, pushes, &Translator::real_push, base, &Translator::long_push, exponent))
            continue;
        // Squares, the most frequent power, as one product.
        if (exponent.src == Src::Const && d.b.bits == 2)
            return finish(static_cast<size_t>(pushes) + 1, &pick<Square::Of, true>, base.src,
                          Src::Stack);
        return finish(static_cast<size_t>(pushes) + 1, &pick<PowerLong::Of, true>, base.src,
                      exponent.src);
    }
    return 0;
}

// The orders in which a 32-bit comparison with an inline constant holds,
// or 0 for another opcode.
uint8_t long_compare_orders(int op) {
    using enum Op;
    // The result is a mask of orders, so that one handler can serve all six comparisons by testing
    // the bit of the order it finds. 3 against 5 is less, a bit that the masks of lt, le and ne
    // contain. No comparison has an empty mask, which leaves 0 free to mean another opcode.
    if (op < 0) return 0;
    switch (static_cast<Op>(op)) {
        case eq_long_const:
            return kHoldsWhenEqual;
        case ne_long_const:
            return kHoldsWhenLess | kHoldsWhenGreater;
        case lt_long_const:
            return kHoldsWhenLess;
        case le_long_const:
            return kHoldsWhenLess | kHoldsWhenEqual;
        case gt_long_const:
            return kHoldsWhenGreater;
        case ge_long_const:
            return kHoldsWhenEqual | kHoldsWhenGreater;
        default:
            return 0;
    }
}

// push v; compare with a constant; then a real comparison anded with it and
// tested by a jump (decode_real_chain), as one operation.
size_t Translator::decode_loop_test(size_t i, DecodedOp& d, Forms& f) const {
    // Folds conditions such as n < 10 and x + y < 2.5 when a jump tests them. The position after
    // the comparison is checked with at() here, because decode_real_chain takes it as the start of
    // its own group, and a group's start is not checked for being a jump target.
    const int push = at(i, 0);
    const uint8_t orders = long_compare_orders(at(i, 1));
    if (push != static_cast<int>(Op::push_long_var) || orders == 0 || at(i, 2) < 0) return 0;
    // Decoded into a copy, so that `d` stays as it was when the rest does not fit and the other
    // shapes are tried.
    DecodedOp rest = d;
    const size_t used = decode_real_chain(i + 2, rest, f, Left::LongCompare);
    if (!used) return 0;
    d = rest;
    // Eight bytes of `a` hold three things: the low 32 bits the packed offsets of x and y, bits 32
    // to 47 the offset of the 32-bit variable, and the bits from 48 up the mask of orders. They
    // can share the field because each is an offset or a small mask, not a pointer.
    const uint64_t fields = rest.a.bits | (uint64_t{word(i, 0)} << 32) | (uint64_t{orders} << 48);
    std::memcpy(&d.a, &fields, 8);
    // `c` is free for the constant: the chains use it just for a third step, and a chain that ends
    // in a test has none.
    d.c.bits = long_word(i + 1, 0);
    return used + 2;
}

std::optional<RealStep> Translator::real_step_with_operand(size_t i, size_t& k,
                                                           Pushed& right) const {
    // Matches the next step of a chain together with its right operand. On success `k` moves past
    // what was taken, by one for an inline constant and by two for a push and its operation; on
    // failure `k` keeps its value, so the caller can still look at the same place for a store.
    if (const auto step = real_step(at(i, k)); step && step->inline_constant) {
        right = Pushed{Src::Const, Operand{.real = real_word(i + k, 0)}};
        ++k;
        return step;
    }
    const auto push = real_push(i + k);
    // The chain forms know variables and constants alone (see chain_source), so a local ends the
    // chain.
    if (!push || push->src == Src::Local) return std::nullopt;
    const auto step = real_step(at(i, k + 1));
    if (!step || step->inline_constant) return std::nullopt;
    right = *push;
    k += 2;
    return step;
}

// push x; push y; F1; then s F2 [t F3] [store], or s compare [and_long]
// jump when false; x, y and t near variables, s a near variable or a
// constant (pushed or inline).
size_t Translator::decode_real_chain(size_t i, DecodedOp& d, Forms& f, Left anded) const {
    // Both operands of the first step must be near variables, since their offsets are packed into
    // one 32-bit field. If the shape fails later on, `a` and `b` may have been written already;
    // the shapes tried afterwards set these fields themselves.
    const auto x = real_push(i);
    const auto y = real_push(i + 1);
    if (!x || !y || x->src != Src::Var || y->src != Src::Var) return 0;
    const auto first = real_step(at(i, 2));
    if (!first || first->operation < 0 || first->inline_constant) return 0;
    size_t k = 3;
    Pushed s;
    const auto second = real_step_with_operand(i, k, s);
    if (!second) return 0;
    // Numbered as chain_source reads it back: 0 for a variable, 1 for a constant.
    const int source = s.src == Src::Var ? 0 : 1;
    d.a.bits = pack_offsets(offset_of(*x), offset_of(*y));
    d.b = s.value;
    if (second->comparison >= 0) {
        Left left = Left::None;
        // The and joins this comparison with a value from before it. By default that value is on
        // the stack; under decode_loop_test it is the outcome of the 32-bit comparison folded in
        // front. Without an and the left side is None.
        if (at(i, k) == static_cast<int>(Op::and_long)) {
            left = anded;
            ++k;
        }
        // The loop test has already taken in the 32-bit comparison. Without an and to use its
        // outcome that value would be lost, so the whole shape is refused.
        if (anded == Left::LongCompare && left != anded) return 0;
        const int after = at(i, k);
        if (after < 0 || !is_jump_when_false(static_cast<uint16_t>(after))) return 0;
        d.target_ip = word(i + k, 0);
        // The terms are nested in the order in which ChainBranchAt divides: left side innermost,
        // then source, comparison and first operation.
        f = kChainBranchForms[((first->operation * kRealComparisonCount + second->comparison) *
                                   kChainSources +
                               source) *
                                  kLeftSides +
                              static_cast<int>(left)];
        return k + 1;
    }
    // An arithmetic second step gives a real, not a truth value that could be anded, so the loop
    // test has no use for it.
    if (anded == Left::LongCompare) return 0;
    const int base =
        (first->operation * kRealOperationCount + second->operation) * kChainSources + source;
    // A third step: t a near variable, added or subtracted, then stored.
    size_t k3 = k;
    // The third step is tried with its own counter, so that a step that does not fit, for instance
    // a multiplication or one with no store after it, leaves `k` at the end of the second. A
    // comparison is ruled out as well, as its operation is -1. What was looked at then becomes
    // part of the next operation.
    Pushed t;
    if (const auto third = real_step_with_operand(i, k3, t);
        third && t.src == Src::Var && third->operation >= 0 && third->operation <= 1 &&
        at(i, k3) == static_cast<int>(Op::store_real_var)) {
        // `c` packs the offsets of both t and the stored variable, so these forms leave `dest`
        // unset.
        d.c.bits = pack_offsets(offset_of(t), word(i + k3, 0));
        f = kChainForms[base * kChainTails + 2 + third->operation];
        return k3 + 1;
    }
    if (at(i, k) == static_cast<int>(Op::store_real_var)) {
        d.dest = var(i + k, 0);
        f = kChainForms[base * kChainTails + 1];
        return k + 1;
    }
    f = kChainForms[base * kChainTails];
    return k;
}

// The push of a parameter's type code (a real value or a reference to a
// 32-bit variable) and the call after it.
size_t Translator::decode_call(size_t i, DecodedOp& d, Forms& f) const {
    using enum Op;
    const int op = at(i, 1);
    const int push = at(i, 0);
    // Other values may be pushed before a call, but these two are the type codes with a
    // specialised handler. This has to be tried before the plain pushes in decode, which would
    // take push_1 and push_minus_1 as ordinary constants.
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
    // The call's operand is on the second instruction of the group. The pushed code needs no
    // field, since it is the template argument of the handler.
    calls::init_call(d, word(i + 1, 0));
    return 2;
}

// push x; two to four operations with inline constants; [store].
size_t Translator::decode_constant_chain(size_t i, DecodedOp& d, Forms& f) const {
    const auto x = real_push(i);
    if (!x || x->src != Src::Var) return 0;
    int kinds = 0;
    size_t k = 1;
    // Counts steps until one does not fit. After four steps `k` leaves the loop as 5, so `k` - 1
    // is the number of steps in any case. A fifth step begins the next operation and finds the
    // result of these four on the stack.
    for (; k <= static_cast<size_t>(kLongestConstantChain); ++k) {
        const auto step = real_step(at(i, k));
        if (!step || step->operation < 0 || !step->inline_constant) break;
        // The constants are read at one instruction's distance from each other.
        if (list_[i + k].at != list_[i + 1].at + kRealConstantBytes * (k - 1)) break;
        // Each step adds its operation two bits higher than the one before, the order in which
        // ConstantChain is indexed.
        kinds |= step->operation << (2 * (k - 1));
    }
    const size_t steps = k - 1;
    // A single step is left to decode_binary, which has forms for a variable and an inline
    // constant.
    if (steps < 2) return 0;
    d.a = x->value;
    // Points into the code, at the operand of the first step, and not at a variable; the
    // const_cast only makes the pointer fit the field. The constants are not copied, so the
    // operation depends on those code bytes staying as they are.
    d.b.var = const_cast<uint8_t*>(code_ + list_[i + 1].at + 2);
    // The tables have no index for the store, so `dest` is set here without choosing another form.
    if (at(i, k) == static_cast<int>(Op::store_real_var)) {
        d.dest = var(i + k, 0);
        ++k;
    }
    f = steps == 2   ? kConstantChain2[kinds]
        : steps == 3 ? kConstantChain3[kinds]
                     : kConstantChain4[kinds];
    return k;
}

// [push start] [push limit] counted-loop opener.
size_t Translator::decode_loop(size_t i, DecodedOp& d, Forms& f) const {
    // The start was pushed first and is the lower operand, the limit the upper one. With one push
    // only the limit is folded and the start is taken from the stack.
    for (int pushes = 2; pushes >= 0; --pushes) {
        if (at(i, static_cast<size_t>(pushes)) != static_cast<int>(Op::for_long)) continue;
        Folded start{.into = &d.a};
        Folded limit{.into = &d.b};
        if (!fold_pushes(i, pushes, &Translator::long_push, start, &Translator::long_push, limit))
            continue;
        const size_t opener = i + static_cast<size_t>(pushes);
        d.dest = var(opener, 0);
        d.target_ip = word(opener, 1);
        // Two sets of forms are joined: the plain handler from the unmarked opener, and as its
        // statement prefix the marked one. The marked set is asked for as straight only to obtain
        // that prefix; its other handlers are dropped. The destination is ignored by ForLong, so
        // Push is just a placeholder.
        f = pick<ForLong<false>::Of>(start.src, limit.src, Dst::Push);
        f.after_statement = pick<ForLong<true>::Of, true>(start.src, limit.src, Dst::Push)
                                .after_statement_unrecorded;
        return static_cast<size_t>(pushes) + 1;
    }
    return 0;
}

// A store's forms; the store with its closer, indexed by the loop variable
// and storing a near variable or a constant, runs the whole loop when the
// marker in front of it is where the closer jumps back to.
template <data::ArrayKind K>
Forms store_forms(Src i, Src v, Dst d) {
    Forms f = pick<StoreElement<K>::template Of>(i, v, d);
    if (d == Dst::Branch && i == Src::Var && v == Src::Var)
        f.after_statement = &store_loop<K, Src::Var>;
    else if (d == Dst::Branch && i == Src::Var && v == Src::Const)
        f.after_statement = &store_loop<K, Src::Const>;
    return f;
}

// One row for each kind of element, holding its opcodes and the functions that pick its forms.
// decode_element runs the same steps over the rows, so what differs between kinds belongs here,
// apart from the choice between real and 32-bit pushes and tests.
struct ElementOp {
    Op load;
    Op store;
    data::ArrayKind kind;
    Forms (*load_forms)(Src, Src, Dst);
    Forms (*store_forms)(Src, Src, Dst);
    Forms (*store_looping_forms)(Src, Src, Dst);
    Forms (*load_sum_forms)(Dst);
    Forms (*store_sum_forms)(Src);
    // The store of a near variable that takes a loaded element.
    Op store_var;
    Forms copy_forms;
};
template <data::ArrayKind K>
constexpr ElementOp element_op(Op load, Op store, Op store_var) {
    return {load,
            store,
            K,
            &pick<LoadElement<K>::template Of>,
            &store_forms<K>,
            &pick<StoreElementLooping<K>::template Of, true>,
            &load_at_sum<K>,
            &pick_source<StoreElementAtSum<K>::template Of>,
            store_var,
            forms_of<&copy_element<K>>()};
}
constexpr ElementOp kElementOps[] = {
    element_op<data::ArrayKind::Byte>(Op::push_byte_elem, Op::store_byte_elem, Op::store_long_var),
    element_op<data::ArrayKind::Int32>(Op::push_long_elem, Op::store_long_elem, Op::store_long_var),
    element_op<data::ArrayKind::Real>(Op::push_real_elem, Op::store_real_elem, Op::store_real_var),
};

// A real comparison of a pushed value with an element, and the jump that
// takes its result: the forms that jump when it is false (for an exit, when
// the opposite comparison is false), or empty.
Forms element_comparison(int compare, int jump, bool sum) {
    using enum Op;
    // Either instruction may be absent (-1). The empty result has a null `plain`, which the
    // callers test before they take in the comparison and the jump.
    if (compare < 0 || jump < 0) return Forms{};
    const bool exit = jump == static_cast<int>(exit_if);
    if (!exit && !is_jump_when_false(static_cast<uint16_t>(jump))) return Forms{};
    // The operation is a template argument, so that each comparison gets a handler of its own;
    // whether the index is a sum is known at run time and selects between two instantiations.
    auto of = [sum]<bool (*F)(double, double)>() {
        return sum ? forms_of<&compare_with_element<F, true>>()
                   : forms_of<&compare_with_element<F, false>>();
    };
    // For an exit on v < element the handler gets rge: it jumps when v >= element is false. For
    // the other jumps it gets rlt and jumps when that is false.
    switch (static_cast<Op>(compare)) {
        case eq_real:
            return exit ? of.template operator()<&rne>() : of.template operator()<&req>();
        case ne_real:
            return exit ? of.template operator()<&req>() : of.template operator()<&rne>();
        case lt_real:
            return exit ? of.template operator()<&rge>() : of.template operator()<&rlt>();
        case le_real:
            return exit ? of.template operator()<&rgt>() : of.template operator()<&rle>();
        case gt_real:
            return exit ? of.template operator()<&rle>() : of.template operator()<&rgt>();
        case ge_real:
            return exit ? of.template operator()<&rlt>() : of.template operator()<&rge>();
        default:
            return Forms{};
    }
}

// push variable, push variable, add: an element index folded in as the sum
// of the two; the high word of `b` names the second variable.
bool is_sum_index(int first, int second, int add) {
    return first == static_cast<int>(Op::push_long_var) &&
           second == static_cast<int>(Op::push_long_var) && add == static_cast<int>(Op::add_long);
}

// [push index] element load [store | jump when false]; [push index] [push
// value] element store [counted-loop closer]; the index may be the sum of
// two variables.
size_t Translator::decode_element(size_t i, DecodedOp& d, Forms& f) const {
    // push index, [index summed from two variables] load, store: an element
    // copied.
    if (at(i, 0) == static_cast<int>(Op::push_long_var) &&
        is_sum_index(at(i, 1), at(i, 2), at(i, 3))) {
        // Matches k(n) = a(i + j) for two arrays of the same kind: six instructions become one
        // operation. The index of the target was pushed first, so it is instruction i, and the sum
        // belongs to the source.
        for (const ElementOp& e : kElementOps) {
            if (at(i, 4) != static_cast<int>(e.load) || at(i, 5) != static_cast<int>(e.store))
                continue;
            d.a.var = var(i + 1, 0);
            // The low words of `b` and `c` hold the operands of the load and of the store, the
            // high words a variable's offset: in `b` the second term of the source index, in `c`
            // the index of the target.
            d.b.bits = word(i + 4, 0) | (uint32_t{word(i + 2, 0)} << 16);
            d.c.bits = word(i + 5, 0) | (uint32_t{word(i, 0)} << 16);
            f = e.copy_forms;
            return 6;
        }
    }
    // [push value] after an index summed from two variables.
    if (is_sum_index(at(i, 0), at(i, 1), at(i, 2))) {
        for (const ElementOp& e : kElementOps) {
            const bool real = e.kind == data::ArrayKind::Real;
            // Writes the two index variables and the operand of the element instruction, which is
            // 3 after i for a load and 4 for a store, where the value's push lies between. It runs
            // after a row has matched, so rows that do not fit leave `d` alone.
            const auto sum = [&](size_t element) {
                d.a.var = var(i, 0);
                d.b.bits = word(i + element, 0) | (uint32_t{word(i + 1, 0)} << 16);
            };
            if (at(i, 3) == static_cast<int>(e.load)) {
                sum(3);
                size_t used = 4;
                if (real) {
                    // A loaded real may be the right operand of a comparison whose left one is
                    // already on the stack. When a jump tests that, all six instructions are
                    // taken; otherwise the load alone is, with a store if one follows.
                    if (const Forms c = element_comparison(at(i, 4), at(i, 5), true); c.plain) {
                        d.target_ip = word(i + 5, 0);
                        f = c;
                        return 6;
                    }
                }
                Dst dest = Dst::Push;
                if (const int after = at(i, used); after == static_cast<int>(e.store_var)) {
                    dest = Dst::Store;
                    d.dest = var(i + used, 0);
                    ++used;
                } else if (!real && after >= 0 &&
                           is_jump_when_false(static_cast<uint16_t>(after))) {
                    dest = Dst::Branch;
                    d.target_ip = word(i + used, 0);
                    ++used;
                }
                f = e.load_sum_forms(dest);
                return used;
            }
            if (at(i, 4) == static_cast<int>(e.store)) {
                // The value must be folded here: if its push is of another kind, the shape is not
                // taken and the index sum is left to decode_binary, which pushes it for the store
                // to find on the stack.
                const auto v = real ? real_push(i + 3) : long_push(i + 3);
                if (!v) continue;
                d.c = v->value;
                sum(4);
                f = e.store_sum_forms(v->src);
                return 5;
            }
        }
    }
    for (const ElementOp& e : kElementOps) {
        const bool real = e.kind == data::ArrayKind::Real;
        // A store takes two operands and a load one, so a load found after two pushes is passed
        // over. The first of the two pushes then becomes an operation of its own and the load is
        // matched from the second.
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
                // compare_with_element has forms for an index in one variable or in the sum of
                // two. With a constant or stack index the element is loaded first and compared in
                // a following operation.
                if (real && index == Src::Var) {
                    if (const Forms c = element_comparison(at(i, used), at(i, used + 1), false);
                        c.plain) {
                        d.target_ip = word(i + used + 1, 0);
                        f = c;
                        return used + 2;
                    }
                }
                Dst dest = Dst::Push;
                if (const int after = at(i, used); after == static_cast<int>(e.store_var)) {
                    dest = Dst::Store;
                    d.dest = var(i + used, 0);
                    ++used;
                } else if (!real && after >= 0 &&
                           is_jump_when_false(static_cast<uint16_t>(after))) {
                    dest = Dst::Branch;
                    d.target_ip = word(i + used, 0);
                    ++used;
                }
                f = e.load_forms(index, Src::Stack, dest);
                return used;
            }
            if (o == static_cast<int>(e.store)) {
                // The index is pushed before the value and so lies below it. It goes to `a` and
                // the value to `c`, which keeps `b` free for the operand of the store and, with a
                // closer, for the loop variable.
                Folded index{.into = &d.a};
                Folded value{.into = &d.c};
                if (!fold_pushes(i, pushes, &Translator::long_push, index,
                                 real ? &Translator::real_push : &Translator::long_push, value))
                    continue;
                size_t used = static_cast<size_t>(pushes) + 1;
                d.b.bits = word(i + used - 1, 0);
                Dst form = Dst::Push;
                // The closer is folded in only if the next instruction, or the end of the module's
                // code, lies exactly kNextLongBytes after its start. at() has already made sure
                // that no jump lands on the closer itself.
                if (at(i, used) == static_cast<int>(Op::next_long) &&
                    list_[i + used].at + kNextLongBytes ==
                        (i + used + 1 < list_.size() ? list_[i + used + 1].at : size_)) {
                    form = Dst::Branch;
                    // Both 16-bit operands share `b`: the store's in the low word, the loop
                    // variable's offset in the high one. An operand of 0x0040 with a variable at
                    // 0x0120 gives 0x01200040.
                    d.b.bits |= uint32_t{word(i + used, 0)} << 16;
                    d.target_ip = word(i + used, 1);
                    ++used;
                }
                f = e.store_forms(index.src, value.src, form);
                // The loop of one store that runs whole (see store_forms)
                // keeps its own form.
                const bool whole =
                    index.src == Src::Var && (value.src == Src::Var || value.src == Src::Const);
                // Looks back at the instruction before the group: if that is a statement marker
                // and the closer jumps to it, the loop body is this one store, and the looping
                // form can go round without leaving the handler. run() comes here from the marker,
                // and then uses the prefix set below.
                if (form == Dst::Branch && !whole && i > 0 &&
                    list_[i - 1].op == static_cast<uint16_t>(Op::statement) &&
                    d.target_ip == list_[i - 1].at)
                    f.after_statement = e.store_looping_forms(index.src, value.src, Dst::Push)
                                            .after_statement_unrecorded;
                return used;
            }
        }
    }
    return 0;
}

size_t Translator::decode(size_t i, DecodedOp& d, Forms& f) const {
    using enum Op;
    // Longer shapes come before the shorter ones they begin with. A plain push is tried late,
    // since it would match the first instruction of nearly every group above it and keep the rest
    // from being folded.
    if (const size_t used = decode_loop_test(i, d, f)) return used;
    if (const size_t used = decode_real_chain(i, d, f)) return used;
    if (const size_t used = decode_constant_chain(i, d, f)) return used;
    if (const size_t used = decode_element(i, d, f)) return used;
    if (const size_t used = decode_binary(i, d, f)) return used;
    const int op = at(i, 0);
    if (op == static_cast<int>(statement)) {
        // The second field is left null, so a statement marker is not taken as the prefix of
        // another one: run() asks for after_statement before it joins two operations.
        f = Forms{&forms::statement, nullptr};
        return 1;
    }
    if (const size_t used = decode_call(i, d, f)) return used;
    if (const size_t used = decode_loop(i, d, f)) return used;
    if (const size_t used = decode_function(i, d, f)) return used;
    // Real updates of a near variable with a pushed value.
    if (const auto p = real_push(i); p && at(i, 1) >= 0) {
        // The variable is both left operand and destination: sub_real_var computes variable -
        // pushed value. The same opcodes without a foldable push are handled in the switch below
        // with the value from the stack.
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
            // The jump that ends a loop body, folded in.
            if (const int after = at(i, 2); after >= 0 && is_jump(static_cast<uint16_t>(after))) {
                d.target_ip = word(i + 2, 0);
                if (next_op == add_long_var)
                    f = pick_source<UpdateLongThenJump<add>::Of>(p->src);
                else
                    f = pick_source<UpdateLongThenJump<sub>::Of>(p->src);
                return 3;
            }
            if (next_op == add_long_var)
                f = pick_source<UpdateLong<add>::Of>(p->src);
            else
                f = pick_source<UpdateLong<sub>::Of>(p->src);
            return 2;
        }
        // Just a variable is converted in one step. A constant is pushed first and converted by
        // the operation after it.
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
    // What is left are single instructions that take their operands from the stack or have none,
    // and that were not the middle of a group above.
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
        case dec_long_var: {
            // Treated as adding or subtracting the constant 1, held in `a` like a folded push, so
            // the update handlers are shared with add_long_var and sub_long_var.
            const bool up = op == static_cast<int>(inc_long_var);
            d.dest = var(i, 0);
            d.a.bits = 1;
            if (const int after = at(i, 1); after >= 0 && is_jump(static_cast<uint16_t>(after))) {
                d.target_ip = word(i + 1, 0);
                f = up ? forms_of<&update_long_then_jump<add>>()
                       : forms_of<&update_long_then_jump<sub>>();
                return 2;
            }
            f = up ? forms_of<&update_long<add, Src::Const>>()
                   : forms_of<&update_long<sub, Src::Const>>();
            return 1;
        }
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
            f = forms_of<&update_real<radd, Src::Const>, true>();
            return 1;
        case dec_real_var:
            d.dest = var(i, 0);
            d.a.real = 1.0;
            f = forms_of<&update_real<rsub, Src::Const>, true>();
            return 1;
        case add_real_var:
        case sub_real_var:
        case mul_real_var:
        case div_real_var:
            d.dest = var(i, 0);
            // real_update returns null for other opcodes; the four cases above are exactly those
            // it knows, so the result can be called without a test.
            f = real_update(static_cast<uint16_t>(op))(Src::Stack);
            return 1;
        case next_long:
            // The first operand word is the loop variable, the second the place that the closer
            // jumps back to while the loop goes on.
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
        // The marker does nothing: it starts the operation that follows,
        // unless that is a statement marker (whose position is its own).
        if (at(i, 1) >= 0 && list_[i + 1].op != static_cast<uint16_t>(statement)) {
            if (const size_t more = decode(i + 1, d, f)) return more + 1;
        }
        f = forms_of<&no_effect>();
        return 1;
    }
    // No form for this opcode; run() gives it to run_generic.
    return 0;
}

std::unique_ptr<Translation> Translator::run() {
    // The instructions in the order the threading pass walked them.
    uint32_t end = 0;
    // The walk ends at an unknown opcode, at an instruction whose length cannot be told or that
    // would pass the end, or after opcode 0, which is still listed. `end` is then the number of
    // bytes that are translated and may be less than `size_`.
    while (end + 2 <= size_) {
        // Threaded code holds references instead of opcode numbers, so each word is mapped back
        // before it is looked up.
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
            // Operand fields of the letter j hold jump targets as offsets in the segment; their
            // position differs from opcode to opcode and is taken from the field.
            if (field.letter != 'j') continue;
            const uint16_t to = word(i, field.first_word);
            if (to < size_) target_[to >> 1] = true;
        }
    }
    auto t = std::make_unique<Translation>();
    t->segment = segment_;
    t->size = static_cast<uint16_t>(end);
    // Words inside an instruction or inside a folded group keep kNoOperation. Operations number
    // far fewer than 0xFFFF, as each covers at least one opcode word of a segment of at most 65535
    // bytes, so no index can be taken for that mark.
    t->index.assign((end >> 1) + 1, kNoOperation);
    t->ops.reserve(list_.size() + 1);
    // Kept beside `ops` with one entry for each operation, since whether the position must be
    // recorded can be decided only when the following operations are known.
    std::vector<DecodedHandler> unrecorded_forms;
    std::vector<bool> unrecorded_branches;
    for (size_t i = 0; i < list_.size();) {
        DecodedOp d;
        d.start = list_[i].at;
        d.segment = segment_;
        // The code word at the start, which is the marker's when a marker begins the group.
        d.reference = pc::load16(code_ + d.start);
        Forms f;
        size_t used = decode(i, d, f);
        DecodedHandler unrecorded = nullptr;
        bool branches = false;
        // A statement marker becomes the prefix of a decoded operation after it.
        if (used == 1 && list_[i].op == static_cast<uint16_t>(Op::statement) && at(i, 1) >= 0) {
            // The copy keeps the marker's start and reference, so the joined operation begins
            // where the marker stands. If the next instruction has no form, or a form without a
            // prefix, the copy is dropped, the marker stays its own operation, and the next round
            // decodes that instruction again.
            DecodedOp after = d;
            Forms g;
            if (const size_t more = decode(i + 1, after, g); more && g.after_statement) {
                d = after;
                d.run = g.after_statement;
                unrecorded = g.after_statement_unrecorded;
                branches = g.branches;
                used += more;
                // Cleared so that the assignment below does not put the marker's own handler back
                // over the joined one.
                f = Forms{};
            }
        }
        if (f.plain) d.run = f.plain;
        if (used == 0) {
            // Starts over with a fresh operation, because an attempt that failed may have left
            // operands or other fields in `d`.
            d = DecodedOp{};
            d.start = list_[i].at;
            d.segment = segment_;
            d.reference = pc::load16(code_ + d.start);
            d.run = &run_generic;
            used = 1;
        }
        i += used;
        // Execution goes on here when the operation does not jump: at the instruction after the
        // whole group, or at `end` after the last one.
        d.next = static_cast<uint16_t>(i < list_.size() ? list_[i].at : end);
        t->index[d.start >> 1] = static_cast<uint16_t>(t->ops.size());
        t->ops.push_back(d);
        unrecorded_forms.push_back(unrecorded);
        unrecorded_branches.push_back(branches);
    }
    // A straight statement followed at once by the next one leaves the
    // position to that one; one that branches, also to the statement its
    // jump lands on.
    auto starts_statement = [&](uint16_t at) {
        // The bounds and evenness are tested first, since `index` has no entry for an odd offset
        // or one beyond the end. The code word is then compared through its opcode, as the
        // operation there may have joined the marker with what follows.
        return at < end && (at & 1) == 0 && t->index[at >> 1] != kNoOperation &&
               m_.opcode_of_reference(pc::load16(code_ + at)) ==
                   static_cast<uint16_t>(Op::statement);
    };
    // Replaces handlers only where the position cannot be missed: the next operation in the code,
    // and for one that tests and jumps also its landing place, records its own. The last operation
    // has no successor and keeps the recording form. This comes after the main loop because a
    // branch may jump forward to an operation that was not yet indexed.
    for (size_t k = 0; k + 1 < unrecorded_forms.size(); ++k) {
        if (unrecorded_forms[k] && starts_statement(t->ops[k + 1].start) &&
            (!unrecorded_branches[k] || starts_statement(t->ops[k].target_ip)))
            t->ops[k].run = unrecorded_forms[k];
    }
    // A sentinel behind the last operation, so that stepping past the end finds a handler instead
    // of leaving the vector. It has no entry in `index`, so a jump to `end` is not linked to it.
    DecodedOp last;
    last.start = static_cast<uint16_t>(end);
    last.next = static_cast<uint16_t>(end);
    last.segment = segment_;
    last.run = &end_of_translation;
    t->ops.push_back(last);
    // The last change that may move the elements. The links below are pointers into this vector,
    // so it must not grow or shrink after them.
    t->ops.shrink_to_fit();
    for (DecodedOp& d : t->ops) {
        // Operations run by run_generic are not linked, nor are targets outside the translated
        // code or at odd offsets. Together with the test for kNoOperation below this leaves
        // `target` unset whenever no operation starts at the place.
        if (d.run == &run_generic || d.target_ip >= end || (d.target_ip & 1)) continue;
        const uint16_t i = t->index[d.target_ip >> 1];
        if (i == kNoOperation) continue;
        // Moving on from a marker is a step to the next element, as operations lie in code order.
        // The sentinel has another handler than no_effect, so the walk stops there at the latest.
        d.target = &t->ops[i];
        // A jump to a marker that does nothing lands after it.
        while (d.target->run == &no_effect) ++d.target;
    }
    return t;
}

}  // namespace

// Translates `size` bytes of code at the start of `segment`. The result holds pointers into the
// data segment and the code as they are now, and its operations point at one another, so it is of
// use only while these stay in place; a copy of `ops` would still jump into the original.
std::unique_ptr<Translation> translate_module(Machine& m, uint16_t segment, uint16_t size) {
    return Translator(m, segment, size).run();
}

}  // namespace zin::engine
