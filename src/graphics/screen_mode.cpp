#include "graphics/screen_mode.h"

#include <algorithm>
#include <array>

#include "console/screen_writer.h"
#include "console/state.h"
#include "graphics/drawing.h"
#include "graphics/drivers.h"
#include "interp/core/error_codes.h"
#include "loader/far_memory.h"
#include "loader/startup.h"
#include "pc/dos_calls.h"
#include "pc/rom_fonts.h"

namespace zin::graphics {

namespace {

using interp::Machine;

// The default EGA palette, registers 0 to 15.
constexpr std::array<uint8_t, 16> kDefaultEgaPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// The Hercules 6845 registers 0 to 11 for graphics and for text.
constexpr std::array<uint8_t, 12> kHerculesGraphicsCrtc = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                                           0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
constexpr std::array<uint8_t, 12> kHerculesTextCrtc = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                                       0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
constexpr std::array<uint16_t, 4> kHerculesBanks = {0x0000, 0x2000, 0x4000, 0x6000};

constexpr uint16_t kHerculesModePort = 0x3B8;
constexpr uint16_t kHerculesConfigPort = 0x3BF;
constexpr uint16_t kMonoCrtc = 0x3B4;
constexpr uint16_t kColourCrtc = 0x3D4;
constexpr uint16_t kMonoStatus = 0x3BA;

constexpr uint16_t kFontBytes = 2048;
constexpr uint16_t kFontHalf = 1024;
constexpr uint32_t kUserFontBlock = 8192;
constexpr int kUserFontRecords = 32;
constexpr uint16_t kGlyphRecord = 256;
constexpr size_t kPathLength = 240;

pc::Regs video(Machine& m, uint16_t ax, uint16_t bx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    m.pc.int86(0x10, r);
    return r;
}

// Video service 12h, BL = 10h: BH 0 colour or 1 monochrome screen, BL the
// memory (0 = 64 KB), CL the configuration switches. BL unchanged: no EGA.
pc::Regs ega_information(Machine& m) {
    return video(m, 0x1200, 0x0010);
}

bool crtc_answers(Machine& m, uint16_t index_port) {
    pc::PortBus& ports = m.pc.ports();
    ports.write8(index_port, 0x0F);
    const uint8_t old = ports.read8(index_port + 1);
    ports.write8(index_port + 1, 0x1F);
    for (int i = 0; i < 100; ++i) (void)ports.read8(index_port);
    const uint8_t back = ports.read8(index_port + 1);
    ports.write8(index_port + 1, old);
    return back == 0x1F;
}

void set_text_screen(ScreenModel& s, AdapterClass adapter, uint16_t segment) {
    s.adapter = adapter;
    s.text_segment = segment;
}

// The mono 6845 answers: a Hercules card when bit 7 of its status port
// (vertical retrace) changes within 65536 reads, else an MDA.
void probe_mono(Machine& m, ScreenModel& s) {
    if (!crtc_answers(m, kMonoCrtc)) return;
    const uint8_t first = m.pc.ports().read8(kMonoStatus) & 0x80;
    for (int i = 0; i < 0x10000; ++i) {
        if ((m.pc.ports().read8(kMonoStatus) & 0x80) != first)
            return set_text_screen(s, AdapterClass::Hercules, kMonoSegment);
    }
    set_text_screen(s, AdapterClass::Mda, kMonoSegment);
}

Font keep_font_vector(Machine& m, uint8_t mode, uint16_t height) {
    video(m, mode);
    if (m.pc.bda().video_mode() != mode) return {};
    return Font{pc::dos::vector(m.pc, 0x43), height};
}

void clear_hercules_memory(Machine& m) {
    m.mem.fill(uint32_t{kMonoSegment} << 4, 32000 * 2, 0);
}

void write_hercules_crtc(Machine& m, const std::array<uint8_t, 12>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        m.pc.ports().write8(kMonoCrtc, static_cast<uint8_t>(i));
        m.pc.ports().write8(kMonoCrtc + 1, values[i]);
    }
}

bool graphics_mode(const ScreenModel& s) {
    return s.text_mode == 0;
}

}  // namespace

void detect_adapter(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    const pc::Regs info = ega_information(m);
    if (info.bl() != 0x10) {
        int switches = info.cl() >> 1;
        if (switches > 3) switches -= 3;
        switches -= 1;
        if (switches < 0) return set_text_screen(s, AdapterClass::Cga, kColourSegment);
        if (switches > 0) return set_text_screen(s, AdapterClass::EgaVga, kMonoSegment);
        if (video(m, 0x0F00).al() != 7)
            return set_text_screen(s, AdapterClass::EgaVga, kColourSegment);
    } else if (crtc_answers(m, kColourCrtc)) {
        return set_text_screen(s, AdapterClass::Cga, kColourSegment);
    }
    probe_mono(m, s);
}

void load_rom_fonts(Machine& m) {
    State& st = graphics::state(m);
    const bool mono = st.model.text_segment == kMonoSegment;
    if (st.model.adapter == AdapterClass::EgaVga) {
        st.fonts.font8x16 = keep_font_vector(m, mono ? 0x11 : 0x12, 16);
        st.fonts.font8x14 = keep_font_vector(m, mono ? 0x0F : 0x10, 14);
    }
    video(m, mono ? 7 : 3);
    // The console writes where the mode just set puts the text screen
    // (B000h on a monochrome screen).
    console::reset_text_window(m);
    const pc::FarPtr block = loader::far_alloc(m, kFontBytes);
    if (block.is_null()) loader::shutdown_and_exit(m, -1);
    const pc::FarPtr high = pc::dos::vector(m.pc, 0x1F);
    for (uint16_t i = 0; i < kFontHalf; ++i) {
        m.mem.write8(block + i, m.mem.read8(pc::kRomFont8x8Low + i));
        m.mem.write8(block + static_cast<uint16_t>(kFontHalf + i), m.mem.read8(high + i));
    }
    st.fonts.font8x8 = Font{block, 8};
}

void set_screen_mode(Machine& m, uint8_t mode) {
    // A pointer that the run time drew into the old screen is erased while
    // that screen is still there.
    hide_mouse_pointer(m);
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    int8_t video_mode;
    if (s.adapter == AdapterClass::Hercules) {
        video_mode = (mode & 0x7F) == 0x7F ? kHerculesGraphicsMode : 7;
    } else {
        if (s.adapter == AdapterClass::Cga) mode &= 0x7F;
        if ((mode & 0x7F) == 3 && s.text_segment == kMonoSegment)
            mode = static_cast<uint8_t>((mode & 0x80) | 7);
        video(m, mode);
        const uint8_t bios_mode = m.pc.bda().video_mode() & 0x7F;
        if (bios_mode > 7 && bios_mode != (mode & 0x7F))
            interp::raise_error(m, interp::kErrorScreenMode);
        video_mode = static_cast<int8_t>(bios_mode);
    }
    s.video_mode = video_mode;
    s.keep_memory = 0;
    st.driver_set = &driver_set_for_mode(s.adapter, video_mode);
    st.linear_mono = video_mode == 0x0F || video_mode == 0x11;
    bind_driver(m);
    st.driver.init(m);
}

// Lines from the BIOS rows and character height (348 as 350), bytes per
// line from its columns (320 in mode 13h), colours and planes from the
// memory the BIOS reports.
void init_planar(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    const pc::Regs info = ega_information(m);
    uint16_t planes = 4;
    s.colours = 16;
    if (info.bh() == 1) {
        s.colours = 2;
        planes = 1;
    } else if (info.bl() == 0) {
        s.colours = 4;
        planes = 2;
    }
    for (int reg = s.colours - 1; reg >= 0; --reg)
        video(m, 0x1000, static_cast<uint16_t>((kDefaultEgaPalette[reg & 15] << 8) | reg));
    pc::BiosDataArea bda = m.pc.bda();
    uint16_t lines = static_cast<uint16_t>((bda.rows_minus_one() + 1) * bda.char_height());
    if (lines == 348) lines = 350;
    const uint16_t bytes_per_line = (bda.video_mode() & 0x7F) == 0x13 ? 320 : bda.columns();
    s.text_mode = 0;
    set_screen_geometry(m, kPlanarSegment, bytes_per_line, lines, planes);
}

void init_hercules(Machine& m) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    const bool graphics = s.video_mode == kHerculesGraphicsMode;
    m.pc.bda().set_video_mode(graphics ? 6 : 7);
    s.text_mode = graphics ? 0 : 0xFFFF;
    m.pc.ports().write8(kHerculesModePort, graphics ? 0x02 : 0x20);
    write_hercules_crtc(m, graphics ? kHerculesGraphicsCrtc : kHerculesTextCrtc);
    m.pc.ports().write8(kHerculesConfigPort, graphics ? 0x03 : 0x01);
    if (!s.keep_memory) clear_hercules_memory(m);
    m.pc.ports().write8(kHerculesModePort, graphics ? 0x0A : 0x28);
    if (!graphics) {
        console::TextWindow& w = console::state(m).window;
        w.video_segment = kMonoSegment;
        w.screen_columns = 80;
        w.screen_rows = 25;
        w.bytes_per_row = 160;
        console::set_window_bounds(w, 0, 0, 80, 25);
    }
    for (int y = 0; y < 348; ++y)
        st.row_offsets[static_cast<size_t>(y)] =
            static_cast<uint16_t>(kHerculesBanks[y & 3] + (y >> 2) * 90);
    s.colours = 2;
    set_screen_geometry(m, kMonoSegment, 90, 348, 1);
}

// Modes 4 to 6 interleave even and odd rows 2000h apart at B800h; modes 0Fh
// and 11h are linear at A000h.
void init_packed(Machine& m) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    uint16_t frame = kColourSegment;
    uint16_t lines = 200;
    if (s.video_mode == 0x11) {
        frame = kPlanarSegment;
        lines = 480;
    } else if (s.video_mode == 0x0F) {
        frame = kPlanarSegment;
        lines = 350;
    }
    const bool interleaved = frame == kColourSegment;
    for (int y = 0; y < lines; ++y)
        st.row_offsets[static_cast<size_t>(y)] =
            static_cast<uint16_t>(interleaved ? (y & 1) * 0x2000 + (y >> 1) * 80 : y * 80);
    s.colours = s.video_mode == 4 || s.video_mode == 5 ? 4 : 2;
    s.text_mode = 0;
    set_screen_geometry(m, frame, 80, lines, 1);
}

// Text modes: the console's window becomes the whole text screen.
void init_text(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    s.text_mode = 0xFFFF;
    console::reset_text_window(m);
    if (s.adapter != AdapterClass::EgaVga) {
        console::TextWindow& w = console::state(m).window;
        w.screen_rows = 25;
        console::set_window_bounds(w, 0, 0, w.screen_columns, 25);
    }
    if (m.hooks.init_mouse) m.hooks.init_mouse(m);
}

void set_screen_geometry(Machine& m, uint16_t frame_segment, uint16_t bytes_per_line,
                         uint16_t lines, uint16_t planes) {
    ScreenModel& s = graphics::state(m).model;
    s.frame_segment = frame_segment;
    s.bytes_per_line = std::clamp<uint16_t>(bytes_per_line, 1, kMaxBytesPerLine);
    s.lines = std::clamp<uint16_t>(lines, 1, kMaxLines);
    bytes_per_line = s.bytes_per_line;
    lines = s.lines;
    s.planes = planes;
    if (s.video_mode == 0x13) {
        s.colours = 256;
        s.width = bytes_per_line;
    } else if (s.video_mode == 4 || s.video_mode == 5) {
        s.width = static_cast<uint16_t>(bytes_per_line * 4);
    } else {
        s.width = static_cast<uint16_t>(bytes_per_line * 8);
    }
    s.origin_x = 0;
    s.origin_y = 0;
    s.screen = Rect{0, 0, static_cast<int16_t>(s.width - 1), static_cast<int16_t>(lines - 1)};
    s.screen8 = Rect{0, 0, static_cast<int16_t>(s.screen.right * 8),
                     static_cast<int16_t>(s.screen.bottom * 8)};
    reset_clip(s);
    s.block_mode = s.video_mode;
    reset_graphics_state(m);
}

void reset_graphics_state(Machine& m) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    console::TextWindow& w = console::state(m).window;
    w.no_wrap = 0;
    w.no_scroll = 0;
    if (graphics_mode(s)) {
        if (m.hooks.graphics_mode_set) m.hooks.graphics_mode_set(m);
        // The pointer goes back to the arrow, and a pointer that the run
        // time drew itself into the old screen is removed.
        if (m.hooks.set_pointer_shape) m.hooks.set_pointer_shape(m, 0);
        s.colour = 15;
        s.background = 0;
        w.attribute = console::kDefaultAttribute;
        s.line_pattern = 0xFFFF;
        s.line_width = 1;
        s.line_join = 0;
        s.line_end = 0;
        set_write_mode(m, 1);
        select_fill_pattern(s, kDefaultFillPattern);
        select_font(m);
    }
    if (m.hooks.reset_windows) m.hooks.reset_windows(m);
    if (m.hooks.init_mouse) m.hooks.init_mouse(m);
    console::reset_text_window(m);
    st.text = TextArea{0,
                       0,
                       static_cast<int16_t>(s.width),
                       static_cast<int16_t>(s.lines),
                       0,
                       static_cast<int16_t>(s.font.height - 1)};
}

void select_font(Machine& m) {
    State& st = graphics::state(m);
    FontSet& f = st.fonts;
    Font chosen = f.font8x8;
    if (!f.user.glyphs.is_null() && f.user.height != 0) {
        chosen = f.user;
    } else if (st.model.adapter == AdapterClass::EgaVga) {
        const uint16_t h = f.requested_height;
        if (h >= 9 && h <= 14)
            chosen = f.font8x14;
        else if (h == 0 || h > 14)
            chosen = st.model.lines < 350   ? f.font8x8
                     : st.model.lines < 480 ? f.font8x14
                                            : f.font8x16;
        // A ROM font that the BIOS did not give (its mode was refused)
        // leaves the 8x8 font.
        if (chosen.glyphs.is_null()) chosen = f.font8x8;
    }
    st.model.font = chosen;
}

void load_font_file(Machine& m, std::string_view name) {
    State& st = graphics::state(m);
    const pc::FarPtr block = loader::far_alloc(m, kUserFontBlock);
    if (block.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    // The name, cut to a path's length, goes into the new block for the
    // open call; the glyphs overwrite it.
    const size_t length = std::min(name.size(), kPathLength);
    for (size_t i = 0; i < length; ++i)
        m.mem.write8(block + static_cast<uint16_t>(i), static_cast<uint8_t>(name[i]));
    m.mem.write8(block + static_cast<uint16_t>(length), 0);
    const auto opened = pc::dos::open_file(m.pc, block, 0);
    if (!opened.ok()) {
        loader::far_free(m, block);
        return;
    }
    int records = 0;
    while (records < kUserFontRecords) {
        const auto read =
            pc::dos::read_file(m.pc, opened.value,
                               block + static_cast<uint16_t>(records * kGlyphRecord), kGlyphRecord);
        if (!read.ok() || read.value < kGlyphRecord) break;
        ++records;
    }
    (void)pc::dos::close_file(m.pc, opened.value);
    drop_user_font(m);
    if (records == 0) {
        loader::far_free(m, block);
        return;
    }
    (void)pc::dos::resize(m.pc, block.segment, static_cast<uint16_t>(records * kGlyphRecord / 16));
    st.fonts.user = Font{block, static_cast<uint16_t>(records)};
}

void drop_user_font(Machine& m) {
    FontSet& f = graphics::state(m).fonts;
    // A table in the program's memory is the program's to keep.
    if (!f.user_in_program) loader::far_free(m, f.user.glyphs);
    f.user = Font{};
    f.user_in_program = false;
}

namespace {

// A program's table counts only with a height that a font file could give.
uint16_t program_font_height(uint16_t requested) {
    return requested <= kUserFontRecords ? requested : 0;
}

}  // namespace

void request_font_height(Machine& m, uint16_t height) {
    FontSet& f = graphics::state(m).fonts;
    f.requested_height = height;
    if (f.user_in_program) f.user.height = program_font_height(height);
    select_font(m);
}

void use_program_font(Machine& m, pc::FarPtr glyphs) {
    drop_user_font(m);
    FontSet& f = graphics::state(m).fonts;
    if (!glyphs.is_null()) {
        f.user = Font{glyphs, program_font_height(f.requested_height)};
        f.user_in_program = true;
    }
    select_font(m);
}

// A BIOS graphics mode of the CGA, EGA or VGA.
bool bios_graphics_mode(uint8_t mode) {
    return (mode >= 4 && mode <= 6) || (mode >= 0x0D && mode <= 0x13);
}

// Without rebinding the driver: the CGA-class or planar init when the BIOS
// regen buffer is larger than 4000h bytes, else the text init. The BIOS
// gives the 200-line graphics modes a regen buffer of 4000h bytes or less
// (2000h in modes 0Dh and 13h), so a graphics mode number takes the
// graphics init as well; the size alone would put those modes into text.
int sync_video_mode(Machine& m) {
    ScreenModel& s = graphics::state(m).model;
    switch (s.adapter) {
        case AdapterClass::Mda:
            return 0;
        case AdapterClass::Hercules:
            return s.video_mode;
        default:
            break;
    }
    const uint8_t mode = video(m, 0x0F00).al() & 0x7F;
    s.video_mode = static_cast<int8_t>(mode);
    if ((m.pc.bda().page_size() >> 8) > 0x40 || bios_graphics_mode(mode)) {
        if (s.adapter == AdapterClass::Cga)
            init_packed(m);
        else
            init_planar(m);
    } else {
        init_text(m);
    }
    return mode;
}

int text_columns(Machine& m) {
    State& st = graphics::state(m);
    if (graphics_mode(st.model)) return st.text.width / 8;
    return m.pc.bda().columns();
}

int text_rows(Machine& m) {
    State& st = graphics::state(m);
    if (graphics_mode(st.model))
        return st.model.font.height ? st.text.height / st.model.font.height : 0;
    return st.model.adapter == AdapterClass::EgaVga ? m.pc.bda().rows_minus_one() + 1 : 25;
}

}  // namespace zin::graphics
