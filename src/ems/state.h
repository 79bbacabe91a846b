// The EMS record store: one instance per run, owned by the Machine.
//
// In expanded memory the store is a directory page (one handle of one page,
// mapped in physical page 0) listing the data pages in the order they were
// taken, 4 bytes each (logical page, handle), and data handles of 8 pages
// each. Records lie back to back in the data pages, each a 32-byte header
// (link to the record below, data size, directory position of its page,
// type code, name) followed by its data, running on across page ends. In
// file mode each record is one file named by the prefix, its number and its
// type's tag, with an index file of the names.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "interp/core/machine.h"

namespace zin::ems {

inline constexpr uint16_t kPagesPerHandle = 8;
inline constexpr int kCacheSlots = 3;  // physical pages 1 to 3
inline constexpr int kNameAreaBytes = 78;
inline constexpr int kMaxPrefix = 63;

// The top record: its header's offset and data page.
struct RecordPosition {
    uint16_t offset = 0;
    uint16_t page = 0;
    uint16_t handle = 0;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Ems;
    State() = default;
    ~State() override;

    bool present = false;      // the manager was found and the store set up
    bool handed_over = false;  // the next program takes the store over
    uint16_t frame_segment = 0;
    uint16_t directory_handle = 0;
    uint16_t directory_end = 0;
    RecordPosition top;
    uint16_t record_count = 0;
    uint16_t data_handle = 0;
    uint16_t next_page = kPagesPerHandle;  // of the data handle
    // The data page each of physical pages 1 to 3 shows; handle 0 = none.
    struct CacheSlot {
        uint16_t page = 0;
        uint16_t handle = 0;
        bool used = false;
    };
    std::array<CacheSlot, kCacheSlots> cache{};
    int next_slot = 0;

    // File mode: the prefix in the name area, zero-terminated, and its end.
    std::array<uint8_t, kNameAreaBytes> name_area{};
    uint16_t prefix_end = 0;
    bool file_mode() const { return prefix_end != 0; }
    // A DOS block for the names and data of file operations, taken when
    // first needed.
    pc::FarPtr io_block;
    // The files of file mode that this run created and has not deleted;
    // what remains of them is deleted at the end of the run unless the
    // store was handed over.
    std::set<std::string> files;
    bool files_removed = false;
    // For deleting the remaining files when the run ends without the exit
    // sequence.
    pc::VirtualPc* pc = nullptr;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::ems
