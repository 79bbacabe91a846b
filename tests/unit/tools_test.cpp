// zinasm and zindis: operand forms, area layout, errors with their lines,
// includes, modules, skip bytes and the label record; listings that
// assemble back to the same image, also for images that do not decode.
// Opcodes appear in their number form (opNNN), which never changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/requirement.h"
#include "tools/areas.h"
#include "tools/assembler.h"
#include "tools/disassembler.h"
#include "tools/image_file.h"

namespace zin::tools {
namespace {

// Joins byte pairs low byte first. A last odd byte becomes a word with a zero high byte: 01 FF 61
// gives FF01h, 0061h. An odd byte and the same byte followed by 0 thus look alike, so tests that
// depend on the exact length compare bytes.
std::vector<uint16_t> words_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> out;
    // The test is written as i + 1 < size because size() - 1 would wrap round to a huge number for
    // an empty vector.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    if (bytes.size() & 1) out.push_back(bytes.back());
    return out;
}

// One line per error, each ended by a newline, and an empty string without errors. Tests search it
// for a part of a message or compare the whole text, which also shows that nothing else was
// reported.
std::string messages(const AsmResult& r) {
    std::string out;
    for (const Diagnostic& d : r.errors) out += d.text() + "\n";
    return out;
}

// Assembles under the name t.zasm, which the messages then carry. A failure is noted with EXPECT,
// since the ASSERT macros cannot be used in a function that returns a value; the test goes on with
// whatever image came out.
ImageFile assemble_ok(const std::string& text, const AsmOptions& options = {}) {
    AsmResult r = assemble_source(text, "t.zasm", options);
    EXPECT_TRUE(r.ok()) << messages(r) << "in:\n" << text;
    return r.image;
}

// Splits the bits of a double into four words, lowest first, as the code stream holds them:
// 3FF8000000000000h, which is 1.5, becomes 0, 0, 0, 3FF8h.
std::vector<uint16_t> real_words(uint64_t bits) {
    return {static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16),
            static_cast<uint16_t>(bits >> 32), static_cast<uint16_t>(bits >> 48)};
}

// Puts expected code together from pieces, such as an opcode, the four words of a real and a
// variable's offset.
std::vector<uint16_t> concat(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lists the image and assembles the listing again; the files must match.
void expect_round_trip(const ImageFile& image, bool linked = false) {
    // The image is written and read back before it is listed, so the listing rests on what the
    // file holds and not on details of the structure in memory. An ASSERT that fails here leaves
    // only this helper; the calling test continues.
    const std::vector<uint8_t> bytes = write_image(image);
    std::string error;
    const std::optional<ImageFile> read = read_image(bytes, error);
    ASSERT_TRUE(read) << error;
    // Declared outside the branch because the options keep a pointer to it, which must stay valid
    // until the listing is made.
    LinkedView view;
    DisasmOptions options;
    if (linked) {
        view = link_view(*read);
        options.linked = &view;
    }
    const std::string listing = disassemble(*read, options);
    AsmResult again = assemble_source(listing, "listing.zasm");
    ASSERT_TRUE(again.ok()) << messages(again) << listing;
    // The comparison is made on the bytes of the two files, so areas, label record, skip bytes and
    // code are all covered at once.
    EXPECT_EQ(write_image(again.image), bytes) << listing;
}

// ---- operand forms ----

constexpr const char* kDeclarations =
    ".var real A, B[3], C\n"
    ".var long I\n"
    ".var int W\n"
    ".var byte Y\n"
    ".var string S, T\n"
    ".var record REC\n"
    ".var int_field F0, F1\n"
    ".var proc P0, P1\n"
    ".var label LB0, LB1\n"
    ".equ TEN, 10\n";

// One source line, or a few, and the words its code must consist of, the opcode's number first.
struct FormCase {
    const char* source;
    std::vector<uint16_t> code;
};

TEST(Zinasm, OperandFormsByLayout) {
    // The expected offsets follow from the declarations put before each source. Reals take 8
    // bytes, so A is at 0, B[0] at 8, B[2] at 24 and C at 32; strings take 4, so T is at 4.
    // Declarations produce no code, so a label at the start of a source is at 0.
    const FormCase cases[] = {
        // w: numbers in every spelling, placeholders, constants
        {"op16 5", {16, 5}},
        {"op16 -5", {16, 0xFFFB}},
        {"op16 0x1F", {16, 0x1F}},
        {"op16 1Fh", {16, 0x1F}},
        {"op16 0FFFFh", {16, 0xFFFF}},
        {"op16 -32768", {16, 0x8000}},
        {"op16 _", {16, 0}},
        {"op16 TEN+2", {16, 12}},
        {"op16 (TEN - 4) - 1", {16, 5}},
        // l: two words, low first
        {"op4 0x12345678", {4, 0x5678, 0x1234}},
        {"op4 -1", {4, 0xFFFF, 0xFFFF}},
        {"op4 4294967295", {4, 0xFFFF, 0xFFFF}},
        // r: an IEEE double, low word first
        {"op3 1.5", concat({{3}, real_words(0x3FF8000000000000)})},
        {"op3 2", concat({{3}, real_words(0x4000000000000000)})},
        {"op3 -0.25", concat({{3}, real_words(0xBFD0000000000000)})},
        {"op3 1e-3", concat({{3}, real_words(std::bit_cast<uint64_t>(1e-3))})},
        {"op3 2.5E+2", concat({{3}, real_words(std::bit_cast<uint64_t>(250.0))})},
        {"op3 -0", concat({{3}, real_words(0x8000000000000000)})},
        {"op3 inf", concat({{3}, real_words(0x7FF0000000000000)})},
        {"op3 -inf", concat({{3}, real_words(0xFFF0000000000000)})},
        {"op3 nan", concat({{3}, real_words(0x7FF8000000000000)})},
        {"op3 0x7FF0000000000001r", concat({{3}, real_words(0x7FF0000000000001)})},
        {"op3 4.9406564584124654e-324", concat({{3}, real_words(1)})},
        {"op3 TEN", concat({{3}, real_words(std::bit_cast<uint64_t>(10.0))})},
        // t: count, bytes, fill byte when odd
        {"op327 \"Hi\"", {327, 2, 'H' | ('i' << 8)}},
        {"op327 \"abc\"", {327, 3, 'a' | ('b' << 8), 'c'}},
        {"op327 \"\"", {327, 0}},
        {"op327 \"A\", 13, 10", {327, 3, 'A' | (13 << 8), 10}},
        {"op327 \"\\\\\\\"\\r\\n\\t\\x7F\"",
         {327, 6, '\\' | ('"' << 8),
          '\r' | ('\n'
                  << 8),
          '\t' | (0x7F << 8)}},
        {"op327 \";\" ; a comment", {327, 1, ';'}},
        // d: two link words written 0, then counted bytes
        {"op666 \"xyz\"", {666, 0, 0, 3, 'x' | ('y' << 8), 'z'}},
        // v: variables by name, element, offset, or a plain number
        {"op158 A", {158, 0}},
        {"op158 C", {158, 32}},
        {"op158 B[2]", {158, 24}},
        {"op158 B+8", {158, 16}},
        {"op158 40", {158, 40}},
        {"op218 1.0, B", concat({{218}, real_words(0x3FF0000000000000), {8}})},
        {"op219 -2, I", {219, 0xFFFE, 0xFFFF, 0}},
        {"op220 7, W", {220, 7, 0}},
        {"op222 A, C", {222, 0, 32}},
        {"op782 A, 0, C, -6", {782, 0, 0, 32, 0xFFFA}},
        {"op424 T", {424, 4}},
        {"op436 T, S", {436, 4, 0}},
        {"op634 REC, F1", {634, 0, 8}},
        {"op572 P1, 0, 0", {572, 4, 0, 0}},
        {"op984 LB1", {984, 16}},
        // j: labels of the module, numbers, placeholders
        {"here: op235 there\nthere: op235 here", {235, 4, 235, 0}},
        {"op235 0x20", {235, 0x20}},
        {"op1045 _, -14", {1045, 0, 0xFFF2}},
        // raw words and bytes
        {".word 1, -1, A+8, end\nend:", {1, 0xFFFF, 8, 8}},
        {".byte 1, 0FFh, \"ab\"", {0xFF01, 'a' | ('b' << 8)}},
        {".byte -1", {0xFF}},
        {"statement\nend_program", {277, 0}},
    };
    for (const FormCase& c : cases) {
        const ImageFile image = assemble_ok(std::string(kDeclarations) + c.source + "\n");
        // Source without a .module line goes into a single module. This is asserted first because
        // the next line reads modules[0].
        ASSERT_EQ(image.modules.size(), 1u) << c.source;
        EXPECT_EQ(words_of(image.modules[0].code), c.code) << c.source;
    }
}

// ---- areas ----

TEST(Zinasm, EveryAreaKeywordUsesItsElementSize) {
    // Bytes per element, indexed by area number; the order must be that of kAreas. The numbers are
    // written out here so that a change to the assembler's own table is noticed.
    constexpr int kSizes[kAreaCount] = {8,  4, 1, 2, 1, 4, 16, 16, 16, 16, 16,
                                        16, 4, 2, 8, 8, 8, 8,  8,  4,  4,  16};
    for (int k = 0; k < kAreaCount; ++k) {
        const std::string keyword(kAreas[k].keyword);
        // Y starts one element into the area and Z four, after X and the three of Y. For an area
        // of 8-byte elements that gives the offsets 8 and 32.
        const ImageFile image = assemble_ok(".var " + keyword + " X, Y[3], Z\n.word Y, Z\n");
        EXPECT_EQ(words_of(image.modules[0].code),
                  (std::vector<uint16_t>{static_cast<uint16_t>(kSizes[k]),
                                         static_cast<uint16_t>(4 * kSizes[k])}))
            << keyword;
        // area_sizes counts elements, not bytes: X, three of Y and Z make 5 whatever the element
        // size, and the other areas stay at 0.
        std::array<uint16_t, kAreaCount> sizes{};
        sizes[k] = 5;
        EXPECT_EQ(image.area_sizes, sizes) << keyword;
        // An area can be named by its keyword or by its number in decimal, and both must lead to
        // the same index.
        EXPECT_EQ(find_area(keyword), k);
        EXPECT_EQ(find_area(std::to_string(k)), k);
    }
}

TEST(Zinasm, AreaSizesFromDeclarationsAndExplicitCounts) {
    // A and B and the later C[3] share one real area, so C starts at 2 * 8 = 16 and the count is
    // 5. An explicit size may exceed what is declared, as with 10 for the single long, and an area
    // can be sized by number with nothing declared in it.
    const ImageFile image = assemble_ok(
        ".var real A, B\n"
        ".var real C[3]\n"  // declarations of one kind continue the area
        ".var long I\n"
        ".areasize long 10\n"
        ".areasize 21 4\n"
        ".areasize bool 0\n"
        ".word C, I\n");
    std::array<uint16_t, kAreaCount> sizes{};
    sizes[0] = 5;
    sizes[1] = 10;
    sizes[21] = 4;
    EXPECT_EQ(image.area_sizes, sizes);
    EXPECT_EQ(words_of(image.modules[0].code), (std::vector<uint16_t>{16, 0}));
}

// ---- errors ----

struct ErrorCase {
    const char* source;
    const char* message;  // expected among the messages
};

TEST(Zinasm, ErrorsNameFileAndLine) {
    // Several entries sit just past a limit: 65536 and -32769 for a word, 256 for a byte, and
    // X[8192], whose 8192 * 8 = 65536 bytes are one more than an area can have. Entries that begin
    // with t.zasm and a number check the reported line too; the others check the wording alone.
    const ErrorCase cases[] = {
        {"statement\nno_such 1\n", "t.zasm:2: unknown mnemonic no_such"},
        {"op16\n", "t.zasm:1: op16 takes 1 operand (layout \"w\"), 0 given"},
        {"op16 1, 2\n", "t.zasm:1: op16 takes 1 operand (layout \"w\"), 2 given"},
        {"op218 1.0\n", "t.zasm:1: op218 takes 2 operands"},
        {"op327\n", "t.zasm:1: op327 takes at least 1 operand"},
        {"op16 65536\n", "t.zasm:1: value 65536 does not fit in a word"},
        {"op16 -32769\n", "t.zasm:1: value -32769 does not fit in a word"},
        {"op4 4294967296\n", "value 4294967296 does not fit in 32 bits"},
        {"op235 -1\n", "value -1 does not fit in a jump target"},
        {".byte 256\n", "value 256 does not fit in a byte"},
        {"op327 \"a\", 300\n", "value 300 does not fit in a byte"},
        {".var long I\nop158 I\n",
         "t.zasm:2: I is a 32-bit integer variable, this operand names a real variable"},
        {".var real A\nop424 A\n", "A is a real variable, this operand names a string variable"},
        {".var string S\n.var int_field F\nop634 S, F\n",
         "S is a string variable, this operand names a record variable"},
        {"x: op158 x\n", "x is a code label, this operand names a real variable"},
        {".var real A\nop235 A\n", "A is a variable, this operand is a jump target"},
        {"op235 nowhere\n", "t.zasm:1: unknown symbol nowhere"},
        {"op16 1.5\n", "a real literal is allowed only for a real operand"},
        {"op16 \"a\"\n", "a string literal cannot be used in a word"},
        {"op3 -0x3FF0000000000000r\n", "the exact form 0x...r takes no sign"},
        {".var real A[2]\nop158 A[2]\n", "index 2 is outside A (2 elements)"},
        {"x:\nx:\n", "t.zasm:2: label x is already defined at t.zasm:1"},
        {".var real A\n.var long A\n", "t.zasm:2: A is already defined at t.zasm:1"},
        {"A:\n.var real A\n", "A is already defined as a code label at t.zasm:1"},
        {"there: end_program\n.module\nop235 there\n",
         "t.zasm:3: code label there belongs to module 0"},
        {".var real X[N]\n.equ N, 3\n", "t.zasm:1: N is not defined above this line"},
        {".var integer X\n", "unknown variable kind 'integer'"},
        {".var real\n", ".var real needs at least one name"},
        {".var real X[0]\n", "value 0 does not fit as an element count"},
        {".var real X[8192]\n", "the real area would exceed 65535 bytes with X"},
        {".var real A\n.areasize real 3\n.var real B[3]\n",
         "t.zasm:2: area 0 (real) has 4 declared elements"},
        {".areasize 22 1\n", "unknown area"},
        {".areasize real 1\n.areasize 0 2\n",
         "t.zasm:2: the size of area 0 is already set at line 1"},
        {".skip 1, 1, 2, 3, 4, 5\n", "5 bytes given, the skip area holds 4"},
        {".skip 1\n.skip 2\n", "t.zasm:2: .skip is already given for this module at line 1"},
        {".skip 65536\n", "does not fit in a skip count"},
        {".label \"123456789\"\n", "the label record holds 8 characters, 9 given"},
        {".label \"a\"\n.label \"b\"\n", "t.zasm:2: .label is already given at line 1"},
        {".frobnicate\n", "unknown directive .frobnicate"},
        {".module 1\n", ".module takes no operands"},
        {".no_modules\nend_program\n", "t.zasm:1: .no_modules in a source with code or modules"},
        {".equ X\n", ".equ needs a name and a value"},
        {"op327 \"abc\n", "t.zasm:1: unterminated string literal"},
        {"op327 \"\\q\"\n", "unknown escape \\q"},
        {"op327 \"\\x4\"\n", "\\x needs two hex digits"},
        {"op16 12x\n", "malformed number '12x'"},
        {"op16 0xZZ\n", "malformed number '0xZZ'"},
        {"op16 #\n", "unexpected character '#'"},
        {"op16 1,\n", "missing operand after ','"},
        {"op16 (1\n", "missing ')'"},
        {"op158 A[1\n", "missing ']' after the index of A"},
        {"5 op16\n", "expected a mnemonic or a directive, found '5'"},
        {".include \"missing.zasm\"\n", "t.zasm:1: cannot find include file \"missing.zasm\""},
        {".include missing\n", ".include needs one file name in quotes"},
    };
    for (const ErrorCase& c : cases) {
        const AsmResult r = assemble_source(c.source, "t.zasm");
        EXPECT_FALSE(r.ok()) << c.source;
        // The message needs only to occur among those reported, so a source may cause further
        // errors without failing its case.
        EXPECT_NE(messages(r).find(c.message), std::string::npos) << "source:\n"
                                                                  << c.source << "messages:\n"
                                                                  << messages(r);
    }
}

TEST(Zinasm, ReportsEveryBadLine) {
    const AsmResult r = assemble_source("op16 1\nbad1\nop16 2\nop16\nend_program\n", "t.zasm");
    ASSERT_EQ(r.errors.size(), 2u) << messages(r);
    EXPECT_EQ(r.errors[0].text(), "t.zasm:2: unknown mnemonic bad1");
    EXPECT_EQ(r.errors[1].line, 4);
}

TEST(Zinasm, ModuleLargerThan64KIsRefused) {
    std::string source;
    // Each line holds 8 words, 16 bytes, so 4095 lines make 65520 bytes. The 15 characters that
    // follow bring the module to exactly 65535, which is still accepted.
    for (int i = 0; i < 4095; ++i) source += ".word 0, 0, 0, 0, 0, 0, 0, 0\n";
    source += ".byte \"123456789ABCDEF\"\n";  // 65535 bytes in all
    EXPECT_TRUE(assemble_source(source, "t.zasm").ok());
    source += ".byte 0\n";
    const AsmResult r = assemble_source(source, "t.zasm");
    EXPECT_NE(messages(r).find("t.zasm:4097: module 0 exceeds 65535 bytes of code"),
              std::string::npos)
        << messages(r);
}

// ---- includes ----

AsmOptions files(std::map<std::string, std::string> contents, std::vector<std::string> dirs = {}) {
    // Gives the assembler a set of files held in memory, so the include tests do not touch the
    // disk. A path is found only if it matches a key exactly, which makes the keys a check of how
    // the assembler joins folder and file name.
    AsmOptions options;
    options.include_dirs = std::move(dirs);
    options.read_file =
        [contents = std::move(contents)](const std::string& path) -> std::optional<std::string> {
        // The map was moved into the function object, so the options can be used after this
        // function has returned. A path that is not in the map gives no value, which is how the
        // assembler learns that a file does not exist.
        if (auto it = contents.find(path); it != contents.end()) return it->second;
        return std::nullopt;
    };
    return options;
}

TEST(Zinasm, IncludesRelativeToTheIncludingFileThenSearchDirs) {
    // defs.zasm is found beside main.zasm in prog/lib, and more.zasm beside defs.zasm in turn.
    // common.zasm is not in prog, so it comes from the search folder inc. V, W and X are declared
    // in this order across three files, which puts X at 2 * 8 = 16.
    const AsmOptions options = files(
        {
            {"prog/main.zasm",
             ".include \"lib/defs.zasm\"\n.include \"common.zasm\"\nop158 X\nend_program\n"},
            {"prog/lib/defs.zasm", ".include \"more.zasm\"\n.var real W\n"},
            {"prog/lib/more.zasm", ".var real V\n"},
            {"inc/common.zasm", ".var real X\n"},
        },
        {"inc"});
    const AsmResult r = assemble_file("prog/main.zasm", options);
    ASSERT_TRUE(r.ok()) << messages(r);
    EXPECT_EQ(words_of(r.image.modules[0].code), (std::vector<uint16_t>{158, 16, 0}));
}

TEST(Zinasm, ErrorsInIncludedFilesNameThatFile) {
    const AsmOptions options = files({
        {"main.zasm", "statement\n.include \"part.zasm\"\n"},
        {"part.zasm", "statement\nbogus\n"},
        {"loop.zasm", ".include \"loop.zasm\"\n"},
    });
    // The whole text is compared, so the error is reported once, under the included file's name
    // and line, and the .include line in main.zasm adds no message of its own.
    EXPECT_EQ(messages(assemble_file("main.zasm", options)),
              "part.zasm:2: unknown mnemonic bogus\n");
    // A file that includes itself is stopped at the directive. Without that check the assembler
    // would go on opening it without end.
    EXPECT_EQ(messages(assemble_file("loop.zasm", options)),
              "loop.zasm:1: \"loop.zasm\" includes itself\n");
    // When the main file cannot be read there is no line to name, so the message has the file name
    // alone.
    EXPECT_EQ(messages(assemble_file("none.zasm", options)), "none.zasm: cannot read the file\n");
}

// ---- modules, skip, label record ----

TEST(Zinasm, ModulesSkipBytesAndLabelRecord) {
    const ImageFile image = assemble_ok(
        ".label \"Abc\"\n"
        "start: op235 start\n"
        "end_program\n"
        ".module\n"
        ".skip 2, 1, 0x22, \"3\"\n"
        "start: op16 start\n"  // labels are local to their module
        "op235 start\n"
        "end_program\n"
        ".module\n"
        ".skip 1\n"
        ".module\n");
    // The code before the first .module line is module 0, so three .module lines make four
    // modules, the last of them empty.
    ASSERT_EQ(image.modules.size(), 4u);
    EXPECT_EQ(words_of(image.modules[0].code), (std::vector<uint16_t>{235, 0, 0}));
    EXPECT_EQ(image.modules[0].skip, 0);
    // start has the value 0 here too, because offsets are counted from the beginning of each
    // module.
    EXPECT_EQ(words_of(image.modules[1].code), (std::vector<uint16_t>{16, 0, 235, 0, 0}));
    EXPECT_EQ(image.modules[1].skip, 2);
    // A skip count of n goes with 2 * n + 2 bytes. For 2 that is 6: the three given and three
    // zeros to fill up. For 1, with none given, it is four zeros.
    EXPECT_EQ(image.modules[1].skip_bytes, (std::vector<uint8_t>{1, 0x22, '3', 0, 0, 0}));
    EXPECT_TRUE(image.modules[2].code.empty());
    EXPECT_EQ(image.modules[2].skip_bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(image.modules[3].code.empty());
    ASSERT_TRUE(image.label);
    // A label shorter than eight characters is filled up with zero bytes, not with blanks.
    EXPECT_EQ(*image.label, (std::array<uint8_t, 8>{'A', 'b', 'c', 0, 0, 0, 0, 0}));

    // The file: chunks one after another with the skip bytes behind the code.
    const std::vector<uint8_t> file = write_image(image);
    EXPECT_EQ(file[kLabelRecordOffset], 0x0A);
    EXPECT_EQ(file[kLabelRecordOffset + 1], 0x24);
    // The 52 bytes are 26 words: 6 for module 0, 11 for module 1, 5 for module 2, 3 for module 3
    // and the word that closes the list.
    const std::vector<uint16_t> chunks = words_of(std::vector<uint8_t>(
        file.begin() + kModuleListOffset, file.begin() + kModuleListOffset + 52));
    // Each chunk is 5250h, the skip count, the code's length in bytes, the code and then the skip
    // bytes. Module 1 has skip 2 and 10 bytes of code; its skip bytes 01 22 33 00 00 00 read as
    // 2201h, 0033h, 0. The list ends with 5045h.
    EXPECT_EQ(chunks, (std::vector<uint16_t>{0x5250, 0,      6,  235,    0, 0,          //
                                             0x5250, 2,      10, 16,     0, 235, 0, 0,  //
                                             0x2201, 0x0033, 0,  0x5250, 1, 0,   0, 0,  //
                                             0x5250, 0,      0,  0x5045}));
    EXPECT_EQ(file.size(), 512u);
}

TEST(Zinasm, NoModulesAndEmptySource) {
    // .no_modules gives an image without modules but still allows declarations. A source with
    // nothing in it is different: it has one module, with no code.
    EXPECT_TRUE(assemble_ok(".no_modules\n.var real A\n").modules.empty());
    EXPECT_EQ(assemble_ok("; nothing\n").modules.size(), 1u);
}

// ---- zindis ----

TEST(Zindis, ListingsAssembleBackToTheSameImage) {
    // Several sources hold code that zinasm would not write from an instruction line: a real cut
    // short at the module's end, a fill byte of 66 in place of 0, a link word of 1 in place of 0.
    // The listing must keep these values as raw data, or the second image would differ.
    const char* sources[] = {
        // every layout, names in areas of all kinds
        ".var real A, B[3]\n.var long I\n.var string S, T\n.var record R\n.var int_field F\n"
        ".var proc P[2]\n.var label L[300]\n.areasize real 9\n.label \"Annuler\"\n"
        "statement\nop158 B[1]\nop158 B+3\nop158 64\nop3 -1.25\nop3 nan\nop3 -0\nop3 1e300\n"
        "op4 -7\nop218 3.0, A\nop219 9, I\nop222 A, B[2]\nop436 T, S\nop634 R, F\nop572 P[1], 0, "
        "0\n"
        "op984 L[299]\nop984 L[12]\nop327 \"Hi \\\"you\\\"\\r\\n\\x00\\xFF\"\nop666 \"abc\"\nop16 "
        "-1\nop16 40000\n"
        "x: op235 x\nop1045 x, -14\nend_program\n",
        // modules, skip bytes, empty modules, a label of blanks
        ".label \"        \"\nend_program\n.module\n.skip 3, 0, 0, "
        "7\nend_program\n.module\n.module\n.skip 1\n",
        // what does not decode: opcode >= 1064, bytes after the end, an odd byte
        "op16 1\n.word 1064, 0xFFFF\nend_program\n.word 1, 2, 3, 4, 5, 6, 7, 8, 9\n.byte 5\n",
        // operands past the end of the module
        "statement\n.word 3, 1, 2\n",
        // counted data that zinasm would write differently
        ".word 327, 1\n.byte 65, 66\n.word 666, 1, 0, 0\nend_program\n",
        // a lone odd byte
        ".byte 1\n",
        // no module at all
        ".no_modules\n.var real A\n",
    };
    for (const char* source : sources) {
        // The checks are made inside a helper, so a failure would point there; the trace adds
        // which source it was.
        SCOPED_TRACE(source);
        const ImageFile image = assemble_ok(source);
        expect_round_trip(image);
        // The linked listing carries extra notes and labels, and these must not change what it
        // assembles to.
        expect_round_trip(image, true);
    }
}

TEST(Zindis, NamesVariablesAndListsRawWords) {
    // The image does not keep the source's names, so zindis makes its own from kind and index: B,
    // the second real, becomes R1. Element 310 is the highest label used out of 400, and the word
    // 2000 is above the opcode range.
    const ImageFile image = assemble_ok(
        ".var real A, B\n.var label L[400]\n"
        "op158 B\nop984 L[310]\n.word 2000\nend_program\n.byte 9\n");
    const std::string listing = disassemble(image);
    EXPECT_NE(listing.find(".var real R0, R1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" R1 "), std::string::npos) << listing;
    // Large areas are named up to the last element used.
    EXPECT_NE(listing.find("LBL310\n"), std::string::npos) << listing;
    // Naming stops at the last element used, here 310. The names alone would give an area of 311
    // elements, so the listing needs the .areasize line to bring back the 400.
    EXPECT_EQ(listing.find("LBL311"), std::string::npos) << listing;
    EXPECT_NE(listing.find(".areasize label 400\n"), std::string::npos) << listing;
    // 2000 is 07D0h. It is no opcode and is listed as a raw word; the single 9 at the end cannot
    // fill a word and is listed as a byte.
    EXPECT_NE(listing.find(".word 0x07D0"), std::string::npos) << listing;
    EXPECT_NE(listing.find(".byte 0x09"), std::string::npos) << listing;
}

// Any bytes at all make a listing that assembles back to them.
TEST(Zindis, RandomImagesRoundTrip) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a trial that
    // fails will fail again under the same number.
    std::mt19937 rng(1234);
    // Gives a number from 0 to n - 1; n must not be 0.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (int trial = 0; trial < 300; ++trial) {
        ImageFile image;
        // About one area in four gets a size of up to 19999 elements and the others stay below 40,
        // so both small and large areas appear in the listings.
        for (uint16_t& size : image.area_sizes)
            size = static_cast<uint16_t>(pick(4) == 0 ? pick(20000) : pick(40));
        if (pick(3) == 0) {
            std::array<uint8_t, 8> label{};
            // The label's bytes may have any value, so unprintable characters, quotes and
            // backslashes have to get through the listing as well.
            for (uint8_t& b : label) b = static_cast<uint8_t>(pick(256));
            image.label = label;
        }
        // From 0 to 3 modules; 0 makes the listing state that the image has none.
        const uint32_t modules = pick(4);
        for (uint32_t m = 0; m < modules; ++m) {
            ImageModule module;
            // Opcodes drawn mostly from the table, with small operands, so
            // that most words decode as instructions.
            const uint32_t words = pick(60);
            for (uint32_t w = 0; w < words; ++w) {
                // Out of ten draws five give a number in the opcode table, three a small value
                // below 64 and two any word at all.
                const uint32_t r = pick(10);
                const uint16_t v = static_cast<uint16_t>(r < 5   ? pick(1064)
                                                         : r < 8 ? pick(64)
                                                                 : rng());
                module.code.push_back(static_cast<uint8_t>(v));
                module.code.push_back(static_cast<uint8_t>(v >> 8));
            }
            // About one module in four ends in a single byte, which no instruction can cover since
            // code is made of words.
            if (pick(4) == 0) module.code.push_back(static_cast<uint8_t>(rng()));
            if (pick(3) == 0) {
                module.skip = static_cast<uint16_t>(pick(5));
                // With a skip count of 0 there are no skip bytes at all. Otherwise there must be 2
                // * skip + 2 of them, 8 for a count of 3, and about half are left at 0, so that
                // runs of zeros occur too.
                if (module.skip)
                    for (uint32_t i = 0; i < 2u * module.skip + 2u; ++i)
                        module.skip_bytes.push_back(static_cast<uint8_t>(pick(2) ? rng() : 0));
            }
            image.modules.push_back(std::move(module));
        }
        SCOPED_TRACE(trial);
        // Every fifth trial lists the linked view, so modules of random words go through the
        // linker as well.
        expect_round_trip(image, trial % 5 == 0);
    }
}

TEST(Zindis, RealLiteralsKeepTheirBits) {
    // Values that a decimal text can easily lose: the smallest subnormal, negative zero, the
    // largest finite number, 0.1, NaNs with different payloads and signs, 2^53 + 2 and 2^63.
    const uint64_t cases[] = {0x0000000000000001, 0x8000000000000000, 0x7FEFFFFFFFFFFFFF,
                              0x3FB999999999999A, 0x7FF8000000000001, 0xFFF8000000000000,
                              0xFFFFFFFFFFFFFFFF, 0x4340000000000001, 0x43E0000000000000};
    for (uint64_t bits : cases) {
        const std::string source = "op3 " + format_real_literal(std::bit_cast<double>(bits)) + "\n";
        const ImageFile image = assemble_ok(source);
        // The bits are compared and not the values, because a NaN is not equal to itself and -0 is
        // equal to 0.
        EXPECT_EQ(words_of(image.modules[0].code), concat({{3}, real_words(bits)})) << source;
    }
}

// ---- zindis --linked ----

TEST(Zindis, LinkedListingShowsTargetsEntriesAndErrors) {
    // The "if" at 0002 has to lead to 000A, just past the else and its operand, and the else at
    // 0006 to 000C, just past the end if. Both operands are 0 in the image; the targets come from
    // linking.
    const ImageFile image = assemble_ok(
        ".var proc P\n"
        "statement\n"
        "op235 _\n"        // 0002: if, patched past the else operand
        "op236 _\n"        // 0006: else, patched past the end if
        "op238\n"          // 000A
        "op572 P, 0, 0\n"  // 000C: the body starts at 0014
        "op815 -10\n"      // 0014: a local of 10 bytes
        "op573\n"          // 0018
        "end_program\n"    // 001A
        ".module\n"
        "op236 _\n"  // an else without an if: structure error 1
        "end_program\n");
    const LinkedView view = link_view(image);
    // The view as a whole has no failure even though the second module has a structure error. Such
    // an error is kept as that module's result, and the first module's result stays 0.
    ASSERT_TRUE(view.failure.empty()) << view.failure;
    ASSERT_EQ(view.modules.size(), 2u);
    EXPECT_EQ(view.modules[0].result, 0);
    EXPECT_EQ(view.modules[1].result, 1);
    DisasmOptions options;
    options.linked = &view;
    const std::string listing = disassemble(image, options);
    EXPECT_NE(listing.find("0002 -> L_000A\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0006 -> L_000C\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("L_000C:\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("; entry of PROC0\n"), std::string::npos) << listing;
    // The third operand of the op572 at 000C is written as 0. Linking puts the -10 of the op815 in
    // the body there, and the listing shows the new value.
    EXPECT_NE(listing.find("000C operand 3 = -10\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("; the structure pass stopped with error 1\n"), std::string::npos)
        << listing;
    // The linked view shows patched operands, yet the listing must assemble to the image as it was
    // before linking, with its zeros.
    expect_round_trip(image, true);
}

TEST(Zindis, LinkedListingOfAModuleThatCannotBeLinked) {
    const ImageFile image = assemble_ok("statement\n.word 2000\nend_program\n");
    const LinkedView view = link_view(image);
    ASSERT_EQ(view.modules.size(), 1u);
    // A word that is no opcode keeps the module from being linked at all. This is reported as a
    // failure text that names the opcode, not as a result number.
    EXPECT_NE(view.modules[0].failure.find("opcode 2000"), std::string::npos)
        << view.modules[0].failure;
    DisasmOptions options;
    options.linked = &view;
    // The module is still listed, with a note that gives the reason.
    EXPECT_NE(disassemble(image, options).find("; not linked: "), std::string::npos);
}

// ---- the end-to-end harness ----

// run_case.sh must notice every kind of mismatch; a harness that passes
// everything would hide every fault of the run time.
TEST(Harness, ReportsEveryKindOfMismatch) {
    namespace fs = std::filesystem;
    // Two levels up from this source file is the tests folder, which holds programs/run_case.sh.
    const fs::path script =
        fs::path(__FILE__).parent_path().parent_path() / "programs" / "run_case.sh";
    // The test binary is taken to lie one folder below the build folder, where the three tools
    // are. /proc/self/exe gives its path on Linux, whatever the current folder is.
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    for (const char* tool : {"zinasm", "zindis", "zinrun"})
        if (!zin::testing::require(fs::exists(build / tool), "no " + (build / tool).string()))
            return;
    if (!zin::testing::require(fs::exists(script), "no " + script.string())) return;
    const fs::path dir = fs::temp_directory_path() / ("zin-harness-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    struct Case {
        const char* name;
        const char* source;
        const char* report;  // nullptr: the case passes
    };
    // Apart from "good", each source breaks one kind of expectation. "good" is needed as the
    // counterpart: it shows that the script does not simply report a failure for everything.
    const Case cases[] = {
        {"good", "statement\nend_program\n", nullptr},
        {"output", "statement          ; expect: text\nend_program\n", "standard output differs"},
        {"exit", "; expect-exit: 3\nstatement\nend_program\n", "exit status 0, expected 3"},
        {"stderr", "; expect-stderr: a warning\nend_program\n", "standard error lacks: a warning"},
        {"asm", "; expect-asm-error: unknown\nend_program\n", "zinasm accepted a source"},
        {"asm_message", "bogus      ; expect-asm-error: other text\n",
         "zinasm's messages lack: other text"},
        {"no_asm", "bogus\n", "zinasm failed"},
    };
    for (const Case& c : cases) {
        const fs::path source = dir / (std::string(c.name) + ".zasm");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the script reads it.
        std::ofstream(source) << c.source;
        const fs::path out = dir / "out" / c.name;
        // The quotes keep paths with blanks in one piece. Standard error is joined to standard
        // output because the pipe carries only the latter and the reports have to be caught
        // wherever they are written.
        const std::string command = "bash '" + script.string() + "' '" + build.string() + "' '" +
                                    source.string() + "' '" + out.string() + "' 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string report;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) report.append(buffer, n);
        // Closed only after everything has been read, so the script is not cut off while it
        // writes. The value returned is the status of the shell, which is 0 when the script
        // succeeds.
        const int status = ::pclose(pipe);
        if (c.report) {
            EXPECT_NE(status, 0) << c.name << ": " << report;
            EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
            // The output folder is part of the script's behaviour: it stays after a failure, so
            // that the files can be looked at, and is removed after a pass.
            EXPECT_TRUE(fs::exists(out / "zinasm.stderr"))
                << c.name << ": a failing case keeps its output";
        } else {
            EXPECT_EQ(status, 0) << c.name << ": " << report;
            EXPECT_FALSE(fs::exists(out)) << c.name << ": a passing case removes its output";
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zin::tools
