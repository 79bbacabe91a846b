#include "interp/registry.h"

#include "data/random.h"
#include "interp/dispatch.h"
#include "interp/inline_data.h"
#include "pc/halt.h"

namespace zin::interp {

void register_subsystem_opcodes(Machine& m) {
    register_value_opcodes(m);
    register_operator_opcodes(m);
    register_control_opcodes(m);
    register_process_opcodes(m);
    math::register_opcodes(m);
    data::register_string_heap_opcodes(m);
    data::register_format_opcodes(m);
    data::register_random_opcodes(m);
    console::register_opcodes(m);
}

void prepare_run(Machine& m) {
    reset_data_position(m);
    data::seed_random_from_ticks(m);
}

void service_pc(Machine& m) {
    if (m.pc.stop_requested()) throw HaltError(HaltStatus::kInterrupted, "interrupted");
}

bool pc_needs_attention(Machine&) {
    return false;
}

void handle_break(Machine&) {}

void run_statement_hook(Machine&) {}

void clear_event_targets(Machine&) {}

bool procedure_active(const Machine&) {
    return false;
}

void handle_runtime_error(Machine&, ErrorCode code) {
    throw RecoveryReturn{code};
}

[[noreturn]] void raise_error(Machine&, ErrorCode code) {
    throw RuntimeError{code};
}

}  // namespace zin::interp

// Steps of subsystems that are not built yet.
namespace zin::math {
void reset_matrix_start_index(interp::Machine&) {}
}  // namespace zin::math

namespace zin::graphics {
void detect_adapter(interp::Machine&) {}
void reset_graphics_state(interp::Machine&) {}
}  // namespace zin::graphics

namespace zin::ems {
void detect_ems(interp::Machine&) {}
void release_ems_handles(interp::Machine&) {}
}  // namespace zin::ems

namespace zin::devices {
void release_mouse_hooks(interp::Machine&) {}
}  // namespace zin::devices

namespace zin::dos {
void close_all_channels(interp::Machine&) {}
}  // namespace zin::dos

namespace zin::dialogs {
int confirm_stop(interp::Machine&) {
    return 1;
}
}  // namespace zin::dialogs
