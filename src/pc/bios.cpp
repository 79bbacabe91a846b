#include "pc/bios.h"

namespace zin::pc {

Bios::Bios(Memory& memory, Interrupts& interrupts)
    : memory_(memory), bda_(memory), interrupts_(interrupts) {
    services_[0] =
        interrupts_.install_service(0x10, "BIOS video", [this](Regs& r) { video_service(r); });
    services_[1] = interrupts_.install_service(0x11, "BIOS equipment",
                                               [this](Regs& r) { r.ax = bda_.equipment(); });
    services_[2] = interrupts_.install_service(0x12, "BIOS memory size",
                                               [this](Regs& r) { r.ax = bda_.memory_size_kb(); });
    services_[3] = interrupts_.install_service(
        0x1A, "BIOS time", [this](Regs& r) { kTimeFunctions.call(*this, r.ah(), r); });
    services_[4] =
        interrupts_.install_service(0x05, "BIOS print screen", [this](Regs&) { print_screen(); });
    // Machine identification at the end of the ROM: an AT-class machine.
    const uint8_t model[] = {0xFC, 0x00};
    memory_.write_rom(FarPtr(0xF000, 0xFFFE).linear(), model);
    memory_.set_rom_range(0xF0000, 0x100000);
}

void Bios::power_on(uint32_t tick_count) {
    bda_.clear();
    // Equipment: coprocessor, 80x25 colour, one floppy, mouse-less.
    bda_.set_equipment(0x0023);
    bda_.set_memory_size_kb(640);
    bda_.set_key_buffer_head(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_tail(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_start(BiosDataArea::kDefaultKeyBufferStart);
    bda_.set_key_buffer_end(BiosDataArea::kDefaultKeyBufferEnd);
    bda_.set_video_mode(3);
    bda_.set_columns(80);
    bda_.set_page_size(4096);
    bda_.set_page_offset(0);
    bda_.set_cursor_shape(0x0607);
    bda_.set_active_page(0);
    bda_.set_crtc_base(0x3D4);
    bda_.set_mode_control(0x29);
    bda_.set_palette(0x30);
    bda_.set_tick_count(tick_count);
    bda_.set_rows_minus_one(24);
    bda_.set_char_height(16);
    bda_.set_video_control(0x60);
    bda_.set_video_switches(0x09);
    bda_.set_vga_flags(0x11);
    // The text screen starts blank: spaces in light grey on black.
    for (uint32_t i = 0; i < 80 * 25; ++i) {
        memory_.write16(FarPtr(0xB800, static_cast<uint16_t>(i * 2)), 0x0720);
    }
}

uint8_t Bios::columns() const {
    return static_cast<uint8_t>(bda_.columns());
}
uint8_t Bios::rows() const {
    return static_cast<uint8_t>(bda_.rows_minus_one() + 1);
}
uint16_t Bios::text_segment() const {
    return bda_.video_mode() == 7 ? 0xB000 : 0xB800;
}

uint16_t Bios::cursor() const {
    return bda_.cursor_position(bda_.active_page());
}

void Bios::set_cursor(uint8_t row, uint8_t column) {
    bda_.set_cursor_position(bda_.active_page(), static_cast<uint16_t>((row << 8) | column));
}

void Bios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) {
    const uint8_t cols = columns();
    if (right >= cols) right = static_cast<uint8_t>(cols - 1);
    if (bottom >= rows()) bottom = static_cast<uint8_t>(rows() - 1);
    if (top > bottom || left > right) return;
    const uint16_t seg = text_segment();
    const uint16_t page = bda_.page_offset();
    auto cell = [&](int row, int col) {
        return FarPtr(seg, static_cast<uint16_t>(page + (row * cols + col) * 2));
    };
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            const int from = row + lines;
            const uint16_t value = from <= bottom ? memory_.read16(cell(from, col))
                                                  : static_cast<uint16_t>((attribute << 8) | 0x20);
            memory_.write16(cell(row, col), value);
        }
    }
}

void Bios::teletype(uint8_t ch) {
    echo(ch);
    const uint16_t pos = cursor();
    int row = pos >> 8;
    int col = pos & 0xFF;
    const int cols = columns();
    const int last_row = rows() - 1;
    switch (ch) {
        case 0x0D:
            col = 0;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x08:
            if (col > 0) --col;
            break;
        case 0x07:
            break;  // the bell: the speaker, once there is one
        default: {
            const FarPtr at(text_segment(),
                            static_cast<uint16_t>(bda_.page_offset() + (row * cols + col) * 2));
            memory_.write8(at, ch);
            if (++col >= cols) {
                col = 0;
                ++row;
            }
        }
    }
    if (row > last_row) {
        const FarPtr at(text_segment(), static_cast<uint16_t>(bda_.page_offset() +
                                                              (last_row * cols + col) * 2 + 1));
        scroll_up(1, memory_.read8(at), 0, 0, static_cast<uint8_t>(last_row),
                  static_cast<uint8_t>(cols - 1));
        row = last_row;
    }
    set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

// ---- INT 10h ----

constinit const ServiceTable<Bios> Bios::kVideoFunctions = {{
    {0x02, &Bios::set_cursor_position},
    {0x03, &Bios::read_cursor},
    {0x06, &Bios::scroll_window_up},
    {0x0E, &Bios::write_teletype},
    {0x0F, &Bios::read_video_state},
}};

void Bios::video_service(Regs& r) {
    kVideoFunctions.call(*this, r.ah(), r);
}

void Bios::set_cursor_position(Regs& r) {
    set_cursor(r.dh(), r.dl());
}

void Bios::read_cursor(Regs& r) {
    r.dx = cursor();
    r.cx = bda_.cursor_shape();
}

void Bios::scroll_window_up(Regs& r) {
    scroll_up(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
}

void Bios::write_teletype(Regs& r) {
    teletype(r.al());
}

void Bios::read_video_state(Regs& r) {
    r.set_al(bda_.video_mode());
    r.set_ah(columns());
    r.set_bh(bda_.active_page());
}

// ---- INT 1Ah ----

constinit const ServiceTable<Bios> Bios::kTimeFunctions = {{
    {0x00, &Bios::read_tick_count},
}};

// CX:DX the tick count; AL the day-rollover flag, which reading clears.
void Bios::read_tick_count(Regs& r) {
    const uint32_t ticks = bda_.tick_count();
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks);
    r.set_al(bda_.midnight());
    bda_.set_midnight(0);
}

}  // namespace zin::pc
