// The processor registers as a software interrupt sees them: what the run
// time (and a program's register block) passes to a DOS or BIOS service and
// gets back. Results follow the services' own conventions: the carry flag and
// an error code in AX.
#pragma once

#include <cstdint>

namespace zin::pc {

// The bits of the flags register.
inline constexpr uint16_t kCarry = 0x0001;
inline constexpr uint16_t kParity = 0x0004;
inline constexpr uint16_t kAuxCarry = 0x0010;
inline constexpr uint16_t kZero = 0x0040;
inline constexpr uint16_t kSign = 0x0080;
inline constexpr uint16_t kInterrupt = 0x0200;
inline constexpr uint16_t kDirection = 0x0400;
inline constexpr uint16_t kOverflow = 0x0800;

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    static uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
    static uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
    static void set_lo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
    static void set_hi(uint16_t& r, uint8_t v) {
        r = static_cast<uint16_t>((r & 0x00FF) | (v << 8));
    }

    uint8_t al() const { return lo(ax); }
    uint8_t ah() const { return hi(ax); }
    uint8_t bl() const { return lo(bx); }
    uint8_t bh() const { return hi(bx); }
    uint8_t cl() const { return lo(cx); }
    uint8_t ch() const { return hi(cx); }
    uint8_t dl() const { return lo(dx); }
    uint8_t dh() const { return hi(dx); }
    void set_al(uint8_t v) { set_lo(ax, v); }
    void set_ah(uint8_t v) { set_hi(ax, v); }
    void set_bl(uint8_t v) { set_lo(bx, v); }
    void set_bh(uint8_t v) { set_hi(bx, v); }
    void set_cl(uint8_t v) { set_lo(cx, v); }
    void set_ch(uint8_t v) { set_hi(cx, v); }
    void set_dl(uint8_t v) { set_lo(dx, v); }
    void set_dh(uint8_t v) { set_hi(dx, v); }

    bool carry() const { return flags & kCarry; }
    void set_carry(bool on) { flags = on ? (flags | kCarry) : (flags & ~kCarry); }
    bool zero() const { return flags & kZero; }
    void set_zero(bool on) { flags = on ? (flags | kZero) : (flags & ~kZero); }

    // A DOS service's failure: carry set and the error code in AX.
    void fail(uint16_t dos_error) {
        ax = dos_error;
        set_carry(true);
    }
    void succeed() { set_carry(false); }
};

}  // namespace zin::pc
