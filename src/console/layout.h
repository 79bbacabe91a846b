// The console's records in the run time's data segment.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::console::dseg {

using interp::dseg::kConsoleBegin;

// The InputBuffer: the line editor edits it in place and input items are
// extracted into it; zero-terminated text.
inline constexpr uint16_t kInputBuffer = kConsoleBegin + 0x0000;
inline constexpr uint16_t kInputBufferSize = 256;
// The PendingInputLine: what input items have not yet taken of the last
// keyboard line; empty (first byte 0) when a new line must be read.
inline constexpr uint16_t kPendingInputLine = kConsoleBegin + 0x0100;
inline constexpr uint16_t kPendingInputLineSize = 258;

// The RegisterBlock: 13 slots of 4 bytes holding the processor registers
// that software interrupts and far calls load and store, at the byte
// offsets below; the other words are the program's storage.
inline constexpr uint16_t kRegisterBlock = kConsoleBegin + 0x0300;
inline constexpr uint16_t kRegisterBlockSize = 52;

namespace reg {
inline constexpr uint16_t kAx = 0;
inline constexpr uint16_t kBx = 4;
inline constexpr uint16_t kCx = 8;
inline constexpr uint16_t kDx = 12;
inline constexpr uint16_t kSi = 16;
inline constexpr uint16_t kDi = 20;
inline constexpr uint16_t kBp = 24;
inline constexpr uint16_t kSp = 28;     // stored after a call
inline constexpr uint16_t kFlags = 36;  // stored after a call
inline constexpr uint16_t kDs = 42;
inline constexpr uint16_t kEs = 44;
inline constexpr uint16_t kSs = 46;  // stored after a call
}  // namespace reg

}  // namespace zin::console::dseg
