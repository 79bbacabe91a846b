// Typed calls of the virtual DOS for the run time's own use. Each builds
// the registers of one INT 21h service and calls it through the vector
// table, exactly as a program's software interrupt does (so a handler that a
// program hooks into INT 21h sees the run time's calls too), and returns
// what the service reports: the value, or the DOS error code of a return
// with the carry flag set.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace zin::pc {

class VirtualPc;

namespace dos {

// The outcome of a service without a value: 0, or the DOS error code.
struct [[nodiscard]] Status {
    uint16_t error = 0;
    bool ok() const { return error == 0; }
};

// The outcome of a service with a value; `value` is meaningful only when
// ok(), unless the service says otherwise.
template <class T>
struct [[nodiscard]] Result {
    T value{};
    uint16_t error = 0;
    bool ok() const { return error == 0; }
};

// ---- memory (48h, 49h, 4Ah, 5801h, 5803h) ----

// 48h: a block of `paragraphs`; its segment. A refusal leaves the largest
// block DOS could give in `value`.
Result<uint16_t> allocate(VirtualPc& pc, uint16_t paragraphs);
// 49h: returns the block at `segment`.
Status release(VirtualPc& pc, uint16_t segment);
// 4Ah: makes the block at `segment` `paragraphs` long. A refusal for want
// of memory leaves the largest size the block could have in `value`.
Result<uint16_t> resize(VirtualPc& pc, uint16_t segment, uint16_t paragraphs);

// The allocation strategies of 5801h.
enum class Strategy : uint16_t {
    FirstFit = 0x0000,
    BestFit = 0x0001,
    // Upper memory first, then conventional memory, each best fit.
    UpperBestFit = 0x0081,
};
Status set_allocation_strategy(VirtualPc& pc, Strategy strategy);
// 5803h: whether upper memory is linked into the chain of blocks.
Status set_upper_memory_link(VirtualPc& pc, bool linked);

// ---- vectors, console, Ctrl-Break (25h, 35h, 09h, 3302h) ----

void set_vector(VirtualPc& pc, uint8_t number, FarPtr handler);
FarPtr vector(VirtualPc& pc, uint8_t number);
// 09h: writes the text at `text` up to its '$'.
void print_string(VirtualPc& pc, FarPtr text);
// 3302h: sets the extended Ctrl-Break checking and returns its old state.
uint8_t exchange_break_checking(VirtualPc& pc, uint8_t checking);

// ---- files by handle (3Ch, 3Dh, 3Eh, 3Fh, 40h, 41h, 42h) ----

// 3Dh: opens the file named by the zero-terminated path at `path` with the
// access and sharing mode `mode`; its handle.
Result<uint16_t> open_file(VirtualPc& pc, FarPtr path, uint8_t mode);
Status close_file(VirtualPc& pc, uint16_t handle);
// 3Fh: reads up to `count` bytes to `to`; the number read.
Result<uint16_t> read_file(VirtualPc& pc, uint16_t handle, FarPtr to, uint16_t count);
// 42h: moves the file position by `distance` from the start (0), the
// current position (1) or the end (2); the new position.
Result<uint32_t> seek_file(VirtualPc& pc, uint16_t handle, uint32_t distance, uint8_t whence);

// 3Ch: creates (or empties) the file named at `path`; its handle.
Result<uint16_t> create_file(VirtualPc& pc, FarPtr path, uint16_t attributes = 0);
// 40h: writes `count` bytes from `from`; the number written. A count of 0
// cuts the file at the position.
Result<uint16_t> write_file(VirtualPc& pc, uint16_t handle, FarPtr from, uint16_t count);
// 41h: deletes the file named at `path`.
Status delete_file(VirtualPc& pc, FarPtr path);

// ---- directories, drives and search (0Eh, 19h, 1Ah, 2Fh, 36h, 39h-3Bh,
// 43h, 47h, 4Eh, 4Fh, 56h) ----

// 0Eh: drive 0 = A becomes the default; an invalid one is ignored.
void select_drive(VirtualPc& pc, uint8_t drive);
// 19h: the default drive, 0 = A.
uint8_t current_drive(VirtualPc& pc);
Status make_folder(VirtualPc& pc, FarPtr path);
Status remove_folder(VirtualPc& pc, FarPtr path);
Status change_folder(VirtualPc& pc, FarPtr path);
// 56h: renames or moves the entry named at `from` to the name at `to`.
Status rename_file(VirtualPc& pc, FarPtr from, FarPtr to);
// 47h: the current folder of `drive` (0 = default, 1 = A) as 64 bytes at
// `to`, without drive and first backslash.
Status current_folder(VirtualPc& pc, uint8_t drive, FarPtr to);
// 36h: what DOS answers for `drive` (0 = default, 1 = A); sectors per
// cluster FFFFh for an invalid drive.
struct DiskSpace {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
};
DiskSpace disk_space(VirtualPc& pc, uint8_t drive);
// 4300h and 4301h.
Result<uint16_t> file_attributes(VirtualPc& pc, FarPtr path);
Status set_file_attributes(VirtualPc& pc, FarPtr path, uint16_t attributes);
// 4Eh and 4Fh: the registers as DOS leaves them (carry, and AX: 0 or the
// error code), the entry found in the current transfer area.
struct SearchStatus {
    bool failed = false;
    uint16_t ax = 0;
};
SearchStatus find_first(VirtualPc& pc, FarPtr path, uint16_t attributes);
SearchStatus find_next(VirtualPc& pc);
// 1Ah and 2Fh.
void set_transfer_area(VirtualPc& pc, FarPtr area);
FarPtr transfer_area(VirtualPc& pc);

// ---- date, time, machine name (2Ah-2Dh, 5E00h) ----

struct DosDate {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
};
struct DosTime {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t hundredths = 0;
};
DosDate get_date(VirtualPc& pc);
// False when DOS refuses the date or time.
bool set_date(VirtualPc& pc, const DosDate& date);
DosTime get_time(VirtualPc& pc);
bool set_time(VirtualPc& pc, const DosTime& time);
// 5E00h: the name (15 characters, blank-padded) is written to `to`;
// false when DOS reports no name.
bool machine_name(VirtualPc& pc, FarPtr to);

// ---- device information, time stamps, locks, sharing (44h, 57h, 5Ch, INT 2Fh) ----

// 4400h: the device information word of a handle (bit 7: a character device).
Result<uint16_t> device_information(VirtualPc& pc, uint16_t handle);
// 4401h: sets a character device's information word (DH = 0).
Status set_device_information(VirtualPc& pc, uint16_t handle, uint8_t information);
// 5701h: stamps the file with a packed time and date.
Status set_file_time(VirtualPc& pc, uint16_t handle, uint16_t time, uint16_t date);
// 5Ch: locks (or unlocks) `length` bytes at `offset`.
Status lock_region(VirtualPc& pc, uint16_t handle, uint32_t offset, uint32_t length, bool unlock);
// INT 2Fh AX=1000h: whether the file-sharing module answers as installed.
bool sharing_installed(VirtualPc& pc);

}  // namespace dos
}  // namespace zin::pc
