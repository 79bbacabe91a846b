/*
 * Finds opcodes by their text and measures instructions in module code, both from kOpTable.
 */
#include "interp/core/opcodes.h"

#include <charconv>
#include <string>
#include <unordered_map>

namespace zin::interp {

std::optional<uint16_t> find_opcode(std::string_view mnemonic) {
    // The keys are views into kOpTable, whose static storage keeps them valid.
    static const std::unordered_map<std::string_view, uint16_t> by_name = [] {
        std::unordered_map<std::string_view, uint16_t> map;
        for (const OpInfo& info : kOpTable) map.emplace(info.mnemonic, info.number);
        return map;
    }();
    if (auto it = by_name.find(mnemonic); it != by_name.end()) return it->second;
    if (mnemonic.size() > 2 && mnemonic.substr(0, 2) == "op") {
        unsigned value = 0;
        auto digits = mnemonic.substr(2);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole suffix must be a number in range: op277 gives 277, while op12x and op1064 give
        // nothing.
        if (ec == std::errc{} && end == digits.data() + digits.size() && value < kOpcodeCount)
            return static_cast<uint16_t>(value);
    }
    return std::nullopt;
}

// The size returned includes the opcode word itself.
std::optional<uint32_t> instruction_size(uint16_t op, const uint8_t* code, uint32_t available) {
    if (op >= kOpcodeCount || available < 2) return std::nullopt;
    const int8_t length = operand_length(op);
    uint32_t size = 2;
    if (length >= 0) {
        size += 2u * static_cast<uint32_t>(length);
    } else {
        if (length == kCountedData) size += 4;
        if (available < size + 2) return std::nullopt;
        const uint32_t count = code[size] | (code[size + 1] << 8);
        // Adds the count word and the bytes padded to even length: a count of 3 or 4 adds 6,
        // making a counted text 8 bytes in all.
        size += (count + 3) & ~1u;
    }
    if (size > available) return std::nullopt;
    return size;
}

}  // namespace zin::interp
