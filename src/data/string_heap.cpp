#include "data/string_heap.h"

#include <cstring>

#include "data/layout.h"
#include "data/state.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::data {

namespace {

using interp::Machine;
using pc::FarPtr;

constexpr int kStringVariableArea = 5;
// The refill of a compacted block from later blocks stops once this much
// of it is used.
constexpr uint16_t kRefillLimit = 0x7000;

// Block header words.
constexpr uint16_t kOwnerOffset = 0;
constexpr uint16_t kOwnerSegment = 2;
constexpr uint16_t kLength = 4;

uint8_t* heap_block(Machine& m, uint16_t segment) {
    return m.mem.raw(uint32_t{segment} << 4);
}

uint32_t linear_of(uint16_t segment, uint32_t offset) {
    return (uint32_t{segment} << 4) + offset;
}

// ---- following a string's bytes through a collection ----

bool overlaps(uint32_t a, uint32_t a_count, uint32_t b, uint32_t b_count) {
    return a < b + b_count && b < a + a_count;
}

// A write of `count` bytes (at most 16) from `at` through the memory
// accessors, each byte where the accessors put it.
void watch_write(WatchedBytes& w, uint32_t at, uint32_t count) {
    if (!w.active) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t byte = pc::Memory::clamp(at + i);
        if (overlaps(byte, 1, w.origin, w.length)) w.origin_intact = false;
        if (overlaps(byte, 1, w.now, w.length)) w.now_intact = false;
    }
}

// A block of `size` bytes copied whole from `from` to `to` (linear, both in
// the heap). When it is the block that carries the watched bytes, they go
// with it.
void watch_move(WatchedBytes& w, uint32_t from, uint32_t to, uint32_t size) {
    if (!w.active) return;
    if (overlaps(to, size, w.origin, w.length)) w.origin_intact = false;
    if (w.now == from + kStringHeaderBytes && size >= kStringHeaderBytes + w.length) {
        w.now = to + kStringHeaderBytes;
        return;
    }
    if (overlaps(to, size, w.now, w.length)) w.now_intact = false;
}

// The header paragraph of a block at `segment`, which DOS writes.
void watch_header(WatchedBytes& w, uint16_t segment) {
    if (!w.active) return;
    const uint32_t at = linear_of(static_cast<uint16_t>(segment - 1), 0);
    if (overlaps(at, 16, w.origin, w.length)) w.origin_intact = false;
    if (overlaps(at, 16, w.now, w.length)) w.now_intact = false;
}

// Accounts for what DOS wrote when the collector freed or obtained blocks.
// The DOS of this machine writes nothing but memory control blocks: the
// header of a block it frees (which the collector watched) and the headers
// on its chain, which it walks from the first control block to the last
// ('Z'), following each block's size. Anything else serving interrupt 21h
// may have written anywhere.
void watch_dos(Machine& m, WatchedBytes& w) {
    pc::Interrupts& interrupts = m.pc.interrupts();
    const std::string* service = interrupts.service_name_at(interrupts.vector(0x21));
    if (service == nullptr || *service != "DOS") {
        w.origin_intact = false;
        w.now_intact = false;
        return;
    }
    constexpr uint8_t kMiddleBlock = 'M';
    constexpr uint8_t kLastBlock = 'Z';
    uint32_t header = pc::DosMemory::kFirstMcb;
    // Each step moves on by at least one paragraph, so the walk ends.
    while (header <= 0xFFFF) {
        const uint32_t at = header << 4;
        const uint8_t type = m.mem.read8(at);
        if (type != kMiddleBlock && type != kLastBlock) return;
        watch_header(w, static_cast<uint16_t>(header + 1));
        if (type == kLastBlock) return;
        header += uint32_t{m.mem.read16(at + 3)} + 1;
    }
}

FarPtr temp_slot(const Machine& m, int index) {
    return FarPtr(m.ds_segment, static_cast<uint16_t>(dseg::kTempDescriptorTable + 4 * index));
}

// Frees the block a descriptor refers to: clears its owner words, provided
// it names this descriptor (so a block is never taken from its owner by a
// descriptor that merely points at it).
void free_block_of(Machine& m, FarPtr descriptor, FarPtr block) {
    if (block == empty_string_block(m)) return;
    if (m.mem.read_far(block) == descriptor) m.mem.write32(block, 0);
}

// Places a block of `length` bytes at the allocation point and makes it
// the descriptor's. The caller has made sure it fits.
void place_block(Machine& m, FarPtr descriptor, uint16_t length) {
    const uint16_t size = string_block_size(length);
    uint8_t* block = heap_block(m, data::state(m).alloc_segment) + data::state(m).alloc_fill;
    pc::store16(block + kOwnerOffset, descriptor.offset);
    pc::store16(block + kOwnerSegment, descriptor.segment);
    pc::store16(block + kLength, length);
    m.mem.write_far(descriptor, FarPtr(data::state(m).alloc_segment, data::state(m).alloc_fill));
    data::state(m).alloc_fill = static_cast<uint16_t>(data::state(m).alloc_fill + size);
}

// Makes room for a block of `size` bytes at the allocation point.
void make_room(Machine& m, uint16_t size) {
    ++data::state(m).allocations;
#ifdef ZIN_STRESS_GC
    string_collect(m, size);
#else
    if (uint32_t{data::state(m).alloc_fill} + size >= kHeapBlockBytes) string_collect(m, size);
#endif
}

// Compacts entry `e` in place and refills it from the later entries.
// Returns its new fill.
uint16_t compact_entry(Machine& m, int e) {
    auto& table = data::state(m).heap_table;
    uint8_t* base = heap_block(m, table[e].segment);
    const uint16_t fill = table[e].fill;
    uint32_t read = 0;
    uint32_t write = 0;
    while (read + kStringHeaderBytes <= fill) {
        uint8_t* block = base + read;
        const uint16_t size = string_block_size(pc::load16(block + kLength));
        // A block that claims to run past the fill ends the walk: the heap
        // is never read beyond what it placed.
        if (read + size > fill) break;
        if (pc::load16(block + kOwnerSegment) != 0) {
            if (write != read) {
                watch_move(data::state(m).watched, linear_of(table[e].segment, read),
                           linear_of(table[e].segment, write), size);
                std::memmove(base + write, block, size);
                const FarPtr owner(pc::load16(base + write + kOwnerSegment),
                                   pc::load16(base + write + kOwnerOffset));
                watch_write(data::state(m).watched, owner.linear(), 2);
                m.mem.write16(owner, static_cast<uint16_t>(write));
            }
            write += size;
        }
        read += size;
    }
    // Refill from the later blocks while this one has room.
    for (int later = e + 1; later <= data::state(m).heap_current; ++later) {
        if (write > kRefillLimit) break;
        uint8_t* source = heap_block(m, table[later].segment);
        const uint16_t source_fill = table[later].fill;
        uint32_t pos = 0;
        while (pos + kStringHeaderBytes <= source_fill) {
            uint8_t* block = source + pos;
            const uint16_t size = string_block_size(pc::load16(block + kLength));
            if (pos + size > source_fill) break;
            if (pc::load16(block + kOwnerSegment) != 0 && write + size < kHeapBlockBytes) {
                WatchedBytes& watched = data::state(m).watched;
                watch_move(watched, linear_of(table[later].segment, pos),
                           linear_of(table[e].segment, write), size);
                std::memcpy(base + write, block, size);
                const FarPtr owner(pc::load16(block + kOwnerSegment),
                                   pc::load16(block + kOwnerOffset));
                watch_write(watched, owner.linear(), 4);
                m.mem.write_far(owner, FarPtr(table[e].segment, static_cast<uint16_t>(write)));
                watch_write(watched, linear_of(table[later].segment, pos), 4);
                pc::store32(block, 0);
                write += size;
            }
            pos += size;
        }
    }
    return static_cast<uint16_t>(write);
}

void set_allocation_point(Machine& m) {
    const StringHeapEntry& current = data::state(m).heap_table[data::state(m).heap_current];
    data::state(m).alloc_segment = current.segment;
    data::state(m).alloc_fill = current.fill;
}

}  // namespace

FarPtr empty_string_block(const Machine& m) {
    return FarPtr(m.ds_segment, dseg::kEmptyStringBlock);
}

FarPtr descriptor_block(const Machine& m, FarPtr descriptor) {
    return m.mem.read_far(descriptor);
}

StringView string_view(Machine& m, FarPtr descriptor) {
    // Descriptors and headers are read in place unless a device window
    // holds them or they wrap around.
    const uint8_t* d = m.mem.readable(descriptor.linear(), 4);
    const FarPtr block = d != nullptr ? FarPtr::unpack(pc::load32(d)) : m.mem.read_far(descriptor);
    const uint32_t start = pc::Memory::clamp(block.linear() + kStringHeaderBytes);
    const uint8_t* h = m.mem.readable((block + kLength).linear(), 2);
    uint16_t length = h != nullptr ? pc::load16(h) : m.mem.read16(block + kLength);
    // Bounded to the memory array whatever a descriptor was made to name.
    if (start + length > pc::kMemorySize) length = static_cast<uint16_t>(pc::kMemorySize - start);
    return StringView{m.mem.raw(start), length};
}

std::string string_copy(Machine& m, FarPtr descriptor) {
    return std::string(string_view(m, descriptor).text());
}

void fill_empty_descriptors(Machine& m, FarPtr first, uint32_t count) {
    const uint32_t empty = empty_string_block(m).packed();
    uint32_t linear = first.linear();
    for (uint32_t i = 0; i < count; ++i, linear += 4) m.mem.write32(linear, empty);
}

void string_free(Machine& m, FarPtr descriptor) {
    free_block_of(m, descriptor, m.mem.read_far(descriptor));
    m.mem.write_far(descriptor, empty_string_block(m));
}

void string_renew_owner(Machine& m, FarPtr descriptor) {
    const FarPtr block = m.mem.read_far(descriptor);
    if (block != empty_string_block(m)) m.mem.write_far(block, descriptor);
}

bool string_heap_init(Machine& m) {
    // The empty string's block: owner 0:0, length 0, a zero word.
    std::memset(m.ds + dseg::kEmptyStringBlock, 0, 8);
    std::memset(m.ds + dseg::kTempDescriptorTable, 0, 4 * kTempDescriptors);
    data::state(m).heap_table = {};
    const FarPtr block = loader::far_alloc(m, kHeapBlockBytes);
    if (block.is_null()) return false;
    data::state(m).heap_table[0] = {block.segment, 0};
    data::state(m).heap_current = 0;
    set_allocation_point(m);
    return true;
}

void string_alloc(Machine& m, FarPtr descriptor, uint32_t length) {
    if (length > kMaxStringLength) interp::raise_error(m, interp::kErrorStringTooLong);
    const FarPtr old = m.mem.read_far(descriptor);
    if (m.mem.read16(old + kLength) == length) return;
    free_block_of(m, descriptor, old);
    // The descriptor refers to the empty string while a collection runs, so
    // it never names a block that the collector may hand to another string.
    m.mem.write_far(descriptor, empty_string_block(m));
    if (length == 0) return;
    const uint16_t n = static_cast<uint16_t>(length);
    make_room(m, string_block_size(n));
    place_block(m, descriptor, n);
}

void string_set_length(Machine& m, FarPtr descriptor, uint32_t length) {
    if (length > kMaxStringLength) interp::raise_error(m, interp::kErrorStringTooLong);
    string_free(m, descriptor);
    if (length == 0) return;
    const uint16_t n = static_cast<uint16_t>(length);
    make_room(m, string_block_size(n));
    place_block(m, descriptor, n);
}

FarPtr string_alloc_temp(Machine& m, uint32_t length) {
    if (length > kMaxStringLength) interp::raise_error(m, interp::kErrorStringTooLong);
    const uint8_t* table = m.ds + dseg::kTempDescriptorTable;
    int index = 0;
    while (index < kTempDescriptors && pc::load32(table + 4 * index) != 0) ++index;
    if (index == kTempDescriptors) {
        release_all_temps(m);
        interp::raise_error(m, interp::kErrorNoTemporary);
    }
    const FarPtr slot = temp_slot(m, index);
    if (length == 0) {
        m.mem.write_far(slot, empty_string_block(m));
        return slot;
    }
    // The slot stays free (both words 0) while a collection runs; nothing
    // else allocates meanwhile.
    const uint16_t n = static_cast<uint16_t>(length);
    make_room(m, string_block_size(n));
    place_block(m, slot, n);
    return slot;
}

PrefixedTemp string_alloc_temp_after(Machine& m, FarPtr prefix, uint32_t length) {
    const StringView before = string_view(m, prefix);
    if (!data::state(m).reuse_prefix_in_place) return {string_alloc_temp(m, length), false};
    WatchedBytes& watched = data::state(m).watched;
    const auto origin = static_cast<uint32_t>(before.data - m.mem.raw(0u));
    watched = {true, false, true, true, origin, origin, before.length};
    struct Unwatch {
        WatchedBytes& w;
        ~Unwatch() { w.active = false; }
    } unwatch{watched};
    const FarPtr slot = string_alloc_temp(m, length);
    const uint8_t* result = string_view(m, slot).data;
    const uint8_t* now = string_view(m, prefix).data;
    // Either the prefix's bytes are where the result begins (copying them
    // onto themselves changes nothing), or the collector carried them away
    // untouched from that place, which nothing has written since.
    bool in_place = now == result;
    if (!in_place && result == m.mem.raw(watched.origin) && now == m.mem.raw(watched.now)) {
        if (watched.dos_called) watch_dos(m, watched);
        in_place = watched.origin_intact && watched.now_intact;
    }
    if (in_place) ++data::state(m).prefixes_in_place;
    return {slot, in_place};
}

void string_release_temp(Machine& m, FarPtr descriptor) {
    if (!is_temp_descriptor(m, descriptor)) return;
    free_block_of(m, descriptor, m.mem.read_far(descriptor));
    m.mem.write32(descriptor, 0);
}

void release_all_temps(Machine& m) {
    for (int i = 0; i < kTempDescriptors; ++i) {
        const FarPtr slot = temp_slot(m, i);
        if (m.mem.read32(slot) == 0) continue;
        free_block_of(m, slot, m.mem.read_far(slot));
        m.mem.write32(slot, 0);
    }
}

void string_collect(Machine& m, uint32_t need) {
    auto& table = data::state(m).heap_table;
    table[data::state(m).heap_current].fill = data::state(m).alloc_fill;
    int e = 0;
    while (e <= data::state(m).heap_current) {
        const uint16_t fill = compact_entry(m, e);
        table[e].fill = fill;
        if (fill == 0 && data::state(m).heap_current > 0) {
            // An emptied block goes back to DOS; the last block takes its
            // place in the table, and the walk starts again.
            const uint16_t freed = table[e].segment;
            table[e] = table[data::state(m).heap_current];
            table[data::state(m).heap_current] = {};
            --data::state(m).heap_current;
            watch_header(data::state(m).watched, freed);
            data::state(m).watched.dos_called = true;
            loader::far_free(m, FarPtr(freed, 0));
            e = 0;
            continue;
        }
        if (fill == 0) break;
        ++e;
    }
    StringHeapEntry& last = table[data::state(m).heap_current];
    if (uint32_t{last.fill} + need >= kHeapBlockBytes) {
        if (data::state(m).heap_current == kMaxHeapBlocks - 1) {
            set_allocation_point(m);
            interp::raise_error(m, interp::kErrorOutOfMemory);
        }
        data::state(m).watched.dos_called = true;
        const FarPtr block = loader::far_alloc(m, kHeapBlockBytes);
        if (block.is_null()) {
            set_allocation_point(m);
            interp::raise_error(m, interp::kErrorOutOfMemory);
        }
        ++data::state(m).heap_current;
        table[data::state(m).heap_current] = {block.segment, 0};
    }
    set_allocation_point(m);
#ifdef ZIN_STRESS_GC
    // The stress build checks the heap after a sample of its collections,
    // so every test run under it also shows that no string lost its owner.
    if (data::state(m).allocations % 61 == 0) {
        if (const std::string why = validate_string_heap(m); !why.empty())
            throw HaltError(HaltStatus::HostFailure, "string heap damaged: " + why);
    }
#endif
}

uint32_t string_heap_free_bytes(const Machine& m) {
    return kHeapBlockBytes - data::state(m).alloc_fill;
}

int string_heap_block_count(const Machine& m) {
    return data::state(m).heap_current + 1;
}

FarPtr make_temp_string(Machine& m, std::span<const uint8_t> bytes) {
    const FarPtr slot = string_alloc_temp(m, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(string_view(m, slot).data, bytes.data(), bytes.size());
    return slot;
}

void string_temp_from_text(Machine& m, uint16_t ds_offset) {
    const uint8_t* text = m.ds + ds_offset;
    size_t length = 0;
    while (ds_offset + length < dseg::kSize && text[length] != 0) ++length;
    // Copied out first: the text lies in the data segment, not the heap, but
    // a length above the limit must raise error 13 before anything changes.
    const std::string copy(reinterpret_cast<const char*>(text), length);
    push_temp_string(m, copy);
}

void string_assign_from(Machine& m, FarPtr destination, FarPtr source) {
    if (is_temp_descriptor(m, source)) {
        const FarPtr block = m.mem.read_far(source);
        free_block_of(m, destination, m.mem.read_far(destination));
        m.mem.write32(source, 0);
        m.mem.write_far(destination, block);
        if (block != empty_string_block(m)) m.mem.write_far(block, destination);
        return;
    }
    const uint16_t length = string_length(m, source);
    if (length != string_length(m, destination)) {
        string_free(m, destination);
        string_alloc(m, destination, length);
    }
    // Re-read both: the allocation may have moved the source.
    const StringView from = string_view(m, source);
    const StringView to = string_view(m, destination);
    std::memmove(to.data, from.data, std::min(from.length, to.length));
    note_string_written(m, to);
}

void string_assign(Machine& m, FarPtr destination) {
    string_assign_from(m, destination, slot_string(m));
    interp::drop(m);
}

void string_exchange(Machine& m, FarPtr a, FarPtr b) {
    const uint32_t first = m.mem.read32(a);
    m.mem.write32(a, m.mem.read32(b));
    m.mem.write32(b, first);
    string_renew_owner(m, a);
    string_renew_owner(m, b);
}

FarPtr string_variable(const Machine& m, uint16_t offset) {
    return loader::far_area(m, kStringVariableArea) + offset;
}

std::string validate_string_heap(Machine& m) {
    const FarPtr empty = empty_string_block(m);
    if (m.mem.read16(empty + kLength) != 0 || m.mem.read16(empty + 6) != 0)
        return "the empty string's block is not empty";
    const auto& table = data::state(m).heap_table;
    if (data::state(m).alloc_segment != table[data::state(m).heap_current].segment)
        return "the allocation point is not in the current block";
    for (int e = 0; e < kMaxHeapBlocks; ++e) {
        const bool in_use = e <= data::state(m).heap_current;
        if (!in_use) {
            if (table[e].segment != 0 || table[e].fill != 0)
                return "heap entry " + std::to_string(e) + " is set but not in use";
            continue;
        }
        if (table[e].segment == 0) return "heap entry " + std::to_string(e) + " has no block";
        const uint32_t fill =
            e == data::state(m).heap_current ? data::state(m).alloc_fill : table[e].fill;
        if (fill >= kHeapBlockBytes) return "heap entry " + std::to_string(e) + " is overfull";
        uint32_t pos = 0;
        while (pos < fill) {
            const FarPtr block(table[e].segment, static_cast<uint16_t>(pos));
            const uint16_t size = string_block_size(m.mem.read16(block + kLength));
            if (pos + size > fill)
                return "a block at " + std::to_string(e) + ":" + std::to_string(pos) +
                       " runs past the fill";
            const FarPtr owner = m.mem.read_far(block);
            if (owner.segment != 0 && m.mem.read_far(owner) != block)
                return "the block at " + std::to_string(e) + ":" + std::to_string(pos) +
                       " names an owner that does not refer to it";
            pos += size;
        }
    }
    auto check_descriptor = [&](FarPtr descriptor, const char* what) -> std::string {
        const FarPtr block = m.mem.read_far(descriptor);
        if (block == empty) return {};
        bool in_heap = false;
        for (int e = 0; e <= data::state(m).heap_current; ++e)
            in_heap = in_heap || block.segment == table[e].segment;
        if (!in_heap) return std::string(what) + " refers outside the heap";
        if (m.mem.read_far(block) != descriptor)
            return std::string(what) + " refers to a block it does not own";
        return {};
    };
    for (int i = 0; i < kTempDescriptors; ++i) {
        const FarPtr slot = temp_slot(m, i);
        if (m.mem.read32(slot) == 0) continue;
        if (auto why = check_descriptor(slot, "a temporary"); !why.empty()) return why;
    }
    const FarPtr area = loader::far_area(m, kStringVariableArea);
    const uint16_t count = loader::area_size(m, kStringVariableArea);
    if (!area.is_null()) {
        for (uint16_t i = 0; i < count; ++i) {
            const FarPtr variable = area + static_cast<uint16_t>(4 * i);
            if (auto why = check_descriptor(variable, "a string variable"); !why.empty())
                return why;
        }
    }
    return {};
}

}  // namespace zin::data
