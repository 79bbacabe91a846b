// The file channels' records in the run time's data segment.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::dos::dseg {

using interp::dseg::kDosBegin;
using interp::dseg::kGraphicsBegin;

// The channels' records fill the top of the range.

// The zero-terminated name of the file being opened, saved or loaded:
// names are cut to kChannelPathLength characters.
inline constexpr uint16_t kChannelPath = kDosBegin + 0x02E0;
inline constexpr uint16_t kChannelPathLength = 240;
// The RecordScratchBuffer through which records of up to its size move in
// one DOS transfer.
inline constexpr uint16_t kRecordScratchBuffer = kDosBegin + 0x03E0;
inline constexpr uint16_t kRecordScratchBytes = 800;

static_assert(kChannelPath + kChannelPathLength + 1 <= kRecordScratchBuffer);
static_assert(kRecordScratchBuffer + kRecordScratchBytes <= kGraphicsBegin);

}  // namespace zin::dos::dseg
