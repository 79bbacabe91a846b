// The video BIOS (INT 10h) of the virtual PC's adapter: mode sets that fill
// the data area, program the adapter and point the font vectors; the
// cursor, display pages, scrolling, characters and pixels in text and
// graphics modes, teletype output, the palette and the DAC, font
// information, EGA information and the display combination. What each
// service does depends on the adapter, as each card's own BIOS would: a
// CGA's knows nothing of EGA information, an MDA's only mode 7.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/video_adapter.h"
#include "pc/video_modes.h"

namespace zin::pc {

class VideoBios {
  public:
    VideoBios(Memory& memory, Interrupts& interrupts, VideoAdapter& adapter);

    // The video part of power-on: mode 3 on a colour adapter, 7 on a
    // monochrome one, with the EGA/VGA switch and option bytes.
    void power_on();

    // INT 10h: the function in AH.
    void service(Regs& r);

    // INT 10h AH=00h with AL = `request`: true when the adapter has the mode.
    bool set_mode(uint8_t request);

    // INT 10h AH=0Eh: one character at the cursor of the active page, with
    // CR, LF, BS and BEL as controls, scrolling at the bottom; `colour` is
    // the foreground in graphics modes.
    void teletype(uint8_t ch, uint8_t colour = 7);

    // Called with every byte of teletype output before it is shown.
    std::function<void(uint8_t)> on_teletype;

    uint8_t columns() const;
    uint8_t rows() const;
    uint16_t text_segment() const;

    // Pixels of the graphics mode in force (INT 10h 0Ch/0Dh); bit 7 of
    // `colour` combines by exclusive or. Points off the screen are ignored.
    void write_pixel(int x, int y, uint8_t colour);
    uint8_t read_pixel(int x, int y) const;

  private:
    static const ServiceTable<VideoBios> kFunctions;
    void set_video_mode(Regs& r);             // 00h
    void set_cursor_shape(Regs& r);           // 01h
    void set_cursor_position(Regs& r);        // 02h
    void read_cursor(Regs& r);                // 03h
    void select_page(Regs& r);                // 05h
    void scroll_window_up(Regs& r);           // 06h
    void scroll_window_down(Regs& r);         // 07h
    void read_character(Regs& r);             // 08h
    void write_character_attribute(Regs& r);  // 09h
    void write_character(Regs& r);            // 0Ah
    void set_cga_palette(Regs& r);            // 0Bh
    void write_pixel_service(Regs& r);        // 0Ch
    void read_pixel_service(Regs& r);         // 0Dh
    void write_teletype(Regs& r);             // 0Eh
    void read_video_state(Regs& r);           // 0Fh
    void palette_service(Regs& r);            // 10h
    void font_service(Regs& r);               // 11h
    void alternate_select(Regs& r);           // 12h
    void display_combination(Regs& r);        // 1Ah

    void apply_mode(const VideoMode& mode, bool keep_memory);
    void program_ega_registers(const VideoMode& mode, MonitorSignal signal);
    void load_default_dac(const VideoMode& mode, MonitorSignal signal);
    void clear_memory(const VideoMode& mode);

    const VideoMode& current_mode() const;
    bool graphics_mode() const;
    uint16_t cursor(uint8_t page) const;
    void set_cursor(uint8_t page, uint8_t row, uint8_t column);
    FarPtr text_cell(uint8_t page, int row, int column) const;
    void scroll(int lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right, bool up);
    // Graphics modes: the character cell at (row, column) drawn from the
    // ROM font; copying and clearing whole character rows.
    void draw_glyph(uint8_t ch, int row, int column, uint8_t colour);
    uint8_t match_glyph(int row, int column) const;
    FarPtr glyph_font() const;
    int char_height() const;
    void copy_pixel_row(int to, int from);
    void clear_pixel_row(int y, uint8_t colour);

    Memory& memory_;
    BiosDataArea bda_;
    Interrupts& interrupts_;
    VideoAdapter& adapter_;
    const VideoMode* mode_ = nullptr;
};

}  // namespace zin::pc
