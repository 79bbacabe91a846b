// The run time's side of the keyboard: reading keys through the BIOS
// (INT 16h), the waits that do so, and the key opcodes. Every wait checks
// for a key, services the machine and lets time pass; a wait that can
// never end because a run without a keyboard has used up its keys ends the
// run with "out of keys".
#pragma once

#include <cstdint>
#include <optional>

namespace zin::interp {
struct Machine;
}

namespace zin::console {

// The far-callable key poll of the dialogs: a waiting key, removed from
// the BIOS buffer (INT 16h function 01h, then 00h), or nothing.
std::optional<uint16_t> poll_key(interp::Machine& m);

// Waits for a key and removes it (INT 16h function 00h once one waits);
// first the mouse is polled, which shows a wanted pointer again.
uint16_t wait_key(interp::Machine& m);

// One step of a wait for input: ends the run when no key can come any
// more, then services the machine and lets time pass.
void input_wait_step(interp::Machine& m);

// The break flag: a break was requested and not yet handled.
bool break_requested(const interp::Machine& m);

// INT 10h teletype of the bell: the computer beeps.
void beep(interp::Machine& m);

void register_keyboard_opcodes(interp::Machine& m);

}  // namespace zin::console
