// The instruction set of the program image: one row per opcode in the lists
// under opcodes/, expanded here into the enum of mnemonics and the `OpInfo`
// table that the link passes, the dispatch engine, zinasm, zindis and
// --list-unimplemented all read. Every fact about an opcode is a column of
// its row; nothing else computes an operand length or keeps a list of
// opcodes beside the table.
//
// Rows:
//   ZIN_OP(number, mnemonic, layout, relocation kind, summary)
//   ZIN_OPX(number, mnemonic, layout, relocation kind, block role, frame bytes,
//           class tag, summary)
// ZIN_OP is the short form of an opcode without block role, frame or tag.
//
// Layout: one letter per operand field, in order.
//   w  one word (number, symbol or placeholder)
//   v  one word naming a variable of the area that the relocation kind gives
//   j  one word holding a jump target that the structure pass writes
//   l  a 32-bit integer (two words, low word first)
//   r  a real (four words, an IEEE double, low word first)
//   t  counted inline text: a count word n, n bytes, one fill byte if n is odd
//   d  inline data record: two link words, then counted bytes as for t
//
// Relocation kind: which variable areas the `v` operands name (see
// RelocationKind). Block role: what the structure pass does with the opcode
// (see BlockRole). Frame bytes: the procedure stack that the opcode's entry
// takes (local declarations, error-trap blocks, counted-loop openers).
// Class tag: what the selection sees of the instruction in a case list
// (class_tags.h).
//
// Summary notation: "( before -- after ) effect", stack slots named by type
// (r real, i 32-bit integer, b truth value, s string, a far address), left
// operand below the right one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "interp/core/class_tags.h"

namespace zin::interp {

inline constexpr int kOpcodeCount = 1064;

enum class Op : uint16_t {
#define ZIN_OPX(number, mnemonic, layout, kind, role, frame, tag, summary) mnemonic = number,
#define ZIN_OP(number, mnemonic, layout, kind, summary) mnemonic = number,
#include "opcodes/all.def"
#undef ZIN_OP
#undef ZIN_OPX
};

// The variable areas that an opcode's `v` operands name. Kinds 1 to 22 name
// area kind - 1 (one `v` operand); 65 to 69 two variables of near area
// kind - 65; the others name two different far areas, or mark inline data.
// The threading pass relocates the near areas (0 to 4) only.
enum class RelocationKind : uint8_t {
    None = 0,
    NearReal = 1,
    NearLong = 2,
    NearBool = 3,
    NearInt = 4,
    NearByte = 5,
    String = 6,
    RealArray = 7,
    LongArray = 8,
    BoolArray = 9,
    IntArray = 10,
    ByteArray = 11,
    StringArray = 12,
    Procedure = 13,
    RecordType = 14,
    IntegerField = 15,
    RealField = 16,
    StringField = 17,
    Record = 18,
    Area18 = 19,
    NumericFunction = 20,
    StringFunction = 21,
    Label = 22,
    NearRealPair = 65,
    NearLongPair = 66,
    NearBoolPair = 67,
    NearIntPair = 68,
    NearBytePair = 69,
    StringPair = 70,           // two string variables
    RecordIntegerField = 100,  // a record variable, an integer field
    RecordRealField = 101,     // a record variable, a real field
    RecordStringField = 102,   // a record variable, a string field
    RecordAndType = 103,       // a record variable, a record type
    DataRecord = 254,          // inline data record
    InlineText = 255,          // inline text
};

inline constexpr int8_t kNoArea = -1;

// The areas that the first and the second `v` operand name.
struct OperandAreas {
    int8_t first = kNoArea;
    int8_t second = kNoArea;
};
constexpr OperandAreas operand_areas(RelocationKind kind) {
    using enum RelocationKind;
    const auto k = static_cast<int>(kind);
    if (kind >= NearReal && kind <= Label)
        return {static_cast<int8_t>(k - static_cast<int>(NearReal)), kNoArea};
    if (kind >= NearRealPair && kind <= NearBytePair) {
        const auto area = static_cast<int8_t>(k - static_cast<int>(NearRealPair));
        return {area, area};
    }
    switch (kind) {
        case StringPair:
            return {5, 5};
        case RecordIntegerField:
            return {17, 14};
        case RecordRealField:
            return {17, 15};
        case RecordStringField:
            return {17, 16};
        case RecordAndType:
            return {17, 13};
        default:
            return {};
    }
}

// What the structure pass does with an opcode: which block it opens or
// closes, or which other record of the link it makes.
enum class BlockRole : uint8_t {
    None,
    ModuleEnd,         // end of the module: only the sentinel may remain
    If,                // opens an if; the target is cleared
    ElseIf,            // opens an else-if
    Else,              // closes the if's test and opens the else
    EndIf,             // closes the open if, else-ifs and else
    LoopStart,         // opens a loop; its record is the jump-back target
    LoopTest,          // the test of a loop tested at the top
    LoopEnd,           // closes the loop and the pending exits
    LoopExit,          // an exit that the enclosing loop's end resolves
    Select,            // opens a selection; the target is cleared
    CaseTest,          // the end of a case's items; the target is cleared
    CaseEnd,           // the separator before the next case
    CaseDefault,       // the default case
    SelectEnd,         // closes the selection
    CountedLoop,       // opens a counted loop
    CountedLoopEnd,    // closes it; the opener and closer get each other's targets
    Definition,        // a procedure or function definition
    NestedDefinition,  // a function defined inside another
    ProcedureEnd,      // closes a definition, writing its frame size
    FunctionEnd,       // closes a function definition
    FunctionReturn,    // closes a nested function, else checks it is inside one
    Label,             // enters the label table
    Local,             // declares a local of `frame bytes`
    TrapStart,         // opens an error-trap block of `frame bytes`
    TrapEnd,           // closes it
    DataRecord,        // links the inline data record into the data chain
};

// Operand length in the sense of the image format: 0 to 5 operand words, -1 a
// counted text, -2 two words and a counted text.
inline constexpr int8_t kCountedText = -1;
inline constexpr int8_t kCountedData = -2;

// Words a layout letter occupies; 0 for the counted fields (t, d), -1 for a
// letter that is not a layout letter.
constexpr int layout_field_words(char letter) {
    switch (letter) {
        case 'w':
        case 'v':
        case 'j':
            return 1;
        case 'l':
            return 2;
        case 'r':
            return 4;
        case 't':
        case 'd':
            return 0;
        default:
            return -1;
    }
}

constexpr int8_t layout_operand_length(std::string_view layout) {
    int words = 0;
    for (char c : layout) {
        if (c == 't') return kCountedText;
        if (c == 'd') return kCountedData;
        const int n = layout_field_words(c);
        if (n < 0) return -100;  // rejected by the static_assert below
        words += n;
    }
    return static_cast<int8_t>(words);
}

struct OpInfo {
    uint16_t number = 0;
    std::string_view mnemonic;
    std::string_view layout;
    int8_t operand_length = 0;
    RelocationKind relocation_kind = RelocationKind::None;
    BlockRole block_role = BlockRole::None;
    uint8_t frame_bytes = 0;
    HandlerClassTag class_tag = kNoClassTag;
    std::string_view summary;
    bool defined = false;
};

namespace detail {
constexpr std::array<OpInfo, kOpcodeCount> build_op_table() {
    std::array<OpInfo, kOpcodeCount> table{};
    constexpr OpInfo rows[] = {
#define ZIN_OPX(number, mnemonic, layout, kind, role, frame, tag, summary) \
    OpInfo{number,                                                         \
           #mnemonic,                                                      \
           layout,                                                         \
           layout_operand_length(layout),                                  \
           RelocationKind::kind,                                           \
           BlockRole::role,                                                \
           frame,                                                          \
           class_tag::tag,                                                 \
           summary,                                                        \
           true},
#define ZIN_OP(number, mnemonic, layout, kind, summary) \
    ZIN_OPX(number, mnemonic, layout, kind, None, 0, kNone, summary)
#include "opcodes/all.def"
#undef ZIN_OP
#undef ZIN_OPX
    };
    for (const OpInfo& row : rows) {
        if (row.number >= kOpcodeCount || table[row.number].defined) {
            table[0].defined = false;  // duplicate or out of range: fails the check
            table[0].number = 0xFFFF;
        } else {
            table[row.number] = row;
        }
    }
    return table;
}

constexpr int count_letter(std::string_view layout, char letter) {
    int n = 0;
    for (char c : layout) n += c == letter;
    return n;
}

constexpr bool op_table_complete(const std::array<OpInfo, kOpcodeCount>& table) {
    for (int i = 0; i < kOpcodeCount; ++i) {
        if (!table[i].defined || table[i].number != i) return false;
        if (table[i].operand_length < -2 || table[i].operand_length > 5) return false;
    }
    return true;
}

// Every `v` operand names an area, and every area the kind names has its
// `v` operand: so the threading pass, which relocates by `v` operands, and
// the tools, which name variables by them, agree with the relocation kinds.
constexpr bool variable_operands_match_kinds(const std::array<OpInfo, kOpcodeCount>& table) {
    for (const OpInfo& info : table) {
        const OperandAreas areas = operand_areas(info.relocation_kind);
        const int wanted = (areas.first != kNoArea) + (areas.second != kNoArea);
        if (count_letter(info.layout, 'v') != wanted) return false;
        const bool counted = info.operand_length < 0;
        if ((info.relocation_kind == RelocationKind::DataRecord) !=
            (info.operand_length == kCountedData))
            return false;
        if ((info.relocation_kind == RelocationKind::InlineText) !=
            (counted && info.operand_length == kCountedText))
            return false;
    }
    return true;
}

// Jump operands belong to the opcodes the structure pass wires, frame bytes
// to the opcodes that push a procedure-stack entry of that size, and the
// roles whose records the pass patches have a jump operand first.
constexpr bool block_roles_match_layouts(const std::array<OpInfo, kOpcodeCount>& table) {
    for (const OpInfo& info : table) {
        const BlockRole role = info.block_role;
        const int jumps = count_letter(info.layout, 'j');
        const bool wired = role == BlockRole::If || role == BlockRole::ElseIf ||
                           role == BlockRole::Else || role == BlockRole::LoopTest ||
                           role == BlockRole::LoopEnd || role == BlockRole::LoopExit ||
                           role == BlockRole::Select || role == BlockRole::CaseTest ||
                           role == BlockRole::CaseEnd || role == BlockRole::CaseDefault ||
                           role == BlockRole::TrapStart;
        const bool counted = role == BlockRole::CountedLoop || role == BlockRole::CountedLoopEnd;
        if (wired && !(info.layout.size() >= 1 && info.layout[0] == 'j')) return false;
        if (counted && info.layout.substr(1) != "j") return false;
        if (jumps != 0 && !wired && !counted) return false;
        const bool framed = role == BlockRole::Local || role == BlockRole::TrapStart ||
                            role == BlockRole::CountedLoop;
        if (framed != (info.frame_bytes != 0)) return false;
        if ((role == BlockRole::Definition || role == BlockRole::NestedDefinition) &&
            info.layout != "vww")
            return false;
    }
    return true;
}
}  // namespace detail

inline constexpr std::array<OpInfo, kOpcodeCount> kOpTable = detail::build_op_table();
static_assert(detail::op_table_complete(kOpTable),
              "every opcode 0..1063 appears exactly once with a valid layout");
static_assert(detail::variable_operands_match_kinds(kOpTable),
              "every v operand names the area its relocation kind gives");
static_assert(detail::block_roles_match_layouts(kOpTable),
              "jump operands and frame sizes belong to the block roles that use them");

constexpr const OpInfo& op_info(uint16_t op) {
    return kOpTable[op];
}
constexpr const OpInfo& op_info(Op op) {
    return kOpTable[static_cast<uint16_t>(op)];
}
constexpr int8_t operand_length(uint16_t op) {
    return kOpTable[op].operand_length;
}
constexpr RelocationKind relocation_kind(uint16_t op) {
    return kOpTable[op].relocation_kind;
}
constexpr BlockRole block_role(uint16_t op) {
    return kOpTable[op].block_role;
}

// One operand field of an instruction: its layout letter, the index of its
// first operand word, the words it occupies (0 for a counted field) and the
// variable area it names (kNoArea when none).
struct OperandField {
    char letter = 0;
    int first_word = 0;
    int words = 0;
    int8_t area = kNoArea;
};
struct OperandFields {
    std::array<OperandField, 8> fields{};
    int count = 0;
    const OperandField* begin() const { return fields.data(); }
    const OperandField* end() const { return fields.data() + count; }
};
constexpr OperandFields operand_fields(uint16_t op) {
    const OpInfo& info = kOpTable[op];
    const OperandAreas areas = operand_areas(info.relocation_kind);
    OperandFields out;
    int word = 0;
    int variables = 0;
    for (char letter : info.layout) {
        OperandField field{letter, word, layout_field_words(letter), kNoArea};
        if (letter == 'v') field.area = variables++ == 0 ? areas.first : areas.second;
        word += field.words;
        if (out.count < static_cast<int>(out.fields.size())) out.fields[out.count++] = field;
    }
    return out;
}

// Mnemonic lookup for the assembler: the row's mnemonic, or the number form
// "op277", which always works.
std::optional<uint16_t> find_opcode(std::string_view mnemonic);

// Bytes occupied by the instruction's operands (after the opcode word) when the
// instruction starts at `code[0]` (the opcode word); `available` is the number of
// bytes from the opcode word to the end of the module. Returns nullopt when the
// operands would run past the end.
std::optional<uint32_t> instruction_size(uint16_t op, const uint8_t* code, uint32_t available);

}  // namespace zin::interp
