// Where the subsystems meet the dispatch engine and the start-up sequence:
// the registration of every subsystem's opcode handlers, and the steps that
// the engine and the start-up and exit sequences call in other subsystems.
// Each step is declared here in its owner's namespace; a subsystem that does
// not exist yet has a no-op in registry.cpp, which its first issue replaces
// by the real step in its own folder.
#pragma once

#include "interp/machine.h"

namespace zin::interp {

// Calls each subsystem's register_opcodes.
void register_subsystem_opcodes(Machine& m);

// Step 6 of start_interpreter: reset the inline data reading position to
// the head of the data chain and seed the random-number generators from the
// BIOS tick count.
void prepare_run(Machine& m);

// At a checking statement marker: the timer tick, the front end's keys and
// frames. `pc_needs_attention` says whether the marker must stay checking.
void service_pc(Machine& m);
bool pc_needs_attention(Machine& m);

// A requested break (event bit 7), the instruction hook (bit 6).
void handle_break(Machine& m);
void run_statement_hook(Machine& m);

// A RuntimeError caught by the dispatch loop: resume at a trap block or the
// error procedure, or return through the error recovery point.
void handle_runtime_error(Machine& m, ErrorCode code);

// Clears the table of error-trap and event-procedure targets (a step of
// clear_program_data).
void clear_event_targets(Machine& m);

// True while a procedure or function body runs (a call frame is active).
bool procedure_active(const Machine& m);

}  // namespace zin::interp

namespace zin::data {
// The first string heap block; false when DOS refuses it.
bool string_heap_init(interp::Machine& m);
// Frees and resets every string, array and record of the program.
void clear_program_data(interp::Machine& m);
}  // namespace zin::data

namespace zin::graphics {
// Resets the graphics output state (a step of clear_program_data).
void reset_graphics_state(interp::Machine& m);
}  // namespace zin::graphics

namespace zin::math {
// FNINIT and the control word 1272h.
void fpu_init(interp::Machine& m);
// The first index of the matrix operations back to 1 (a step of
// clear_program_data).
void reset_matrix_start_index(interp::Machine& m);
}  // namespace zin::math

namespace zin::graphics {
// Detects the display adapter and loads its fonts.
void detect_adapter(interp::Machine& m);
}  // namespace zin::graphics

namespace zin::ems {
void detect_ems(interp::Machine& m);
void release_ems_handles(interp::Machine& m);
}  // namespace zin::ems

namespace zin::devices {
void release_mouse_hooks(interp::Machine& m);
}  // namespace zin::devices

namespace zin::dos {
// Closes every file channel of the program.
void close_all_channels(interp::Machine& m);
}  // namespace zin::dos

namespace zin::dialogs {
// The run time's own "Stop ?" question: 1 = OK, 2 = Cont.
int confirm_stop(interp::Machine& m);
}  // namespace zin::dialogs

// Registration of each group's opcode handlers.
namespace zin::interp {
void register_value_opcodes(Machine& m);
void register_operator_opcodes(Machine& m);
void register_control_opcodes(Machine& m);
void register_process_opcodes(Machine& m);
void register_procedure_opcodes(Machine& m);
void register_error_opcodes(Machine& m);
}  // namespace zin::interp

namespace zin::math {
void register_opcodes(interp::Machine& m);
}  // namespace zin::math

namespace zin::data {
void register_string_heap_opcodes(interp::Machine& m);
void register_format_opcodes(interp::Machine& m);
void register_random_opcodes(interp::Machine& m);
}  // namespace zin::data

namespace zin::console {
void register_opcodes(interp::Machine& m);
}  // namespace zin::console
