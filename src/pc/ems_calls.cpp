#include "pc/ems_calls.h"

#include "pc/virtual_pc.h"

namespace zin::pc::ems {

namespace {

// A manager that is not there leaves AX as it was: an IRET answers with the
// function number itself, which is no success.
Regs call(VirtualPc& pc, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    pc.int86(0x67, r);
    return r;
}

}  // namespace

Result<uint16_t> page_frame(VirtualPc& pc) {
    const Regs r = call(pc, 0x4100);
    return {r.bx, r.ah()};
}

Result<uint16_t> unallocated_pages(VirtualPc& pc) {
    const Regs r = call(pc, 0x4200);
    return {r.bx, r.ah()};
}

Result<uint16_t> allocate(VirtualPc& pc, uint16_t pages) {
    const Regs r = call(pc, 0x4300, pages);
    return {r.dx, r.ah()};
}

Status map(VirtualPc& pc, uint8_t physical, uint16_t page, uint16_t handle) {
    const Regs r = call(pc, static_cast<uint16_t>(0x4400 | physical), page, handle);
    return {r.ah()};
}

Status release(VirtualPc& pc, uint16_t handle) {
    return {call(pc, 0x4500, 0, handle).ah()};
}

Status save_mapping(VirtualPc& pc, uint16_t handle) {
    return {call(pc, 0x4700, 0, handle).ah()};
}

Status restore_mapping(VirtualPc& pc, uint16_t handle) {
    return {call(pc, 0x4800, 0, handle).ah()};
}

}  // namespace zin::pc::ems
