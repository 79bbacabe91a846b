#include "loader/threading_pass.h"

#include <cstdio>

#include "interp/core/opcodes.h"
#include "loader/layout.h"
#include "loader/state.h"
#include "pc/halt.h"

namespace zin::loader {

using pc::FarPtr;

namespace {

[[noreturn]] void malformed(uint16_t segment, uint16_t offset, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "malformed program image: %s at %04X:%04X", what, segment,
                  offset);
    throw HaltError(HaltStatus::kMalformedImage, text);
}

}  // namespace

void compute_near_area_bases(interp::Machine& m) {
    auto count = [&](int area) {
        return m.mem.read16(FarPtr(m.ds_segment, dseg::kAreaSizeTable + 2 * area));
    };
    uint16_t* base = loader::state(m).near_area_bases;
    base[0] = dseg::kNearVariablesStart;
    base[1] = static_cast<uint16_t>(base[0] + 8 * count(0));
    base[2] = static_cast<uint16_t>(base[1] + 4 * count(1));
    base[3] = static_cast<uint16_t>(base[2] + count(2));
    base[3] = static_cast<uint16_t>((base[3] + 1) & ~1u);
    base[4] = static_cast<uint16_t>(base[3] + 2 * count(3));
    base[5] = static_cast<uint16_t>(base[4] + count(4));
}

void threading_pass(interp::Machine& m, uint16_t segment) {
    const uint16_t* base = loader::state(m).near_area_bases;
    auto& mem = m.mem;
    auto add = [&](uint16_t at, uint16_t delta) {
        const FarPtr p(segment, at);
        mem.write16(p, static_cast<uint16_t>(mem.read16(p) + delta));
    };
    uint16_t at = 0;
    for (;;) {
        const uint16_t op = mem.read16(FarPtr(segment, at));
        // The word is looked up in the tables, so it must be an opcode
        // whatever the passes before have left in the module.
        if (op >= interp::kOpcodeCount) malformed(segment, at, "an opcode beyond the table");
        const auto size = interp::instruction_size(op, mem.raw(FarPtr(segment, at)), 0x10000u - at);
        if (!size) malformed(segment, at, "instruction runs past the module");
        mem.write16(FarPtr(segment, at), m.handler_table[op]);
        const auto q = static_cast<uint16_t>(at + 2);  // operand 0
        if (op == 0) return;
        const int8_t length = interp::operand_length(op);
        const uint8_t kind = interp::relocation_kind(op);
        auto operand_at = [&](int i) { return static_cast<uint16_t>(q + 2 * i); };
        if (op >= 245 && op <= 274 && !(op >= 251 && op <= 256)) {
            // Counted loops over a near variable: operand 0 is the variable,
            // operand 1 a jump target.
            const uint16_t b = op <= 250   ? base[1]
                               : op <= 262 ? base[3]
                               : op <= 268 ? base[4]
                                           : base[0];
            add(operand_at(0), b);
        } else if (op != 1045) {
            switch (kind) {
                case 1:
                    add(operand_at(length == 5 ? 4 : 0), base[0]);
                    break;
                case 2:
                    add(operand_at(length == 3 ? 2 : 0), base[1]);
                    break;
                case 3:
                    add(operand_at(length == 2 ? 1 : 0), base[2]);
                    break;
                case 4:
                    add(operand_at(length == 2 ? 1 : 0), base[3]);
                    break;
                case 5:
                    add(operand_at(length == 2 ? 1 : 0), base[4]);
                    break;
                case 65:
                case 66:
                case 67:
                case 68:
                case 69:
                    add(operand_at(0), base[kind - 65]);
                    add(operand_at(length == 2 ? 1 : 2), base[kind - 65]);
                    break;
                default:
                    break;
            }
        }
        at = static_cast<uint16_t>(at + *size);
    }
}

}  // namespace zin::loader
