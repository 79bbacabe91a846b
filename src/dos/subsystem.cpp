/*
 * Attaches the DOS subsystem to a machine by calling each group's registration in turn, starting
 * with the channels; a handler reaches the machine only through its group's call here.
 */
#include "dos/subsystem.h"

#include "dos/chaining.h"
#include "dos/channels.h"
#include "dos/date_time.h"
#include "dos/directory_opcodes.h"
#include "dos/program_execution.h"
#include "dos/system_function.h"
#include "dos/system_opcodes.h"
#include "dos/system_services.h"

namespace zin::dos {

void attach(interp::Machine& m) {
    attach_channels(m);
    register_system_opcodes(m);
    register_directory_opcodes(m);
    register_chaining_opcodes(m);
    register_program_execution(m);
    register_date_time_opcodes(m);
    register_system_services(m);
    register_system_function(m);
}

}  // namespace zin::dos
