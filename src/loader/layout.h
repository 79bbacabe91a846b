// The loader's records in the run time's data segment.
#pragma once

#include <cstdint>

#include "interp/core/data_segment.h"

namespace zin::loader::dseg {

using namespace interp::dseg;

inline constexpr uint16_t kMessageBuffer = kLoaderBegin + 0x0000;  // 160 bytes: path, then message
inline constexpr uint16_t kMessageBufferSize = 160;
inline constexpr uint16_t kCancelLabel = kLoaderBegin + 0x00A0;  // "  Cancel" + 0, 12 bytes
inline constexpr uint16_t kModuleTable = kLoaderBegin + 0x00B0;  // 340 words
inline constexpr uint16_t kModuleCount = kLoaderBegin + 0x0358;
inline constexpr uint16_t kAreaSizeTable = kLoaderBegin + 0x0360;        // 22 words
inline constexpr uint16_t kFarAreaTable = kLoaderBegin + 0x0390;         // 22 far pointers
inline constexpr uint16_t kFarAreaCurrentSizes = kLoaderBegin + 0x03F0;  // 22 words
inline constexpr uint16_t kBlockStackBuffer = kLoaderBegin + 0x0430;     // far pointer
inline constexpr uint16_t kBlockStackTop = kLoaderBegin + 0x0434;        // far pointer

inline constexpr int kAreaCount = 22;
inline constexpr int kFirstFarArea = 5;
inline constexpr uint8_t kAreaElementSizeTable[kAreaCount] = {
    8, 4, 1, 2, 1, 4, 16, 16, 16, 16, 16, 16, 4, 2, 8, 8, 8, 8, 8, 4, 4, 16};
// The areas that hold definition tables.
inline constexpr int kProcedureArea = 12;
inline constexpr int kNumericFunctionArea = 19;
inline constexpr int kStringFunctionArea = 20;
inline constexpr int kLabelArea = 21;

}  // namespace zin::loader::dseg
