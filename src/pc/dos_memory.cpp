// The DOS memory arena: MCBs in virtual memory are the only record of which
// block is free or owned. Free neighbours are merged when the chain is
// searched, as DOS does.
#include "pc/dos_kernel.h"

namespace zin::pc {

namespace {
constexpr uint8_t kMiddle = 'M';
constexpr uint8_t kLast = 'Z';
constexpr int kMaxBlocks = 0x10000;  // bounds a walk over a corrupted chain

// An MCB fills one paragraph, so its segment times 16 is its linear address: 9FFFh gives 9FFF0h,
// which no longer fits in 16 bits.
uint32_t mcb_at(uint16_t seg) {
    return uint32_t{seg} << 4;
}
}  // namespace

DosMemory::DosMemory(Memory& memory) : memory_(memory) {
    reset();
}

void DosMemory::reset() {
    // The type byte is at offset 0, the owner at 1, the size at 3 and the name at 8. The size
    // counts the paragraphs after the MCB, so the next MCB sits at seg + size + 1, a sum the rest
    // of the arena code relies on.
    auto write_mcb = [&](uint16_t seg, uint8_t type, uint16_t owner, uint16_t size,
                         const char* name) {
        const uint32_t at = mcb_at(seg);
        memory_.fill(at, 16, 0);
        memory_.write8(at, type);
        memory_.write16(at + 1, owner);
        memory_.write16(at + 3, size);
        for (int i = 0; name && name[i] && i < 8; ++i) memory_.write8(at + 8 + i, name[i]);
    };
    // The size is 9FFFh - 0100h - 1 = 9EFEh, which makes the block end exactly where the system
    // MCB begins.
    write_mcb(kFirstMcb, kMiddle, kOwnerFree, kLastConventionalMcb - kFirstMcb - 1, nullptr);
    write_mcb(kLastConventionalMcb, kLast, kOwnerSystem, kFirstUpperMcb - kLastConventionalMcb - 1,
              "SC");
    // The upper area is a complete chain of its own from the start, but a walk cannot reach it
    // while the system block before it is marked as last.
    write_mcb(kFirstUpperMcb, kLast, kOwnerFree, kUpperEnd - kFirstUpperMcb - 1, nullptr);
    strategy_ = 0;
    upper_linked_ = false;
}

template <class Visit>
bool DosMemory::walk(const Visit& visit) const {
    uint16_t seg = kFirstMcb;
    for (int n = 0; n < kMaxBlocks; ++n) {
        const uint8_t type = memory_.read8(mcb_at(seg));
        if (type != kMiddle && type != kLast) return false;
        if (!visit(seg)) return true;
        // The visit may have merged the following free blocks into this
        // one, making it the last: read its type again.
        if (memory_.read8(mcb_at(seg)) == kLast) return true;
        const uint32_t next = uint32_t{seg} + memory_.read16(mcb_at(seg) + 3) + 1;
        if (next > 0xFFFF) return false;
        seg = static_cast<uint16_t>(next);
    }
    return false;
}

// The result of the walk is not passed on, so a broken chain yields just the blocks before the
// break.
std::vector<DosMemory::Block> DosMemory::chain() const {
    std::vector<Block> blocks;
    walk([&](uint16_t seg) {
        const uint32_t at = mcb_at(seg);
        blocks.push_back({seg, static_cast<char>(memory_.read8(at)), memory_.read16(at + 1),
                          memory_.read16(at + 3)});
        return true;
    });
    return blocks;
}

uint16_t DosMemory::free_paragraphs() const {
    uint32_t total = 0;
    for (const Block& b : chain())
        if (b.owner == kOwnerFree) total += b.size;
    return static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
}

// Absorbs every free block that directly follows the free block at `seg`.
void DosMemory::merge_free(uint16_t seg) {
    const uint32_t at = mcb_at(seg);
    for (int n = 0; n < kMaxBlocks; ++n) {
        // A last block has no successor. This also ends the loop after the last block was
        // absorbed, because its type has then been copied here.
        if (memory_.read8(at) != kMiddle) return;
        const uint16_t size = memory_.read16(at + 3);
        const uint32_t next = uint32_t{seg} + size + 1;
        if (next > 0xFFFF) return;
        const uint32_t next_at = mcb_at(static_cast<uint16_t>(next));
        const uint8_t next_type = memory_.read8(next_at);
        if ((next_type != kMiddle && next_type != kLast) ||
            memory_.read16(next_at + 1) != kOwnerFree)
            return;
        // Taking over the neighbour's type keeps the end mark when the neighbour was the last
        // block. The neighbour's MCB becomes usable space, hence the extra 1: sizes 10h and 20h
        // merge to 31h.
        memory_.write8(at, next_type);
        memory_.write16(at + 3, static_cast<uint16_t>(size + memory_.read16(next_at + 3) + 1));
    }
}

// Collects the free blocks in address order, lets the strategy choose one, and splits off what the
// request does not need. The low two strategy bits select first, best or last fit; 80h tries upper
// memory first and 40h restricts the search to it, both only while it is linked.
DosMemory::Result DosMemory::allocate(uint16_t paragraphs, uint16_t owner) {
    const int fit = strategy_ & 0x03;
    const bool upper_first = strategy_ & 0x80;
    const bool upper_only = strategy_ & 0x40;
    struct Candidate {
        uint16_t seg;
        uint16_t size;
        bool upper;
    };
    std::vector<Candidate> candidates;
    bool intact = walk([&](uint16_t seg) {
        const uint32_t at = mcb_at(seg);
        if (memory_.read16(at + 1) == kOwnerFree) {
            // Merging has to come before the size is recorded, or a request that fits only in the
            // joined neighbours would be refused.
            merge_free(seg);
            candidates.push_back({seg, memory_.read16(at + 3), seg >= kFirstUpperMcb});
        }
        return true;
    });
    if (!intact) return {0, kDosMcbDestroyed, 0};

    auto pick = [&](bool upper) -> std::optional<Candidate> {
        std::optional<Candidate> chosen;
        for (const Candidate& c : candidates) {
            if (c.upper != upper || c.size < paragraphs) continue;
            if (!chosen) {
                chosen = c;
                if (fit == 0) break;
            } else if (fit == 1 && c.size < chosen->size) {
                chosen = c;
            } else if (fit >= 2) {
                chosen = c;  // last fit: the highest block that fits
            }
        }
        return chosen;
    };
    std::optional<Candidate> chosen;
    const bool use_upper = upper_linked_ && (upper_first || upper_only);
    if (use_upper) chosen = pick(true);
    // Upper-only requests fall back to conventional memory just when upper memory is not linked.
    if (!chosen && !(upper_only && upper_linked_)) chosen = pick(false);
    if (!chosen) {
        // The largest size covers only the areas the search was allowed to use, so that a retry
        // with that size can succeed.
        uint16_t largest = 0;
        for (const Candidate& c : candidates) {
            if (c.upper && !use_upper) continue;
            if (!c.upper && upper_only && upper_linked_) continue;
            largest = std::max(largest, c.size);
        }
        return {0, kDosInsufficientMemory, largest};
    }

    const uint32_t at = mcb_at(chosen->seg);
    const uint8_t type = memory_.read8(at);
    uint16_t block_mcb = chosen->seg;
    if (chosen->size > paragraphs) {
        // The new MCB costs one paragraph: taking 40h from a block of 100h leaves BFh. A block one
        // paragraph too large leaves a free block of size 0, which keeps the chain contiguous.
        const uint16_t rest = static_cast<uint16_t>(chosen->size - paragraphs - 1);
        if (fit >= 2) {
            // Last fit takes the top of the block and leaves the bottom free.
            memory_.write8(at, kMiddle);
            memory_.write16(at + 3, rest);
            // With 100h free and 40h wanted, the new MCB goes to seg + C0h and its block still
            // ends at seg + 100h, where the old one did.
            block_mcb = static_cast<uint16_t>(chosen->seg + rest + 1);
            const uint32_t top = mcb_at(block_mcb);
            memory_.fill(top, 16, 0);
            memory_.write8(top, type);
            memory_.write16(top + 3, paragraphs);
        } else {
            memory_.write8(at, kMiddle);
            memory_.write16(at + 3, paragraphs);
            const uint32_t rest_at = mcb_at(static_cast<uint16_t>(chosen->seg + paragraphs + 1));
            memory_.fill(rest_at, 16, 0);
            memory_.write8(rest_at, type);
            memory_.write16(rest_at + 1, kOwnerFree);
            memory_.write16(rest_at + 3, rest);
        }
    }
    // Marks the block as taken in either case; after a last-fit split the cleared MCB would
    // otherwise still read as free.
    memory_.write16(mcb_at(block_mcb) + 1, owner);
    return {static_cast<uint16_t>(block_mcb + 1), 0, 0};
}

// Only clears the owner; joining with free neighbours is left to the next allocate or resize.
// Segment 0 is refused because its MCB address would wrap to FFFFh.
uint16_t DosMemory::free(uint16_t segment) {
    const uint32_t at = mcb_at(static_cast<uint16_t>(segment - 1));
    const uint8_t type = memory_.read8(at);
    if (segment == 0 || (type != kMiddle && type != kLast)) return kDosInvalidBlock;
    memory_.write16(at + 1, kOwnerFree);
    return 0;
}

void DosMemory::free_owned_by(uint16_t owner) {
    walk([&](uint16_t seg) {
        if (memory_.read16(mcb_at(seg) + 1) == owner) memory_.write16(mcb_at(seg) + 1, kOwnerFree);
        return true;
    });
}

// Resizes in place and never moves the block, so growth depends on free blocks directly behind it.
// On failure the block keeps its size and the result reports how far it could have grown.
DosMemory::Result DosMemory::resize(uint16_t segment, uint16_t paragraphs) {
    const uint16_t seg = static_cast<uint16_t>(segment - 1);
    const uint32_t at = mcb_at(seg);
    const uint8_t type = memory_.read8(at);
    if (segment == 0 || (type != kMiddle && type != kLast)) return {0, kDosInvalidBlock, 0};
    const uint16_t size = memory_.read16(at + 3);
    // Take in free successors, then give back what is not needed.
    uint32_t available = size;
    if (type == kMiddle) {
        const uint32_t next = uint32_t{seg} + size + 1;
        if (next <= 0xFFFF) {
            const uint32_t next_at = mcb_at(static_cast<uint16_t>(next));
            const uint8_t next_type = memory_.read8(next_at);
            if ((next_type == kMiddle || next_type == kLast) &&
                memory_.read16(next_at + 1) == kOwnerFree) {
                merge_free(static_cast<uint16_t>(next));
                // The successor's MCB is gained as well: a block of 10h before a free one of 20h
                // can grow to 31h.
                available = size + memory_.read16(next_at + 3) + 1;
            }
        }
    }
    if (paragraphs > available) {
        return {0, kDosInsufficientMemory,
                static_cast<uint16_t>(std::min<uint32_t>(available, 0xFFFF))};
    }
    if (available != size) {
        // Join the free successor into this block first.
        const uint32_t next_at = mcb_at(static_cast<uint16_t>(seg + size + 1));
        memory_.write8(at, memory_.read8(next_at));
        memory_.write16(at + 3, static_cast<uint16_t>(available));
    }
    if (paragraphs < available) {
        // The remainder inherits the end mark, since it now follows this block. Shrinking 31h to
        // 18h puts a free MCB at seg + 19h with 18h paragraphs.
        const uint8_t end_type = memory_.read8(at);
        memory_.write8(at, kMiddle);
        memory_.write16(at + 3, paragraphs);
        const uint32_t rest_at = mcb_at(static_cast<uint16_t>(seg + paragraphs + 1));
        memory_.fill(rest_at, 16, 0);
        memory_.write8(rest_at, end_type);
        memory_.write16(rest_at + 1, kOwnerFree);
        memory_.write16(rest_at + 3, static_cast<uint16_t>(available - paragraphs - 1));
    }
    return {segment, 0, 0};
}

// Accepts fits 0 to 2, alone or with 40h or 80h, and leaves the old strategy in place when it
// refuses.
bool DosMemory::set_strategy(uint16_t strategy) {
    const uint16_t fit = strategy & 0x3F;
    const uint16_t area = strategy & 0xC0;
    if (fit > 2 || area == 0xC0 || (strategy & 0xFF00)) return false;
    strategy_ = strategy;
    return true;
}

// Changing the system block's type is enough: its size already leads to D000h. Upper blocks keep
// their contents and owners while unlinked.
bool DosMemory::set_upper_linked(bool linked) {
    memory_.write8(mcb_at(kLastConventionalMcb), linked ? kMiddle : kLast);
    upper_linked_ = linked;
    return true;
}

}  // namespace zin::pc
