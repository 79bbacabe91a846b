/*
 * Checks two lookups on the opcode table: from a mnemonic or an op-number spelling to the opcode
 * number, and from an opcode to its variable operands with their areas.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "interp/core/opcodes.h"

namespace zin::interp {
namespace {

// The op form is probed on both sides of its limit: 1063 still resolves and 1064 does not. A bare
// op without digits must fail too.
TEST(Opcodes, MnemonicsAndNumberFormsResolve) {
    EXPECT_EQ(find_opcode("end_program"), 0);
    EXPECT_EQ(find_opcode("statement"), 277);
    EXPECT_EQ(find_opcode("op277"), 277);
    EXPECT_EQ(find_opcode("op1063"), 1063);
    EXPECT_FALSE(find_opcode("op1064"));
    EXPECT_FALSE(find_opcode("op"));
    EXPECT_FALSE(find_opcode("no_such_opcode"));
}

// The variable operands of each instruction shape and the areas they name,
// as the threading pass relocates them and the tools name them.
TEST(Opcodes, VariableOperandsNameTheirAreas) {
    struct Case {
        Op op;
        std::vector<std::pair<int, int>> variables;  // operand word, area
    };
    const Case cases[] = {
        {Op::push_long_var, {{0, 1}}},
        {Op::store_real_const_var, {{4, 0}}},
        {Op::store_long_const_var, {{2, 1}}},
        {Op::store_int_const_var, {{1, 3}}},
        {Op::for_byte, {{0, 4}}},
        {Op::swap_real_var, {{0, 0}, {1, 0}}},
        {Op::copy_real_var, {{0, 0}, {1, 0}}},
        {Op::swap_string_var, {{0, 5}, {1, 5}}},
        {Op::push_integer_field, {{0, 17}, {1, 14}}},
        {Op::new_record, {{0, 17}, {1, 13}}},
        {Op::call_proc, {{0, 12}}},
        {Op::label, {{0, 21}}},
        {Op::for_local_long, {}},
        {Op::trap_start, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> found;
        // Fields with another letter are skipped, so an empty list in the table means no variable
        // operand, not an instruction without operands. The order of the fields counts as well.
        for (const OperandField& field : operand_fields(static_cast<uint16_t>(c.op)))
            if (field.letter == 'v') found.emplace_back(field.first_word, field.area);
        EXPECT_EQ(found, c.variables) << op_info(c.op).mnemonic;
    }
}

}  // namespace
}  // namespace zin::interp
