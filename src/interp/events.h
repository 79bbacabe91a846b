// The event-procedure table and what runs at statement boundaries: the
// break (event bit 7) with its break procedure, the statement hook (bit 6),
// and the procedures of the window system's events, which the program calls
// up by polling. Also the error state that the error opcodes read.
//
// Records in the run time's data segment, at the top of the interpreter's
// range (the evaluation stack grows toward them from its base far below):
//
//   0FC0h  EventProcedureTable: seven far code addresses (offset, segment;
//          segment 0 = none), one spare; the 16 words that clearing all
//          program data clears
//   0FE0h  last error (the ErrorCode, sign-extended)
//   0FE2h  error-procedure flag (1 once the error procedure was called)
//   0FE4h  the error that ends the run when the error procedure returns
//   0FE8h  continuation stubs: threaded code of the run time's own, one
//          handler reference each, that a call frame can return to
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"
#include "interp/core/machine.h"

namespace zin::interp {

namespace dseg {
inline constexpr uint16_t kEventProcedureTable = 0x0FC0;  // 16 words
inline constexpr uint16_t kEventProcedureTableBytes = 32;
inline constexpr uint16_t kLastError = 0x0FE0;
inline constexpr uint16_t kErrorProcedureFlag = 0x0FE2;
inline constexpr uint16_t kErrorAfterErrorProcedure = 0x0FE4;
inline constexpr uint16_t kContinuationStubs = 0x0FE8;  // one word per stub
}  // namespace dseg

// The slots of the EventProcedureTable.
enum class EventSlot : uint8_t {
    Window = 0,  // window-frame events and redraw requests
    Key = 1,     // key events
    Menu = 2,    // a menu item chosen
    Click = 3,   // mouse clicks outside the current window's frame
    Break = 4,   // the break procedure; offset 1, segment 0: breaks are ignored
    Error = 5,   // the error procedure
    Hook = 6,    // the statement hook
};

pc::FarPtr event_procedure(const Machine& m, EventSlot slot);
void set_event_procedure(Machine& m, EventSlot slot, pc::FarPtr procedure);

// Places where a call frame can send the run time's own continuation.
enum class Stub : uint8_t {
    EndRun = 0,      // ends the run with the error that called the error procedure
    HookReturn = 1,  // re-arms the statement hook and returns to the statement
};
// Handler references of the stubs: above every opcode, so that no program
// instruction threads to them.
inline constexpr uint16_t kStubReferences[] = {0xFFF0, 0xFFF1};

// The far address of a stub's code (in the data segment), with its
// handler reference written there.
pc::FarPtr continuation_stub(Machine& m, Stub stub);

// Sets event bit 6 and the checking continuation again when a hook
// procedure is set (the end of a hook procedure's run).
void rearm_statement_hook(Machine& m);

// The event type of one poll of the window system (as opcode 903 polls);
// 0 when no event is pending. Without a window system no event arises.
uint16_t poll_window_event(Machine& m);

void register_event_opcodes(Machine& m);

// A requested break (event bit 7) and the statement hook (bit 6), as a
// checking statement marker meets them.
void handle_break(Machine& m);
void run_statement_hook(Machine& m);

// Clears the table of error-trap and event-procedure targets (a part of
// clear_program_data).
void clear_event_targets(Machine& m);

}  // namespace zin::interp
