// The dispatch engine: threaded code runs by fetching a handler reference,
// advancing past it and calling the handler, which consumes its operands.
// Only the statement marker looks at pending events; its table slot is
// switched to a checking form when an event arrives, so nothing else on the
// per-instruction path tests a flag. What the host needs even where no
// statement marker comes (to end the run, to service its front end) it gets
// by switching the whole table at once for one whose every slot services
// the virtual PC before the instruction runs.
#pragma once

#include <span>
#include <vector>

#include "interp/core/machine.h"

namespace zin::interp {

// Runs threaded code from (segment, offset) until opcode 0 executes.
void start_interpreter(Machine& m, uint16_t segment, uint16_t offset);

// Fills the handler tables before the subsystems attach: every opcode gets
// the handler that ends the run naming it, but for opcode 0 and the
// statement marker, which the engine itself handles.
void register_all_opcodes(Machine& m);

// The statement marker's plain threaded form: while its table slot holds
// this, no event waits at statement markers.
Handler plain_statement_handler();

// What the checking form of the statement marker does once the statement
// position is recorded: services the virtual PC, then a pending break or the
// instruction hook. Returns to plain when no flag remains.
void service_events(Machine& m);

// What the host ticker does at each of its wakes on the real clock: it
// marks the statement marker for servicing, and when no servicing step has
// run since its previous wake (the program runs code without statement
// markers) or the host asked the run to end, it has the next instruction
// of any kind service the virtual PC, so that frames, keys, the window's
// close and the stop still reach such a run.
class HostWake {
  public:
    explicit HostWake(Machine& m) : m_(&m) {}
    void operator()();

  private:
    Machine* m_;
    uint32_t services_seen_ = 0;
};

// The opcodes that have no handler yet in a machine of these subsystems.
std::vector<uint16_t> unimplemented_opcodes(std::span<const Subsystem> subsystems);

// The servicing step at checking statement markers and in every wait: the
// virtual PC's timer interrupts (the tick count and INT 1Ch with the run
// time's break-key check), its front end, and the end of the run that the
// host asked for. `pc_needs_attention` says whether the marker must stay
// checking.
void service_pc(Machine& m);
bool pc_needs_attention(Machine& m);

// The run time's "Stop ?" question (the dialog's hook): 1 = OK, 2 = Cont.
inline constexpr int kStopAnswer = 1;
int confirm_stop(Machine& m);

}  // namespace zin::interp
