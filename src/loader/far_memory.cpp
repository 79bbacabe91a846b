#include "loader/far_memory.h"

#include "pc/dos_calls.h"

namespace zin::loader {

pc::FarPtr far_alloc(interp::Machine& m, uint32_t bytes) {
    if (bytes == 0) return {};
    const uint32_t paragraphs = (bytes + 15) >> 4;
    if (paragraphs > 0xFFFF) return {};
    const auto block = pc::dos::allocate(m.pc, static_cast<uint16_t>(paragraphs));
    if (!block.ok()) return {};
    return pc::FarPtr(block.value, 0);
}

void far_free(interp::Machine& m, pc::FarPtr block) {
    if (block.is_null()) return;
    // A block that DOS does not know (the program overwrote its owner's
    // record of it) stays where it is; there is nothing else to free.
    [[maybe_unused]] const pc::dos::Status freed = pc::dos::release(m.pc, block.segment);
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
