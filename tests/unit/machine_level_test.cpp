// The machine level: memory by far address at the edges of the address
// space, the port bus, the register block with software interrupts, DOS
// memory blocks, the packed arguments of machine-code calls, and the
// processor bridge with code that never returns, halts, faults, is stopped
// or is made of random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/layout.h"
#include "interp/core/data_segment.h"
#include "pc/cpu_bridge.h"
#include "pc/halt.h"
#include "support/handler_fixture.h"

namespace zin {
namespace {

using interp::Op;
using pc::FarPtr;

class MachineLevelTest : public testing::HandlerTest {
  protected:
    void push_far(FarPtr p) { interp::push_far(m, p); }
    void push(int32_t v) { interp::push_int(m, v); }
    uint16_t block_word(uint16_t offset) {
        return interp::ds_read16(m, static_cast<uint16_t>(console::dseg::kRegisterBlock + offset));
    }
    void set_block_word(uint16_t offset, uint16_t value) {
        interp::ds_write16(m, static_cast<uint16_t>(console::dseg::kRegisterBlock + offset), value);
    }
    // Machine code in a block of the program's own.
    FarPtr code(const std::vector<uint8_t>& bytes) {
        const FarPtr at = far_block(static_cast<uint16_t>(bytes.size() / 16 + 1));
        for (size_t i = 0; i < bytes.size(); ++i)
            m.mem.write8(at + static_cast<uint16_t>(i), bytes[i]);
        return at;
    }
};

// Where the bytes of a store land: a multi-byte access keeps to its segment
// (the offset wraps), FFFF:FFFF reaches the top of the high memory area,
// and the ROM keeps its bytes.
TEST_F(MachineLevelTest, StoresAtTheEdgesOfTheAddressSpace) {
    struct Case {
        FarPtr at;
        Op op;
        uint32_t value;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;  // linear address, byte
    };
    const std::vector<Case> cases = {
        {{0x5000, 0xFFFF}, Op::poke_word, 0x1234, {{0x5FFFF, 0x34}, {0x50000, 0x12}}},
        {{0x5000, 0xFFFE},
         Op::poke_long,
         0xA1B2C3D4,
         {{0x5FFFE, 0xD4}, {0x5FFFF, 0xC3}, {0x50000, 0xB2}, {0x50001, 0xA1}}},
        {{0xFFFF, 0xFFFF}, Op::poke_byte, 0x77, {{0x10FFEF, 0x77}}},
        {{0xFFFF, 0x0010}, Op::poke_long, 0x01020304, {{0x100000, 0x04}, {0x100003, 0x01}}},
    };
    for (const Case& c : cases) {
        push_far(c.at);
        push(static_cast<int32_t>(c.value));
        run(c.op);
        for (const auto& [linear, byte] : c.bytes)
            EXPECT_EQ(m.mem.read8(linear), byte) << std::hex << linear;
        EXPECT_EQ(depth(), 0);
    }
    const uint8_t rom = m.mem.read8(FarPtr(0xF000, 0xFFF0));
    push_far({0xF000, 0xFFF0});
    push(rom ^ 0xFF);
    run(Op::poke_byte);
    EXPECT_EQ(m.mem.read8(FarPtr(0xF000, 0xFFF0)), rom);
}

TEST_F(MachineLevelTest, LoadsWidenAsTheirOpcodesSay) {
    const FarPtr at{0x5000, 0xFFFF};
    m.mem.write8(at, 0xFE);
    m.mem.write8(FarPtr(0x5000, 0), 0xFF);  // the high byte, past the wrap
    struct Case {
        Op op;
        int32_t expected;
    };
    for (const Case& c :
         {Case{Op::peek_byte, 0xFE}, Case{Op::peek_int, -2}, Case{Op::peek_word, 0xFFFE}}) {
        push_far(at);
        run(c.op);
        EXPECT_EQ(top_int(), c.expected) << static_cast<int>(c.op);
        interp::drop(m);
    }
}

TEST_F(MachineLevelTest, RealsThroughMemory) {
    const FarPtr at = far_block();
    push_far(at);
    interp::push_real(m, -0.75);
    run(Op::poke_single);
    EXPECT_EQ(m.mem.read32(at), 0xBF400000u);
    push_far(at);
    run(Op::peek_single);
    EXPECT_EQ(top_real(), -0.75);
    interp::drop(m);

    m.mem.write32(at, 0x12345678);
    push_far(at);
    interp::push_real(m, 1e300);
    EXPECT_EQ(error_of(Op::poke_single), interp::kErrorSingleRange);
    EXPECT_EQ(m.mem.read32(at), 0x12345678u);  // nothing stored
}

TEST_F(MachineLevelTest, ExchangesSwapBothWays) {
    const FarPtr a = far_block();
    const FarPtr b = a + 16;
    for (uint16_t i = 0; i < 16; ++i) {
        m.mem.write8(a + i, static_cast<uint8_t>(i));
        m.mem.write8(b + i, static_cast<uint8_t>(0x80 + i));
    }
    push_far(a);
    push_far(b);
    run(Op::swap_mem16);
    EXPECT_EQ(m.mem.read8(a), 0x80);
    EXPECT_EQ(m.mem.read8(b + 15), 15);
    push_far(a);
    push_far(b);
    run(Op::swap_mem2);
    EXPECT_EQ(m.mem.read16(a), 0x0100);
    EXPECT_EQ(m.mem.read8(a + 2), 0x82);

    push_far(a);
    push_far(FarPtr(static_cast<uint16_t>(a.segment + 1), 0));  // the same byte, another segment
    EXPECT_EQ(error_of(Op::swap_mem16), interp::kErrorDifferentSegments);
}

TEST_F(MachineLevelTest, PortsWithoutADeviceReadAllOnes) {
    struct Case {
        Op op;
        int32_t expected;
    };
    for (const Case& c :
         {Case{Op::port_in_byte, 0xFF}, Case{Op::port_in_word, -1}, Case{Op::port_in_pair, -1}}) {
        push(0x2F0);
        run(c.op);
        EXPECT_EQ(top_int(), c.expected);
        interp::drop(m);
    }
    push(0x10061);  // the port is the low 16 bits
    run(Op::port_in_byte);
    EXPECT_GE(top_int(), 0);
    EXPECT_LE(top_int(), 255);
    interp::drop(m);
    push(0x2F0);
    push(0x12345678);
    run(Op::port_out_pair);
    EXPECT_EQ(depth(), 0);
}

// The block's upper words are the program's: word and byte stores leave
// them alone, a software interrupt stores only the registers it names.
TEST_F(MachineLevelTest, RegisterBlockWordsBytesAndSlots) {
    namespace reg = console::dseg::reg;
    push(static_cast<int32_t>(0xCAFE0000));
    run(Op::pop_reg_bx_long);
    push(0x11223344);
    run(Op::pop_reg_bx);
    EXPECT_EQ(block_word(reg::kBx), 0x3344);
    EXPECT_EQ(block_word(reg::kBx + 2), 0xCAFE);
    push(0x1AB);
    run(Op::pop_reg_bh);
    run(Op::push_reg_bx);
    EXPECT_EQ(top_int(), 0xAB44);
    run(Op::push_reg_bh);
    EXPECT_EQ(top_int(), 0xAB);
    run(Op::push_reg_bx_long);
    EXPECT_EQ(static_cast<uint32_t>(top_int()), 0xCAFEAB44u);

    set_block_word(32, 0x5555);
    set_block_word(reg::kAx, 0x3000);
    push(0x121);  // INT 21h: the low byte
    run(Op::software_interrupt);
    EXPECT_EQ(top_int(), 5);
    EXPECT_EQ(block_word(reg::kAx), 5);
    EXPECT_EQ(block_word(reg::kSp), interp::dseg::kProcessorStackTop);
    EXPECT_EQ(block_word(reg::kSs), m.ds_segment);
    EXPECT_EQ(block_word(reg::kFlags) & pc::kCarry, 0);
    EXPECT_EQ(block_word(32), 0x5555);
    EXPECT_EQ(block_word(reg::kBx + 2), 0xCAFE);
}

TEST_F(MachineLevelTest, DosBlocks) {
    push(-5);
    run(Op::dos_alloc);
    const int32_t largest = top_int();
    EXPECT_GT(largest, 0);
    EXPECT_EQ(largest % 16, 0);
    interp::drop(m);
    push(-1);
    run(Op::dos_alloc);
    EXPECT_EQ(top_int(), largest);  // nothing was taken
    interp::drop(m);

    push(1);
    run(Op::dos_alloc);
    const FarPtr block = FarPtr::unpack(static_cast<uint32_t>(top_int()));
    EXPECT_EQ(block.offset, 0);
    const auto size_of = [&](FarPtr p) {
        return m.mem.read16(FarPtr(static_cast<uint16_t>(p.segment - 1), 3));
    };
    EXPECT_EQ(size_of(block), 1);
    interp::drop(m);
    push_far(block);
    push(47);
    run(Op::dos_resize);  // rounded down: two paragraphs
    EXPECT_EQ(top_int(), 0);
    EXPECT_EQ(size_of(block), 2);
    interp::drop(m);
    push_far(block);
    push(-1);
    run(Op::dos_resize);
    EXPECT_EQ(top_int(), -65536 + 8);
    interp::drop(m);
    push_far(block);
    run(Op::dos_free);
    EXPECT_EQ(depth(), 1);

    interp::drop(m);
    push(0x7FFFFFFF);
    EXPECT_EQ(error_of(Op::dos_alloc), interp::kErrorOutOfMemory);
    interp::drop(m);
    push_far({0xB800, 0});
    EXPECT_EQ(error_of(Op::dos_free), -9);
}

// 920 and 921 leave the kept bytes where the next push continues.
TEST_F(MachineLevelTest, PackedArguments) {
    const uint16_t base = m.sp;
    push(0x1111);
    run(Op::pack_arg_word);
    push(0x22223333);
    run(Op::pack_arg_long);
    EXPECT_EQ(m.sp, base + 8 + 2 - 4);
    EXPECT_EQ(interp::ds_read16(m, static_cast<uint16_t>(base + 8)), 0x1111);
    EXPECT_EQ(interp::ds_read32(m, static_cast<uint16_t>(base + 10)), 0x22223333u);
}

TEST_F(MachineLevelTest, CallWithMoreArgumentsThanTheStackHolds) {
    push_far(code({0xCB}));
    push(4000);
    try {
        run(Op::call_code);
        FAIL() << "no halt";
    } catch (const HaltError& e) {
        EXPECT_EQ(e.status(), HaltStatus::MalformedImage);
    }
}

// ---- the bridge on its own ----

class BridgeTest : public ::testing::Test {
  protected:
    FarPtr place(const std::vector<uint8_t>& bytes, FarPtr at = {0x2000, 0}) {
        for (size_t i = 0; i < bytes.size(); ++i)
            pc_.memory().write8(at + static_cast<uint16_t>(i), bytes[i]);
        return at;
    }
    pc::CpuRegs stack() {
        pc::CpuRegs r;
        r.ss = 0x3000;
        r.sp = 0xFFFE;
        return r;
    }
    // The halt of a call, or "returned".
    std::string outcome(FarPtr target, HaltStatus* status = nullptr) {
        pc::CpuRegs r = stack();
        try {
            pc_.cpu().far_call(target, r);
        } catch (const HaltError& e) {
            if (status) *status = e.status();
            return e.what();
        }
        return "returned";
    }

    pc::VirtualPc pc_;
};

TEST_F(BridgeTest, CallsThatCannotFinish) {
    pc_.cpu().set_time_limit_ms(100);
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{0xEB, 0xFE}, "ran for more than 100 ms without returning"},        // jmp $
        {{0xF4}, "machine code halted at"},                                  // hlt
        {{0x0F, 0x0B}, "invalid instruction in machine code at 2000:0000"},  // ud2
        {{0xB8, 0x00, 0x00, 0xF7, 0xF0}, "division fault in machine code at 2000:0003"},
        // mov ax,5 / bound ax,[0100h] with the bounds 0 and 0
        {{0xB8, 0x05, 0x00, 0x62, 0x06, 0x00, 0x01},
         "processor exception 5 in machine code at 2000:0003"},
        {{0x31, 0xC0, 0xCB}, "returned"},
    };
    for (const Case& c : cases) {
        HaltStatus status = HaltStatus::Usage;
        const std::string got = outcome(place(c.bytes), &status);
        EXPECT_NE(got.find(c.message), std::string::npos) << c.message << ": " << got;
        if (got != "returned") {
            EXPECT_EQ(status, HaltStatus::Unsupported) << got;
        }
    }
}

// Code fetched past the top of the high memory area, or from the adapter
// area, ends the call.
TEST_F(BridgeTest, CallsToTheEdgesOfTheAddressSpace) {
    pc_.cpu().set_time_limit_ms(100);
    pc_.memory().write8(FarPtr(0xFFFF, 0xFFFF), 0x90);  // nop, then the fetch runs off the top
    struct Case {
        FarPtr target;
        std::string message;
    };
    for (const Case& c :
         {Case{{0xFFFF, 0xFFFF}, "reached address 110000h outside the address space"},
          Case{{0xA000, 0x0000}, "machine code at A000:0000 stopped"}}) {
        HaltStatus status = HaltStatus::Usage;
        const std::string got = outcome(c.target, &status);
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
        EXPECT_EQ(status, HaltStatus::Unsupported);
    }
}

TEST_F(BridgeTest, StopRequestEndsALoopInOrder) {
    pc_.request_stop();
    HaltStatus status = HaltStatus::Usage;
    outcome(place({0xEB, 0xFE}), &status);
    EXPECT_EQ(status, HaltStatus::Interrupted);
}

// IN and OUT reach the port bus; an INT reaches the native service; the
// registers come back with the stack as the code left it.
TEST_F(BridgeTest, PortsInterruptsAndRegisters) {
    // mov dx,2F0h / in al,dx / mov di,ax / mov ah,30h / int 21h / retf 2
    const FarPtr target =
        place({0xBA, 0xF0, 0x02, 0xEC, 0x89, 0xC7, 0xB4, 0x30, 0xCD, 0x21, 0xCA, 0x02, 0x00});
    pc::CpuRegs r = stack();
    pc_.cpu().far_call(target, r);
    EXPECT_EQ(r.regs.di & 0xFF, 0xFF);
    EXPECT_EQ(r.regs.ax, 5);
    EXPECT_EQ(r.sp, 0x0000);  // RETF 2 took the word above the return address
    EXPECT_EQ(r.ss, 0x3000);
}

// Whatever the bytes, a call ends: it returns or halts with a message. The
// vectors all lead to IRET, so that no service acts on the host.
TEST_F(BridgeTest, RandomCodeEndsInADefinedWay) {
    for (int i = 0; i < 256; ++i)
        pc_.interrupts().set_vector(static_cast<uint8_t>(i), pc::Interrupts::kIretStub);
    pc_.cpu().set_time_limit_ms(5);
    std::mt19937 random(14);
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> bytes(32);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        bytes.push_back(0xCB);
        const std::string got = outcome(place(bytes));
        EXPECT_FALSE(got.empty());
    }
}

}  // namespace
}  // namespace zin
