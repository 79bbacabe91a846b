// The state of the file channels: one instance per run, owned by the Machine.
#pragma once

#include <array>
#include <cstdint>

#include "dos/stream.h"
#include "interp/core/machine.h"

namespace zin::dos {

inline constexpr int kChannels = 100;
// The library's stream table: the first kStandardStreams entries are the
// standard handles, so kStreams - kStandardStreams files can be open.
inline constexpr int kStreams = 20;
inline constexpr int kStandardStreams = 5;
inline constexpr int kRandomSlots = 16;
inline constexpr uint16_t kFieldBlockBytes = 128;
inline constexpr uint16_t kMaxFieldEntries = 21;

// A FieldEntry in a slot's field block: the length, whose bit 15 marks raw
// memory rather than a string variable, then the far address of the
// memory or of the string variable's descriptor.
namespace field_entry {
inline constexpr uint16_t kLength = 0;
inline constexpr uint16_t kTarget = 2;
inline constexpr uint16_t kBytes = 6;
inline constexpr uint16_t kMemoryField = 0x8000;
}  // namespace field_entry

// 0 closed, -20 to -1 a device code, kStandardStreams and up the index of
// the channel's stream.
using ChannelTable = std::array<int16_t, kChannels>;

// A channel opened for random access: its record length, the fields that
// make up a record so far, and the DOS block of its FieldEntry records.
struct RandomFileSlot {
    uint16_t record_length = 0;
    uint16_t field_total = 0;
    uint16_t entry_bytes = 0;
    pc::FarPtr fields;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Dos;

    ChannelTable channels{};
    std::array<Stream, kStreams> streams{};

    std::array<RandomFileSlot, kRandomSlots> slots{};
    uint16_t slot_mask = 0;
    // Per channel: its slot number, 1 to 16, or 0 for none.
    std::array<uint8_t, kChannels> slot_of{};
    // The slot the last select-record-channel opcode chose (1 to 16), or 0.
    uint8_t current_slot = 0;

    // -1 until asked, then whether the file-sharing module is installed.
    int8_t sharing = -1;
    // While set, reading past the end of a file gives -1 instead of error 62.
    bool end_of_file_tolerated = false;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::dos
