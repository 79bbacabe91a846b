// The millisecond clock, tick waits and speaker tones, worked directly on the
// timer chip (ports 40h-43h), the speaker gate (port 61h) and the BIOS tick
// count at 0040:006Ch; and four opcodes that provide no service.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::devices {

// Milliseconds since midnight from the tick count and counter 0's phase.
uint32_t read_millisecond_clock(interp::Machine& m);

// Waits for `changes` changes of the BIOS tick count. A waiting wait gives
// time to DOS and a multitasking host and ends early at a user break; a
// busy one (the tone's) does neither.
enum class TickWait { Idle, Busy };
void wait_tick_changes(interp::Machine& m, int64_t changes, TickWait kind);

}  // namespace zin::devices
