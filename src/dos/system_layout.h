// The records of the system services in the run time's data segment: the
// program name buffer, the command tail buffer and parameter block of a
// program to run, and the date and time text buffer.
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

// The command tail of a program to run: the length, up to 240 characters
// and a carriage return. It shares the first path buffer, which lives only
// during one opcode as well.
inline constexpr uint16_t kCommandTail = kDosBegin + 0x0000;
inline constexpr uint16_t kCommandTailMax = 240;
static_assert(kCommandTail + 1 + kCommandTailMax + 1 <= kProgramName);
// The parameter block of EXEC (environment segment, far addresses of the
// command tail and of the two FCBs) and the one empty FCB both name.
inline constexpr uint16_t kExecParameters = kDosBegin + 0x0280;
inline constexpr uint16_t kExecParametersSize = 14;
inline constexpr uint16_t kEmptyFcb = kDosBegin + 0x0290;
inline constexpr uint16_t kFcbSize = 37;
static_assert(kDateTimeText + kDateTimeTextSize <= kExecParameters);
static_assert(kExecParameters + kExecParametersSize <= kEmptyFcb);
static_assert(kEmptyFcb + kFcbSize <= kChannelPath);

}  // namespace zin::dos::dseg
