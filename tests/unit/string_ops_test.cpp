// The string opcodes, handler by handler: results, which operand comes back
// itself, that every consumed temporary is released, and that the heap holds
// its invariants afterwards (the stress build collects at every allocation,
// so a source read through a stale pointer shows up as wrong bytes).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "data/layout.h"
#include "data/real_formats.h"
#include "data/string_heap.h"
#include "data/string_opcodes.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "runtime/subsystems.h"
#include "support/linked_program.h"
#include "support/string_fixture.h"

namespace zin {
namespace {

using interp::Op;
using pc::FarPtr;

// An operand: a temporary, a string variable, an integer or a real.
struct Arg {
    enum class Kind { Temp, Var, Int, Real } kind;
    std::string text;
    int32_t integer = 0;
    double real = 0.0;
};
Arg T(std::string text) {
    return {Arg::Kind::Temp, std::move(text)};
}
Arg V(std::string text) {
    return {Arg::Kind::Var, std::move(text)};
}
Arg I(int32_t v) {
    return {Arg::Kind::Int, {}, v};
}
Arg R(double v) {
    return {Arg::Kind::Real, {}, 0, v};
}

// The expected result: a string (with the operand it must be, if any), an
// integer or a real.
struct Expect {
    enum class Kind { Text, Int, Real } kind;
    std::string text;
    // With -1 a text result must be a new temporary that is none of the operands. A value from 0
    // up is an index into the operand list, with numeric operands counted too.
    int same = -1;  // the result is operand `same` itself
    int32_t integer = 0;
    double real = 0.0;
};
// Leaves `same` at -1, so a handler that hands back its operand fails the case even when the bytes
// are right.
Expect S(std::string text) {
    return {Expect::Kind::Text, std::move(text)};
}
Expect Same(int operand, std::string text) {
    return {Expect::Kind::Text, std::move(text), operand};
}
// Also serves for truth values: the comparison opcodes give -1 for true and 0 for false.
Expect N(int32_t v) {
    return {Expect::Kind::Int, {}, -1, v};
}
// The real is compared by its bits, so F(0.0) does not accept a negative zero.
Expect F(double v) {
    return {Expect::Kind::Real, {}, -1, 0, v};
}

// One table row. The operands stand in the order they are pushed, so the last one is on top of the
// stack when the opcode runs.
struct Case {
    Op op;
    std::vector<Arg> args;
    Expect expect;
};

// Builds the string byte by byte, so embedded zeros and values from 0x80 up survive. A plain
// literal converted to std::string would be cut at its first zero.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Fixture that runs table rows through one opcode each. Strings are named by their descriptors,
// which is what lets check tell a returned operand from a new string with equal bytes.
class StringOps : public testing::StringVariablesTest {
  protected:
    // Copies the bytes out and leaves the string on the stack, so check can still examine its
    // descriptor and release it afterwards.
    std::string top_text() { return data::string_copy(m, data::slot_string(m)); }

    // Counts the nonzero 32-bit entries in the machine's own descriptor table. A zero entry is a
    // free one, so a result of 0 means that no temporary is left.
    int temps_in_use() {
        int n = 0;
        for (int i = 0; i < data::kTempDescriptors; ++i)
            n += m.mem.read32(
                     FarPtr(m.ds_segment,
                            static_cast<uint16_t>(data::dseg::kTempDescriptorTable + 4 * i))) != 0;
        return n;
    }

    // Pushes the operands; string variables are numbered from 0 in order.
    // Returns the slot contents pushed, for identity checks.
    std::vector<FarPtr> push_args(const std::vector<Arg>& args) {
        // Gets one entry per operand, numbers included, so that its indexes match Expect::same.
        std::vector<FarPtr> pushed;
        int next_var = 0;
        for (const Arg& a : args) {
            switch (a.kind) {
                case Arg::Kind::Temp:
                    pushed.push_back(data::make_temp_string(m, a.text));
                    data::push_string(m, pushed.back());
                    break;
                case Arg::Kind::Var:
                    set(next_var, a.text);
                    // The counter moves only for variables: in {V, I, V} the strings go to
                    // variables 0 and 1. check counts the same way when it reads them back.
                    pushed.push_back(var(next_var++));
                    data::push_string(m, pushed.back());
                    break;
                case Arg::Kind::Int:
                    interp::push_int(m, a.integer);
                    // A null pointer holds the place of a number, and check skips it when it
                    // compares descriptors.
                    pushed.push_back({});
                    break;
                case Arg::Kind::Real:
                    interp::push_real(m, a.real);
                    pushed.push_back({});
                    break;
            }
        }
        return pushed;
    }

    void check(const Case& c, int index) {
        SCOPED_TRACE("case " + std::to_string(index) + ", opcode " +
                     std::to_string(static_cast<int>(c.op)));
        // Starts from an empty evaluation stack, so operands left by a case that failed do not
        // upset the depth test of the next one.
        m.sp = interp::dseg::kEvalStackBase;
        const std::vector<FarPtr> pushed = push_args(c.args);
        run(c.op);
        // A wrong depth ends this case before a missing result is read. It leaves only this
        // function, so check_all still goes on to the next row.
        ASSERT_EQ(depth(), 1);
        switch (c.expect.kind) {
            case Expect::Kind::Text:
                EXPECT_EQ(top_text(), c.expect.text);
                if (c.expect.same >= 0) {
                    EXPECT_EQ(data::slot_string(m), pushed[c.expect.same]) << "the operand itself";
                } else {
                    // Being a temporary is not enough, since a temporary operand would pass this
                    // too. The loop below therefore rules out the descriptor of every string
                    // operand.
                    EXPECT_TRUE(data::is_temp_descriptor(m, data::slot_string(m)))
                        << "a new temporary";
                    for (const FarPtr p : pushed) {
                        if (!p.is_null()) {
                            EXPECT_NE(data::slot_string(m), p);
                        }
                    }
                }
                // The result may be a variable, as for left of V("abcdef") with 6. The test of the
                // variables' bytes further down would then show if this call had damaged it.
                data::string_release_temp(m, data::pop_string(m));
                break;
            case Expect::Kind::Int:
                EXPECT_EQ(top_int(), c.expect.integer);
                break;
            case Expect::Kind::Real:
                // Comparing bits rather than values tells 0.0 from -0.0 and catches an error in
                // the last place. The value is printed because the bits alone are hard to read.
                EXPECT_EQ(bits_of(top_real()), bits_of(c.expect.real)) << top_real();
                break;
        }
        // String variables keep their bytes; every temporary was released.
        int next_var = 0;
        for (const Arg& a : c.args) {
            if (a.kind == Arg::Kind::Var) {
                EXPECT_EQ(get(next_var++), a.text);
            }
        }
        // The test has already released a string result, so anything counted here is an operand or
        // a work string that the opcode left behind.
        EXPECT_EQ(temps_in_use(), 0);
        EXPECT_EQ(data::validate_string_heap(m), "");
    }

    void check_all(const std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) check(cases[i], static_cast<int>(i));
    }
};

// chr uses the low byte of its number: 0x141 becomes 0x41, an "A". In the repeat opcodes the count
// comes first, and an empty result is still a new temporary, even when the source was empty
// itself.
TEST_F(StringOps, BuildingStrings) {
    check_all({
        {Op::chr, {I(0x141)}, S("A")},
        {Op::chr, {I(0)}, S(bytes({0}))},
        {Op::repeat_char, {I(3), I(0x2A)}, S("***")},
        {Op::repeat_char, {I(0), I(0x2A)}, S("")},
        {Op::spaces, {I(4)}, S("    ")},
        {Op::repeat_string, {I(3), T("ab")}, S("ababab")},
        {Op::repeat_string, {I(5), V("xyz")}, S("xyzxyzxyzxyzxyz")},
        {Op::repeat_string, {I(0), T("ab")}, S("")},
        {Op::repeat_string, {I(7), T("")}, S("")},
    });
}

// Bytes are stored lowest first, and pack_word drops the upper half, so 0x12345678 gives 78 56. In
// the older format the exponent is the last byte and the sign is the top bit of the byte before
// it. 10.0 is 1.25 * 2^3, so its exponent byte is 129 + 3 = 0x84 and the fraction 0.25 gives 0x20.
TEST_F(StringOps, PackingNumbers) {
    check_all({
        {Op::pack_word, {I(0x12345678)}, S(bytes({0x78, 0x56}))},
        {Op::pack_long, {I(0x12345678)}, S(bytes({0x78, 0x56, 0x34, 0x12}))},
        {Op::pack_long, {I(-2)}, S(bytes({0xFE, 0xFF, 0xFF, 0xFF}))},
        {Op::pack_real, {R(1.0)}, S(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}))},
        {Op::pack_single, {R(1.0)}, S(bytes({0, 0, 0x80, 0x3F}))},
        {Op::pack_single, {R(-2.5)}, S(bytes({0, 0, 0x20, 0xC0}))},
        {Op::pack_single, {R(1e-50)}, S(bytes({0, 0, 0, 0}))},
        // 1 in the older format: exponent 129 + 0, mantissa 0.
        {Op::pack_old_real, {R(1.0)}, S(bytes({0, 0, 0, 0, 0, 0, 0, 0x81}))},
        {Op::pack_old_real, {R(-0.5)}, S(bytes({0, 0, 0, 0, 0, 0, 0x80, 0x80}))},
        {Op::pack_old_real, {R(0.0)}, S(bytes({0, 0, 0, 0, 0, 0, 0, 0}))},
        {Op::pack_old_single, {R(10.0)}, S(bytes({0, 0, 0x20, 0x84}))},
    });
}

// A source that is too short gives zero, not a number made from the bytes present.
// unpack_long_partial is the exception: it takes missing high bytes as zero, so 1, 2, 3 gives
// 0x030201. Surplus bytes are ignored, and unpack_word does not extend the sign: FF FF is 65535.
TEST_F(StringOps, UnpackingNumbers) {
    check_all({
        {Op::unpack_word, {T(bytes({0xFF, 0xFF}))}, N(65535)},
        {Op::unpack_word, {V(bytes({0x34, 0x12, 0x99}))}, N(0x1234)},
        {Op::unpack_word, {T("x")}, N(0)},
        {Op::unpack_long, {T(bytes({1, 2, 3}))}, N(0)},
        {Op::unpack_long, {T(bytes({0xFE, 0xFF, 0xFF, 0xFF}))}, N(-2)},
        {Op::unpack_long_partial, {T(bytes({1, 2, 3}))}, N(0x30201)},
        {Op::unpack_long_partial, {T("")}, N(0)},
        {Op::unpack_long_partial, {V(bytes({1, 2, 3, 4, 5}))}, N(0x04030201)},
        {Op::unpack_single, {T(bytes({0, 0, 0x20, 0xC0}))}, F(-2.5)},
        {Op::unpack_single, {T(bytes({0, 0, 0x20}))}, F(0.0)},
        {Op::unpack_real, {T(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}))}, F(1.0)},
        {Op::unpack_real, {T(bytes({0, 0, 0, 0, 0, 0, 0xF0}))}, F(0.0)},
        {Op::unpack_old_real, {T(bytes({0, 0, 0, 0, 0, 0, 0x80, 0x80}))}, F(-0.5)},
        {Op::unpack_old_single, {T(bytes({0, 0, 0x20, 0x84}))}, F(10.0)},
        {Op::unpack_old_single, {T(bytes({0, 0x20, 0x84}))}, F(0.0)},
    });
}

// Positions count from 1, and a start below 1 acts as 1. A count of -1 means all that remains,
// while 0 gives a new empty string. When the result would be the whole operand, the operand itself
// comes back without a copy. trim removes spaces but not tabs.
TEST_F(StringOps, MeasuringAndTakingApart) {
    check_all({
        {Op::len, {T("hello")}, N(5)},
        {Op::len, {V("")}, N(0)},
        {Op::asc, {T("A")}, N(65)},
        {Op::asc, {T(bytes({0xE9, 'x'}))}, N(0xE9)},
        {Op::asc, {T("")}, N(0)},
        {Op::first_char, {T("abc")}, S("a")},
        {Op::first_char, {T("")}, Same(0, "")},
        {Op::last_char, {V("abc")}, S("c")},
        {Op::last_char, {T("")}, Same(0, "")},
        {Op::left, {T("abcdef"), I(2)}, S("ab")},
        {Op::left, {T("abcdef"), I(0)}, S("")},
        {Op::left, {T("abcdef"), I(-1)}, Same(0, "abcdef")},
        {Op::left, {V("abcdef"), I(6)}, Same(0, "abcdef")},
        {Op::right, {V("abcdef"), I(2)}, S("ef")},
        {Op::right, {T("abcdef"), I(0)}, S("")},
        {Op::right, {T("abcdef"), I(99)}, Same(0, "abcdef")},
        {Op::mid, {T("abcdef"), I(2), I(3)}, S("bcd")},
        {Op::mid, {T("abcdef"), I(0), I(2)}, S("ab")},
        {Op::mid, {T("abcdef"), I(1), I(2)}, S("ab")},
        {Op::mid, {T("abcdef"), I(-5), I(2)}, S("ab")},
        {Op::mid, {T("abcdef"), I(4), I(-1)}, S("def")},
        {Op::mid, {V("abcdef"), I(6), I(9)}, S("f")},
        {Op::mid, {T("abcdef"), I(7), I(1)}, S("")},
        {Op::mid, {T("abcdef"), I(1000), I(1)}, S("")},
        {Op::mid, {T("abcdef"), I(1), I(-1)}, Same(0, "abcdef")},
        {Op::trim, {T("  a b ")}, S("a b")},
        {Op::trim, {T("   ")}, S("")},
        {Op::trim, {T("")}, Same(0, "")},
        {Op::trim, {V("ab")}, Same(0, "ab")},
        {Op::trim, {T("\tx ")}, S("\tx")},
    });
}

// If one operand is empty, the other comes back itself and nothing is copied. With both empty the
// second is returned, so the first one has to be released.
TEST_F(StringOps, Concatenation) {
    check_all({
        {Op::concat, {T("ab"), T("cd")}, S("abcd")},
        {Op::concat, {V("ab"), V("cd")}, S("abcd")},
        {Op::concat, {V("ab"), T("cd")}, S("abcd")},
        {Op::concat, {T(""), V("xy")}, Same(1, "xy")},
        {Op::concat, {V("xy"), T("")}, Same(0, "xy")},
        {Op::concat, {T(""), T("")}, Same(1, "")},
    });
}

// Bytes compare as unsigned: 0x80 is above "z" (0x7A), where a signed comparison would put it
// below. The first differing byte decides before the length does, so "ABD" is greater than "ABCD".
// If one string is the start of the other, the shorter is the smaller.
TEST_F(StringOps, Comparisons) {
    const std::string high = bytes({0x80});
    check_all({
        {Op::lt_string, {T("ABC"), T("ABCD")}, N(-1)},
        {Op::gt_string, {T("ABD"), V("ABCD")}, N(-1)},
        {Op::gt_string, {T(high), T("z")}, N(-1)},
        {Op::lt_string, {T(high), T("z")}, N(0)},
        {Op::eq_string, {T("abc"), V("abc")}, N(-1)},
        {Op::eq_string, {T("abc"), T("abd")}, N(0)},
        {Op::eq_string, {T("abc"), T("ab")}, N(0)},
        {Op::eq_string, {T(""), T("")}, N(-1)},
        {Op::ne_string, {T("abc"), T("ab")}, N(-1)},
        {Op::ne_string, {V("abc"), T("abc")}, N(0)},
        {Op::le_string, {T("abc"), T("abc")}, N(-1)},
        {Op::le_string, {T("abd"), T("abc")}, N(0)},
        {Op::ge_string, {T("abc"), T("abc")}, N(-1)},
        {Op::ge_string, {T(""), T("a")}, N(0)},
        {Op::min_string, {T("b"), V("a")}, Same(1, "a")},
        {Op::min_string, {V("a"), T("b")}, Same(0, "a")},
        {Op::max_string, {T("b"), T("a")}, Same(0, "b")},
        {Op::max_string, {T("a"), T("ab")}, Same(1, "ab")},
    });
}

TEST_F(StringOps, EqualStringsChooseByOperand) {
    // The smaller of two equal strings is the second, the greater the first.
    for (const Op op : {Op::min_string, Op::max_string}) {
        m.sp = interp::dseg::kEvalStackBase;
        const FarPtr a = data::make_temp_string(m, std::string_view("same"));
        const FarPtr b = data::make_temp_string(m, std::string_view("same"));
        data::push_string(m, a);
        data::push_string(m, b);
        run(op);
        // Both strings hold the same bytes, so only the descriptor shows which one was chosen. The
        // other must already have been released, because the test pops and releases just this one.
        EXPECT_EQ(data::slot_string(m), op == Op::min_string ? b : a);
        data::string_release_temp(m, data::pop_string(m));
        EXPECT_EQ(temps_in_use(), 0);
    }
}

// Results are positions in the whole text, not relative to the start: "bc" in "abcabc" from 3 is
// at 5. The "aab" row needs the search to try again one byte on after a partial match. Backwards,
// the match must lie wholly before the start: in "abab" from 4 the match at 3 covers byte 4, so
// the answer is 1. There -1 searches from the end, while forwards it finds nothing.
TEST_F(StringOps, Searching) {
    check_all({
        {Op::instr, {T("abc"), T(""), I(1)}, N(0)},
        {Op::instr, {T("abc"), T("b"), I(3)}, N(0)},
        {Op::instr, {T("abc"), T("b"), I(2)}, N(2)},
        {Op::instr, {V("abcabc"), V("bc"), I(0)}, N(2)},
        {Op::instr, {T("abcabc"), T("bc"), I(1)}, N(2)},
        {Op::instr, {T("abcabc"), T("bc"), I(3)}, N(5)},
        {Op::instr, {T("abcabc"), T("bc"), I(-1)}, N(0)},
        {Op::instr, {T("aab"), T("ab"), I(1)}, N(2)},
        {Op::instr, {T("abc"), T("abcd"), I(1)}, N(0)},
        {Op::instr, {T("abc"), T("c"), I(99)}, N(0)},
        {Op::instr_back, {T("xyz"), T("z"), I(3)}, N(0)},
        {Op::instr_back, {T("xyz"), T("z"), I(4)}, N(3)},
        {Op::instr_back, {T("xyz"), T("z"), I(0)}, N(0)},
        {Op::instr_back, {T("abab"), T("ab"), I(-1)}, N(3)},
        {Op::instr_back, {V("abab"), T("ab"), I(4)}, N(1)},
        {Op::instr_back, {T("abab"), T(""), I(-1)}, N(0)},
        {Op::instr_back, {T("ab"), T("abc"), I(-1)}, N(0)},
    });
}

// A temporary is changed in place and comes back itself, while a variable is copied first so that
// it keeps its bytes. An empty variable has nothing to change and is returned as it is.
TEST_F(StringOps, CaseReversalOfCopiesAndTemporaries) {
    // This list and the next are paired by index: upper_accented turns 0x81 into 0x9A, and
    // lower_accented turns it back. Keep them in step when adding a byte. The plain upper and
    // lower leave both lists alone.
    const std::string accented = bytes({0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4});
    const std::string capitals = bytes({0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5});
    const std::string others = bytes({0x83, 0xE1, 0xFF, 0x9B});
    // The characters {, `, [ and @ sit directly beside the letter ranges, so a bound that is off
    // by one would change one of them.
    check_all({
        {Op::upper, {V("abz{`AZ")}, S("ABZ{`AZ")},
        {Op::upper, {T("abc")}, Same(0, "ABC")},
        {Op::upper, {T(accented)}, Same(0, accented)},
        {Op::lower, {V("ABZ[@az")}, S("abz[@az")},
        {Op::lower, {T(capitals)}, Same(0, capitals)},
        {Op::upper_accented, {V("a" + accented + others)}, S("A" + capitals + others)},
        {Op::lower_accented, {T("A" + capitals + others)}, Same(0, "a" + accented + others)},
        {Op::upper, {V("")}, Same(0, "")},
        {Op::reverse, {V("abc")}, S("cba")},
        {Op::reverse, {T("abcd")}, Same(0, "dcba")},
        {Op::reverse, {T("")}, Same(0, "")},
    });
}

// A digit count or width pads on the left and otherwise keeps the rightmost characters: 8 is octal
// 10, and one digit of it is "0"; 1234.5 in width 3 is "4.5". For dec_string_digits the sign takes
// one of the places, hence "-0042". The fixed form rounds halves away from zero, so 2.375 becomes
// 2.38 and -0.5 becomes -1.
TEST_F(StringOps, NumbersToText) {
    check_all({
        {Op::hex_string, {I(-1)}, S("FFFFFFFF")},
        {Op::oct_string, {I(8)}, S("10")},
        {Op::bin_string, {I(0)}, S("0")},
        {Op::dec_string, {I(-42)}, S("-42")},
        {Op::hex_string_digits, {I(255), I(4)}, S("00FF")},
        {Op::oct_string_digits, {I(8), I(1)}, S("0")},
        {Op::bin_string_digits, {I(5), I(6)}, S("000101")},
        {Op::dec_string_digits, {I(-42), I(5)}, S("-0042")},
        {Op::dec_string_digits, {I(-42), I(0)}, S("")},
        {Op::real_string, {R(-2.5)}, S("-2.5")},
        {Op::real_string, {R(1e12)}, S("1.0E+012")},
        {Op::real_string_width, {R(2.5), I(5)}, S("  2.5")},
        {Op::real_string_width, {R(1234.5), I(3)}, S("4.5")},
        {Op::real_string_width, {R(1.0), I(0)}, S("")},
        {Op::real_string_fixed, {R(2.375), I(8), I(2)}, S("    2.38")},
        {Op::real_string_fixed, {R(-0.5), I(5), I(0)}, S("   -1")},
    });
}

// val skips leading spaces and stops at the first character that does not fit the number. Text
// without a number gives 0.0, and so does one too large for a real. number_length includes the
// skipped spaces, so "  12abc" gives 2 + 2 = 4.
TEST_F(StringOps, TextToNumbers) {
    check_all({
        {Op::val, {T("  12abc")}, F(12.0)},
        {Op::val, {V("$FF")}, F(255.0)},
        {Op::val, {T("&H10")}, F(16.0)},
        {Op::val, {T("1E5000")}, F(0.0)},
        {Op::val, {T("-")}, F(0.0)},
        {Op::val, {T("-1.5e1x")}, F(-15.0)},
        {Op::number_length, {T("  12abc")}, N(4)},
        {Op::number_length, {T("$FF")}, N(3)},
        {Op::number_length, {T("1E+")}, N(2)},
        {Op::number_length, {T("x1")}, N(0)},
        {Op::number_length, {T("")}, N(0)},
    });
}

// ---- the operations that change their destination ----

TEST_F(StringOps, InPlaceChangesKeepTheBlock) {
    struct InPlaceCase {
        Op op;
        std::string destination;
        // Pushed between the destination and the source. The list stays empty for set_left and
        // set_right, which take no position or count.
        std::vector<int32_t> numbers;  // p and n of 156
        std::string source;
        std::string result;
    };
    // The destination never changes length. set_left and set_right pad a short source with spaces,
    // and of a long one both take the first bytes. set_mid does not pad: it writes no more than
    // the count, the source or the room left allows. From 5 in six bytes just "XY" of "XYZ" fits,
    // and from 7 nothing does.
    const InPlaceCase cases[] = {
        {Op::set_left, "abcde", {}, "XY", "XY   "},
        {Op::set_left, "abc", {}, "12345", "123"},
        {Op::set_left, "", {}, "12345", ""},
        {Op::set_right, "abcde", {}, "XY", "   XY"},
        {Op::set_right, "abc", {}, "12345", "123"},
        {Op::set_mid, "abcdef", {2, 3}, "XYZW", "aXYZef"},
        {Op::set_mid, "abcdef", {0, -1}, "XY", "XYcdef"},
        {Op::set_mid, "abcdef", {5, 9}, "XYZ", "abcdXY"},
        {Op::set_mid, "abcdef", {7, 9}, "XYZ", "abcdef"},
        {Op::set_mid, "abcdef", {2, 1}, "XYZ", "aXcdef"},
        {Op::set_mid, "", {1, 9}, "XYZ", ""},
    };
    // A temporary source has to be released by the opcode, while a variable source must not be.
    // Running each row both ways covers the two paths.
    for (const bool temporary_source : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.destination + " <- " + c.source);
            m.sp = interp::dseg::kEvalStackBase;
            set(0, c.destination);
            data::push_string(m, var(0));
            for (const int32_t v : c.numbers) interp::push_int(m, v);
            if (temporary_source) {
                data::push_temp_string(m, c.source);
            } else {
                set(1, c.source);
                data::push_string(m, var(1));
            }
            // The destination's block where it lies when the operation runs.
            const FarPtr block = data::descriptor_block(m, var(0));
            run(c.op);
            // These opcodes are statements: they consume their operands and push no result.
            EXPECT_EQ(depth(), 0);
            EXPECT_EQ(get(0), c.result);
            // The same block as before shows that the bytes were overwritten where they lay and
            // that no new string was assigned.
            EXPECT_EQ(data::descriptor_block(m, var(0)), block);
            EXPECT_EQ(temps_in_use(), 0);
            EXPECT_EQ(data::validate_string_heap(m), "");
        }
    }
}

// Source and destination are the same bytes and overlap. Copying forwards byte by byte would read
// "a" again at the third step, after it had replaced "c", and give "ababab". The right result
// needs the source as it was before the first write.
TEST_F(StringOps, InPlaceFromItself) {
    set(0, "abcdef");
    data::push_string(m, var(0));
    interp::push_int(m, 3);
    interp::push_int(m, 9);
    data::push_string(m, var(0));
    run(Op::set_mid);
    EXPECT_EQ(get(0), "ababcd");
}

TEST_F(StringOps, StringsAndMemory) {
    const FarPtr block = far_block();
    // 487 appends a zero byte, 489 does not.
    m.mem.fill(block.linear(), 16, 0xEE);
    interp::push_far(m, block);
    data::push_temp_string(m, "abc");
    run(Op::store_asciiz);
    // Offset 4 lies just behind the three characters and the zero byte of the first store.
    interp::push_far(m, block + 4);
    data::push_temp_string(m, "xy");
    run(Op::store_bytes);
    EXPECT_EQ(depth(), 0);
    std::vector<uint8_t> stored(8);
    m.mem.read_block(block.linear(), stored);
    // The 0xEE filling shows what was written: the zero at offset 3 comes from the first store,
    // and the untouched offset 6 proves that the second added none.
    EXPECT_EQ(stored, (std::vector<uint8_t>{'a', 'b', 'c', 0, 'x', 'y', 0xEE, 0xEE}));

    // 486 reads up to the zero byte, 488 a count of bytes.
    interp::push_far(m, block);
    run(Op::string_from_asciiz);
    EXPECT_EQ(top_text(), "abc");
    data::string_release_temp(m, data::pop_string(m));
    // Starts at the "c", so the range contains the zero byte. It must be copied like any other,
    // since here the count alone sets the length.
    interp::push_far(m, block + 2);
    interp::push_int(m, 4);
    run(Op::string_from_memory);
    EXPECT_EQ(top_text(), bytes({'c', 0, 'x', 'y'}));
    data::string_release_temp(m, data::pop_string(m));

    // A read that runs past the end of its segment wraps to its start.
    const FarPtr end(block.segment, 0xFFFE);
    // Offset 0xFFFE leaves two bytes in the segment. A count of 4 therefore takes "pq" and then
    // the bytes at offsets 0 and 1, which the expected value reads straight from memory.
    m.mem.write8(end, 'p');
    m.mem.write8(end + 1, 'q');
    interp::push_far(m, end);
    interp::push_int(m, 4);
    run(Op::string_from_memory);
    EXPECT_EQ(
        top_text(),
        "pq" + std::string(reinterpret_cast<const char*>(m.mem.raw(FarPtr(block.segment, 0))), 2));
    data::string_release_temp(m, data::pop_string(m));

    // 157: the address of a string's bytes, the operand kept.
    set(0, "hello");
    data::push_string(m, var(0));
    run(Op::string_address);
    EXPECT_EQ(m.mem.read8(FarPtr::unpack(static_cast<uint32_t>(top_int()))), 'h');
    interp::drop(m);
    // An empty string's address reads as zero bytes.
    data::push_temp_string(m, "");
    // The descriptor is noted before the opcode runs, because an integer is on top afterwards. The
    // opcode does not release its operand, so the test does that through this pointer.
    const FarPtr empty_temp = data::slot_string(m);
    run(Op::string_address);
    EXPECT_EQ(m.mem.read16(FarPtr::unpack(static_cast<uint32_t>(top_int()))), 0);
    interp::drop(m);
    data::string_release_temp(m, empty_temp);
    EXPECT_EQ(temps_in_use(), 0);
    EXPECT_EQ(data::validate_string_heap(m), "");
}

// The literal's text follows the opcode as 16-bit words with the low byte first. "abc" takes a
// count and two words, and the high byte of the last word is padding. A count of 0 has no words
// after it.
TEST_F(StringOps, StringLiteralAndZeroCut) {
    // "abc": count 3, then the bytes padded to even.
    run(Op::string_literal, {3, 'a' | ('b' << 8), 'c'});
    EXPECT_EQ(top_text(), "abc");
    data::string_release_temp(m, data::pop_string(m));
    run(Op::string_literal, {0});
    EXPECT_EQ(top_text(), "");
    data::string_release_temp(m, data::pop_string(m));

    // Selector 14 of the system function: the bytes before the first zero.
    data::push_temp_string(m, bytes({'a', 'b', 0, 'c'}));
    // Called directly, not through an opcode. It works on the top of the stack like the handlers
    // do: a cut makes a new string, and otherwise the operand stays there.
    data::string_before_zero(m);
    EXPECT_EQ(top_text(), "ab");
    data::string_release_temp(m, data::pop_string(m));
    set(0, "abc");
    data::push_string(m, var(0));
    data::string_before_zero(m);
    EXPECT_EQ(data::slot_string(m), var(0)) << "no zero byte: the operand itself";
    interp::drop(m);
    EXPECT_EQ(temps_in_use(), 0);
}

// ---- errors ----

TEST_F(StringOps, LengthLimits) {
    struct ErrorCase {
        Op op;
        std::vector<Arg> args;
        // 0 means that the opcode must succeed, which pins down the last length allowed next to
        // the first one refused.
        interp::ErrorCode error;
    };
    // Two halves make 32768, which is too long. With 16376 the sum is 32760, the longest string
    // allowed.
    const std::string half(16384, 'h');
    // For repeat_string the count is checked as well as the product: 65536 fails even with an
    // empty string, whose total is 0. 0x10001 guards against using just the low 16 bits, which
    // would be a harmless count of 1.
    const ErrorCase cases[] = {
        {Op::spaces, {I(32760)}, 0},
        {Op::spaces, {I(32761)}, 13},
        {Op::repeat_char, {I(-1), I(65)}, 13},
        {Op::concat, {T(half), T(half)}, 13},
        {Op::concat, {T(half), T(std::string(16376, 'x'))}, 0},
        {Op::repeat_string, {I(65536), T("")}, 13},
        {Op::repeat_string, {I(3), T(std::string(10923, 'x'))}, 13},  // 32769
        {Op::repeat_string, {I(0x10001), T("a")}, 13},
        {Op::repeat_string, {I(4095), T("12345678")}, 0},  // 32760
        {Op::pack_single, {R(1e39)}, 5},
        {Op::pack_single, {R(3.4028235677973366e38)}, 5},  // rounds up past the range
        {Op::pack_single, {R(3.4028234663852886e38)}, 0},  // the largest single
        {Op::pack_single, {R(INFINITY)}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.op)));
        m.sp = interp::dseg::kEvalStackBase;
        push_args(c.args);
        EXPECT_EQ(error_of(c.op), c.error);
        // A successful case leaves its result unreleased, so the temporaries are cleared here to
        // give the next row an empty table.
        data::release_all_temps(m);
        EXPECT_EQ(data::validate_string_heap(m), "");
    }
}

TEST_F(StringOps, TooManyTemporaries) {
    // 100 characters that nothing consumes hold every temporary.
    for (int i = 0; i < 100; ++i) {
        interp::push_int(m, 65);
        // The results stay on the stack unreleased, so this loop fills the table one entry at a
        // time. The assertion stops the test if it fills up too soon.
        ASSERT_EQ(error_of(Op::chr), 0);
    }
    EXPECT_EQ(temps_in_use(), 100);
    interp::push_int(m, 66);
    EXPECT_EQ(error_of(Op::chr), 14);
    // The error leaves no temporary in use, not even the 100 whose descriptors were still on the
    // stack. Those stack entries must not be used as strings afterwards.
    EXPECT_EQ(temps_in_use(), 0);
    EXPECT_EQ(data::validate_string_heap(m), "");
}

// ---- translation through an array ----

int temps_in_use_of(interp::Machine& m) {
    // The same count as in the fixture, but for any machine: the tests below run whole programs,
    // each with a machine of its own.
    int n = 0;
    for (int i = 0; i < data::kTempDescriptors; ++i)
        n += m.mem.read32(FarPtr(m.ds_segment, static_cast<uint16_t>(
                                                   data::dseg::kTempDescriptorTable + 4 * i))) != 0;
    return n;
}

TEST(StringTranslate, ReleasesTheStringBeforeAnError) {
    struct TableCase {
        const char* dimension;  // the code that dimensions T
        int error;
    };
    // The size and shape of the table are checked before any byte is looked up. The letters of
    // "abc" index no higher than 99, yet a bound of 254 is refused, and so are the arrays with two
    // dimensions.
    const TableCase cases[] = {
        {"push_long_const 254\n dim_byte_array T", 20},
        {"push_long_const 15\n push_long_const 15\n dim_byte_array_n T, 2", 8},
        {"push_long_const 1\n push_long_const 1000\n dim_byte_array_n T, 2", 8},
        {"", 8},  // not dimensioned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dimension);
        // The string is pushed before the array. When translate refuses the array, the literal's
        // temporary is therefore already on the stack and has to be released on the error path.
        testing::LinkedProgram program(std::string(".var byte_array T\n statement\n") +
                                       c.dimension +
                                       "\n string_literal \"abc\"\n push_byte_array T\n"
                                       " translate\n end_program\n");
        EXPECT_TRUE(program.run().error(c.error));
        EXPECT_EQ(temps_in_use_of(program.m), 0);
        EXPECT_EQ(data::validate_string_heap(program.m), "");
    }
}

TEST(StringTranslate, BooleanTableStaysInsideTheArray) {
    // A boolean table gives FFh for a set element and 0 for a clear one.
    testing::LinkedProgram program(R"(
.var bool_array T
    statement
    push_long_const 299
    dim_bool_array T
    push_long_const 62h
    push_minus_1
    store_bool_elem T
    string_literal "abc"
    push_bool_array T
    translate
    unpack_long_partial
    print_hex
    end_program
)");
    // Element 62h is "b", so "abc" translates to the bytes 00 FF 00. unpack_long_partial reads
    // them lowest first as 0x00FF00, and the printed number has no leading zeros.
    const testing::Outcome outcome = program.run();
    EXPECT_TRUE(outcome.ended()) << outcome;
    EXPECT_EQ(outcome.out, "FF00");  // 0, FFh, 0
}

// ---- the real formats ----

TEST(RealFormats, SinglePrecision) {
    struct SingleCase {
        double value;
        uint32_t bits;
    };
    // A half rounds up, not to even: 1 + 2^-24 lies midway between two singles and becomes
    // 0x3F800001, where the usual rule would give 0x3F800000. Results below the normal range
    // become zero instead of denormal, and negative zero loses its sign.
    const SingleCase cases[] = {
        {1.0, 0x3F800000},
        {-2.5, 0xC0200000},
        {0.1, 0x3DCCCCCD},  // rounded up on the highest dropped bit
        {1.0 + 0x1p-24, 0x3F800001},
        {1.0 + 0x1p-25, 0x3F800000},
        {0x1.ffffffp0, 0x40000000},  // a carry into the exponent
        {0.0, 0},
        {-0.0, 0},
        {0x1p-126, 0x00800000},  // the smallest normal single
        {0x1p-127, 0},           // below it: 0.0
    };
    pc::VirtualPc pc;
    interp::Machine m(pc, pc.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs),
                      runtime::subsystems());
    for (const auto& c : cases) {
        EXPECT_EQ(data::real_to_single(m, c.value), c.bits) << c.value;
    }
    // Widening a single to a double is exact, so the expected value is the compiler's own 0.1f and
    // not the double 0.1.
    EXPECT_EQ(data::single_to_real(0x3DCCCCCD), static_cast<double>(0.1f));
    EXPECT_EQ(data::single_to_real(0xC0200000), -2.5);
    // Upper 16 bits zero apart from the sign: 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(data::single_to_real(0x8000FFFF)), 0u);
}

TEST(RealFormats, OlderFormat) {
    // The top byte is the exponent plus 129, the next bit the sign, and the other 55 bits the
    // fraction without its leading 1. 0.75 is 1.5 * 2^-1, which gives 0x80 and then 0x40 for the
    // half.
    EXPECT_EQ(data::real_to_older(1.0), 0x8100000000000000u);
    EXPECT_EQ(data::real_to_older(-1.0), 0x8180000000000000u);
    EXPECT_EQ(data::real_to_older(0.75), 0x8040000000000000u);
    // The exponent byte would be -129 + 129 = 0, which is kept for zero, so the value is lost. The
    // next power of two gets byte 1 and is the smallest that can be stored.
    EXPECT_EQ(data::real_to_older(0x1p-129), 0u);
    EXPECT_EQ(data::real_to_older(0x1p-128), 0x0100000000000000u);
    // 126 + 129 = 255 is the highest exponent byte, so the next power of two no longer fits.
    EXPECT_EQ(data::real_to_older(0x1p126), 0xFF00000000000000u);
    // Above the exponent byte: every bit set, the sign kept.
    EXPECT_EQ(data::real_to_older(0x1p127), 0xFF7FFFFFFFFFFFFFu);
    EXPECT_EQ(data::real_to_older(-1e300), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(data::real_to_older(0.0), 0u);
    // Back again: the three low bits of the 8-byte form are dropped.
    for (const double v : {1.0, -0.75, 3.141592653589793, 1e-30, -1e30}) {
        // Exact equality is justified, since a double has 52 fraction bits and this format has
        // room for 55. Zero cannot join the list: it is stored as 0, which reads back as 2^-129.
        EXPECT_EQ(data::older_to_real(data::real_to_older(v)), v);
    }
    EXPECT_EQ(data::older_to_real(0x0100000000000000u), 0x1p-128);
    // Exponent byte 0 follows the same rule: a tiny real, not 0.0.
    EXPECT_EQ(data::older_to_real(0), 0x1p-129);
}

}  // namespace
}  // namespace zin
