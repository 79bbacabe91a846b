// The path buffers: every path argument a DOS call takes is copied from its
// string into a zero-terminated buffer in the data segment (the second
// buffer holds the new name of a rename), cut when longer, and the string
// is released if it was a temporary.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "pc/memory.h"

namespace zin::dos {

namespace dseg {
using namespace interp::dseg;
// The bottom of the range, below the channels' records (channel_layout.h),
// which must stay untouched between opcodes.
inline constexpr uint16_t kPathLength = 240;
inline constexpr uint16_t kPathBuffer = kDosBegin + 0x0000;        // 241 bytes
inline constexpr uint16_t kSecondPathBuffer = kDosBegin + 0x0100;  // 241 bytes
// The answer of 47h (64 bytes) and the listings' own transfer area (43 bytes).
inline constexpr uint16_t kFolderAnswer = kDosBegin + 0x0200;
inline constexpr uint16_t kListingTransferArea = kDosBegin + 0x0240;
inline constexpr uint16_t kDirectoryRecordsEnd = kListingTransferArea + 43;
static_assert(kDirectoryRecordsEnd <= kDosBegin + 0x0270);
}  // namespace dseg

// Copies the string `descriptor` (at most `limit` characters) into the
// buffer at data-segment offset `buffer`, releases it if it is a temporary,
// and returns the buffer's address.
pc::FarPtr copy_path(interp::Machine& m, pc::FarPtr descriptor, uint16_t buffer = dseg::kPathBuffer,
                     uint16_t limit = dseg::kPathLength);
// Pops the string on top of the evaluation stack into the path buffer.
pc::FarPtr take_path(interp::Machine& m, uint16_t buffer = dseg::kPathBuffer);

}  // namespace zin::dos
