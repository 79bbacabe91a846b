// The address space of the virtual PC: one byte array covering real-mode
// memory with the high memory area (segment:offset up to FFFF:FFFF), plus a
// little slack so that an 8-byte access at the very last address stays inside.
// Every accessor takes a segment:offset pair or a linear address and can never
// leave the array, whatever address a program makes up.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "pc/subscription.h"

namespace zin::pc {

inline constexpr uint32_t kMemorySize = 0x110000;
inline constexpr uint32_t kMemorySlack = 16;

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr FarPtr() = default;
    constexpr FarPtr(uint16_t seg, uint16_t off) : offset(off), segment(seg) {}

    constexpr uint32_t linear() const { return (uint32_t{segment} << 4) + offset; }
    constexpr bool is_null() const { return segment == 0 && offset == 0; }
    // The far pointer as a program stores it: offset in the low word.
    constexpr uint32_t packed() const { return (uint32_t{segment} << 16) | offset; }
    static constexpr FarPtr unpack(uint32_t value) {
        return FarPtr(static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value));
    }
    constexpr FarPtr operator+(uint16_t delta) const {
        return FarPtr(segment, static_cast<uint16_t>(offset + delta));
    }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// Routes accesses that fall in a device window (the EGA/VGA planar window at
// A0000h) to the device. The run time's own hot paths never point there.
class MemoryWindow {
  public:
    virtual ~MemoryWindow() = default;
    virtual uint8_t read(uint32_t linear) = 0;
    virtual void write(uint32_t linear, uint8_t value) = 0;
};

class Memory {
  public:
    Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    static constexpr uint32_t clamp(uint32_t linear) {
        return linear < kMemorySize ? linear : linear % kMemorySize;
    }

    uint8_t read8(uint32_t linear) const {
        linear = clamp(linear);
        if (const Window& w = window_.get(); w.device && w.holds(linear))
            return w.device->read(linear);
        return bytes_[linear];
    }
    void write8(uint32_t linear, uint8_t value) {
        linear = clamp(linear);
        if (const Window& w = window_.get(); w.device && w.holds(linear))
            return w.device->write(linear, value);
        if (linear >= rom_begin_ && linear < rom_end_) return;  // ROM ignores writes
        if (code_pages_[linear >> kCodePageShift]) [[unlikely]]
            code_written_ = true;
        bytes_[linear] = value;
    }
    uint16_t read16(uint32_t linear) const {
        return static_cast<uint16_t>(read8(linear) | (read8(linear + 1) << 8));
    }
    void write16(uint32_t linear, uint16_t value) {
        write8(linear, static_cast<uint8_t>(value));
        write8(linear + 1, static_cast<uint8_t>(value >> 8));
    }
    uint32_t read32(uint32_t linear) const {
        return read16(linear) | (uint32_t{read16(linear + 2)} << 16);
    }
    void write32(uint32_t linear, uint32_t value) {
        write16(linear, static_cast<uint16_t>(value));
        write16(linear + 2, static_cast<uint16_t>(value >> 16));
    }

    uint8_t read8(FarPtr p) const { return read8(p.linear()); }
    uint16_t read16(FarPtr p) const { return read16(p.linear()); }
    uint32_t read32(FarPtr p) const { return read32(p.linear()); }
    void write8(FarPtr p, uint8_t v) { write8(p.linear(), v); }
    void write16(FarPtr p, uint16_t v) { write16(p.linear(), v); }
    void write32(FarPtr p, uint32_t v) { write32(p.linear(), v); }
    FarPtr read_far(FarPtr p) const { return FarPtr::unpack(read32(p)); }
    void write_far(FarPtr p, FarPtr v) { write32(p, v.packed()); }

    // Block copies that go through the window when they touch it.
    void read_block(uint32_t linear, std::span<uint8_t> out) const;
    void write_block(uint32_t linear, std::span<const uint8_t> in);
    void fill(uint32_t linear, uint32_t count, uint8_t value);

    // Direct access for the run time's own data (data segment, modules, heap
    // blocks), which always lies in conventional memory. The span is clipped
    // to the array; callers pass lengths within one 64 KB segment.
    uint8_t* raw(uint32_t linear) { return bytes_.get() + clamp(linear); }
    const uint8_t* raw(uint32_t linear) const { return bytes_.get() + clamp(linear); }
    uint8_t* raw(FarPtr p) { return raw(p.linear()); }
    // The `count` bytes (at most 16) at `linear` for reading in place, or
    // null where a device window holds any of them or they wrap around.
    const uint8_t* readable(uint32_t linear, uint32_t count) const {
        if (linear + count > kMemorySize) return nullptr;
        if (const Window& w = window_.get(); w.device && linear + count > w.begin && linear < w.end)
            return nullptr;
        return bytes_.get() + linear;
    }

    // Code watching. The run time keeps host-side translations of the code
    // it runs; the pages of that code are watched, and any write into them
    // through these accessors, or one that a raw writer reports with
    // `note_write`, marks the code as written until the run time has
    // dropped its translations and clears the mark.
    // Paragraphs: DOS blocks start on one after their header paragraph, so
    // no other block shares a watched paragraph with a module.
    static constexpr uint32_t kCodePageShift = 4;
    void watch_code(uint32_t begin, uint32_t end);
    void unwatch_code();
    bool code_written() const { return code_written_; }
    void clear_code_written() { code_written_ = false; }
    // A write of `count` bytes at `linear` made through `raw`.
    void note_write(uint32_t linear, uint32_t count);
    // The same for a write of at most 16 bytes; returns whether it landed
    // in watched code.
    bool note_small_write(uint32_t linear, uint32_t count) {
        // Most writes fall outside the span from the lowest to the highest
        // watched paragraph altogether: one compare (and one for an address
        // that wraps).
        if (linear - watch_low_ >= watch_span_ && linear < kMemorySize) [[likely]]
            return false;
        if ((code_pages_[clamp(linear) >> kCodePageShift] |
             code_pages_[clamp(linear + count - 1) >> kCodePageShift]) == 0) [[likely]]
            return false;
        code_written_ = true;
        return true;
    }
    // Any byte of memory may have changed (code run on the CPU bridge).
    void note_any_write() { code_written_ = code_written_ || watching_; }

    // Writes that bypass the ROM protection, for the BIOS that builds its ROM.
    void write_rom(uint32_t linear, std::span<const uint8_t> in);
    void set_rom_range(uint32_t begin, uint32_t end) {
        rom_begin_ = begin;
        rom_end_ = end;
    }

    // Routes accesses to linear addresses [begin, end) to `window` while the
    // subscription lives; one window at a time.
    [[nodiscard]] Subscription attach_window(MemoryWindow& window, uint32_t begin, uint32_t end) {
        if (++window_attachments_ == 0) ++window_attachments_;
        return window_.attach({&window, begin, end, window_attachments_});
    }
    // Names what is attached: 0 while no window is, another number for each
    // attachment. While it stays the same, so does every answer of
    // `readable`, which lets a caller remember one.
    uint32_t window_state() const { return window_.get().attachment; }

  private:
    struct Window {
        MemoryWindow* device = nullptr;
        uint32_t begin = 0;
        uint32_t end = 0;
        uint32_t attachment = 0;
        bool holds(uint32_t linear) const { return linear >= begin && linear < end; }
    };

    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<uint8_t[]> code_pages_;
    bool code_written_ = false;
    bool watching_ = false;
    // The watched paragraphs lie in [watch_low_ + 15, watch_low_ +
    // watch_span_): a write of at most 16 bytes starting outside
    // [watch_low_, watch_low_ + watch_span_) touches none of them.
    uint32_t watch_low_ = 0;
    uint32_t watch_span_ = 0;
    AttachmentSlot<Window> window_;
    uint32_t window_attachments_ = 0;
    uint32_t rom_begin_ = 0;
    uint32_t rom_end_ = 0;
};

// Little-endian loads and stores on host pointers into the array.
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

}  // namespace zin::pc
