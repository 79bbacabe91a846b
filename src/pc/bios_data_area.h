// The BIOS data area at 0040:0000 as a typed view. The bytes in memory are
// the state: programs PEEK and POKE them, and the BIOS, the keyboard, the
// timer, the DOS kernel, the front ends and the run time all read and write
// them through this view, never through a copy of their own. Each field is
// written once below, at its offset with its width; the accessors read and
// write memory every time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pc/memory.h"

namespace zin::pc {

class BiosDataArea {
  public:
    static constexpr uint16_t kSegment = 0x0040;

    // A field: its offset in segment 0040h; T gives its width.
    template <typename T>
    struct Field {
        uint16_t offset;
        constexpr FarPtr address() const { return FarPtr(kSegment, offset); }
    };

    static constexpr Field<uint16_t> kSerialPorts{0x00};      // 4 words: COM1-COM4 I/O addresses
    static constexpr Field<uint16_t> kPrinterPorts{0x08};     // 4 words: LPT1-LPT4 I/O addresses
    static constexpr Field<uint16_t> kEquipment{0x10};        // the INT 11h equipment word
    static constexpr Field<uint16_t> kMemorySizeKb{0x13};     // conventional memory, INT 12h
    static constexpr Field<uint8_t> kKeyboardFlags{0x17};     // shift and lock states
    static constexpr Field<uint8_t> kKeyboardFlags2{0x18};    // shift and lock keys held
    static constexpr Field<uint16_t> kKeyBufferHead{0x1A};    // offset of the next key to take
    static constexpr Field<uint16_t> kKeyBufferTail{0x1C};    // offset where the next key goes
    static constexpr Field<uint16_t> kKeyBuffer{0x1E};        // 16 key words at power-on
    static constexpr Field<uint8_t> kVideoMode{0x49};         // the BIOS video mode
    static constexpr Field<uint16_t> kColumns{0x4A};          // text columns
    static constexpr Field<uint16_t> kPageSize{0x4C};         // bytes of one display page
    static constexpr Field<uint16_t> kPageOffset{0x4E};       // offset of the active page
    static constexpr Field<uint16_t> kCursorPositions{0x50};  // 8 words: row high, column low
    static constexpr Field<uint16_t> kCursorShape{0x60};      // start line high, end line low
    static constexpr Field<uint8_t> kActivePage{0x62};        // the displayed page
    static constexpr Field<uint16_t> kCrtcBase{0x63};         // 3B4h or 3D4h
    static constexpr Field<uint8_t> kModeControl{0x65};       // copy of the mode control port
    static constexpr Field<uint8_t> kPalette{0x66};           // copy of the CGA palette port
    static constexpr Field<uint32_t> kTickCount{0x6C};        // timer ticks since midnight
    static constexpr Field<uint8_t> kMidnight{0x70};          // the count passed midnight
    static constexpr Field<uint8_t> kBreakFlag{0x71};         // bit 7: Ctrl-Break was pressed
    static constexpr Field<uint16_t> kKeyBufferStart{0x80};   // offset of the ring's first word
    static constexpr Field<uint16_t> kKeyBufferEnd{0x82};     // offset just past its last word
    static constexpr Field<uint8_t> kRowsMinusOne{0x84};      // text rows - 1
    static constexpr Field<uint16_t> kCharHeight{0x85};       // scan lines of a character
    static constexpr Field<uint8_t> kVideoControl{0x87};      // EGA/VGA control bits
    static constexpr Field<uint8_t> kVideoSwitches{0x88};     // EGA/VGA feature switches
    static constexpr Field<uint8_t> kVgaFlags{0x89};          // VGA mode-set options
    static constexpr Field<uint8_t> kKeyboardStatus3{0x96};   // right Ctrl and Alt, enhanced keys

    // Bit 7 of the break flag.
    static constexpr uint8_t kBreakPressed = 0x80;
    // The key buffer at power-on, as offsets in segment 0040h.
    static constexpr uint16_t kDefaultKeyBufferStart = kKeyBuffer.offset;
    static constexpr uint16_t kDefaultKeyBufferEnd = kKeyBuffer.offset + 32;

    explicit BiosDataArea(Memory& memory) : memory_(memory) {}

    static constexpr FarPtr address(uint16_t offset) { return FarPtr(kSegment, offset); }

    // Any field, by its entry above.
    template <typename T>
    T get(Field<T> field) const {
        return read(field.offset, T{});
    }
    template <typename T>
    void set(Field<T> field, std::type_identity_t<T> value) {
        write(field.offset, value);
    }
    // Word `index` of a field that is a list of words.
    uint16_t get(Field<uint16_t> list, int index) const {
        return read(element_offset(list, index), uint16_t{});
    }
    void set(Field<uint16_t> list, int index, uint16_t value) {
        write(element_offset(list, index), value);
    }

    uint16_t serial_port(int index) const { return get(kSerialPorts, index & 3); }
    void set_serial_port(int index, uint16_t io) { set(kSerialPorts, index & 3, io); }
    uint16_t printer_port(int index) const { return get(kPrinterPorts, index & 3); }
    void set_printer_port(int index, uint16_t io) { set(kPrinterPorts, index & 3, io); }
    uint16_t equipment() const { return get(kEquipment); }
    void set_equipment(uint16_t value) { set(kEquipment, value); }
    uint16_t memory_size_kb() const { return get(kMemorySizeKb); }
    void set_memory_size_kb(uint16_t kb) { set(kMemorySizeKb, kb); }

    uint8_t keyboard_flags() const { return get(kKeyboardFlags); }
    void set_keyboard_flags(uint8_t flags) { set(kKeyboardFlags, flags); }
    uint8_t keyboard_flags2() const { return get(kKeyboardFlags2); }
    uint8_t keyboard_status3() const { return get(kKeyboardStatus3); }
    uint16_t key_buffer_head() const { return get(kKeyBufferHead); }
    void set_key_buffer_head(uint16_t offset) { set(kKeyBufferHead, offset); }
    uint16_t key_buffer_tail() const { return get(kKeyBufferTail); }
    void set_key_buffer_tail(uint16_t offset) { set(kKeyBufferTail, offset); }
    uint16_t key_buffer_start() const { return get(kKeyBufferStart); }
    void set_key_buffer_start(uint16_t offset) { set(kKeyBufferStart, offset); }
    uint16_t key_buffer_end() const { return get(kKeyBufferEnd); }
    void set_key_buffer_end(uint16_t offset) { set(kKeyBufferEnd, offset); }
    // A key word of the ring, at the offset a buffer pointer names.
    uint16_t key_word(uint16_t offset) const { return read(offset, uint16_t{}); }
    void set_key_word(uint16_t offset, uint16_t key) { write(offset, key); }

    uint8_t video_mode() const { return get(kVideoMode); }
    void set_video_mode(uint8_t mode) { set(kVideoMode, mode); }
    uint16_t columns() const { return get(kColumns); }
    void set_columns(uint16_t columns) { set(kColumns, columns); }
    uint8_t rows_minus_one() const { return get(kRowsMinusOne); }
    void set_rows_minus_one(uint8_t rows) { set(kRowsMinusOne, rows); }
    uint16_t char_height() const { return get(kCharHeight); }
    void set_char_height(uint16_t lines) { set(kCharHeight, lines); }
    uint16_t page_size() const { return get(kPageSize); }
    void set_page_size(uint16_t bytes) { set(kPageSize, bytes); }
    uint16_t page_offset() const { return get(kPageOffset); }
    void set_page_offset(uint16_t offset) { set(kPageOffset, offset); }
    // The cursor of display page `page` (0 to 7): row in the high byte.
    uint16_t cursor_position(int page) const { return get(kCursorPositions, page & 7); }
    void set_cursor_position(int page, uint16_t position) {
        set(kCursorPositions, page & 7, position);
    }
    uint16_t cursor_shape() const { return get(kCursorShape); }
    void set_cursor_shape(uint16_t shape) { set(kCursorShape, shape); }
    uint8_t active_page() const { return get(kActivePage); }
    void set_active_page(uint8_t page) { set(kActivePage, page); }
    uint16_t crtc_base() const { return get(kCrtcBase); }
    void set_crtc_base(uint16_t port) { set(kCrtcBase, port); }
    uint8_t mode_control() const { return get(kModeControl); }
    void set_mode_control(uint8_t value) { set(kModeControl, value); }
    uint8_t palette() const { return get(kPalette); }
    void set_palette(uint8_t value) { set(kPalette, value); }
    uint8_t video_control() const { return get(kVideoControl); }
    void set_video_control(uint8_t value) { set(kVideoControl, value); }
    uint8_t video_switches() const { return get(kVideoSwitches); }
    void set_video_switches(uint8_t value) { set(kVideoSwitches, value); }
    uint8_t vga_flags() const { return get(kVgaFlags); }
    void set_vga_flags(uint8_t value) { set(kVgaFlags, value); }

    uint32_t tick_count() const { return get(kTickCount); }
    void set_tick_count(uint32_t ticks) { set(kTickCount, ticks); }
    uint8_t midnight() const { return get(kMidnight); }
    void set_midnight(uint8_t flag) { set(kMidnight, flag); }
    uint8_t break_flag() const { return get(kBreakFlag); }
    void set_break_flag(uint8_t flag) { set(kBreakFlag, flag); }

    // Every byte of the area (256 from 0040:0000) to zero.
    void clear() { memory_.fill(address(0).linear(), 256, 0); }

  private:
    uint8_t read(uint16_t offset, uint8_t) const { return memory_.read8(address(offset)); }
    uint16_t read(uint16_t offset, uint16_t) const { return memory_.read16(address(offset)); }
    uint32_t read(uint16_t offset, uint32_t) const { return memory_.read32(address(offset)); }
    void write(uint16_t offset, uint8_t v) { memory_.write8(address(offset), v); }
    void write(uint16_t offset, uint16_t v) { memory_.write16(address(offset), v); }
    void write(uint16_t offset, uint32_t v) { memory_.write32(address(offset), v); }
    static constexpr uint16_t element_offset(Field<uint16_t> list, int index) {
        return static_cast<uint16_t>(list.offset + 2 * index);
    }

    Memory& memory_;
};

}  // namespace zin::pc
