// The instruction set of the program image: one row per opcode in the lists
// under opcodes/, expanded here into the enum of mnemonics and the `OpInfo`
// table that the link passes, the dispatch engine, zinasm, zindis and
// --list-unimplemented all read. Nothing else computes an operand length.
//
// Row: ZIN_OP(number, mnemonic, layout, relocation kind, summary)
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
// Summary notation: "( before -- after ) effect", stack slots named by type
// (r real, i 32-bit integer, b truth value, s string, a far address), left
// operand below the right one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zin::interp {

inline constexpr int kOpcodeCount = 1064;

enum class Op : uint16_t {
#define ZIN_OP(number, mnemonic, layout, kind, summary) mnemonic = number,
#include "opcodes/all.def"
#undef ZIN_OP
};

// Operand length in the sense of the image format: 0 to 5 operand words, -1 a
// counted text, -2 two words and a counted text.
inline constexpr int8_t kCountedText = -1;
inline constexpr int8_t kCountedData = -2;

constexpr int8_t layout_operand_length(std::string_view layout) {
    int words = 0;
    for (char c : layout) {
        switch (c) {
            case 'w':
            case 'v':
            case 'j':
                words += 1;
                break;
            case 'l':
                words += 2;
                break;
            case 'r':
                words += 4;
                break;
            case 't':
                return kCountedText;
            case 'd':
                return kCountedData;
            default:
                return -100;  // rejected by the static_assert below
        }
    }
    return static_cast<int8_t>(words);
}

struct OpInfo {
    uint16_t number = 0;
    std::string_view mnemonic;
    std::string_view layout;
    int8_t operand_length = 0;
    uint8_t relocation_kind = 0;
    std::string_view summary;
    bool defined = false;
};

namespace detail {
constexpr std::array<OpInfo, kOpcodeCount> build_op_table() {
    std::array<OpInfo, kOpcodeCount> table{};
    constexpr OpInfo rows[] = {
#define ZIN_OP(number, mnemonic, layout, kind, summary) \
    OpInfo{number, #mnemonic, layout, layout_operand_length(layout), kind, summary, true},
#include "opcodes/all.def"
#undef ZIN_OP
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

constexpr bool op_table_complete(const std::array<OpInfo, kOpcodeCount>& table) {
    for (int i = 0; i < kOpcodeCount; ++i) {
        if (!table[i].defined || table[i].number != i) return false;
        if (table[i].operand_length < -2 || table[i].operand_length > 5) return false;
    }
    return true;
}
}  // namespace detail

inline constexpr std::array<OpInfo, kOpcodeCount> kOpTable = detail::build_op_table();
static_assert(detail::op_table_complete(kOpTable),
              "every opcode 0..1063 appears exactly once with a valid layout");

constexpr const OpInfo& op_info(uint16_t op) {
    return kOpTable[op];
}
constexpr int8_t operand_length(uint16_t op) {
    return kOpTable[op].operand_length;
}
constexpr uint8_t relocation_kind(uint16_t op) {
    return kOpTable[op].relocation_kind;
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
