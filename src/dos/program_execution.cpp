#include "dos/program_execution.h"

#include <algorithm>
#include <string>

#include "data/string_heap.h"
#include "dos/state.h"
#include "dos/system_layout.h"
#include "pc/dos_kernel.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// A command for the shell must leave room for the switch, the letter, the
// blank and the tail's length and carriage return in DOS's 128 bytes.
constexpr size_t kShellOverhead = 5;
constexpr size_t kTailLimit = 128;
constexpr size_t kMaxCommand = 240;

void write_text(Machine& m, uint16_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), m.ds + offset);
}

// The string on top of the stack as text (at most `limit` characters); a
// temporary is released.
std::string take_text(Machine& m, size_t limit) {
    const FarPtr descriptor = data::pop_string(m);
    std::string text = data::string_copy(m, descriptor);
    data::string_release_temp(m, descriptor);
    if (text.size() > limit) text.resize(limit);
    return text;
}

// DOS 4B00h on the program name buffer and the command tail buffer. The
// child inherits the run time's environment (segment 0) and gets the one
// empty FCB twice. The run time's registers live in its Machine, which the
// child never touches, so nothing needs saving around the call.
int32_t execute(Machine& m, const std::string& program, const std::string& tail) {
    const uint16_t tail_length =
        static_cast<uint16_t>(std::min(tail.size(), size_t{dseg::kCommandTailMax}));
    m.ds[dseg::kCommandTail] = static_cast<uint8_t>(tail_length);
    write_text(m, dseg::kCommandTail + 1, tail.substr(0, tail_length));
    m.ds[dseg::kCommandTail + 1 + tail_length] = '\r';
    const auto name_length = std::min<size_t>(program.size(), dseg::kProgramNameSize - 1);
    write_text(m, dseg::kProgramName, program.substr(0, name_length));
    m.ds[dseg::kProgramName + name_length] = 0;

    std::fill_n(m.ds + dseg::kEmptyFcb, dseg::kFcbSize, 0);
    std::fill_n(m.ds + dseg::kEmptyFcb + 1, 11, ' ');
    const FarPtr block(m.ds_segment, dseg::kExecParameters);
    m.mem.write16(block, 0);
    m.mem.write_far(block + 2, FarPtr(m.ds_segment, dseg::kCommandTail));
    m.mem.write_far(block + 6, FarPtr(m.ds_segment, dseg::kEmptyFcb));
    m.mem.write_far(block + 10, FarPtr(m.ds_segment, dseg::kEmptyFcb));

    pc::Regs r;
    r.ax = 0x4B00;
    r.ds = m.ds_segment;
    r.dx = dseg::kProgramName;
    r.es = m.ds_segment;
    r.bx = dseg::kExecParameters;
    m.pc.int86(0x21, r);
    if (r.carry()) return static_cast<int16_t>(0xFF00 + r.ax);
    pc::Regs code;
    code.ax = 0x4D00;
    m.pc.int86(0x21, code);
    return code.ax;
}

void op_exec_program(Machine& m) {
    const std::string tail = take_text(m, dseg::kCommandTailMax);
    const std::string program = take_text(m, dseg::kProgramNameSize - 1);
    interp::push_int(m, execute(m, program, tail));
}

// The value of a variable in the run time's environment, if it is there.
bool environment_value(Machine& m, const std::string& name, std::string& value) {
    const uint16_t env = m.mem.read16(FarPtr(m.psp_segment, pc::psp::kEnvironment));
    std::string entry;
    for (uint16_t at = 0; at < 0x7FFF; ++at) {
        const uint8_t c = m.mem.read8(FarPtr(env, at));
        if (c != 0) {
            entry.push_back(static_cast<char>(c));
            continue;
        }
        if (entry.empty()) break;
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=') {
            value = entry.substr(name.size() + 1);
            return true;
        }
        entry.clear();
    }
    return false;
}

// The switch character DOS reports (3700h), '/' when it does not know one.
char switch_character(Machine& m) {
    pc::Regs r;
    r.ax = 0x3700;
    m.pc.int86(0x21, r);
    return r.al() == 0 ? static_cast<char>(r.dl()) : '/';
}

void flush_streams(Machine& m) {
    for (Stream& stream : state(m).streams)
        if (stream.open()) static_cast<void>(stream.flush(m));
}

int32_t run_command(Machine& m, const std::string& command) {
    std::string shell;
    if (!environment_value(m, "COMSPEC", shell)) return -1;
    if (command.size() + kShellOverhead > kTailLimit) return -1;
    const std::string tail =
        command.empty() ? std::string() : std::string{switch_character(m), 'c', ' '} + command;
    flush_streams(m);
    const int32_t result = execute(m, shell, tail);
    return result < 0 ? -1 : (result & 0xFF);
}

void op_shell(Machine& m) {
    const std::string command = take_text(m, kMaxCommand);
    interp::push_int(m, run_command(m, command));
}

}  // namespace

void register_program_execution(Machine& m) {
    m.set_handler<op_exec_program>(Op::exec_program);
    m.set_handler<op_shell>(Op::shell);
}

}  // namespace zin::dos
