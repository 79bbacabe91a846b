/*
 * Implements the INT 10h video services on top of the adapter and guest memory. service picks a
 * handler by AH; the handlers read their arguments from the registers and put results back there.
 * A mode set fills the BIOS data area, the adapter's display description and its registers, and
 * the later text, cursor and pixel calls work from these, so a mode must be set first. Text goes
 * to the frame buffer through memory_, while pixels of planar and 256-colour modes go straight to
 * the planes, past the latches and write modes.
 */
#include "pc/video_bios.h"

#include <algorithm>

#include "pc/rom_fonts.h"

namespace zin::pc {

namespace {

constexpr uint16_t kColourCrtc = 0x3D4;
constexpr uint16_t kMonoCrtc = 0x3B4;
constexpr uint16_t kColourCursor = 0x0607;
constexpr uint16_t kMonoCursor = 0x0B0C;
// Set in a colour, this bit makes write_pixel and draw_glyph XOR with the screen instead of
// replacing.
constexpr uint8_t kXorColour = 0x80;
// 0040:0087: bit 7 memory kept by the last mode set, bits 5-6 the memory
// size (0: 64 KB, 3: 256 KB).
constexpr uint8_t kKeptMemory = 0x80;
// EGA feature switches of an enhanced colour display: the run time's
// detection reads them as a colour EGA or VGA.
constexpr uint8_t kEnhancedColourSwitches = 0x09;
// 0040:0089 of a VGA: 400-line text, default palette loading on.
constexpr uint8_t kVgaModeSetOptions = 0x11;
// INT 10h 1Ah: the display combination code of a VGA with a colour display.
constexpr uint8_t kVgaColourDisplay = 0x08;
// Bit 3 of the attribute mode control register and bit 5 of the CGA mode
// control value: attribute bit 7 blinks (else it selects intense
// backgrounds).
constexpr uint8_t kAttrBlink = 0x08;
constexpr uint8_t kModeBlink = 0x20;

// CGA graphics keep even pixel rows from offset 0 and odd rows from here.
constexpr uint32_t kCgaOddBank = 0x2000;

}  // namespace

VideoBios::VideoBios(Memory& memory, Interrupts& interrupts, VideoAdapter& adapter)
    : memory_(memory), bda_(memory), interrupts_(interrupts), adapter_(adapter) {}

void VideoBios::power_on() {
    // All 256 entries are loaded before the mode set because a text mode reloads only the first
    // 64; the rest keep what is stored here.
    if (adapter_.is_vga())
        for (int i = 0; i < 256; ++i) adapter_.set_dac(i, default_vga_colour(i));
    set_mode(adapter_.is_monochrome() ? 0x07 : 0x03);
    if (adapter_.is_ega_class()) {
        // Written after set_mode, which leaves these two fields alone, so later mode sets keep
        // them.
        bda_.set_video_switches(kEnhancedColourSwitches);
        bda_.set_vga_flags(adapter_.is_vga() ? kVgaModeSetOptions : 0);
    }
}

// Refers to the entry that the last successful mode set chose.
const VideoMode& VideoBios::current_mode() const {
    return *mode_;
}

bool VideoBios::graphics_mode() const {
    return mode_->layout != DisplayLayout::Text;
}

// Columns and rows are read from the BIOS data area on each call, so they follow a change made to
// it in guest memory.
uint8_t VideoBios::columns() const {
    return static_cast<uint8_t>(bda_.columns());
}
uint8_t VideoBios::rows() const {
    return static_cast<uint8_t>(bda_.rows_minus_one() + 1);
}
// Depends on the mode number in the data area, not on mode_: mode 7 uses B000h, all others B800h.
uint16_t VideoBios::text_segment() const {
    return bda_.video_mode() == 7 ? 0xB000 : 0xB800;
}

int VideoBios::char_height() const {
    // The stored height can be changed from guest memory. The limit of 32 protects the cell buffer
    // in match_glyph, and the minimum of 1 keeps each glyph at least one line high.
    return std::clamp<int>(static_cast<uint8_t>(bda_.char_height()), 1, 32);
}

// ---- mode set ----

bool VideoBios::set_mode(uint8_t request) {
    // Bit 7 is a request to keep memory, not part of the number: 83h looks up mode 3. An unknown
    // mode returns false before anything has changed.
    const VideoMode* mode = find_video_mode(adapter_.kind(), request & 0x7F);
    if (!mode) return false;
    apply_mode(*mode, adapter_.is_ega_class() && (request & 0x80));
    return true;
}

// The steps build on one another: the data area is filled first, because the palette and cursor
// shape are read back from it below, then the display description, then the registers. The address
// of the mode is kept, so the entry must outlive its use as the current mode.
void VideoBios::apply_mode(const VideoMode& mode, bool keep_memory) {
    mode_ = &mode;
    const MonitorSignal signal = mode_signal(adapter_.kind(), mode);
    const bool text = mode.layout == DisplayLayout::Text;
    // Mode 0Fh is monochrome although its segment is not B000h, so it is tested by number.
    const bool mono = mode.segment == 0xB000 || mode.number == 0x0F;
    const uint8_t height = text                 ? text_char_height(adapter_.kind())
                           : mode.height == 200 ? 8
                           : mode.height == 350 ? 14
                                                : 16;
    // Graphics modes get as many text rows as whole characters fit: 350 / 14 = 25, 480 / 16 = 30.
    const int rows = text ? 25 : mode.height / height;

    bda_.set_video_mode(mode.number);
    bda_.set_columns(mode.columns);
    bda_.set_page_size(mode.regen_size);
    bda_.set_page_offset(0);
    // The cursor goes home on all eight pages, including those the mode does not use.
    for (int page = 0; page < 8; ++page) bda_.set_cursor_position(page, 0);
    bda_.set_active_page(0);
    bda_.set_cursor_shape(mono && text ? kMonoCursor : kColourCursor);
    bda_.set_crtc_base(mono ? kMonoCrtc : kColourCrtc);
    // Modes above 7 leave the CGA mode control and palette copies as the earlier mode left them.
    if (mode.number <= 7) {
        bda_.set_mode_control(mode.mode_control);
        bda_.set_palette(mode.number == 6 ? 0x3F : 0x30);
    }
    bda_.set_rows_minus_one(static_cast<uint8_t>(rows - 1));
    bda_.set_char_height(height);

    VideoAdapter::Display display;
    display.layout = mode.layout;
    display.signal = signal;
    // Text takes two bytes per column, so 80 columns make 160. Planar modes take one byte per
    // column in each plane, since a column is eight pixels wide.
    display.bytes_per_line = text                                      ? mode.columns * 2
                             : mode.layout == DisplayLayout::Linear256 ? 320
                             : mode.layout == DisplayLayout::Planar    ? mode.columns
                                                                       : 80;
    display.width = mode.width;
    display.height = mode.height;
    if (text) {
        // The text picture: cells of 9 pixels on VGA and monochrome cards,
        // 8 on CGA and EGA.
        const bool nine_dots = adapter_.is_vga() || adapter_.is_monochrome() || mode.number == 0x07;
        // The table's size is replaced by one computed from cells: 80 columns of 9 dots are 720
        // pixels, and 25 rows of 16 lines are 400.
        display.width = static_cast<uint16_t>(mode.columns * (nine_dots ? 9 : 8));
        display.height = static_cast<uint16_t>(rows * height);
    }
    // Has to come before program_ega_registers, which takes the row length for the CRTC offset
    // from this description.
    adapter_.set_display(display);

    if (adapter_.is_ega_class()) {
        // 60h is size code 3 in bits 5-6, for 256 KB.
        uint8_t control = static_cast<uint8_t>(adapter_.memory_kb() >= 256 ? 0x60 : 0x00);
        if (keep_memory) control |= kKeptMemory;
        bda_.set_video_control(control);
        program_ega_registers(mode, signal);
        if (adapter_.is_vga()) load_default_dac(mode, signal);
        // The graphics-mode font: 8x14 in the 350-line modes, 8x16 in the
        // 480-line ones, 8x8 in the 200-line ones.
        if (!text)
            interrupts_.set_vector(0x43, height == 14   ? kRomFont8x14
                                         : height == 16 ? kRomFont8x16
                                                        : kRomFont8x8Whole);
    } else if (adapter_.kind() == AdapterKind::Cga) {
        adapter_.set_mode_control(mode.mode_control);
        // The palette copy was set above for modes up to 7, so the port and the data area agree.
        adapter_.set_colour_select(bda_.palette());
    } else {
        adapter_.set_mode_control(mode.mode_control);
    }
    // Start and cursor addresses of 0 match the page 0 and home position just stored in the data
    // area.
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::StartAddressHigh), 0);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::StartAddressLow), 0);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorLocationHigh), 0);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorLocationLow), 0);
    // The shape word is split: the high byte is the start line, the low byte the end line.
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorStart), bda_.cursor_shape() >> 8);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorEnd), bda_.cursor_shape() & 0xFF);
    if (!keep_memory) clear_memory(mode);
}

// Uses the adapter's setters rather than its ports, so the result does not depend on a port index
// or on the attribute flip-flop a program left behind.
void VideoBios::program_ega_registers(const VideoMode& mode, MonitorSignal signal) {
    VideoAdapter& a = adapter_;
    const bool text = mode.layout == DisplayLayout::Text;
    const bool mono = mode.segment == 0xB000 || mode.number == 0x0F;
    // The values differ in bit 0, which places the CRTC and status ports at 3Bxh for monochrome
    // and 3Dxh for colour, in line with the CRTC base in the data area.
    a.set_misc_output(mono ? 0x22 : 0x23);
    a.set_sequencer(SeqReg::Reset, 0x03);
    // Bit 0 selects characters 8 dots wide; it is clear only for VGA text, whose cells have 9.
    a.set_sequencer(SeqReg::ClockingMode, text && a.is_vga() ? 0x00 : 0x01);
    a.set_sequencer(SeqReg::CharacterMapSelect, 0x00);
    // These starting values suit a colour planar mode; the cases below replace what their layout
    // needs different.
    uint8_t memory_mode = 0x06;
    uint8_t gc_mode = 0x00;
    uint8_t gc_misc = 0x05;
    uint8_t attr_mode = 0x01;
    switch (mode.layout) {
        case DisplayLayout::Text:
            memory_mode = 0x02;
            gc_mode = 0x10;
            gc_misc = mono ? 0x0A : 0x0E;
            attr_mode = static_cast<uint8_t>((mono ? 0x02 : 0x00) | kAttrBlink |
                                             (a.is_vga() || mono ? 0x04 : 0x00));
            break;
        case DisplayLayout::Cga4:
            memory_mode = 0x02;
            gc_mode = 0x30;
            gc_misc = 0x0F;
            break;
        case DisplayLayout::Cga2:
            memory_mode = 0x06;
            gc_misc = 0x0D;
            break;
        case DisplayLayout::Linear256:
            // Bit 3 turns on chain-4, which makes the adapter's window select the plane by the low
            // two address bits.
            memory_mode = 0x0E;
            gc_mode = 0x40;
            attr_mode = 0x41;
            break;
        case DisplayLayout::Planar:
        case DisplayLayout::Hercules:
            if (mono) attr_mode = 0x0B;
            break;
    }
    a.set_sequencer(SeqReg::MemoryMode, memory_mode);
    // Text uses plane 0 for characters and plane 1 for attributes; graphics modes open all four
    // planes.
    a.set_sequencer(SeqReg::MapMask, text ? 0x03 : 0x0F);
    // Clears whatever set/reset, rotate, function and write mode a program had chosen, so that
    // plain writes store their data unchanged in the new mode.
    a.set_graphics(GcReg::SetReset, 0);
    a.set_graphics(GcReg::EnableSetReset, 0);
    a.set_graphics(GcReg::ColourCompare, 0);
    a.set_graphics(GcReg::DataRotate, 0);
    a.set_graphics(GcReg::ReadMapSelect, 0);
    a.set_graphics(GcReg::Mode, gc_mode);
    a.set_graphics(GcReg::Miscellaneous, gc_misc);
    a.set_graphics(GcReg::ColourDontCare, text ? 0x00 : 0x0F);
    a.set_graphics(GcReg::BitMask, 0xFF);
    const std::array<uint8_t, 16> palette = default_attribute_palette(mode, signal);
    for (int i = 0; i < 16; ++i) a.set_attribute(static_cast<uint8_t>(i), palette[i]);
    a.set_attribute(static_cast<uint8_t>(AttrReg::ModeControl), attr_mode);
    a.set_attribute(static_cast<uint8_t>(AttrReg::OverscanColour), 0);
    // Mode 0Fh shows planes 0 and 2. An EGA with 64 KB has room for two
    // planes of a 640x350 screen, so mode 10h shows planes 0 and 1 there:
    // four colours.
    uint8_t plane_enable = 0x0F;
    // 5 is planes 0 and 2, 3 is planes 0 and 1; the other planes are not displayed.
    if (mode.number == 0x0F) plane_enable = 0x05;
    if (mode.number == 0x10 && adapter_.memory_kb() < 128) plane_enable = 0x03;
    a.set_attribute(static_cast<uint8_t>(AttrReg::ColourPlaneEnable), plane_enable);
    // In 9-dot text a panning value of 8 means no shift; elsewhere that value is 0.
    a.set_attribute(static_cast<uint8_t>(AttrReg::HorizontalPanning),
                    text && a.is_vga() ? 0x08 : 0x00);
    a.set_attribute(static_cast<uint8_t>(AttrReg::ColourSelect), 0);
    // Words from one row to the next (bytes in mode 13h, counted in
    // doublewords by the VGA there).
    const uint16_t row_bytes = adapter_.display().bytes_per_line;
    // A 640-pixel planar row is 80 bytes, giving 80 / 2 = 40; mode 13h has 320 bytes, giving 320 /
    // 8 = 40.
    a.set_crtc(static_cast<uint8_t>(CrtcReg::Offset),
               static_cast<uint8_t>(mode.layout == DisplayLayout::Linear256 ? row_bytes / 8
                                                                            : row_bytes / 2));
}

void VideoBios::load_default_dac(const VideoMode& mode, MonitorSignal signal) {
    if (mode.layout == DisplayLayout::Linear256) {
        for (int i = 0; i < 256; ++i) adapter_.set_dac(i, default_vga_colour(i));
        return;
    }
    // The palette registers hold 6-bit values, so 64 entries cover every value they can select
    // while the colour select register is 0. Entries 64 to 255 are left as they were.
    for (int i = 0; i < 64; ++i)
        adapter_.set_dac(i, palette_value_colour(static_cast<uint8_t>(i), signal));
}

void VideoBios::clear_memory(const VideoMode& mode) {
    switch (mode.layout) {
        case DisplayLayout::Text: {
            // The colour text pages of an EGA or VGA fill 32 KB, a CGA's
            // 16 KB, a monochrome card's 4 KB.
            const uint32_t bytes = mode.segment == 0xB000    ? 0x1000
                                   : adapter_.is_ega_class() ? 0x8000
                                                             : 0x4000;
            const uint32_t base = FarPtr(mode.segment, 0).linear();
            // Each word is a space (20h) with attribute 07h, grey on black; the character lies at
            // the lower address. Filling with zeros would leave attribute 0, black on black.
            for (uint32_t i = 0; i < bytes; i += 2) memory_.write16(base + i, 0x0720);
            break;
        }
        case DisplayLayout::Cga4:
        case DisplayLayout::Cga2:
            // 16 KB covers both the even and the odd bank.
            memory_.fill(FarPtr(0xB800, 0).linear(), 0x4000, 0);
            break;
        case DisplayLayout::Planar:
        case DisplayLayout::Linear256:
            // Clears all 64K addresses in all planes, so pages that are not shown are blank too.
            adapter_.clear_planes();
            break;
        case DisplayLayout::Hercules:
            break;
    }
}

// ---- INT 10h ----

constinit const ServiceTable<VideoBios> VideoBios::kFunctions = {{
    {0x00, &VideoBios::set_video_mode},
    {0x01, &VideoBios::set_cursor_shape},
    {0x02, &VideoBios::set_cursor_position},
    {0x03, &VideoBios::read_cursor},
    {0x05, &VideoBios::select_page},
    {0x06, &VideoBios::scroll_window_up},
    {0x07, &VideoBios::scroll_window_down},
    {0x08, &VideoBios::read_character},
    {0x09, &VideoBios::write_character_attribute},
    {0x0A, &VideoBios::write_character},
    {0x0B, &VideoBios::set_cga_palette},
    {0x0C, &VideoBios::write_pixel_service},
    {0x0D, &VideoBios::read_pixel_service},
    {0x0E, &VideoBios::write_teletype},
    {0x0F, &VideoBios::read_video_state},
    {0x10, &VideoBios::palette_service},
    {0x11, &VideoBios::font_service},
    {0x12, &VideoBios::alternate_select},
    {0x1A, &VideoBios::display_combination},
}};

void VideoBios::service(Regs& r) {
    kFunctions.call(*this, r.ah(), r);
}

void VideoBios::set_video_mode(Regs& r) {
    // The result is dropped: for an unknown mode the current one simply stays.
    set_mode(r.al());
}

// The shape is kept in two places: the CRTC shows it, and read_cursor reports it from the data
// area.
void VideoBios::set_cursor_shape(Regs& r) {
    bda_.set_cursor_shape(r.cx);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorStart), r.ch());
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorEnd), r.cl());
}

uint16_t VideoBios::cursor(uint8_t page) const {
    return bda_.cursor_position(page & 7);
}

void VideoBios::set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    page &= 7;
    // The row is in the high byte and the column in the low byte; the readers below unpack it the
    // same way.
    bda_.set_cursor_position(page, static_cast<uint16_t>((row << 8) | column));
    // For a hidden page only the stored position changes; select_page brings the CRTC up to date
    // when that page is shown.
    if (page != bda_.active_page()) return;
    // The CRTC counts character cells, so the byte offset is halved. With a page offset of 4096
    // and 80 columns, row 2, column 5 gives 2048 + 160 + 5 = 2213, or 08A5h.
    const uint16_t location =
        static_cast<uint16_t>(bda_.page_offset() / 2 + row * columns() + column);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorLocationHigh), location >> 8);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::CursorLocationLow), location & 0xFF);
}

void VideoBios::set_cursor_position(Regs& r) {
    set_cursor(r.bh(), r.dh(), r.dl());
}

// The position belongs to the page in BH, but the shape is common to all pages.
void VideoBios::read_cursor(Regs& r) {
    r.dx = cursor(r.bh());
    r.cx = bda_.cursor_shape();
}

void VideoBios::select_page(Regs& r) {
    // The monochrome cards have one text page of 4 KB, so the request is ignored.
    if (adapter_.kind() == AdapterKind::Hercules || adapter_.kind() == AdapterKind::Mda) return;
    const uint8_t page = r.al() & 7;
    const uint16_t offset = static_cast<uint16_t>(page * bda_.page_size());
    // The active page and its offset must be stored before set_cursor runs below, as it compares
    // against the one and adds the other.
    bda_.set_active_page(page);
    bda_.set_page_offset(offset);
    // The CRTC counts words in text modes and bytes in the planar ones.
    const uint16_t start = graphics_mode() ? offset : static_cast<uint16_t>(offset / 2);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::StartAddressHigh), start >> 8);
    adapter_.set_crtc(static_cast<uint8_t>(CrtcReg::StartAddressLow), start & 0xFF);
    const uint16_t position = cursor(page);
    // Rewrites the position the page already had, purely to move the CRTC's cursor there.
    set_cursor(page, static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position));
}

FarPtr VideoBios::text_cell(uint8_t page, int row, int column) const {
    // Page 0, row 2, column 5 at 80 columns is (160 + 5) * 2 = 330, or 14Ah. The offset is cut to
    // 16 bits, so it stays within the segment.
    const uint16_t page_start = static_cast<uint16_t>((page & 7) * bda_.page_size());
    return FarPtr(text_segment(),
                  static_cast<uint16_t>(page_start + (row * columns() + column) * 2));
}

void VideoBios::scroll(int lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right, bool up) {
    // The window is clipped to the screen first, so callers may pass corners that are too large.
    // One that is empty or inverted after that does nothing.
    const uint8_t cols = columns();
    if (right >= cols) right = static_cast<uint8_t>(cols - 1);
    if (bottom >= rows()) bottom = static_cast<uint8_t>(rows() - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // Zero means clear the whole window, and a count above the height has the same effect, since
    // no source row is then inside.
    if (lines == 0 || lines > height) lines = height;
    if (graphics_mode()) {
        // Whole character rows of pixels, across the full width: the
        // window's columns are kept only in text modes.
        const int h = char_height();
        // Rows go from the top when scrolling up and from the bottom when scrolling down, so each
        // source row is copied before it is overwritten. For rows 0 to 24 up by 1, row 0 takes row
        // 1, and row 24 is cleared because row 25 lies outside.
        for (int i = 0; i < height; ++i) {
            const int row = up ? top + i : bottom - i;
            const int from = up ? row + lines : row - lines;
            for (int line = 0; line < h; ++line) {
                if (up ? from <= bottom : from >= top)
                    copy_pixel_row(row * h + line, from * h + line);
                else
                    clear_pixel_row(row * h + line, attribute);
            }
        }
        return;
    }
    // The text scroll always works on the active page; the services carry no page number.
    const uint8_t page = bda_.active_page();
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + lines : row - lines;
        const bool inside = up ? from <= bottom : from >= top;
        for (int col = left; col <= right; ++col) {
            // Character and attribute move together as one word; uncovered cells become spaces in
            // the given attribute.
            const uint16_t value = inside ? memory_.read16(text_cell(page, from, col))
                                          : static_cast<uint16_t>((attribute << 8) | 0x20);
            memory_.write16(text_cell(page, row, col), value);
        }
    }
}

void VideoBios::scroll_window_up(Regs& r) {
    // AL is the line count, BH the fill attribute, CH and CL the top left corner, DH and DL the
    // bottom right.
    scroll(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl(), true);
}

void VideoBios::scroll_window_down(Regs& r) {
    scroll(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl(), false);
}

void VideoBios::read_character(Regs& r) {
    const uint16_t position = cursor(r.bh());
    const int row = position >> 8;
    const int column = position & 0xFF;
    if (graphics_mode()) {
        // Pixels carry no character code, so it is recovered by comparing shapes. AH becomes 0, as
        // there is no attribute to report.
        r.ax = match_glyph(row, column);
        return;
    }
    // The cell word lands in AX as it is: the character in AL, the attribute in AH.
    r.ax = memory_.read16(text_cell(r.bh(), row, column));
}

void VideoBios::write_character_attribute(Regs& r) {
    const uint16_t position = cursor(r.bh());
    const int row = position >> 8;
    const int column = position & 0xFF;
    const int cells = columns() * rows();
    // The repeat count runs on across row ends but stops at the last cell of the screen: from row
    // 24, column 78 of an 80x25 screen at most two cells are written. The stored cursor does not
    // move.
    for (int i = 0; i < r.cx && row * columns() + column + i < cells; ++i) {
        const int at = row * columns() + column + i;
        if (graphics_mode()) {
            draw_glyph(r.al(), at / columns(), at % columns(), r.bl());
        } else {
            memory_.write16(text_cell(r.bh(), at / columns(), at % columns()),
                            static_cast<uint16_t>((r.bl() << 8) | r.al()));
        }
    }
}

void VideoBios::write_character(Regs& r) {
    // In graphics a character needs a colour, so BL is used just as in function 09h.
    if (graphics_mode()) return write_character_attribute(r);
    const uint16_t position = cursor(r.bh());
    const int start = (position >> 8) * columns() + (position & 0xFF);
    const int cells = columns() * rows();
    // Only the character byte is written, so each cell keeps its attribute.
    for (int at = start; at < start + r.cx && at < cells; ++at)
        memory_.write8(text_cell(r.bh(), at / columns(), at % columns()), r.al());
}

// BH selects what changes: 0 replaces the low five bits with BL, anything else sets the palette
// choice in bit 5. Starting from 30h, BH = 1 with BL = 0 gives 10h. The other bits survive through
// the copy in the data area.
void VideoBios::set_cga_palette(Regs& r) {
    uint8_t select = bda_.palette();
    if (r.bh() == 0)
        select = static_cast<uint8_t>((select & 0xE0) | (r.bl() & 0x1F));
    else
        select = static_cast<uint8_t>((select & 0xDF) | ((r.bl() & 1) << 5));
    bda_.set_palette(select);
    if (adapter_.kind() == AdapterKind::Cga) {
        adapter_.set_colour_select(select);
        return;
    }
    if (!adapter_.is_ega_class()) return;
    // The EGA and VGA BIOS turn the CGA colour select into palette
    // registers: the background (or the border in text modes) and, in the
    // four-colour modes, the three foreground colours of the palette.
    const uint8_t intense = (select & 0x10) ? 0x10 : 0;
    // The CGA intensity bit moves from bit 3 to bit 4, where the palette registers expect it:
    // colour 9 becomes 11h.
    const uint8_t background = static_cast<uint8_t>((select & 0x07) | ((select & 0x08) << 1));
    adapter_.set_attribute(static_cast<uint8_t>(AttrReg::OverscanColour), background);
    if (!graphics_mode()) return;
    adapter_.set_attribute(0, background);
    if (mode_->layout != DisplayLayout::Cga4) return;
    // The foreground colours are 3, 5, 7 or 2, 4, 6, with the intensity bit added. A select value
    // of 30h gives 13h, 15h and 17h.
    const uint8_t first = (select & 0x20) ? 3 : 2;
    for (int i = 1; i <= 3; ++i)
        adapter_.set_attribute(static_cast<uint8_t>(i),
                               static_cast<uint8_t>((first + 2 * (i - 1)) | intense));
}

void VideoBios::write_pixel_service(Regs& r) {
    write_pixel(r.cx, r.dx, r.al());
}

void VideoBios::read_pixel_service(Regs& r) {
    // A position off the screen, or a text mode, reads as 0.
    r.set_al(read_pixel(r.cx, r.dx));
}

void VideoBios::write_teletype(Regs& r) {
    teletype(r.al(), r.bl());
}

void VideoBios::read_video_state(Regs& r) {
    // Bit 7 tells the caller that the last mode set kept memory; the mode number itself is stored
    // without it.
    r.set_al(static_cast<uint8_t>(bda_.video_mode() | (bda_.video_control() & kKeptMemory)));
    r.set_ah(columns());
    r.set_bh(bda_.active_page());
}

void VideoBios::palette_service(Regs& r) {
    // On the other adapters the call returns with all registers unchanged.
    if (!adapter_.is_ega_class()) return;
    const bool vga = adapter_.is_vga();
    switch (r.al()) {
        case 0x00:
            // The limit keeps this call to the palette registers; index 10h upwards would reach
            // the mode control and its neighbours.
            if (r.bl() < 16) adapter_.set_attribute(r.bl(), r.bh() & 0x3F);
            return;
        case 0x01:
            adapter_.set_attribute(static_cast<uint8_t>(AttrReg::OverscanColour), r.bh());
            return;
        case 0x02: {
            const FarPtr table(r.es, r.dx);
            // The table has 17 bytes: sixteen palette values, then the overscan colour.
            // Subfunction 09h writes the same form.
            for (uint16_t i = 0; i < 16; ++i)
                adapter_.set_attribute(static_cast<uint8_t>(i), memory_.read8(table + i) & 0x3F);
            adapter_.set_attribute(static_cast<uint8_t>(AttrReg::OverscanColour),
                                   memory_.read8(table + 16));
            return;
        }
        case 0x03: {
            const auto index = static_cast<uint8_t>(AttrReg::ModeControl);
            const uint8_t control = adapter_.attribute(index);
            const bool blink = r.bl() & 1;
            // The hardware register and the CGA-style copy hold the blink flag in different bits,
            // and both must change together.
            adapter_.set_attribute(
                index, static_cast<uint8_t>(blink ? control | kAttrBlink : control & ~kAttrBlink));
            const uint8_t copy = bda_.mode_control();
            bda_.set_mode_control(
                static_cast<uint8_t>(blink ? copy | kModeBlink : copy & ~kModeBlink));
            return;
        }
        default:
            break;
    }
    // The subfunctions from here on read registers back or use the DAC, which this BIOS offers on
    // a VGA only.
    if (!vga) return;
    switch (r.al()) {
        case 0x07:
            r.set_bh(adapter_.attribute(r.bl() & 0x1F));
            return;
        case 0x08:
            r.set_bh(adapter_.attribute(static_cast<uint8_t>(AttrReg::OverscanColour)));
            return;
        case 0x09: {
            const FarPtr table(r.es, r.dx);
            for (uint16_t i = 0; i < 16; ++i)
                memory_.write8(table + i, adapter_.attribute(static_cast<uint8_t>(i)));
            memory_.write8(table + 16,
                           adapter_.attribute(static_cast<uint8_t>(AttrReg::OverscanColour)));
            return;
        }
        case 0x10:
            // Red is in DH, green in CH and blue in CL; set_dac trims each to six bits.
            adapter_.set_dac(r.bx & 0xFF, {r.dh(), r.ch(), r.cl()});
            return;
        case 0x12: {
            const FarPtr table(r.es, r.dx);
            // The block ends at the last DAC entry; without that test set_dac would wrap to entry
            // 0. BX = 250 with CX = 10 sets only the six entries 250 to 255.
            for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i) {
                const FarPtr e = table + static_cast<uint16_t>(3 * i);
                adapter_.set_dac(r.bx + i,
                                 {memory_.read8(e), memory_.read8(e + 1), memory_.read8(e + 2)});
            }
            return;
        }
        case 0x13: {
            const auto control = static_cast<uint8_t>(AttrReg::ModeControl);
            const auto select = static_cast<uint8_t>(AttrReg::ColourSelect);
            // BL = 0 sets how the DAC is divided, four pages of 64 or sixteen of 16, and BL = 1
            // picks a page. The division should be set first, because it decides how the page
            // number is stored.
            if (r.bl() == 0) {
                const uint8_t v = adapter_.attribute(control);
                adapter_.set_attribute(control,
                                       static_cast<uint8_t>((r.bh() & 1) ? v | 0x80 : v & 0x7F));
            } else if (r.bl() == 1) {
                // With four pages the number goes into bits 2-3, so page 2 is stored as 08h; with
                // sixteen it fills bits 0-3.
                const bool sixteen_pages = adapter_.attribute(control) & 0x80;
                adapter_.set_attribute(
                    select,
                    static_cast<uint8_t>(sixteen_pages ? r.bh() & 0x0F : (r.bh() & 0x03) << 2));
            }
            return;
        }
        case 0x15: {
            const VideoAdapter::DacEntry& e = adapter_.dac(r.bx & 0xFF);
            r.set_dh(e.red);
            r.set_ch(e.green);
            r.set_cl(e.blue);
            return;
        }
        case 0x17: {
            const FarPtr table(r.es, r.dx);
            for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i) {
                const VideoAdapter::DacEntry& e = adapter_.dac(r.bx + i);
                const FarPtr at = table + static_cast<uint16_t>(3 * i);
                memory_.write8(at, e.red);
                memory_.write8(at + 1, e.green);
                memory_.write8(at + 2, e.blue);
            }
            return;
        }
        case 0x1A: {
            const uint8_t control = adapter_.attribute(static_cast<uint8_t>(AttrReg::ModeControl));
            const uint8_t select = adapter_.attribute(static_cast<uint8_t>(AttrReg::ColourSelect));
            const bool sixteen_pages = control & 0x80;
            r.set_bl(sixteen_pages ? 1 : 0);
            // Undoes the shift made when the page was stored, so the caller gets back the number
            // it set.
            r.set_bh(sixteen_pages ? select & 0x0F : (select >> 2) & 0x03);
            return;
        }
        default:
            return;
    }
}

void VideoBios::font_service(Regs& r) {
    // Only the font information call is handled; other subfunctions leave the registers alone.
    if (!adapter_.is_ega_class() || r.al() != 0x30) return;
    FarPtr font;
    switch (r.bh()) {
        case 0:
            // Fonts 0 and 1 come from the interrupt vectors, so a font installed by a program is
            // reported; the others are fixed ROM addresses.
            font = interrupts_.vector(0x1F);
            break;
        case 1:
            font = interrupts_.vector(0x43);
            break;
        case 2:
        case 5:
            font = kRomFont8x14;
            break;
        case 3:
            font = kRomFont8x8Whole;
            break;
        case 4:
            font = kRomFont8x8High;
            break;
        case 6:
        case 7:
            // Returns before any register is written, so an EGA caller sees its values unchanged.
            if (!adapter_.is_vga()) return;
            font = kRomFont8x16;
            break;
        default:
            return;
    }
    r.es = font.segment;
    r.bp = font.offset;
    // The height is that of the current mode, whichever font was asked for.
    r.cx = static_cast<uint16_t>(char_height());
    r.set_dl(bda_.rows_minus_one());
}

void VideoBios::alternate_select(Regs& r) {
    // Only an EGA or VGA BIOS knows this function; others leave BL as it is,
    // which is how the run time tells them apart.
    if (!adapter_.is_ega_class() || r.bl() != 0x10) return;
    r.set_bh(0);  // a colour display
    r.set_bl(adapter_.memory_kb() >= 256 ? 3 : 0);
    r.set_ch(0);
    // The same switch value that power_on stores in the data area, so both ways of asking agree.
    r.set_cl(kEnhancedColourSwitches);
}

void VideoBios::display_combination(Regs& r) {
    if (!adapter_.is_vga() || r.al() != 0x00) return;
    // 1Ah in AL tells the caller that the function exists; other adapters leave AL at 0.
    r.set_al(0x1A);
    r.set_bl(kVgaColourDisplay);
    r.set_bh(0);
}

// ---- teletype ----

void VideoBios::teletype(uint8_t ch, uint8_t colour) {
    // The hook, if set, receives each character, control codes included, before the screen
    // changes.
    if (on_teletype) on_teletype(ch);
    const uint8_t page = bda_.active_page();
    const uint16_t pos = cursor(page);
    int row = pos >> 8;
    int col = pos & 0xFF;
    const int cols = columns();
    const int last_row = rows() - 1;
    switch (ch) {
        case 0x0D:
            col = 0;
            break;
        case 0x0A:
            // Line feed keeps the column; a new line at the left edge needs the carriage return as
            // well.
            ++row;
            break;
        case 0x08:
            // Moves back without erasing and stops at the left edge, never going to the row above.
            if (col > 0) --col;
            break;
        case 0x07:
            break;  // the bell: the speaker, once there is one
        default:
            if (graphics_mode())
                draw_glyph(ch, row, col, colour);
            else
                memory_.write8(text_cell(page, row, col), ch);
            // The cursor wraps as soon as the last column is filled, so a character in the bottom
            // right corner scrolls the screen at once.
            if (++col >= cols) {
                col = 0;
                ++row;
            }
    }
    if (row > last_row) {
        // Text: the new line takes the attribute under the cursor;
        // graphics: it is cleared to the background.
        const uint8_t fill =
            graphics_mode() ? 0 : memory_.read8(text_cell(page, last_row, col) + 1);
        // Scrolls the full screen by one line; the row is then set back so that the stored cursor
        // stays on the screen.
        scroll(1, fill, 0, 0, static_cast<uint8_t>(last_row), static_cast<uint8_t>(cols - 1), true);
        row = last_row;
    }
    set_cursor(page, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

// ---- pixels and glyphs in graphics modes ----

void VideoBios::write_pixel(int x, int y, uint8_t colour) {
    const VideoAdapter::Display& d = adapter_.display();
    // Points off the screen are dropped, so glyphs and row clears may run past the edge without
    // touching other memory.
    if (x < 0 || y < 0 || x >= d.width || y >= d.height) return;
    const bool xor_mode = colour & kXorColour;
    switch (d.layout) {
        case DisplayLayout::Cga4:
        case DisplayLayout::Cga2: {
            const bool four = d.layout == DisplayLayout::Cga4;
            // For a four-colour pixel at x = 5, y = 3 the byte is at 2000h + 80 + 1 from B8000h,
            // the shift is 6 - 2 = 4 and the mask 30h. read_pixel repeats this arithmetic, and the
            // two must stay alike.
            const uint32_t at = FarPtr(0xB800, 0).linear() + (y & 1) * kCgaOddBank +
                                (y >> 1) * 80u + x / (four ? 4 : 8);
            const int shift = four ? 6 - 2 * (x & 3) : 7 - (x & 7);
            const uint8_t mask = static_cast<uint8_t>((four ? 3 : 1) << shift);
            const uint8_t bits = static_cast<uint8_t>((colour << shift) & mask);
            const uint8_t old = memory_.read8(at);
            // XOR leaves the mask out, as bits outside the pixel are already 0; drawing the same
            // colour twice restores the old byte.
            memory_.write8(at, static_cast<uint8_t>(xor_mode ? old ^ bits : (old & ~mask) | bits));
            return;
        }
        case DisplayLayout::Planar: {
            const auto at =
                static_cast<uint16_t>(bda_.page_offset() + y * d.bytes_per_line + x / 8);
            // The same bit is chosen in all four planes: x = 10 falls in byte 1 with 20h, giving
            // 20202020h.
            const uint32_t mask = (0x80u >> (x & 7)) * 0x01010101u;
            const uint32_t bits = expand_planes(colour & 0x0F) & mask;
            const uint32_t old = adapter_.planes_at(at);
            // Writes the word directly, so map mask, bit mask and set/reset settings of a running
            // program neither affect it nor change, and the latches stay as they are.
            adapter_.set_planes_at(at, xor_mode ? old ^ bits : (old & ~mask) | bits);
            return;
        }
        case DisplayLayout::Linear256: {
            // Pixel x = 6, y = 1 is number 326: word 81, byte 2, so a shift of 16. This matches
            // the chain-4 addressing of the window, and CPU reads see the same pixel.
            const uint32_t i = static_cast<uint32_t>(y) * 320 + x;
            const uint32_t shift = 8 * (i & 3);
            const uint32_t old = adapter_.planes_at(static_cast<uint16_t>(i >> 2));
            const uint32_t value = xor_mode ? ((old >> shift) ^ colour) & 0xFF : colour;
            adapter_.set_planes_at(static_cast<uint16_t>(i >> 2),
                                   (old & ~(0xFFu << shift)) | (value << shift));
            return;
        }
        case DisplayLayout::Text:
        case DisplayLayout::Hercules:
            return;
    }
}

uint8_t VideoBios::read_pixel(int x, int y) const {
    const VideoAdapter::Display& d = adapter_.display();
    if (x < 0 || y < 0 || x >= d.width || y >= d.height) return 0;
    switch (d.layout) {
        case DisplayLayout::Cga4:
        case DisplayLayout::Cga2: {
            const bool four = d.layout == DisplayLayout::Cga4;
            const uint32_t at = FarPtr(0xB800, 0).linear() + (y & 1) * kCgaOddBank +
                                (y >> 1) * 80u + x / (four ? 4 : 8);
            const int shift = four ? 6 - 2 * (x & 3) : 7 - (x & 7);
            return static_cast<uint8_t>((memory_.read8(at) >> shift) & (four ? 3 : 1));
        }
        case DisplayLayout::Planar: {
            const auto at =
                static_cast<uint16_t>(bda_.page_offset() + y * d.bytes_per_line + x / 8);
            const uint32_t word = adapter_.planes_at(at);
            const int bit = 7 - (x & 7);
            uint8_t colour = 0;
            // Gathers one bit from each plane, with plane p supplying bit p of the colour.
            for (int p = 0; p < 4; ++p)
                colour |= static_cast<uint8_t>(((word >> (8 * p + bit)) & 1) << p);
            return colour;
        }
        case DisplayLayout::Linear256: {
            const uint32_t i = static_cast<uint32_t>(y) * 320 + x;
            return adapter_.plane_byte(static_cast<int>(i & 3), static_cast<uint16_t>(i >> 2));
        }
        case DisplayLayout::Text:
        case DisplayLayout::Hercules:
            return 0;
    }
    return 0;
}

FarPtr VideoBios::glyph_font() const {
    // EGA and VGA draw from the font of INT 43h; a CGA from its ROM font,
    // the upper half from INT 1Fh.
    if (adapter_.is_ega_class()) return interrupts_.vector(0x43);
    // Callers must switch to INT 1Fh themselves for codes from 80h, as draw_glyph and match_glyph
    // do.
    return kRomFont8x8Whole;
}

void VideoBios::draw_glyph(uint8_t ch, int row, int column, uint8_t colour) {
    const int h = adapter_.is_ega_class() ? char_height() : 8;
    constexpr int width = 8;
    // Glyphs are stored one after another, one byte per line: code 41h at height 16 starts at
    // offset 410h.
    FarPtr glyph = glyph_font() + static_cast<uint16_t>(ch * h);
    // The INT 1Fh table starts with code 80h, so that much is subtracted before indexing.
    if (!adapter_.is_ega_class() && ch >= 0x80)
        glyph = interrupts_.vector(0x1F) + static_cast<uint16_t>((ch - 0x80) * 8);
    const bool xor_mode = colour & kXorColour;
    const uint8_t foreground = static_cast<uint8_t>(colour & 0x7F);
    for (int line = 0; line < h; ++line) {
        const uint8_t bits = memory_.read8(glyph + static_cast<uint16_t>(line));
        for (int x = 0; x < width; ++x) {
            const bool on = bits & (0x80 >> x);
            const int px = column * width + x;
            const int py = row * h + line;
            // In XOR mode only the set dots are drawn and the background stays; otherwise clear
            // dots are written as 0, which erases what was there. The flag was stripped from the
            // foreground and is put back for write_pixel.
            if (xor_mode) {
                if (on) write_pixel(px, py, static_cast<uint8_t>(foreground | kXorColour));
            } else {
                write_pixel(px, py, on ? foreground : 0);
            }
        }
    }
}

uint8_t VideoBios::match_glyph(int row, int column) const {
    const int h = adapter_.is_ega_class() ? char_height() : 8;
    // Large enough for the tallest height char_height can return.
    uint8_t cell[32] = {};
    // Rebuilds the cell as a one-bit pattern in which any non-zero pixel counts as set, so the
    // text colour does not matter but a coloured background prevents a match.
    for (int line = 0; line < h; ++line)
        for (int x = 0; x < 8; ++x)
            if (read_pixel(column * 8 + x, row * h + line) != 0)
                cell[line] = static_cast<uint8_t>(cell[line] | (0x80 >> x));
    const FarPtr font = glyph_font();
    // The lowest matching code wins, so characters with equal shapes, such as the blank ones, are
    // reported as the first of them.
    for (int ch = 0; ch < 256; ++ch) {
        FarPtr glyph = font + static_cast<uint16_t>(ch * h);
        if (!adapter_.is_ega_class() && ch >= 0x80)
            glyph = interrupts_.vector(0x1F) + static_cast<uint16_t>((ch - 0x80) * 8);
        bool same = true;
        for (int line = 0; line < h && same; ++line)
            same = memory_.read8(glyph + static_cast<uint16_t>(line)) == cell[line];
        if (same) return static_cast<uint8_t>(ch);
    }
    // No glyph fits, for example when a drawing covers the cell; 0 stands for an unknown
    // character.
    return 0;
}

void VideoBios::copy_pixel_row(int to, int from) {
    const VideoAdapter::Display& d = adapter_.display();
    // Rows off the screen are ignored, which keeps the direct copies below within the picture.
    if (to < 0 || from < 0 || to >= d.height || from >= d.height) return;
    switch (d.layout) {
        case DisplayLayout::Cga4:
        case DisplayLayout::Cga2: {
            auto row = [](int y) {
                return FarPtr(0xB800, 0).linear() + (y & 1) * kCgaOddBank + (y >> 1) * 80u;
            };
            // A row is 80 bytes in both CGA layouts: 320 pixels at four to a byte or 640 at eight.
            for (uint32_t i = 0; i < 80; ++i)
                memory_.write8(row(to) + i, memory_.read8(row(from) + i));
            return;
        }
        case DisplayLayout::Planar:
        case DisplayLayout::Linear256: {
            // One word holds a byte of each plane, so a planar row needs bytes_per_line words, and
            // a 256-colour row 320 / 4 = 80.
            const int words = d.layout == DisplayLayout::Planar ? d.bytes_per_line : 80;
            // Planar modes can have several pages, so the active page's offset is added; mode 13h
            // starts at 0.
            const uint16_t page = d.layout == DisplayLayout::Planar ? bda_.page_offset() : 0;
            for (int i = 0; i < words; ++i)
                adapter_.set_planes_at(
                    static_cast<uint16_t>(page + to * words + i),
                    adapter_.planes_at(static_cast<uint16_t>(page + from * words + i)));
            return;
        }
        case DisplayLayout::Text:
        case DisplayLayout::Hercules:
            return;
    }
}

void VideoBios::clear_pixel_row(int y, uint8_t colour) {
    // Masking bit 7 keeps a fill attribute such as 87h from switching write_pixel to XOR, which
    // would leave the old picture showing through.
    for (int x = 0; x < adapter_.display().width; ++x) write_pixel(x, y, colour & 0x7F);
}

}  // namespace zin::pc
