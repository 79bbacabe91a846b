// The string heap: every string value of a running program lives in up to
// eight 32 KB DOS blocks and is reached through a 4-byte descriptor (a far
// pointer to its block). Each block names its one owning descriptor, so the
// collector can move strings and repair their owners without scanning any
// variable.
//
// Block layout, back to back from offset 0 of a heap block:
//   +0 owner offset, +2 owner segment (0 = free), +4 length, +6 bytes, pad
// to even. The empty string is one constant block outside the heap that no
// operation allocates, moves or frees.
//
// Temporaries are the 100 descriptors of the temporary table in the data
// segment; a descriptor whose segment is the data segment is a temporary.
//
// Every operation that allocates may run the collector, which moves blocks:
// pointers to string bytes (StringView) are valid only until the next
// allocation, and source strings must be re-read through their descriptors
// after one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interp/core/machine.h"

namespace zin::data {

inline constexpr uint16_t kMaxStringLength = 32760;
// A string longer than kMaxStringLength; no temporary free.
inline constexpr uint32_t kHeapBlockBytes = 32768;
inline constexpr int kMaxHeapBlocks = 8;
inline constexpr int kTempDescriptors = 100;
inline constexpr uint16_t kStringHeaderBytes = 6;

// Size of a block holding `length` bytes: header plus bytes, rounded up to even.
constexpr uint16_t string_block_size(uint16_t length) {
    return static_cast<uint16_t>((length + 7u) & ~1u);
}

// The bytes of a string as they lie in memory now. Valid until the next
// allocation; `data` is never null (an empty string points at zero bytes).
struct StringView {
    uint8_t* data;
    uint16_t length;
    std::span<uint8_t> bytes() const { return {data, length}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data), length}; }
};

// ---- descriptors ----

// The far address of the empty string's block.
pc::FarPtr empty_string_block(const interp::Machine& m);
// True when the descriptor at `descriptor` is a temporary slot.
inline bool is_temp_descriptor(const interp::Machine& m, pc::FarPtr descriptor) {
    return descriptor.segment == m.ds_segment;
}
// The block a descriptor refers to.
pc::FarPtr descriptor_block(const interp::Machine& m, pc::FarPtr descriptor);
// The string a descriptor refers to (length and bytes, bounded to memory).
StringView string_view(interp::Machine& m, pc::FarPtr descriptor);
// Reports a change of a string's bytes in place to the code watch: a
// descriptor that a program redirected may name any memory, its running
// code too.
inline void note_string_written(interp::Machine& m, const StringView& v) {
    m.mem.note_write(static_cast<uint32_t>(v.data - m.mem.raw(0u)), v.length);
}
inline uint16_t string_length(interp::Machine& m, pc::FarPtr descriptor) {
    return string_view(m, descriptor).length;
}
// Copies the string's bytes out (for operations that read them at leisure).
std::string string_copy(interp::Machine& m, pc::FarPtr descriptor);

// Points `count` descriptors from `first` at the empty string (new or
// cleared areas that hold descriptors). Does not free anything.
void fill_empty_descriptors(interp::Machine& m, pc::FarPtr first, uint32_t count);
// Frees the descriptor's block (when it is a heap block) and points the
// descriptor at the empty string.
void string_free(interp::Machine& m, pc::FarPtr descriptor);
// After a descriptor has been moved to `descriptor` (sorting, inserting,
// deleting array elements), renews its block's back-reference.
void string_renew_owner(interp::Machine& m, pc::FarPtr descriptor);

// ---- allocation ----

// First heap block; false when DOS refuses it.
bool string_heap_init(interp::Machine& m);
// This subsystem's part of clear_program_data: near variables, the far
// numeric area, records, arrays and string variables reset, the heap back to
// its first block, the temporaries free, the index base 0.
void clear_data(interp::Machine& m);
// Gives the descriptor a fresh block of `length` bytes (contents undefined;
// the old bytes stay when the length is unchanged). Errors 13 and -8.
void string_alloc(interp::Machine& m, pc::FarPtr descriptor, uint32_t length);
// A free temporary slot with a block of `length` bytes; returns the slot's
// far address. Errors 14 (after releasing every temporary), 13, -8.
pc::FarPtr string_alloc_temp(interp::Machine& m, uint32_t length);
// A temporary of `length` bytes for a result that begins with the bytes of
// the string at `prefix` (not empty, shorter than `length`). The slot and
// whether the prefix's bytes already stand at the start of the result, so
// that copying them there would change nothing: when the collection that
// made room moved the prefix's string away and the allocation got back the
// place it left, with nothing written there since. Errors as
// string_alloc_temp.
struct PrefixedTemp {
    pc::FarPtr slot;
    bool prefix_in_place;
};
PrefixedTemp string_alloc_temp_after(interp::Machine& m, pc::FarPtr prefix, uint32_t length);
// string_alloc for other subsystems that fill a string themselves; always a
// fresh block.
void string_set_length(interp::Machine& m, pc::FarPtr descriptor, uint32_t length);
// If the descriptor is a temporary: frees its block and the slot.
void string_release_temp(interp::Machine& m, pc::FarPtr descriptor);
// Frees every temporary and its block.
void release_all_temps(interp::Machine& m);
// Compacts the heap so that the current block has room for `need` bytes.
// Error -8 when a ninth block would be needed or DOS refuses one.
void string_collect(interp::Machine& m, uint32_t need);
// Free bytes in the current heap block.
uint32_t string_heap_free_bytes(const interp::Machine& m);
// The number of heap blocks in use.
int string_heap_block_count(const interp::Machine& m);

// ---- evaluation stack ----

// The descriptor address in a string slot.
inline pc::FarPtr slot_string(interp::Machine& m, int depth = 0) {
    return pc::FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, depth)));
}
inline pc::FarPtr pop_string(interp::Machine& m) {
    return pc::FarPtr::unpack(static_cast<uint32_t>(interp::pop_int(m)));
}
inline void push_string(interp::Machine& m, pc::FarPtr descriptor) {
    interp::push_far(m, descriptor);
}
inline void set_slot_string(interp::Machine& m, int depth, pc::FarPtr descriptor) {
    interp::set_slot_int(m, depth, static_cast<int32_t>(descriptor.packed()));
}
// A new temporary holding `bytes` (which must not lie in the heap: copy
// heap bytes out first, or use string_alloc_temp and re-read). Returns the
// slot's address.
pc::FarPtr make_temp_string(interp::Machine& m, std::span<const uint8_t> bytes);
inline pc::FarPtr make_temp_string(interp::Machine& m, std::string_view text) {
    return make_temp_string(
        m, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
// Pushes a new temporary holding the text (text built by the run time).
inline void push_temp_string(interp::Machine& m, std::string_view text) {
    push_string(m, make_temp_string(m, text));
}
// string_temp_from_text: a zero-terminated text in the data segment.
void string_temp_from_text(interp::Machine& m, uint16_t ds_offset);

// ---- assignment and exchange ----

// Stores the string value on top of the evaluation stack into the
// destination descriptor and pops it. A temporary's block moves without a
// copy; a variable is copied.
void string_assign(interp::Machine& m, pc::FarPtr destination);
// string_assign from a descriptor address rather than the stack.
void string_assign_from(interp::Machine& m, pc::FarPtr destination, pc::FarPtr source);
// Exchanges two descriptors and renews both owners.
void string_exchange(interp::Machine& m, pc::FarPtr a, pc::FarPtr b);

// ---- the global string variables ----

// The far address of a global string variable's descriptor, from its byte
// offset in the string variable area.
pc::FarPtr string_variable(const interp::Machine& m, uint16_t offset);

// ---- checking ----

// Checks the heap's invariants: blocks back to back up to each fill, every
// live block owned by a descriptor that refers back to it, every temporary
// slot free or referring to a block it owns (or the empty string). Returns
// an empty string when they hold, else what is wrong.
std::string validate_string_heap(interp::Machine& m);

void register_string_heap_opcodes(interp::Machine& m);

}  // namespace zin::data
