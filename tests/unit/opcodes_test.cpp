#include <gtest/gtest.h>

#include "interp/core/opcodes.h"

namespace zin::interp {
namespace {

TEST(Opcodes, MnemonicsAndNumberFormsResolve) {
    EXPECT_EQ(find_opcode("end_program"), 0);
    EXPECT_EQ(find_opcode("statement"), 277);
    EXPECT_EQ(find_opcode("op277"), 277);
    EXPECT_EQ(find_opcode("op1063"), 1063);
    EXPECT_FALSE(find_opcode("op1064"));
    EXPECT_FALSE(find_opcode("op"));
    EXPECT_FALSE(find_opcode("no_such_opcode"));
}

}  // namespace
}  // namespace zin::interp
