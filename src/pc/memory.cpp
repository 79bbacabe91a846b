/*
 * Implements the bulk operations and the code watch of the address space. Block reads, writes and
 * fills go byte by byte through the checked accessors, so address wrapping and the device window
 * apply to each byte, and ROM protection and code marking to each byte written. The watch keeps
 * one flag per 16-byte paragraph, plus a single span around all of them that lets small writes be
 * dismissed quickly.
 */
#include "pc/memory.h"

#include <algorithm>
#include <cstring>

namespace zin::pc {

Memory::Memory()
    : bytes_(new uint8_t[kMemorySize + kMemorySlack]()),
      code_pages_(new uint8_t[(kMemorySize >> kCodePageShift) + 1]()) {}

void Memory::read_block(uint32_t linear, std::span<uint8_t> out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = read8(linear + static_cast<uint32_t>(i));
}

void Memory::write_block(uint32_t linear, std::span<const uint8_t> in) {
    for (size_t i = 0; i < in.size(); ++i) write8(linear + static_cast<uint32_t>(i), in[i]);
}

void Memory::fill(uint32_t linear, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) write8(linear + i, value);
}

void Memory::watch_code(uint32_t begin, uint32_t end) {
    constexpr uint32_t kPages = (kMemorySize >> kCodePageShift) + 1;
    end = std::min(end, kMemorySize);
    if (begin >= end) return;
    for (uint32_t page = begin >> kCodePageShift;
         page <= ((end - 1) >> kCodePageShift) && page < kPages; ++page)
        code_pages_[page] = 1;
    const uint32_t first = begin & ~uint32_t{15};
    // Starts 15 bytes early so that a 16-byte write reaching into the first paragraph is not
    // dismissed. Watching 1234h to 1250h gives a span from 1221h to 1250h.
    const uint32_t low = first >= 15 ? first - 15 : 0;
    const uint32_t high = (((end - 1) >> kCodePageShift) + 1) << kCodePageShift;
    if (watch_span_ == 0) {
        watch_low_ = low;
        watch_span_ = high - low;
    } else {
        // Taken before the low bound moves, since the span is relative to it.
        const uint32_t old_high = watch_low_ + watch_span_;
        watch_low_ = std::min(watch_low_, low);
        watch_span_ = std::max(old_high, high) - watch_low_;
    }
    watching_ = true;
}

void Memory::unwatch_code() {
    std::memset(code_pages_.get(), 0, (kMemorySize >> kCodePageShift) + 1);
    // A write already noted stays noted until clear_code_written.
    watching_ = false;
    watch_low_ = 0;
    watch_span_ = 0;
}

void Memory::note_write(uint32_t linear, uint32_t count) {
    if (!watching_ || count == 0) return;
    const uint32_t first = clamp(linear) >> kCodePageShift;
    const uint32_t last = clamp(linear + count - 1) >> kCodePageShift;
    // A span that wraps past the end of the array is clipped by its writer;
    // treat it as touching every page.
    if (last < first) {
        code_written_ = true;
        return;
    }
    for (uint32_t page = first; page <= last; ++page)
        if (code_pages_[page]) {
            code_written_ = true;
            return;
        }
}

void Memory::write_rom(uint32_t linear, std::span<const uint8_t> in) {
    // Goes straight to the array, past the device window and the code watch as well.
    for (size_t i = 0; i < in.size(); ++i) bytes_[clamp(linear + static_cast<uint32_t>(i))] = in[i];
}

}  // namespace zin::pc
