/*
 * Connects the interpreter's own opcodes to a Machine: attach registers six groups of handlers,
 * then installs the error, break and statement hooks and the event-target step of
 * ClearProgramData.
 */
#include "interp/subsystem.h"

#include "interp/detail/registration.h"
#include "interp/events.h"

namespace zin::interp {

void attach(Machine& m) {
    register_value_opcodes(m);
    register_operator_opcodes(m);
    register_control_opcodes(m);
    register_process_opcodes(m);
    register_procedure_opcodes(m);
    register_error_opcodes(m);
    m.hooks.handle_runtime_error = handle_runtime_error;
    m.hooks.handle_break = handle_break;
    m.hooks.run_statement_hook = run_statement_hook;
    m.hooks.add(Phase::ClearProgramData, clear_event_targets);
}

}  // namespace zin::interp
