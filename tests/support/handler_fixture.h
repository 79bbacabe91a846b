// A fresh machine for calling opcode handlers directly: operand words are
// placed in a code block of their own, arguments pushed on the evaluation
// stack, and the handler's effect read back from the slots, the data segment
// or memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/string_heap.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "interp/core/opcodes.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"

namespace zin::testing {

class HandlerTest : public ::testing::Test {
  protected:
    HandlerTest()
        : psp_(pc_.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs)),
          m(pc_, psp_, runtime::subsystems()) {
        m.sp = interp::dseg::kEvalStackBase;
        code_segment_ = pc_.dos().arena().allocate(16, psp_).segment;
        data::string_heap_init(m);
    }

    // Near variables: data-segment offsets of the first variable area.
    static constexpr uint16_t kVar = interp::dseg::kNearVariablesStart;
    static constexpr uint16_t kVar2 = kVar + 16;

    // Runs the handler of `op` with `operands` as its operand words and
    // checks that it moved past exactly those words.
    void run(interp::Op op, const std::vector<uint16_t>& operands = {}) {
        for (size_t i = 0; i < operands.size(); ++i)
            m.mem.write16(pc::FarPtr(code_segment_, static_cast<uint16_t>(2 + 2 * i)), operands[i]);
        m.enter_module(code_segment_, 2);
        m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m);
        EXPECT_EQ(m.ip, 2 + 2 * operands.size())
            << "operands consumed by opcode " << static_cast<uint16_t>(op);
    }
    // Runs the handler and returns the run-time error it raised, or 0.
    interp::ErrorCode error_of(interp::Op op, const std::vector<uint16_t>& operands = {}) {
        try {
            for (size_t i = 0; i < operands.size(); ++i)
                m.mem.write16(pc::FarPtr(code_segment_, static_cast<uint16_t>(2 + 2 * i)),
                              operands[i]);
            m.enter_module(code_segment_, 2);
            m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m);
        } catch (const interp::RuntimeError& error) {
            return error.code;
        }
        return 0;
    }

    // The slots in use above the base slot.
    int depth() const { return (m.sp - interp::dseg::kEvalStackBase) / 8; }
    int32_t top_int(int below = 0) { return interp::slot_int(m, below); }
    double top_real(int below = 0) { return interp::slot_real(m, below); }
    uint64_t top_bits(int below = 0) {
        uint64_t bits;
        std::memcpy(&bits, interp::slot(m, below), 8);
        return bits;
    }
    void push_bits(uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, 8);
        interp::push_real(m, d);
    }

    static uint64_t bits_of(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return bits;
    }
    static double real_of(uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // The four operand words of an inline real, low word first.
    static std::vector<uint16_t> words_of(double d) {
        const uint64_t bits = bits_of(d);
        return {static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16),
                static_cast<uint16_t>(bits >> 32), static_cast<uint16_t>(bits >> 48)};
    }

    // A far block of memory of the program's own, for reference operands.
    pc::FarPtr far_block(uint16_t paragraphs = 4) {
        return pc::FarPtr(pc_.dos().arena().allocate(paragraphs, psp_).segment, 0);
    }

    pc::VirtualPc pc_;
    uint16_t psp_;
    interp::Machine m;
    uint16_t code_segment_ = 0;
};

}  // namespace zin::testing
