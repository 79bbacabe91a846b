// The records of the system services in the run time's data segment: the
// program name buffer and the date and time text buffer.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::dos::dseg {

using namespace interp::dseg;

// The path of a program to run or chain to, zero-terminated.
inline constexpr uint16_t kProgramName = kDosBegin + 0x0600;
inline constexpr uint16_t kProgramNameSize = 241;
inline constexpr uint16_t kChainNameMax = 200;
// Reused by the date and time texts: ten characters and the zero.
inline constexpr uint16_t kDateTimeText = kProgramName + kProgramNameSize;
inline constexpr uint16_t kDateTimeTextSize = 11;
static_assert(kDateTimeText + kDateTimeTextSize <= kGraphicsBegin);

}  // namespace zin::dos::dseg
