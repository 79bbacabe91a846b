/*
 * Construction binds the machine to the virtual PC's memory, allocates the dispatch tables and
 * then registers the opcode handlers.
 */
#include "interp/machine.h"

#include "interp/data_segment.h"
#include "interp/dispatch.h"

namespace zin::interp {

// The data segment starts 0x10 paragraphs (256 bytes) past the PSP: psp 0x1000 gives segment
// 0x1010, linear address 0x10100.
Machine::Machine(pc::VirtualPc& pc_in, uint16_t psp)
    : pc(pc_in),
      mem(pc_in.memory()),
      psp_segment(psp),
      ds_segment(static_cast<uint16_t>(psp + 0x10)),
      ds(pc_in.memory().raw(uint32_t{static_cast<uint16_t>(psp + 0x10)} << 4)),
      handlers(new std::atomic<Handler>[kHandlerSlots]),
      class_tags(new HandlerClassTag[kHandlerSlots]),
      serving_handlers(new std::atomic<Handler>[kHandlerSlots]),
      dispatch_table(handlers.get()) {
    register_all_opcodes(*this);
}

Machine::~Machine() = default;

}  // namespace zin::interp
