// The records of the system services in the run time's data segment: the
// program name buffer and the date and time text buffer.
#pragma once

#include <cstdint>

#include "dos/channel_layout.h"
#include "interp/core/data_segment.h"

namespace zin::dos::dseg {

using namespace interp::dseg;

// The path of a program to run or chain to, zero-terminated. It shares the
// second path buffer (the new name of a rename): both live only during the
// one opcode that fills them.
inline constexpr uint16_t kProgramName = kDosBegin + 0x0100;
inline constexpr uint16_t kProgramNameSize = 241;
inline constexpr uint16_t kChainNameMax = 200;
// The date and time texts: ten characters and the zero, after the
// directory records and below the channels' records.
inline constexpr uint16_t kDateTimeText = kDosBegin + 0x0270;
inline constexpr uint16_t kDateTimeTextSize = 11;
static_assert(kDateTimeText + kDateTimeTextSize <= kChannelPath);

}  // namespace zin::dos::dseg
