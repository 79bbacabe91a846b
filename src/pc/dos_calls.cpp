/*
 * Loads the registers a DOS service expects, raises the software interrupt through
 * VirtualPc::int86, and turns the registers that come back into a small typed result. Far pointers
 * are split into segment and offset registers, so strings and buffers must already lie in the
 * virtual PC's memory. Failure is mostly read from the carry flag with the code in AX, but some
 * services report it in a register value instead. Nothing is kept here between calls: the default
 * drive, transfer area and search position live on the DOS side, so set_transfer_area has to come
 * before the find_first whose entry should land there.
 */
#include "pc/dos_calls.h"

#include "pc/virtual_pc.h"

namespace zin::pc::dos {

namespace {

// Works on its own copy of the registers, so callers that still need an input afterwards must keep
// it themselves once they assign the result back to `r`.
Regs call(VirtualPc& pc, Regs r) {
    pc.int86(0x21, r);
    return r;
}

// The high byte selects the service and the low byte its subfunction: 0x5801 gives AH=58h, AL=01h.
Regs with_ax(uint16_t ax) {
    Regs r;
    r.ax = ax;
    return r;
}

Status status_of(const Regs& r) {
    // AX is an error code only when carry is set; after a success it may hold anything, so it is
    // replaced by 0 to keep ok() true.
    return {r.carry() ? r.ax : uint16_t{0}};
}

// The value a service left in a register of `r`, or its error code.
template <class T>
Result<T> result_of(const Regs& r, T value) {
    // Callers pass the register before carry is tested, so on failure it may be the error code
    // itself; dropping it keeps error 2 from looking like handle 2.
    if (r.carry()) return {T{}, r.ax};
    return {value, 0};
}

}  // namespace

Result<uint16_t> allocate(VirtualPc& pc, uint16_t paragraphs) {
    Regs r = with_ax(0x4800);
    r.bx = paragraphs;
    r = call(pc, r);
    // Not result_of, which would clear the value: on a refusal BX carries the largest available
    // size and must survive beside the error.
    if (r.carry()) return {r.bx, r.ax};
    return {r.ax, 0};
}

Status release(VirtualPc& pc, uint16_t segment) {
    Regs r = with_ax(0x4900);
    r.es = segment;
    return status_of(call(pc, r));
}

Result<uint16_t> resize(VirtualPc& pc, uint16_t segment, uint16_t paragraphs) {
    Regs r = with_ax(0x4A00);
    r.es = segment;
    r.bx = paragraphs;
    r = call(pc, r);
    if (r.carry()) return {r.bx, r.ax};
    return {paragraphs, 0};
}

Status set_allocation_strategy(VirtualPc& pc, Strategy strategy) {
    Regs r = with_ax(0x5801);
    r.bx = static_cast<uint16_t>(strategy);
    return status_of(call(pc, r));
}

Status set_upper_memory_link(VirtualPc& pc, bool linked) {
    Regs r = with_ax(0x5803);
    r.bx = linked ? 1 : 0;
    return status_of(call(pc, r));
}

void set_vector(VirtualPc& pc, uint8_t number, FarPtr handler) {
    Regs r = with_ax(0x2500);
    // Replaces only the low byte: for vector 21h, AX becomes 2521h.
    r.set_al(number);
    r.ds = handler.segment;
    r.dx = handler.offset;
    call(pc, r);
}

FarPtr vector(VirtualPc& pc, uint8_t number) {
    Regs r = with_ax(0x3500);
    r.set_al(number);
    r = call(pc, r);
    return FarPtr(r.es, r.bx);
}

void print_string(VirtualPc& pc, FarPtr text) {
    Regs r = with_ax(0x0900);
    r.ds = text.segment;
    r.dx = text.offset;
    call(pc, r);
}

uint8_t exchange_break_checking(VirtualPc& pc, uint8_t checking) {
    Regs r = with_ax(0x3302);
    r.set_dl(checking);
    return call(pc, r).dl();
}

Result<uint16_t> open_file(VirtualPc& pc, FarPtr path, uint8_t mode) {
    Regs r = with_ax(0x3D00);
    r.set_al(mode);
    r.ds = path.segment;
    r.dx = path.offset;
    r = call(pc, r);
    return result_of(r, r.ax);
}

Status close_file(VirtualPc& pc, uint16_t handle) {
    Regs r = with_ax(0x3E00);
    r.bx = handle;
    return status_of(call(pc, r));
}

Result<uint16_t> read_file(VirtualPc& pc, uint16_t handle, FarPtr to, uint16_t count) {
    Regs r = with_ax(0x3F00);
    r.bx = handle;
    r.cx = count;
    r.ds = to.segment;
    r.dx = to.offset;
    r = call(pc, r);
    // A count below the one asked for, 0 at the end of the file included, still comes back as a
    // success, so callers must compare the counts.
    return result_of(r, r.ax);
}

Result<uint32_t> seek_file(VirtualPc& pc, uint16_t handle, uint32_t distance, uint8_t whence) {
    Regs r = with_ax(0x4200);
    r.set_al(whence);
    r.bx = handle;
    // CX holds the high half and DX the low half: 00012345h becomes CX=0001h, DX=2345h. To move
    // backwards, pass the two's complement; FFFFFFFFh with whence 2 is one byte before the end.
    r.cx = static_cast<uint16_t>(distance >> 16);
    r.dx = static_cast<uint16_t>(distance);
    r = call(pc, r);
    // DX is widened first so that the shift is unsigned and keeps its top bit.
    return result_of(r, (uint32_t{r.dx} << 16) | r.ax);
}

Result<uint16_t> create_file(VirtualPc& pc, FarPtr path, uint16_t attributes) {
    Regs r = with_ax(0x3C00);
    r.cx = attributes;
    r.ds = path.segment;
    r.dx = path.offset;
    r = call(pc, r);
    return result_of(r, r.ax);
}

Result<uint16_t> write_file(VirtualPc& pc, uint16_t handle, FarPtr from, uint16_t count) {
    Regs r = with_ax(0x4000);
    r.bx = handle;
    r.cx = count;
    r.ds = from.segment;
    r.dx = from.offset;
    r = call(pc, r);
    // On a full disk DOS can write fewer bytes without setting carry, so ok() alone does not prove
    // that all were written.
    return result_of(r, r.ax);
}

Status delete_file(VirtualPc& pc, FarPtr path) {
    Regs r = with_ax(0x4100);
    r.ds = path.segment;
    r.dx = path.offset;
    return status_of(call(pc, r));
}

void select_drive(VirtualPc& pc, uint8_t drive) {
    Regs r = with_ax(0x0E00);
    r.set_dl(drive);
    call(pc, r);
}

uint8_t current_drive(VirtualPc& pc) {
    return call(pc, with_ax(0x1900)).al();
}

namespace {

Status path_call(VirtualPc& pc, uint16_t ax, FarPtr path) {
    Regs r = with_ax(ax);
    r.ds = path.segment;
    r.dx = path.offset;
    return status_of(call(pc, r));
}

}  // namespace

Status make_folder(VirtualPc& pc, FarPtr path) {
    return path_call(pc, 0x3900, path);
}

Status remove_folder(VirtualPc& pc, FarPtr path) {
    return path_call(pc, 0x3A00, path);
}

Status change_folder(VirtualPc& pc, FarPtr path) {
    return path_call(pc, 0x3B00, path);
}

Status rename_file(VirtualPc& pc, FarPtr from, FarPtr to) {
    Regs r = with_ax(0x5600);
    r.ds = from.segment;
    r.dx = from.offset;
    r.es = to.segment;
    r.di = to.offset;
    return status_of(call(pc, r));
}

Status current_folder(VirtualPc& pc, uint8_t drive, FarPtr to) {
    Regs r = with_ax(0x4700);
    // Numbered one higher than in select_drive and current_drive: C is 2 there but 3 here.
    r.set_dl(drive);
    r.ds = to.segment;
    r.si = to.offset;
    return status_of(call(pc, r));
}

DiskSpace disk_space(VirtualPc& pc, uint8_t drive) {
    Regs r = with_ax(0x3600);
    r.set_dl(drive);
    r = call(pc, r);
    // Free bytes are the product of the first three fields, which needs more than 16 bits: 8 *
    // 1000 * 512 = 4096000.
    return {r.ax, r.bx, r.cx, r.dx};
}

Result<uint16_t> file_attributes(VirtualPc& pc, FarPtr path) {
    Regs r = with_ax(0x4300);
    r.ds = path.segment;
    r.dx = path.offset;
    r = call(pc, r);
    // The attributes come back in CX, not AX.
    return result_of(r, r.cx);
}

Status set_file_attributes(VirtualPc& pc, FarPtr path, uint16_t attributes) {
    Regs r = with_ax(0x4301);
    r.cx = attributes;
    r.ds = path.segment;
    r.dx = path.offset;
    return status_of(call(pc, r));
}

SearchStatus find_first(VirtualPc& pc, FarPtr path, uint16_t attributes) {
    Regs r = with_ax(0x4E00);
    r.cx = attributes;
    r.ds = path.segment;
    r.dx = path.offset;
    r = call(pc, r);
    // AX is passed on whether or not carry is set, unlike in status_of.
    return {r.carry(), r.ax};
}

// DOS continues from the search state that find_first left in the transfer area, so that area must
// still be current and unchanged.
SearchStatus find_next(VirtualPc& pc) {
    const Regs r = call(pc, with_ax(0x4F00));
    return {r.carry(), r.ax};
}

void set_transfer_area(VirtualPc& pc, FarPtr area) {
    Regs r = with_ax(0x1A00);
    r.ds = area.segment;
    r.dx = area.offset;
    call(pc, r);
}

FarPtr transfer_area(VirtualPc& pc) {
    const Regs r = call(pc, with_ax(0x2F00));
    return FarPtr(r.es, r.bx);
}

// ---- date, time, machine name ----

DosDate get_date(VirtualPc& pc) {
    const Regs r = call(pc, with_ax(0x2A00));
    return {r.cx, r.dh(), r.dl()};
}

bool set_date(VirtualPc& pc, const DosDate& date) {
    Regs r = with_ax(0x2B00);
    r.cx = date.year;
    r.set_dh(date.month);
    r.set_dl(date.day);
    // The verdict is in AL, 0 for accepted, and not in the carry flag.
    return call(pc, r).al() == 0;
}

DosTime get_time(VirtualPc& pc) {
    const Regs r = call(pc, with_ax(0x2C00));
    return {r.ch(), r.cl(), r.dh(), r.dl()};
}

bool set_time(VirtualPc& pc, const DosTime& time) {
    Regs r = with_ax(0x2D00);
    r.set_ch(time.hours);
    r.set_cl(time.minutes);
    r.set_dh(time.seconds);
    r.set_dl(time.hundredths);
    return call(pc, r).al() == 0;
}

bool machine_name(VirtualPc& pc, FarPtr to) {
    Regs r = with_ax(0x5E00);
    r.ds = to.segment;
    r.dx = to.offset;
    r = call(pc, r);
    // A clear carry is not enough: CH=0 means that no name has been set.
    return !r.carry() && r.ch() != 0;
}

Result<uint16_t> device_information(VirtualPc& pc, uint16_t handle) {
    Regs r = with_ax(0x4400);
    r.bx = handle;
    r = call(pc, r);
    return result_of(r, r.dx);
}

Status set_device_information(VirtualPc& pc, uint16_t handle, uint8_t information) {
    Regs r = with_ax(0x4401);
    r.bx = handle;
    r.dx = information;
    return status_of(call(pc, r));
}

Status set_file_time(VirtualPc& pc, uint16_t handle, uint16_t time, uint16_t date) {
    Regs r = with_ax(0x5701);
    r.bx = handle;
    // Time packs hours, minutes and seconds halved: 10:30:20 is 10 * 2048 + 30 * 32 + 10 = 53CAh.
    r.cx = time;
    r.dx = date;
    return status_of(call(pc, r));
}

Status lock_region(VirtualPc& pc, uint16_t handle, uint32_t offset, uint32_t length, bool unlock) {
    // Unlocking must name the same offset and length as the lock did. Both are split high half
    // first, offset in CX:DX and length in SI:DI.
    Regs r = with_ax(unlock ? 0x5C01 : 0x5C00);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    r.si = static_cast<uint16_t>(length >> 16);
    r.di = static_cast<uint16_t>(length);
    return status_of(call(pc, r));
}

bool sharing_installed(VirtualPc& pc) {
    Regs r = with_ax(0x1000);
    // Raised directly because call() is tied to INT 21h.
    pc.int86(0x2F, r);
    return r.al() == 0xFF;
}

}  // namespace zin::pc::dos
