/*
 * Wraps the DOS memory calls so that a block is known by its segment alone, and lets the caller
 * choose between a null pointer and a RecoveryReturn when DOS refuses.
 */
#include "loader/far_memory.h"

namespace zin::loader {

pc::FarPtr far_alloc(interp::Machine& m, uint32_t bytes) {
    if (bytes == 0) return {};
    const uint32_t paragraphs = (bytes + 15) >> 4;
    // BX holds 16 bits, so without this test a request of 1048561 bytes, 10000h paragraphs, would
    // ask for 0.
    if (paragraphs > 0xFFFF) return {};
    pc::Regs r;
    r.set_ah(0x48);
    r.bx = static_cast<uint16_t>(paragraphs);
    m.pc.int86(0x21, r);
    if (r.carry()) return {};
    return pc::FarPtr(r.ax, 0);
}

void far_free(interp::Machine& m, pc::FarPtr block) {
    if (block.is_null()) return;
    pc::Regs r;
    r.set_ah(0x49);
    r.es = block.segment;
    m.pc.int86(0x21, r);
}

void fatal_out_of_memory(interp::Machine&) {
    throw interp::RecoveryReturn{-8};
}

pc::FarPtr far_alloc_or_fail(interp::Machine& m, uint32_t bytes) {
    const pc::FarPtr block = far_alloc(m, bytes);
    if (block.is_null()) fatal_out_of_memory(m);
    return block;
}

}  // namespace zin::loader
