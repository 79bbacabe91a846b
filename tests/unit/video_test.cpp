// The virtual video adapters seen as a program sees them: the EGA/VGA
// planes through the sequencer and graphics controller ports and the window
// at A000h, the BIOS mode set of each adapter and what it leaves in the data
// area, and the answers the run time's adapter detection relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/rom_fonts.h"
#include "pc/video_modes.h"
#include "pc/virtual_pc.h"

namespace zin::pc {
namespace {

// Expanded memory is switched off and the rest keeps its defaults, so the machines in these tests
// differ only in their adapter.
PcConfig with_adapter(AdapterKind kind) {
    PcConfig config;
    config.adapter = kind;
    config.ems_kb = 0;
    return config;
}

// Serves the index and data port pairs, such as 3C4h/3C5h of the sequencer and 3CEh/3CFh of the
// graphics controller. The index must go first, since it decides which register the data byte
// reaches.
void out(VirtualPc& pc, uint16_t port, uint8_t index, uint8_t value) {
    pc.ports().write8(port, index);
    pc.ports().write8(static_cast<uint16_t>(port + 1), value);
}

// Calls the video BIOS with the function in AH and its main argument in AL, and hands back the
// registers as the call left them, so a test can make the call and check a result in one
// expression.
Regs video(VirtualPc& pc, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc.int86(0x10, r);
    return r;
}

constexpr uint32_t kWindow = 0xA0000;

// A byte written through the planar window with the graphics controller
// and sequencer set up as given, after the latches were loaded from planes
// holding `latched`; the four plane bytes that result.
struct WriteCase {
    const char* what;
    // Goes to graphics controller register 5, where the low two bits choose the write mode.
    uint8_t write_mode;
    // Bits 0 to 2 rotate the CPU byte right; bits 3 and 4 combine it with the latches: 08h is and,
    // 10h is or, 18h is exclusive or.
    uint8_t rotate_function;  // graphics controller register 3
    // Bit p is the colour bit for plane p; mode 0 uses it only on planes whose enable bit is set,
    // mode 3 on all four.
    uint8_t set_reset;
    uint8_t enable_set_reset;
    // A 1 bit takes the new value; a 0 bit keeps what the latch holds.
    uint8_t bit_mask;
    // Bit p lets the write reach plane p; a plane left out keeps its old byte whatever the other
    // registers say.
    uint8_t map_mask;
    std::array<uint8_t, 4> latched;
    uint8_t cpu;
    std::array<uint8_t, 4> planes;
};

TEST(PlanarMemory, WriteModesCombineTheCpuByteWithTheLatches) {
    // In the case of colour 5 under mask 80h, planes 0 and 2 are offered FFh and planes 1 and 3
    // are offered 00h, but only bit 7 may change: 00h becomes 80h, 7Fh stays, 00h becomes 80h and
    // 01h stays. In the last case 1Eh rotated right by one is 0Fh, and with the bit mask 0Fh it
    // still selects the low four bits; set/reset 1 fills them in plane 0 only.
    const WriteCase cases[] = {
        {"mode 0 plain",
         0,
         0x00,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0x11, 0x22, 0x33, 0x44},
         0xA5,
         {0xA5, 0xA5, 0xA5, 0xA5}},
        {"mode 0 map mask",
         0,
         0x00,
         0x0,
         0x0,
         0xFF,
         0x5,
         {0x11, 0x22, 0x33, 0x44},
         0xA5,
         {0xA5, 0x22, 0xA5, 0x44}},
        {"mode 0 bit mask keeps latched bits",
         0,
         0x00,
         0x0,
         0x0,
         0xF0,
         0xF,
         {0x11, 0x22, 0x33, 0x44},
         0xFF,
         {0xF1, 0xF2, 0xF3, 0xF4}},
        {"mode 0 set/reset on planes 0 and 3",
         0,
         0x00,
         0x9,
         0x9,
         0xFF,
         0xF,
         {0x00, 0x00, 0x00, 0x00},
         0x0F,
         {0xFF, 0x0F, 0x0F, 0xFF}},
        {"mode 0 set/reset clears where the colour bit is 0",
         0,
         0x00,
         0x1,
         0xF,
         0xFF,
         0xF,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0x00,
         {0xFF, 0x00, 0x00, 0x00}},
        {"mode 0 rotate by 4",
         0,
         0x04,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0, 0, 0, 0},
         0x12,
         {0x21, 0x21, 0x21, 0x21}},
        {"mode 0 and",
         0,
         0x08,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0xF0, 0x0F, 0xFF, 0x00},
         0x3C,
         {0x30, 0x0C, 0x3C, 0x00}},
        {"mode 0 or",
         0,
         0x10,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0xF0, 0x0F, 0xFF, 0x00},
         0x3C,
         {0xFC, 0x3F, 0xFF, 0x3C}},
        {"mode 0 xor",
         0,
         0x18,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0xF0, 0x0F, 0xFF, 0x00},
         0x3C,
         {0xCC, 0x33, 0xC3, 0x3C}},
        {"mode 1 copies the latches",
         1,
         0x00,
         0x0,
         0x0,
         0x00,
         0xF,
         {0x11, 0x22, 0x33, 0x44},
         0x00,
         {0x11, 0x22, 0x33, 0x44}},
        {"mode 2 colour 5 under bit mask 80h",
         2,
         0x00,
         0x0,
         0x0,
         0x80,
         0xF,
         {0x00, 0x7F, 0x00, 0x01},
         0x05,
         {0x80, 0x7F, 0x80, 0x01}},
        {"mode 2 colour 0Ah whole byte",
         2,
         0x00,
         0x0,
         0x0,
         0xFF,
         0xF,
         {0x55, 0x55, 0x55, 0x55},
         0x0A,
         {0x00, 0xFF, 0x00, 0xFF}},
        {"mode 2 xor",
         2,
         0x18,
         0x0,
         0x0,
         0x0F,
         0xF,
         {0xFF, 0x00, 0xFF, 0x00},
         0x03,
         {0xF0, 0x0F, 0xFF, 0x00}},
        {"mode 3 the CPU byte masks set/reset",
         3,
         0x00,
         0xC,
         0x0,
         0xFF,
         0xF,
         {0xFF, 0xFF, 0x00, 0x00},
         0x0F,
         {0xF0, 0xF0, 0x0F, 0x0F}},
        {"mode 3 with bit mask and rotate",
         3,
         0x01,
         0x1,
         0x0,
         0x0F,
         0xF,
         {0, 0, 0, 0},
         0x1E,
         {0x0F, 0x00, 0x00, 0x00}},
    };
    for (const WriteCase& c : cases) {
        // A new machine for each case keeps registers and latches of one case from leaking into
        // the next.
        VirtualPc pc(with_adapter(AdapterKind::Vga));
        ASSERT_TRUE(pc.bios().video().set_mode(0x12));
        VideoAdapter& adapter = pc.video();
        // Plane p sits in bits 8p to 8p+7 of the packed value. The last byte is widened to
        // unsigned before its shift, because 80h or more shifted by 24 would not fit a signed int.
        adapter.set_planes_at(0x100, c.latched[0] | c.latched[1] << 8 | c.latched[2] << 16 |
                                         uint32_t{c.latched[3]} << 24);
        // One read fills the latches of all four planes, whatever byte it returns, so the result
        // is dropped. It has to come before the write under test, which takes its kept bits from
        // the latches.
        pc.memory().read8(kWindow + 0x100);  // loads the latches
        out(pc, 0x3C4, 2, c.map_mask);
        out(pc, 0x3CE, 0, c.set_reset);
        out(pc, 0x3CE, 1, c.enable_set_reset);
        out(pc, 0x3CE, 3, c.rotate_function);
        out(pc, 0x3CE, 5, c.write_mode);
        out(pc, 0x3CE, 8, c.bit_mask);
        pc.memory().write8(kWindow + 0x100, c.cpu);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(adapter.plane_byte(p, 0x100), c.planes[p]) << c.what << ", plane " << p;
    }
}

TEST(PlanarMemory, ReadModesReturnOnePlaneOrTheColourCompare) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    ASSERT_TRUE(pc.bios().video().set_mode(0x12));
    // Pixels 0-7 of the byte in colours 0, 1, ..., 7 (plane 3 clear).
    pc.video().set_planes_at(0x20, 0x0F3355u);
    // The leftmost pixel is bit 7. Pixel 5 is bit 2, which is 1 in 55h, 0 in 33h and 1 in 0Fh, so
    // its colour is binary 101, or 5.
    for (uint8_t plane = 0; plane < 4; ++plane) {
        out(pc, 0x3CE, 4, plane);
        const uint8_t expected = plane == 0 ? 0x55 : plane == 1 ? 0x33 : plane == 2 ? 0x0F : 0x00;
        EXPECT_EQ(pc.memory().read8(kWindow + 0x20), expected) << "read map " << int{plane};
    }
    struct Case {
        uint8_t compare;
        // A set bit makes its plane take part in the comparison and a clear bit leaves it out, so
        // 0 matches every pixel.
        uint8_t dont_care;
        // One bit for each pixel, with pixel 0 in bit 7 and 1 meaning a match.
        uint8_t bits;
    };
    // Compare 1 with only plane 0 taking part matches pixels 1, 3, 5 and 7, that is 40h + 10h +
    // 04h + 01h = 55h.
    const Case cases[] = {
        {0x05, 0x0F, 0x04},                             // only pixel 5 has colour 5
        {0x00, 0x0F, 0xFF & 0x80}, {0x01, 0x01, 0x55},  // every odd colour
        {0x0F, 0x00, 0xFF},                             // nothing compared: every pixel matches
        {0x03, 0x03, 0x11},                             // colours 3 and 7
    };
    // Bit 3 of register 5 turns on the colour compare; from here on the read map chosen above no
    // longer decides what a read returns.
    out(pc, 0x3CE, 5, 0x08);
    for (const Case& c : cases) {
        out(pc, 0x3CE, 2, c.compare);
        out(pc, 0x3CE, 7, c.dont_care);
        EXPECT_EQ(pc.memory().read8(kWindow + 0x20), c.bits)
            << "compare " << int{c.compare} << " care " << int{c.dont_care};
    }
}

TEST(PlanarMemory, ModeThirteenIsOneBytePerPixel) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    ASSERT_TRUE(pc.bios().video().set_mode(0x13));
    // Offset 321 * 10 equals 320 * 10 + 10, so the eight bytes are the pixels of row 10 from
    // column 10 to column 17.
    for (uint32_t i = 0; i < 8; ++i)
        pc.memory().write8(kWindow + 321 * 10 + i, static_cast<uint8_t>(0xF0 + i));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pc.memory().read8(kWindow + 321 * 10 + i), 0xF0 + i);
    // CX is the column and DX the row, so this reads column 0 of row 11.
    EXPECT_EQ(video(pc, 0x0D00, 0, 0, 10 + 1).al(), 0) << "a pixel outside the ones written";
    // Column 13 is the fourth byte written, which ties the BIOS pixel call to the same linear
    // layout as the window.
    EXPECT_EQ(video(pc, 0x0D00, 0, 10 + 3, 10).al(), 0xF3);
}

// A mode set on each adapter: which modes its BIOS refuses (the mode byte
// stays) and what the data area holds after the ones it has.
TEST(VideoBios, ModeSetPerAdapter) {
    struct Case {
        AdapterKind kind;
        uint8_t mode;
        bool accepted;
        // The values from here down stay at zero for refused modes, where the loop leaves before
        // comparing them.
        uint16_t columns = 0, page_size = 0, crtc = 0;
        uint8_t rows_minus_one = 0, char_height = 0;
    };
    // The row count is the picture height divided by the character height: 480 / 16 = 30 rows in
    // mode 12h, stored as 29, and 350 / 14 = 25 rows in mode 10h, stored as 24. Mode 7 is the one
    // here that moves the CRTC to 3B4h.
    const Case cases[] = {
        {AdapterKind::Vga, 0x12, true, 80, 0xA000, 0x3D4, 29, 16},
        {AdapterKind::Vga, 0x13, true, 40, 0x2000, 0x3D4, 24, 8},
        {AdapterKind::Vga, 0x10, true, 80, 0x8000, 0x3D4, 24, 14},
        {AdapterKind::Vga, 0x07, true, 80, 0x1000, 0x3B4, 24, 16},
        {AdapterKind::Vga, 0x08, false},
        {AdapterKind::Ega, 0x10, true, 80, 0x8000, 0x3D4, 24, 14},
        {AdapterKind::Ega, 0x0D, true, 40, 0x2000, 0x3D4, 24, 8},
        {AdapterKind::Ega, 0x03, true, 80, 0x1000, 0x3D4, 24, 14},
        {AdapterKind::Ega, 0x12, false},
        {AdapterKind::Ega64, 0x13, false},
        {AdapterKind::Cga, 0x04, true, 40, 0x4000, 0x3D4, 24, 8},
        {AdapterKind::Cga, 0x06, true, 80, 0x4000, 0x3D4, 24, 8},
        {AdapterKind::Cga, 0x0D, false},
        {AdapterKind::Cga, 0x07, false},
        {AdapterKind::Hercules, 0x07, true, 80, 0x1000, 0x3B4, 24, 14},
        {AdapterKind::Hercules, 0x06, false},
        {AdapterKind::Mda, 0x03, false},
    };
    for (const Case& c : cases) {
        VirtualPc pc(with_adapter(c.kind));
        // Fetched before the mode set but read after it, so this must be a live view of the data
        // area and not a snapshot.
        const BiosDataArea bda = pc.bda();
        const uint8_t before = bda.video_mode();
        // The mode alone makes a full request, because function 0 in AH is the mode set.
        video(pc, c.mode);
        const std::string what = "adapter " + std::to_string(static_cast<int>(c.kind)) + ", mode " +
                                 std::to_string(c.mode);
        if (!c.accepted) {
            // A refusal is judged by the mode byte from power-on still being there, as the call
            // itself is not asked for an error.
            EXPECT_EQ(bda.video_mode(), before) << what;
            continue;
        }
        EXPECT_EQ(bda.video_mode(), c.mode) << what;
        EXPECT_EQ(bda.columns(), c.columns) << what;
        EXPECT_EQ(bda.page_size(), c.page_size) << what;
        EXPECT_EQ(bda.crtc_base(), c.crtc) << what;
        EXPECT_EQ(bda.rows_minus_one(), c.rows_minus_one) << what;
        EXPECT_EQ(bda.char_height(), c.char_height) << what;
        // Function 0Fh must report the same mode as the data area.
        EXPECT_EQ(video(pc, 0x0F00).al(), c.mode) << what;
    }
}

TEST(VideoBios, ModeSetClearsMemoryUnlessBitSevenKeepsIt) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    video(pc, 0x0012);
    pc.memory().write8(kWindow + 5, 0xAB);  // all four planes
    // 92h is mode 12h with bit 7 added, the request to keep memory.
    video(pc, 0x0092);
    EXPECT_EQ(pc.memory().read8(kWindow + 5), 0xAB);
    // The request is remembered in the data area, and function 0Fh then returns the mode with bit
    // 7 still on it.
    EXPECT_EQ(pc.bda().video_control() & 0x80, 0x80);
    EXPECT_EQ(video(pc, 0x0F00).al(), 0x92);
    // The same mode without the bit shows that the byte survived because of bit 7 and not because
    // setting the current mode again does nothing.
    video(pc, 0x0012);
    EXPECT_EQ(pc.memory().read8(kWindow + 5), 0x00);

    // A CGA has no such bit: the mode is set and memory cleared.
    VirtualPc cga(with_adapter(AdapterKind::Cga));
    video(cga, 0x0004);
    cga.memory().write8(FarPtr(0xB800, 0x10), 0x55);
    video(cga, 0x0084);
    EXPECT_EQ(cga.bda().video_mode(), 0x04);
    EXPECT_EQ(cga.memory().read8(FarPtr(0xB800, 0x10)), 0x00);
}

TEST(VideoBios, GraphicsModesPointTheFontVector) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    // The font follows the number of lines: 8x16 for the 480-line modes, 8x14 for the 350-line
    // ones and 8x8 for the 200-line ones.
    const std::pair<uint8_t, FarPtr> cases[] = {
        {0x12, kRomFont8x16}, {0x11, kRomFont8x16},     {0x10, kRomFont8x14},
        {0x0F, kRomFont8x14}, {0x13, kRomFont8x8Whole}, {0x04, kRomFont8x8Whole},
    };
    for (const auto& [mode, font] : cases) {
        video(pc, mode);
        // Interrupt vector 43h is not a routine but the address of the font that graphics modes
        // draw their characters from.
        EXPECT_EQ(pc.interrupts().vector(0x43), font) << int{mode};
    }
    // BH names the font wanted and ES:BP returns its address. The loop ended in mode 4 with the
    // 8x8 font, so an answer taken from the current font instead of BH would fail here.
    const Regs info = video(pc, 0x1130, 0x0600);
    EXPECT_EQ(FarPtr(info.es, info.bp), kRomFont8x16);
    EXPECT_EQ(video(pc, 0x1130, 0x0200).bp, kRomFont8x14.offset);
    EXPECT_EQ(video(pc, 0x1130, 0x0300).bp, kRomFont8x8Whole.offset);
    EXPECT_EQ(video(pc, 0x1130, 0x0400).bp, kRomFont8x8High.offset);
}

// The run time tells the adapters apart by the EGA information call, the
// 6845 register probe at 3D4h and 3B4h and bit 7 of the monochrome status
// port.
TEST(VideoAdapter, AnswersTheDetectionSequence) {
    struct Case {
        AdapterKind kind;
        // An adapter that knows the call replaces the 10h passed in BL; an older one leaves it as
        // it was.
        bool ega_info;
        // Memory size in steps of 64 KB, less one: 0 stands for 64 KB and 3 for 256 KB.
        uint8_t memory_code;
        // The CRTC answers at 3D4h on colour adapters and at 3B4h on monochrome ones; the last
        // flag is what separates Hercules from MDA, which are alike in the other columns.
        bool colour_crtc, mono_crtc, sync_changes;
    };
    const Case cases[] = {
        {AdapterKind::Vga, true, 3, true, false, false},
        {AdapterKind::Ega, true, 3, true, false, false},
        {AdapterKind::Ega64, true, 0, true, false, false},
        {AdapterKind::Cga, false, 0, true, false, false},
        {AdapterKind::Hercules, false, 0, false, true, true},
        {AdapterKind::Mda, false, 0, false, true, false},
    };
    // Register 0Fh, the low byte of the cursor position, can be read back, so a value written
    // there returns only if a CRTC is present. The old value is put back so that the probe leaves
    // the cursor where it was.
    auto probe = [](VirtualPc& pc, uint16_t port) {
        pc.ports().write8(port, 0x0F);
        const uint8_t old = pc.ports().read8(static_cast<uint16_t>(port + 1));
        pc.ports().write8(static_cast<uint16_t>(port + 1), 0x1F);
        const bool answers = pc.ports().read8(static_cast<uint16_t>(port + 1)) == 0x1F;
        pc.ports().write8(static_cast<uint16_t>(port + 1), old);
        return answers;
    };
    for (const Case& c : cases) {
        VirtualPc pc(with_adapter(c.kind));
        const int kind = static_cast<int>(c.kind);
        const Regs info = video(pc, 0x1200, 0x0010);
        EXPECT_EQ(info.bl() != 0x10, c.ega_info) << kind;
        if (c.ega_info) {
            EXPECT_EQ(info.bl(), c.memory_code) << kind;
            EXPECT_EQ(info.bh(), 0) << kind;
            // The detection's arithmetic on the switches: (CL >> 1), less 3
            // above 3, less 1, must give 0 (a colour EGA or VGA).
            int sw = info.cl() >> 1;
            // For example, CL = 9 gives 4 after the shift, 1 after taking off 3, and 0 in the
            // check below.
            if (sw > 3) sw -= 3;
            EXPECT_EQ(sw - 1, 0) << kind;
        }
        EXPECT_EQ(probe(pc, 0x3D4), c.colour_crtc) << kind;
        EXPECT_EQ(probe(pc, 0x3B4), c.mono_crtc) << kind;
        if (c.mono_crtc) {
            const uint8_t first = pc.ports().read8(0x3BA) & 0x80;
            bool changed = false;
            // The loop ends at the first change. For an MDA the bit has to hold still through all
            // 65536 reads.
            for (int i = 0; i < 65536 && !changed; ++i)
                changed = (pc.ports().read8(0x3BA) & 0x80) != first;
            EXPECT_EQ(changed, c.sync_changes) << kind;
        }
        // A BIOS that has the display combination call confirms it by returning 1Ah in AL, which
        // here only the VGA may do.
        EXPECT_EQ(video(pc, 0x1A00).al() == 0x1A, c.kind == AdapterKind::Vga) << kind;
    }
}

TEST(VideoAdapter, StatusReadResetsTheAttributeFlipFlopAndRetraceComes) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    pc.ports().write8(0x3C0, 0x05);  // index 5; the next write would be data
    pc.ports().read8(0x3DA);         // back to the index
    // Port 3C0h takes index and data in turn, so after the reset this byte is an index and the
    // next one is the data for register 2.
    pc.ports().write8(0x3C0, 0x02);
    pc.ports().write8(0x3C0, 0x2A);
    EXPECT_EQ(pc.video().attribute(2), 0x2A);
    // Had the status read not reset the turn, 02h would have gone into register 5 as data.
    EXPECT_NE(pc.video().attribute(5), 0x02);
    bool seen_on = false;
    bool seen_off = false;
    // Bit 3 is the vertical retrace. Programs wait for it both to start and to end, so a bit stuck
    // at either value would hang them.
    for (int i = 0; i < 2000; ++i) {
        const bool retrace = pc.ports().read8(0x3DA) & 0x08;
        (retrace ? seen_on : seen_off) = true;
    }
    EXPECT_TRUE(seen_on && seen_off);
}

TEST(VideoBios, PixelsInEveryGraphicsMode) {
    struct Case {
        AdapterKind kind;
        uint8_t mode;
        int x, y;
        uint8_t colour;
        // 0 means that only the BIOS calls are checked, without a look at memory.
        uint32_t linear;  // where the pixel's byte lies (planar: plane 0)
        uint8_t byte;
    };
    const Case cases[] = {
        {AdapterKind::Cga, 0x04, 5, 3, 2, 0xB8000 + 0x2000 + 80 + 1, 0x20},
        {AdapterKind::Cga, 0x06, 9, 2, 1, 0xB8000 + 80 + 1, 0x40},
        {AdapterKind::Vga, 0x13, 7, 2, 0x9C, 0, 0},
        {AdapterKind::Vga, 0x12, 10, 479, 9, 0, 0},
        {AdapterKind::Ega, 0x10, 639, 349, 6, 0, 0},
        {AdapterKind::Ega, 0x0D, 319, 0, 15, 0, 0},
    };
    for (const Case& c : cases) {
        VirtualPc pc(with_adapter(c.kind));
        video(pc, c.mode);
        video(pc, static_cast<uint16_t>(0x0C00 | c.colour), 0, static_cast<uint16_t>(c.x),
              static_cast<uint16_t>(c.y));
        EXPECT_EQ(video(pc, 0x0D00, 0, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y)).al(),
                  c.colour)
            << int{c.mode};
        if (c.linear) {
            EXPECT_EQ(pc.memory().read8(c.linear), c.byte) << int{c.mode};
        }
        // Bit 7: exclusive or.
        video(pc, static_cast<uint16_t>(0x0C80 | c.colour), 0, static_cast<uint16_t>(c.x),
              static_cast<uint16_t>(c.y));
        // A colour combined with itself gives 0, so the second write must undo the first.
        EXPECT_EQ(video(pc, 0x0D00, 0, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y)).al(),
                  0)
            << int{c.mode};
    }
}

TEST(VideoAdapter, DacPortsWriteAndReadTriples) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    auto& ports = pc.ports();
    ports.write8(0x3C8, 0xFE);
    // The index moves on after every third component, so six writes fill two entries without
    // setting it again.
    for (uint8_t v : {1, 2, 3, 4, 5, 0x7F}) ports.write8(0x3C9, v);  // entries FEh and FFh
    // Reading has its own index port; 3C8h would set up another write.
    ports.write8(0x3C7, 0xFE);
    std::vector<int> read;
    for (int i = 0; i < 6; ++i) read.push_back(ports.read8(0x3C9));
    EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 5, 0x3F})) << "six bits a component";
    // The BIOS returns red in DH, green in CH and blue in CL, here for entry FFh.
    const Regs r = video(pc, 0x1015, 0x00FF);
    EXPECT_EQ(r.dh(), 4);
    EXPECT_EQ(r.ch(), 5);
    EXPECT_EQ(r.cl(), 0x3F);
    // An EGA has no DAC: the ports are not there.
    VirtualPc ega(with_adapter(AdapterKind::Ega));
    ega.ports().write8(0x3C8, 1);
    ega.ports().write8(0x3C9, 9);
    EXPECT_EQ(ega.video().dac(1).red, 0);
}

TEST(VideoBios, PaletteServices) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    video(pc, 0x0012);
    // Function 1007h reads back the palette register named in BL and returns it in BH.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(video(pc, 0x1007, static_cast<uint16_t>(i)).bh(), kDefaultEgaPalette[i]) << i;
    video(pc, 0x1000, 0x2A03);  // register 3 = 2Ah
    EXPECT_EQ(pc.video().attribute(3), 0x2A);
    // BX is the entry, DH red, CH green and CL blue, so the order of the arguments is not the
    // order of the colours.
    video(pc, 0x1010, 0x0007, 0x0102, 0x0300);  // DAC 7 = 3, 1, 2
    const Regs dac = video(pc, 0x1015, 0x0007);
    EXPECT_EQ(dac.dh(), 3);
    EXPECT_EQ(dac.ch(), 1);
    EXPECT_EQ(dac.cl(), 2);
    // Blink off: attribute bit 7 selects intense backgrounds, in the
    // attribute controller and in the data area's copy of the mode control.
    video(pc, 0x0003);
    // The mode set must have turned blinking on, or the checks that it goes off would prove
    // nothing.
    ASSERT_TRUE(pc.bda().mode_control() & 0x20);
    video(pc, 0x1003, 0x0000);
    EXPECT_FALSE(pc.video().attribute(0x10) & 0x08);
    EXPECT_FALSE(pc.bda().mode_control() & 0x20);
    video(pc, 0x1003, 0x0001);
    EXPECT_TRUE(pc.video().attribute(0x10) & 0x08);
    // A mode set loads the standard colours again.
    video(pc, 0x0013);
    // Entry 1Fh is the bright end of the grey ramp, with each component at its six-bit maximum of
    // 63.
    const VideoAdapter::DacEntry grey = pc.video().dac(0x1F);
    EXPECT_EQ(grey.red + grey.green + grey.blue, 3 * 63);
}

TEST(VideoBios, TextCharactersAndScrolling) {
    VirtualPc pc(with_adapter(AdapterKind::Cga));
    video(pc, 0x0003);
    video(pc, 0x0200, 0, 0, 0x0205);  // row 2, column 5
    // Function 09h writes CX copies but leaves the cursor at column 5, so the "B" that follows
    // replaces the first "A".
    video(pc, 0x0941, 0x001E, 3);     // "AAA" yellow on blue
    video(pc, 0x0A42, 0, 1);          // "B", attribute kept
    // A cell is a word with the character in the low byte and the attribute in the high byte; 1Eh
    // is still there because function 0Ah does not touch the attribute.
    EXPECT_EQ(video(pc, 0x0800).ax, 0x1E42);
    // The third copy, in column 5 + 2 = 7.
    EXPECT_EQ(pc.memory().read16(FarPtr(0xB800, (2 * 80 + 7) * 2)), 0x1E41);
    // CX and DX are the top left and bottom right cells, row in the high byte: 184Fh is row 24,
    // column 79, so the whole screen moves.
    video(pc, 0x0601, 0x7000, 0x0000, 0x184F);  // up one line, blank in 70h
    // The "B" went from row 2 to row 1, and scrolling down by two then takes it to row 3.
    EXPECT_EQ(pc.memory().read16(FarPtr(0xB800, (1 * 80 + 5) * 2)), 0x1E42);
    EXPECT_EQ(pc.memory().read16(FarPtr(0xB800, (24 * 80) * 2)), 0x7020);
    video(pc, 0x0702, 0x0700, 0x0000, 0x184F);  // down two lines
    EXPECT_EQ(pc.memory().read16(FarPtr(0xB800, (3 * 80 + 5) * 2)), 0x1E42);
    EXPECT_EQ(pc.memory().read16(FarPtr(0xB800, 0)), 0x0720);
    // Page 1 starts one regen size further on.
    video(pc, 0x0501);
    // Pages are 1000h bytes apart, although 80 * 25 cells of two bytes need only 4000.
    EXPECT_EQ(pc.bda().page_offset(), 0x1000);
    EXPECT_EQ(pc.bda().active_page(), 1);
}

TEST(VideoBios, GlyphsTeletypeAndScrollingInGraphicsModes) {
    VirtualPc pc(with_adapter(AdapterKind::Vga));
    video(pc, 0x0013);
    video(pc, 0x0200, 0, 0, 0x0101);  // row 1, column 1: pixels (8, 8) on
    video(pc, 0x0948, 0x000C, 1);     // "H" in colour 12
    // Graphics memory holds no character codes, so the BIOS has to compare the 8 by 8 block of
    // pixels with the font to find the letter.
    EXPECT_EQ(video(pc, 0x0800).al(), 'H') << "the glyph read back from the pixels";
    EXPECT_EQ(video(pc, 0x0D00, 0, 8, 8).al(), 12);  // the H's top-left pixel
    // Column 2 of the glyph falls in the gap between the two uprights.
    EXPECT_EQ(video(pc, 0x0D00, 0, 10, 8).al(), 0);
    // Teletype at the last row scrolls the picture up by one character row.
    video(pc, 0x0200, 0, 0, 0x1800);
    // 0Ah is a line feed, and on row 24 there is no row below to move to.
    video(pc, 0x0E0A, 0x000F);
    EXPECT_EQ(video(pc, 0x0D00, 0, 8, 0).al(), 12);
    EXPECT_EQ(video(pc, 0x0D00, 0, 8, 8).al(), 0);
    // The cursor stays on row 24, column 0, because the picture moved instead.
    EXPECT_EQ(video(pc, 0x0300).dx, 0x1800);
}

}  // namespace
}  // namespace zin::pc
