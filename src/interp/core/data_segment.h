// The layout of the run time's data segment. The segment is 64 KB; the run
// time's own records lie below kNearVariablesStart, each subsystem in its own
// range, and the near variables follow. Offsets of 16-bit words; a data-segment
// offset plus the largest record size always stays within the segment.
#pragma once

#include <cstdint>

namespace zin::interp::dseg {

inline constexpr uint32_t kSize = 0x10000;
inline constexpr uint16_t kParagraphs = 0x1000;

// Ranges by subsystem.
inline constexpr uint16_t kLoaderBegin = 0x0000;    // start-up, image, link  (0000h-04FFh)
inline constexpr uint16_t kInterpBegin = 0x0500;    // evaluation stack, dispatch (0500h-0FFFh)
inline constexpr uint16_t kDataBegin = 0x1000;      // string heap, arrays, formatting (1000h-1FFFh)
inline constexpr uint16_t kConsoleBegin = 0x2000;   // text output and input (2000h-2FFFh)
inline constexpr uint16_t kMathBegin = 0x3000;      // coprocessor, math (3000h-30FFh)
inline constexpr uint16_t kDosBegin = 0x3100;       // files and system (3100h-37FFh)
inline constexpr uint16_t kGraphicsBegin = 0x3800;  // screen model, drawing (3800h-3FFFh)
inline constexpr uint16_t kOtherBegin = 0x4000;     // devices, dialogs, EMS (4000h-4C3Bh)

// The mouse's shape buffer (64 bytes: 16 screen-mask words, then 16
// pointer-image words) that the driver reads the graphics pointer from.
inline constexpr uint16_t kMouseShapeBuffer = kOtherBegin;
inline constexpr uint16_t kMouseShapeBufferSize = 64;

// The loader's range holds the module table and the chain of inline data
// records, which the data statements read.
inline constexpr int kModuleTableEntries = 340;
inline constexpr int kMaxModules = kModuleTableEntries - 1;
inline constexpr uint16_t kDataChainHead = kLoaderBegin + 0x0420;     // far pointer
inline constexpr uint16_t kDataChainTail = kLoaderBegin + 0x0424;     // far pointer to a link
inline constexpr uint16_t kDataReadPosition = kLoaderBegin + 0x0428;  // far pointer
inline constexpr uint16_t kDataReadOffset = kLoaderBegin + 0x042C;    // character offset in it

// The end of the run time's own data; near variables start at the first
// multiple of 4 at or after it.
inline constexpr uint16_t kRunTimeDataEnd = 19516;
inline constexpr uint16_t kNearVariablesStart = (kRunTimeDataEnd + 3) & ~3;
inline constexpr uint16_t kNearVariablesMax = 10000;

// The processor stack on which machine code that the program calls runs:
// the top 8 KB of the segment, above everything else in it.
inline constexpr uint16_t kProcessorStackBottom = 0xE000;
inline constexpr uint16_t kProcessorStackTop = 0xFFFE;

// Evaluation stack: the base slot, then 300 slots in use at most when a
// function is called; the range leaves room above that.
inline constexpr uint16_t kEvalStackBase = 0x0500;
inline constexpr uint16_t kEvalStackSlots = 300;

}  // namespace zin::interp::dseg
