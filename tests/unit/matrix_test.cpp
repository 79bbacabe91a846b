// Matrix operations: the determinant's pivoting and singularity threshold,
// the rank, inversion with pivots off the diagonal, the start index and its
// reset, normalisation, masking, block copies at the edges of their arrays,
// printing limits, the shape errors and the temporary blocks.
#include <gtest/gtest.h>

#include <string>

#include "math/matrix/state.h"
#include "support/linked_program.h"

namespace zin {
namespace {

using testing::LinkedProgram;
using testing::Outcome;

// The bodies below name these arrays without declaring them, since program() puts this text in
// front of each one. The arrays start without dimensions: a body has to dimension one before
// filling it, and not_dimensioned_prints_nothing relies on A having none. A body may open with a
// further .var line, as the last test does for X.
constexpr const char* kDeclarations = ".var real_array A, B, C, D\n.var long_array L\n";

// Wraps a body into a complete source text. The body is placed directly after the declarations,
// and the newline before end_program lets it end with or without one of its own.
std::string program(const std::string& body) {
    return std::string(kDeclarations) + body + "\n    end_program\n";
}

// Dimensions real array NAME to bounds r and c and fills it from the data
// items from the start index.
std::string matrix(const std::string& name, int r, int c, const std::string& items) {
    // r and c are upper bounds, not counts. With index base 0, bounds 3 and 3 give 4 by 4
    // elements, and the start index decides how many are read: 16 items after kStartZero, but 9
    // with the start index at 1, which leaves row 0 and column 0 unread. The item list must
    // therefore match the start index in force at this point of the body.
    return "    push_word_const " + std::to_string(r) + "\n    push_word_const " +
           std::to_string(c) + "\n    dim_real_array_n " + name + ", 2\n    push_real_array " +
           name + "\n    mat_read_data\n    data_record \"" + items + "\"\n";
}
// The one-dimensional counterpart of matrix(), with the same rule for the bound: n = 4 takes five
// items after kStartZero and four with the start index at 1.
std::string vector(const std::string& name, int n, const std::string& items) {
    return "    push_word_const " + std::to_string(n) + "\n    dim_real_array " + name +
           "\n    push_real_array " + name + "\n    mat_read_data\n    data_record \"" + items +
           "\"\n";
}
// A width and decimals of 0 give the plain format, such as 0.5, while 6 and 2 give fixed columns,
// such as " -0.50". Printing begins at the start index too, so a body that must show row 0 or
// element 0 puts kStartZero before this.
std::string print(const std::string& name, int w = 0, int d = 0) {
    return "    push_real_array " + name + "\n    push_word_const " + std::to_string(w) +
           "\n    push_word_const " + std::to_string(d) + "\n    mat_print\n";
}
// For operations that leave a real result on the stack, such as determinants, ranks and dot
// products, rather than storing into an array.
std::string print_top() {
    return "    print_real\n    newline\n";
}
// Changes the start index from its initial 1 to 0 for everything that follows in the body. Its
// place matters: before matrix() it makes the data fill row 0 and column 0 as well, whereas just
// before print() it merely reveals what those positions hold after an operation that ran with 1.
constexpr const char* kStartZero = "    push_0\n    mat_set_start\n";

struct Case {
    // Becomes the last part of the test's name through the lambda given to each suite, so it must
    // consist of letters, digits and underscores and be unique within its suite.
    const char* name;
    std::string body;
    std::string out;
    int error = 0;  // 0: the program ends normally
};

// One fixture serves all the suites below. They differ just in their lists of cases, so a new case
// needs no new test code.
class MatrixPrograms : public ::testing::TestWithParam<Case> {};

// Builds and runs the case's program in a machine of its own, so neither the start index nor the
// arrays carry over from one case to the next.
TEST_P(MatrixPrograms, PrintWhatTheyShould) {
    LinkedProgram p(program(GetParam().body));
    const Outcome outcome = p.run();
    // A case expects either a normal end or one exact error number; a different runtime error
    // fails the test just as a normal end would.
    if (GetParam().error == 0)
        EXPECT_TRUE(outcome.ended()) << outcome;
    else
        EXPECT_TRUE(outcome.error(GetParam().error)) << outcome;
    // Checked for failing programs as well: an empty expected text there means that nothing may be
    // printed before the error. The checks above are EXPECTs, so this comparison still runs and
    // shows the output when the outcome is wrong.
    EXPECT_EQ(outcome.out, GetParam().out);
}

// A 4 by 4 matrix with ones from corner to corner. Two row exchanges turn it into the identity,
// and two sign changes cancel, hence the determinant 1 with pivoting.
const std::string kAntiDiagonal =
    std::string(kStartZero) + matrix("A", 3, 3, "0,0,0,1, 0,0,1,0, 0,1,0,0, 1,0,0,0");

// In block_of_three the first block starts at (1, 1); its limit of 7 is cut to the three rows and
// columns left, giving 2 * 3 * 4 = 24. The second starts at (1, 2) with limit 2 and holds 0,0 and
// 3,0, so its determinant is 0. The threshold case uses 4e-10 because 2^-31 is about 4.66e-10. In
// rank_of_dependent_block the inner rows 1,2 and 2,4 are multiples, giving 1, while the whole
// matrix has determinant -25 and so rank 3.
INSTANTIATE_TEST_SUITE_P(
    Determinants, MatrixPrograms,
    ::testing::Values(
        // Pivoting finds the ones; without it the zero pivots leave their
        // columns uneliminated.
        Case{"anti_diagonal_pivoting",
             kAntiDiagonal + "    push_real_array A\n    mat_det\n" + print_top(), "1\n"},
        Case{"anti_diagonal_no_pivoting",
             kAntiDiagonal + "    push_real_array A\n    mat_det_no_pivot\n" + print_top(), "0\n"},
        // A pivot below 2^-31 leaves its column as it is, but elimination
        // clears such an element in a later row, so the rank leaves it out.
        Case{"pivot_below_threshold",
             std::string(kStartZero) + matrix("A", 3, 3, "4e-10,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1") +
                 "    push_real_array A\n    mat_det_no_pivot\n" + print_top() +
                 "    push_real_array A\n    mat_rank\n" + print_top(),
             "4.0E-010\n3\n"},
        Case{"five_by_five",
             std::string(kStartZero) +
                 matrix("A", 4, 4, "2,1,0,0,3, 1,3,1,0,0, 0,1,4,1,0, 0,0,1,5,1, 3,0,0,1,6") +
                 "    push_real_array A\n    mat_det\n" + print_top(),
             "30\n"},
        // The block forms: from (r0, c0), at most limit elements square.
        Case{"block_of_three",
             std::string(kStartZero) + matrix("A", 3, 3, "9,9,9,9, 9,2,0,0, 9,0,3,0, 9,0,0,4") +
                 "    push_real_array A\n    push_1\n    push_1\n    push_word_const 7\n"
                 "    mat_det_block\n" +
                 print_top() +
                 "    push_real_array A\n    push_1\n    push_2\n    push_2\n"
                 "    mat_det_block_no_pivot\n" +
                 print_top(),
             "24\n0\n"},
        Case{"rank_of_zero_matrix",
             std::string(kStartZero) +
                 "    push_3\n    push_3\n    dim_real_array_n A, 2\n"
                 "    push_real_array A\n    mat_rank\n" +
                 print_top(),
             "1\n"},
        Case{"rank_of_dependent_block",
             std::string(kStartZero) + matrix("A", 2, 2, "5,5,5, 5,1,2, 5,2,4") +
                 "    push_real_array A\n    push_1\n    push_1\n    push_2\n"
                 "    mat_rank_block\n" +
                 print_top() + "    push_real_array A\n    mat_rank\n" + print_top(),
             "1\n3\n"},
        Case{"not_two_dimensional",
             vector("A", 3, "1,2,3") + "    push_real_array A\n    mat_det\n", "", 44}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Inversion, MatrixPrograms,
    ::testing::Values(
        // Every pivot lies off the diagonal, so both mark tables need
        // unscrambling; the product with the matrix is the identity.
        Case{"pivots_off_the_diagonal",
             std::string(kStartZero) + matrix("A", 3, 3, "0,0,0,2, 0,3,0,0, 1,0,0,0, 0,0,4,0") +
                 "    push_3\n    push_3\n    dim_real_array_n B, 2\n"
                 "    push_real_array B\n    push_real_array A\n    mat_invert\n" +
                 print("B", 5, 2),
             " 0.00, 0.00, 1.00, 0.00\n 0.00, 0.33, 0.00, 0.00\n 0.00, 0.00, 0.00, 0.25\n"
             " 0.50, 0.00, 0.00, 0.00\n"},
        Case{"dense_five_by_five",
             std::string(kStartZero) +
                 matrix("A", 4, 4, "2,1,0,7,3, 1,3,1,0,0, 0,8,4,1,0, 0,0,1,5,1, 3,0,2,1,6") +
                 "    push_4\n    push_4\n    dim_real_array_n B, 2\n"
                 "    push_4\n    push_4\n    dim_real_array_n C, 2\n"
                 "    push_real_array B\n    push_real_array A\n    mat_invert\n"
                 "    push_real_array C\n    push_real_array A\n    push_real_array B\n"
                 "    mat_mul\n    push_real_array C\n    mat_abs\n" +
                 print("C", 4, 2),
             "1.00,0.00,0.00,0.00,0.00\n0.00,1.00,0.00,0.00,0.00\n0.00,0.00,1.00,0.00,0.00\n"
             "0.00,0.00,0.00,1.00,0.00\n0.00,0.00,0.00,0.00,1.00\n"},
        // With s = 1 the rows and columns 0 of R receive M's from size 4 on.
        Case{"size_four_copies_row_zero",
             matrix("A", 4, 4, "2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,2") +
                 "    push_0\n    push_0\n    push_real_const 7\n    store_real_elem_n A, 2\n"
                 "    push_4\n    push_4\n    dim_real_array_n B, 2\n"
                 "    push_real_array B\n    push_real_array A\n    mat_invert\n" +
                 kStartZero + print("B"),
             "7,0,0,0,0\n0,0.5,0,0,0\n0,0,0.5,0,0\n0,0,0,0.5,0\n0,0,0,0,0.5\n"},
        Case{"singular_three_by_three",
             matrix("A", 3, 3, "1,2,3, 4,5,6, 7,8,9") +
                 "    push_real_array A\n    push_real_array A\n    mat_invert\n",
             "", 125},
        Case{"singular_four_by_four",
             matrix("A", 4, 4, "1,2,3,4, 2,4,6,8, 0,1,0,1, 1,0,1,0") +
                 "    push_real_array A\n    push_real_array A\n    mat_invert\n",
             "", 76},
        Case{"not_square",
             matrix("A", 3, 2, "1,2, 3,4, 5,6") +
                 "    push_real_array A\n    push_real_array A\n    mat_invert\n",
             "", 44}),
    [](const auto& info) { return std::string(info.param.name); });

// Several cases work with start index 1 and then print from 0, so that untouched positions are
// visible: scalar_addition_from_start shows zeros in row 0 and column 0 around 11 to 14. The mask
// case applies both masks to the same B; the second meets an already lower triangular matrix, so
// just the diagonal 1, 5, 9 remains. Normalising divides by the length: 3,4 has length 5 and
// becomes 0.6,0.8. By columns, 3,4 and 0,2 are scaled separately.
INSTANTIATE_TEST_SUITE_P(
    ElementWise, MatrixPrograms,
    ::testing::Values(
        // With s = 1 and base 0, identity also sets element (0, 0) and
        // clears row 0 and column 0.
        Case{"identity_all_positions",
             matrix("A", 2, 2, "5,5,5,5") + kStartZero +
                 "    push_real_array A\n    mat_identity\n" + print("A"),
             "1,0,0\n0,1,0\n0,0,1\n"},
        Case{"scalar_addition_from_start",
             matrix("A", 2, 2, "1,2,3,4") +
                 "    push_real_array A\n    push_real_const 10\n"
                 "    mat_add_scalar\n" +
                 kStartZero + print("A"),
             "0,0,0\n0,11,12\n0,13,14\n"},
        Case{"subtraction_and_scaling",
             matrix("A", 2, 2, "1,2,3,4") + matrix("B", 2, 2, "4,3,2,1") +
                 "    push_2\n    push_2\n    dim_real_array_n C, 2\n"
                 "    push_real_array C\n    push_real_array A\n    push_real_array B\n"
                 "    mat_sub\n    push_real_array C\n    push_real_const -0.5\n    mat_scale\n" +
                 print("C"),
             "1.5,0.5\n-0.5,-1.5\n"},
        Case{"sizes_differ",
             matrix("A", 2, 2, "1,2,3,4") + matrix("B", 2, 3, "1,2,3,4,5,6") +
                 "    push_real_array A\n    push_real_array A\n    push_real_array B\n    "
                 "mat_add\n",
             "", 44},
        Case{"lower_and_upper_masks",
             matrix("A", 2, 2, "1,2,3,4") + kStartZero + matrix("B", 2, 2, "1,2,3,4,5,6,7,8,9") +
                 "    push_real_array B\n    push_0\n    mat_triangle\n" + print("B") +
                 "    push_real_array B\n    push_1\n    mat_triangle\n" + print("B"),
             "1,0,0\n4,5,0\n7,8,9\n1,0,0\n0,5,0\n0,0,9\n"},
        Case{"mask_not_square",
             matrix("A", 2, 3, "1,2,3,4,5,6") +
                 "    push_real_array A\n    push_0\n    mat_triangle\n",
             "", 52},
        // Whatever s is, the whole vector is one group; a zero vector stays.
        Case{"normalise_vector",
             std::string(kStartZero) + vector("A", 1, "3,4") + vector("B", 1, "0,0") +
                 "    push_1\n    mat_set_start\n"
                 "    push_real_array A\n    push_0\n    mat_normalize\n"
                 "    push_real_array B\n    push_0\n    mat_normalize\n" +
                 kStartZero + print("A") + print("B"),
             "0.6,0.8\n0,0\n"},
        Case{"normalise_columns",
             std::string(kStartZero) + matrix("A", 1, 1, "3,0,4,2") +
                 "    push_real_array A\n    push_1\n    mat_normalize\n" + print("A"),
             "0.6,0\n0.8,1\n"},
        // Opcode 894 with 1 while the index base is 1 leaves s at 0.
        Case{"start_index_with_base_one",
             "    push_1\n    set_index_base\n    push_1\n    mat_set_start\n" +
                 vector("A", 3, "1,2,3") + print("A"),
             "1,2,3\n"},
        Case{"real_arrays_only",
             "    push_3\n    dim_long_array L\n    push_long_array L\n    mat_neg\n", "", 44}),
    [](const auto& info) { return std::string(info.param.name); });

// Size mismatches give 53 here, while the element-wise mat_add gives 44. The vector product is 1*1
// + 2*4 = 9, then 12 and 15. The bilinear form first gives 7,10 from A and B, then 7*5 + 10*6 =
// 95. In the range case the terms 1e400 and -1e400 cancel and leave 1e-300; had either been
// rounded to a double on the way, the result would be lost. Two terms of 1e600 do not cancel, so
// storing their sum raises 125.
INSTANTIATE_TEST_SUITE_P(
    Products, MatrixPrograms,
    ::testing::Values(
        Case{"vector_times_matrix",
             vector("A", 2, "1,2") + matrix("B", 2, 3, "1,2,3, 4,5,6") +
                 "    push_3\n    dim_real_array C\n"
                 "    push_real_array C\n    push_real_array A\n    push_real_array B\n"
                 "    mat_mul\n" +
                 print("C"),
             "9,12,15\n"},
        Case{"bilinear_form",
             vector("A", 2, "1,2") + matrix("B", 2, 2, "1,2,3,4") + vector("C", 2, "5,6") +
                 "    push_real_array A\n    push_real_array B\n    push_real_array C\n"
                 "    mat_bilinear\n" +
                 print_top(),
             "95\n"},
        Case{"bilinear_sizes_differ",
             vector("A", 3, "1,2,3") + matrix("B", 2, 2, "1,2,3,4") + vector("C", 2, "5,6") +
                 "    push_real_array A\n    push_real_array B\n    push_real_array C\n"
                 "    mat_bilinear\n",
             "", 53},
        Case{"dot_sizes_differ",
             vector("A", 3, "1,2,3") + vector("B", 2, "5,6") +
                 "    push_real_array A\n    push_real_array B\n    mat_dot\n",
             "", 53},
        Case{"vector_into_matrix",
             vector("A", 2, "1,2") + matrix("B", 2, 2, "1,2,3,4") + matrix("C", 2, 2, "1,2,3,4") +
                 "    push_real_array C\n    push_real_array A\n"
                 "    push_real_array B\n    mat_mul\n",
             "", 53},
        // The sum stays in a register with its wider exponent range: only
        // the stored result can overflow.
        Case{"products_beyond_the_double_range",
             vector("A", 3, "1e200,1e200,1e-150") + vector("B", 3, "1e200,-1e200,1e-150") +
                 "    push_real_array A\n    push_real_array B\n    mat_dot\n" + print_top() +
                 std::string(kStartZero) + matrix("C", 1, 1, "1e200,1e200,1e200,1e200") +
                 "    push_real_array C\n    mat_det\n" + print_top(),
             "1.0E-300\n0\n"},
        Case{"overflow_in_a_sum",
             vector("A", 2, "1e300,1e300") +
                 "    push_real_array A\n    push_real_array A\n    mat_dot\n",
             "", 125}),
    [](const auto& info) { return std::string(info.param.name); });

// A block copy B from (r1, c1), A from (r2, c2), counts n1 and n2.
std::string copy(const char* op, int r1, int c1, int r2, int c2, int n1, int n2) {
    // Positions and counts all go through one long constant form, including the count -1.
    auto push = [](int v) { return "    push_long_const " + std::to_string(v) + "\n"; };
    // The order is fixed by the operation: destination row and column, destination array, source
    // row and column, source array, then both counts. B is always the destination and A the
    // source, so a case must dimension both first. Vectors use the row position and leave the
    // column at 0.
    return push(r1) + push(c1) + "    push_real_array B\n" + push(r2) + push(c2) +
           "    push_real_array A\n" + push(n1) + push(n2) + "    " + op + "\n";
}

// A count of -1 means as much as fits, and a larger count is cut to the room. In the first case B
// has bound 3, so starting at position 2 there is space for two of the nine requested elements, 1
// and 2. For a matrix copied into a vector, the zero count marks the direction that stays fixed:
// column_of_a_matrix walks down column 2 and gets 2,4, while the transposed form walks along row 2
// and gets 4,5,6.
INSTANTIATE_TEST_SUITE_P(
    BlockCopies, MatrixPrograms,
    ::testing::Values(
        // Position 0 stands for s = 1; the count exceeds the room.
        Case{"count_exceeds_room",
             vector("A", 4, "1,2,3,4") + vector("B", 3, "0,0,0") +
                 copy("mat_copy_block", 2, 0, 0, 0, 9, 0) + kStartZero + print("B"),
             "0,0,1,2\n"},
        Case{"count_minus_one_fills_the_room",
             matrix("A", 3, 3, "1,2,3, 4,5,6, 7,8,9") +
                 "    push_2\n    push_2\n"
                 "    dim_real_array_n B, 2\n" +
                 copy("mat_copy_block", 0, 0, 2, 2, -1, -1) + print("B"),
             "5,6\n8,9\n"},
        Case{"column_of_a_matrix",
             matrix("A", 2, 2, "1,2, 3,4") + vector("B", 2, "0,0") +
                 copy("mat_copy_block", 1, 0, 1, 2, 5, 0) + print("B"),
             "2,4\n"},
        Case{"transposed_matrices",
             matrix("A", 2, 3, "1,2,3, 4,5,6") +
                 "    push_3\n    push_2\n"
                 "    dim_real_array_n B, 2\n" +
                 copy("mat_copy_block_transposed", 1, 1, 1, 1, -1, -1) + print("B"),
             "1,4\n2,5\n3,6\n"},
        Case{"transposed_row_of_a_matrix",
             matrix("A", 2, 3, "1,2,3, 4,5,6") + vector("B", 3, "0,0,0") +
                 copy("mat_copy_block_transposed", 1, 0, 2, 1, 0, -1) + print("B"),
             "4,5,6\n"},
        // A fixed column beyond the matrix copies nothing.
        Case{"column_beyond_the_matrix",
             matrix("A", 2, 2, "1,2, 3,4") + vector("B", 2, "7,7") +
                 copy("mat_copy_block", 1, 0, 1, 9, -1, 0) + print("B"),
             "7,7\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// These run with start index 1, so bound 0 leaves no position to print in that direction. The
// "end" line in the one-column case proves that the program carries on and that no blank lines are
// printed for the two rows. In fixed_format, 2.375 is exactly representable and lies halfway, and
// is expected to round to 2.38; each number is padded to six characters, with the comma outside
// the width.
INSTANTIATE_TEST_SUITE_P(
    Printing, MatrixPrograms,
    ::testing::Values(
        Case{"one_element_prints_nothing", vector("A", 0, "") + print("A"), ""},
        Case{"one_column_prints_nothing",
             matrix("A", 2, 0, "") + print("A") + "    print_text \"end\"\n    newline\n", "end\n"},
        Case{"not_dimensioned_prints_nothing", print("A"), ""},
        Case{"fixed_format", vector("A", 2, "2.375,-0.5") + print("A", 6, 2), "  2.38, -0.50\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start index belongs to the machine's state and outlives the program that set it. Clearing
// the program data must bring it back to 1, or the next program would begin with row 0 included.
// The check for 0 before the clear shows that the reset really changed something.
TEST(MatrixState, ClearProgramDataResetsTheStartIndex) {
    LinkedProgram p(program(kStartZero));
    ASSERT_TRUE(p.run().ended());
    EXPECT_EQ(math::matrix::state(p.m).start_index, 0);
    interp::clear_program_data(p.m);
    EXPECT_EQ(math::matrix::state(p.m).start_index, 1);
}

// Sums the free memory in the DOS block chain, in paragraphs of 16 bytes.
uint32_t free_paragraphs(LinkedProgram& p) {
    uint32_t total = 0;
    // Owner 0 marks a free block. The added 1 is the block's own header paragraph, which makes the
    // total independent of how free memory is split: one free block of 10 counts 11, and the same
    // space as blocks of 4 and 5 counts 5 + 6 = 11.
    for (const auto& block : p.m.pc.dos().arena().chain())
        if (block.owner == 0) total += block.size + 1;
    return total;
}

// The working copies of determinants and ranks, the transposition's copy,
// the bilinear form's vector and the mark tables are all returned: once the
// program's arrays are erased, as much memory is free as before the run.
TEST(MatrixState, TemporaryBlocksAreReturned) {
    // Each result is stored in X so that it leaves the stack. Transposition and inversion use A as
    // both source and destination, so the transposition cannot do without a temporary copy. The
    // matrix must stay invertible, because an error would stop the program before the bilinear
    // form is reached.
    LinkedProgram p(
        program(std::string(".var real X\n") + kStartZero +
                matrix("A", 4, 4, "2,1,0,7,3, 1,3,1,0,0, 0,8,4,1,0, 0,0,1,5,1, 3,0,2,1,6") +
                vector("B", 4, "1,2,3,4,5") +
                "    push_real_array A\n    mat_det\n    store_real_var X\n"
                "    push_real_array A\n    mat_rank\n    store_real_var X\n"
                "    push_real_array A\n    push_real_array A\n    mat_transpose\n"
                "    push_real_array A\n    push_real_array A\n    mat_invert\n"
                "    push_real_array B\n    push_real_array A\n"
                "    push_real_array B\n    mat_bilinear\n    store_real_var X\n"));
    // Taken after the program is loaded but before it runs, so that the memory of the program
    // itself is in both counts. The later count must follow clear_program_data, since A and B
    // still occupy their blocks when the program ends. The ASSERT between them keeps an aborted
    // run, which may have skipped some operations, from passing as a clean return of memory.
    const uint32_t before = free_paragraphs(p);
    ASSERT_TRUE(p.run().ended());
    interp::clear_program_data(p.m);
    EXPECT_EQ(free_paragraphs(p), before);
}

}  // namespace
}  // namespace zin
