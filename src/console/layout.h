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

}  // namespace zin::console::dseg
