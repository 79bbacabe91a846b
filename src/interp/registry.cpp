/*
 * Fills the machine's handler table by passing one Machine to each subsystem's registration
 * function in turn, and separately resets the state a program run starts from. The functions with
 * empty bodies at the end give their callers something to link against and leave the machine
 * unchanged.
 */
#include "interp/registry.h"

#include "data/arrays.h"
#include "data/picture.h"
#include "data/random.h"
#include "data/records.h"
#include "data/string_opcodes.h"
#include "devices/timer_opcodes.h"
#include "dialogs/alert.h"
#include "interp/dispatch.h"
#include "interp/inline_data.h"
#include "pc/halt.h"

namespace zin::interp {

void register_subsystem_opcodes(Machine& m) {
    register_value_opcodes(m);
    register_operator_opcodes(m);
    register_control_opcodes(m);
    register_process_opcodes(m);
    // Also installs the local-variable opcodes, through detail::register_local_variable_opcodes,
    // so they need no call of their own here.
    register_procedure_opcodes(m);
    register_error_opcodes(m);
    math::register_opcodes(m);
    data::register_string_heap_opcodes(m);
    data::register_array_opcodes(m);
    data::register_format_opcodes(m);
    data::register_random_opcodes(m);
    data::register_string_opcodes(m);
    data::register_record_opcodes(m);
    data::register_picture_opcodes(m);
    console::register_opcodes(m);
    dialogs::register_opcodes(m);
    devices::register_timer_opcodes(m);
}

// Installs no handlers itself; it rewinds the inline-data position and reseeds the random
// generator, so a run does not continue from where an earlier one left either.
void prepare_run(Machine& m) {
    reset_data_position(m);
    data::seed_random_from_ticks(m);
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
