// Typed calls of the expanded-memory manager (INT 67h) for the run time's
// own use. Each builds the registers of one service and calls it through the
// vector table, as a program's software interrupt does, and returns what the
// manager reports: the value, or the manager's error code from AH.
#pragma once

#include <cstdint>

namespace zin::pc {

class VirtualPc;

namespace ems {

struct [[nodiscard]] Status {
    uint8_t error = 0;
    bool ok() const { return error == 0; }
};

template <class T>
struct [[nodiscard]] Result {
    T value{};
    uint8_t error = 0;
    bool ok() const { return error == 0; }
};

// 41h: the segment of the page frame.
Result<uint16_t> page_frame(VirtualPc& pc);
// 42h: the number of unallocated pages.
Result<uint16_t> unallocated_pages(VirtualPc& pc);
// 43h: a handle with `pages` logical pages.
Result<uint16_t> allocate(VirtualPc& pc, uint16_t pages);
// 44h: shows logical page `page` of `handle` in physical page `physical`.
Status map(VirtualPc& pc, uint8_t physical, uint16_t page, uint16_t handle);
// 45h: releases the handle and its pages.
Status release(VirtualPc& pc, uint16_t handle);
// 47h: keeps the mapping of the page frame under `handle`.
Status save_mapping(VirtualPc& pc, uint16_t handle);
// 48h: brings back the mapping kept under `handle`.
Status restore_mapping(VirtualPc& pc, uint16_t handle);

}  // namespace ems
}  // namespace zin::pc
