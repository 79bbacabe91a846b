#include "interp/core/machine.h"

#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"

namespace zin::interp {

Machine::Machine(pc::VirtualPc& pc_in, uint16_t psp, std::span<const Subsystem> subsystems)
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
    for (const Subsystem& subsystem : subsystems) subsystem.attach(*this);
}

Machine::~Machine() = default;

[[noreturn]] void raise_error(Machine&, ErrorCode code) {
    throw RuntimeError{code};
}

void run_phase(Machine& m, Phase phase) {
    for (const Step step : m.hooks.steps[static_cast<size_t>(phase)]) step(m);
}

void clear_program_data(Machine& m) {
    run_phase(m, Phase::ClearProgramData);
}

void close_all_channels(Machine& m) {
    run_phase(m, Phase::CloseChannels);
}

void print_bytes(Machine& m, std::span<const uint8_t> bytes) {
    if (m.hooks.console_output) m.hooks.console_output(m, bytes);
}

}  // namespace zin::interp
