// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "interp/core/machine.h"

#include <array>
#include <cstdint>

namespace zin::data {

// One block of the string heap: its DOS segment and the bytes used from its
// start. Entries not in use hold (0, 0); those in use are contiguous.
struct StringHeapEntry {
    uint16_t segment = 0;
    uint16_t fill = 0;
};

// The bytes of one string that a collection follows for its caller: where
// they stood when the collection started (`origin`) and where the string's
// block carries them now (`now`, the same until the collector moves the
// block). A write of the collector or of DOS into a range clears its flag;
// what DOS wrote is accounted for at the end (`dos_called`).
struct WatchedBytes {
    bool active = false;
    bool dos_called = false;
    bool origin_intact = true;
    bool now_intact = true;
    uint32_t origin = 0;  // linear addresses
    uint32_t now = 0;
    uint32_t length = 0;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Data;

    // ---- string heap (string_heap.h) ----
    std::array<StringHeapEntry, 8> heap_table{};
    int heap_current = 0;  // the current entry: always the last in use
    // The allocation point: the current block's segment and fill.
    uint16_t alloc_segment = 0;
    uint16_t alloc_fill = 0;
    // Allocations since start (the stress build collects at each).
    uint64_t allocations = 0;
    // The left operand of the concatenation that is allocating its result.
    WatchedBytes watched;
    // A concatenation leaves out the copy of its left operand when the
    // collection that made room for the result left those bytes where the
    // result begins (cleared only to compare the heap without it).
    bool reuse_prefix_in_place = true;
    // Concatenations that found their left operand in place.
    uint64_t prefixes_in_place = 0;

    // ---- arrays (arrays.h) ----
    // Subtracted from every bound at dimensioning and index at access.
    int16_t array_index_base = 0;

    // ---- number formatting (number_format.h) ----
    // Significant digits of the general real format; set_significant_digits
    // sets it (3 to 20).
    uint8_t significant_digits = 15;

    // ---- random numbers (random.h) ----
    // The 48-bit generator's state in the low 48 bits, and the 32-bit
    // generator's; both are seeded from the tick count when a run starts.
    uint64_t random48 = 0x330E;
    uint32_t random32 = 0x14D;

    // ---- records (records.h) ----
    // The byte offset in the record type area of the type that field
    // definitions extend; def_record_type sets it.
    uint16_t record_type_defining = 0;

    // ---- formatted printing with a picture (picture.h) ----
    // The decimal point and the thousands separator of picture fields;
    // set_number_style chooses "." and "," or "," and ".".
    uint8_t picture_decimal_point = '.';
    uint8_t picture_thousands_separator = ',';
    // Bit 0 of set_number_style's argument: dates are written month/day/year
    // when set, day.month.year when clear. Read by the directory listing
    // and the date function.
    bool date_month_first = false;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::data
