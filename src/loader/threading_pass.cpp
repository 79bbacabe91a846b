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
    throw HaltError(HaltStatus::MalformedImage, text);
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
    uint16_t at = 0;
    for (;;) {
        const uint16_t op = mem.read16(FarPtr(segment, at));
        // The word is looked up in the tables, so it must be an opcode
        // whatever the passes before have left in the module.
        if (op >= interp::kOpcodeCount) malformed(segment, at, "an opcode beyond the table");
        const auto size = interp::instruction_size(op, mem.raw(FarPtr(segment, at)), 0x10000u - at);
        if (!size) malformed(segment, at, "instruction runs past the module");
        mem.write16(FarPtr(segment, at), m.handler_table[op]);
        if (op == 0) return;
        // Each operand naming a near variable becomes a data-segment offset
        // (modulo 65536); far variables are reached through the
        // FarAreaTable at run time and keep their offsets.
        for (const interp::OperandField& field : interp::operand_fields(op)) {
            if (field.letter != 'v' || field.area == interp::kNoArea ||
                field.area >= dseg::kFirstFarArea)
                continue;
            const FarPtr p(segment, static_cast<uint16_t>(at + 2 + 2 * field.first_word));
            mem.write16(p, static_cast<uint16_t>(mem.read16(p) + base[field.area]));
        }
        at = static_cast<uint16_t>(at + *size);
    }
}

}  // namespace zin::loader
