// The string heap's records in the run time's data segment.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::data::dseg {

using namespace interp::dseg;

// The empty string's block: owner 0:0, length 0, one zero word.
inline constexpr uint16_t kEmptyStringBlock = kDataBegin + 0x0000;  // 8 bytes
// 100 string descriptors holding intermediate results; both words 0 = free.
inline constexpr uint16_t kTempDescriptorTable = kDataBegin + 0x0008;  // 400 bytes
inline constexpr uint16_t kTempDescriptorTableEnd = kTempDescriptorTable + 4 * 100;

}  // namespace zin::data::dseg
