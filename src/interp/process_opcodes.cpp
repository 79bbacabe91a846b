// Ending the process, the debugger breakpoint and the raise-error opcodes.
#include "interp/core/dispatch.h"
#include "loader/startup.h"

namespace zin::interp {

namespace {

// Ends the process at once with exit code 0: no message, and the run time
// closes no file channel (the exit of the file library flushes its streams).
void op_exit_process(Machine& m) {
    loader::shutdown_and_exit(m, 0);
}

// DOS keeps the low byte of the exit code.
void op_exit_process_code(Machine& m) {
    const int32_t code = pop_int(m);
    loader::shutdown_and_exit(m, static_cast<int16_t>(code));
}

// The value goes to a debugger that hooked INT 3, the low word in AX and the
// high word in DX; without one the vector is an IRET and nothing happens.
void op_debug_break(Machine& m) {
    const auto value = static_cast<uint32_t>(pop_int(m));
    pc::Regs regs;
    regs.ax = static_cast<uint16_t>(value);
    regs.dx = static_cast<uint16_t>(value >> 16);
    m.pc.int86(0x03, regs);
}

// Error numbers are signed bytes: the low byte counts, sign-extended.
void op_raise_error_top(Machine& m) {
    const auto code = static_cast<int8_t>(pop_int(m));
    raise_error(m, code);
}

}  // namespace

void register_process_opcodes(Machine& m) {
    m.set_handler<op_exit_process>(Op::exit_process);
    m.set_handler<op_exit_process_code>(Op::exit_process_code);
    m.set_handler<op_debug_break>(Op::debug_break);
    for (Op op : {Op::raise_error_top, Op::raise_error_alt1012, Op::raise_error_alt1052,
                  Op::raise_error_alt1053, Op::raise_error_alt1054, Op::raise_error_alt1055,
                  Op::raise_error_alt1056, Op::raise_error_alt1057, Op::raise_error_alt1058,
                  Op::raise_error_alt1059, Op::raise_error_alt1060, Op::raise_error_alt1061,
                  Op::raise_error_alt1062, Op::raise_error_alt1063})
        m.set_handler<op_raise_error_top>(op);
}

}  // namespace zin::interp
