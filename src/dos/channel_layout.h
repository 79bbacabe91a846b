// The file channels' records in the run time's data segment.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::dos::dseg {

using interp::dseg::kDosBegin;

// The zero-terminated name of the file being opened, saved or loaded:
// names are cut to kChannelPathLength characters.
inline constexpr uint16_t kChannelPath = kDosBegin + 0x0400;
inline constexpr uint16_t kChannelPathLength = 240;
// The RecordScratchBuffer through which records of up to its size move in
// one DOS transfer.
inline constexpr uint16_t kRecordScratchBuffer = kDosBegin + 0x0500;
inline constexpr uint16_t kRecordScratchBytes = 800;

}  // namespace zin::dos::dseg
