// Graphics: screen modes and their drivers, the line clipper, the clip
// rectangle, fill patterns, spans, write modes of the packed and 256-colour
// drivers, lines, outlines, point read-back, graphics text and the screen
// channel in graphics modes. The video BIOS is a small stand-in that fills
// the BIOS data area for the modes it accepts; the packed and 256-colour
// layouts are plain memory, so their bytes can be checked directly.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/state.h"
#include "console/text_output.h"
#include "data/string_heap.h"
#include "graphics/drawing.h"
#include "graphics/drivers.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "graphics/text.h"
#include "support/handler_fixture.h"

namespace zin::graphics {
namespace {

using interp::Op;

// What the stand-in BIOS puts into the data area for a mode.
struct BiosMode {
    // The row count is stored less one, as the BIOS data area keeps it, so 24 stands for 25 text
    // rows. With the character height it gives the scan lines of a graphics mode: mode 12h has 29
    // and 16, and (29 + 1) * 16 = 480.
    uint8_t columns, rows_minus_one, char_height;
    uint16_t page_size;
};

// Rows and character height have to agree with the line counts expected by the Geometry cases, for
// example 25 * 14 = 350 for modes 0Fh and 10h. A test that wants a mode refused erases it from its
// own copy in `accepted`, never from this table.
const std::map<uint8_t, BiosMode> kAllModes = {
    {0x03, {80, 24, 16, 0x1000}}, {0x04, {40, 24, 8, 0x4000}},  {0x05, {40, 24, 8, 0x4000}},
    {0x06, {80, 24, 8, 0x4000}},  {0x07, {80, 24, 14, 0x1000}}, {0x0D, {40, 24, 8, 0x2000}},
    {0x0E, {80, 24, 8, 0x4000}},  {0x0F, {80, 24, 14, 0x8000}}, {0x10, {80, 24, 14, 0x8000}},
    {0x11, {80, 29, 16, 0xA000}}, {0x12, {80, 29, 16, 0xA000}}, {0x13, {40, 24, 8, 0xFA00}},
};

class GraphicsTest : public testing::HandlerTest {
  protected:
    // The adapter class is written by hand and detect_adapter is not called, so a test starts as a
    // CGA with colour text unless it says otherwise. The handler captures `this`, so it must not
    // be called once the fixture is gone.
    GraphicsTest() {
        video_ = pc_.interrupts().install_service(0x10, "test video",
                                                  [this](pc::Regs& r) { video_service(r); });
        s().adapter = AdapterClass::Cga;
        s().text_segment = kColourSegment;
        load_rom_fonts(m);
    }

    // Mode set (00h) of the modes in `accepted`, clearing video memory unless
    // bit 7 asks to keep it, the mode (0Fh), the EGA
    // information (12h, when `ega`), palette and teletype ignored.
    void video_service(pc::Regs& r) {
        // The handler reports the mode only through the data area and the registers; it has no
        // error result. A caller can notice a refused mode only because function 0Fh still returns
        // the old number.
        pc::BiosDataArea bda = pc_.bda();
        switch (r.ah()) {
            case 0x00: {
                // Bit 7 is the request to keep video memory and not part of the mode number, so
                // 84h looks up and stores mode 4.
                const auto found = accepted.find(r.al() & 0x7F);
                if (found == accepted.end()) return;
                bda.set_video_mode(r.al() & 0x7F);
                bda.set_columns(found->second.columns);
                bda.set_rows_minus_one(found->second.rows_minus_one);
                bda.set_char_height(found->second.char_height);
                bda.set_page_size(found->second.page_size);
                // The 128 KB from A0000h to BFFFFh cover the frames at A000h, B000h and B800h
                // alike. Tests rely on this when they call mode() a second time to get an empty
                // screen.
                if (!(r.al() & 0x80)) m.mem.fill(0xA0000, 0x20000, 0);  // video memory cleared
                return;
            }
            case 0x0F:
                r.set_al(bda.video_mode());
                // AH holds eight bits while the data area column count is wider, so a large count
                // written by a test is cut here: 4000 would come back as 160.
                r.set_ah(static_cast<uint8_t>(bda.columns()));
                return;
            case 0x12:
                // Without an EGA the registers stay as they were. BL still holding 10h is the
                // usual sign that no EGA BIOS answered.
                if (ega && r.bl() == 0x10) {
                    r.set_bh(ega_mono ? 1 : 0);
                    r.set_bl(ega_memory);
                    r.set_cl(ega_switches);
                }
                return;
            default:
                return;
        }
    }

    ScreenModel& s() { return graphics::state(m).model; }
    State& st() { return graphics::state(m); }

    // Calls the mode set directly, without the opcode around it. The test of error 61 therefore
    // runs Op::screen_mode instead.
    void mode(uint8_t number) { set_screen_mode(m, number); }
    // Values go on in the order written, so the last one ends on top of the stack.
    void push(std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
    }
    void push_text(const std::string& text) {
        interp::push_far(m, data::make_temp_string(m, text));
    }
    void op(Op code, std::initializer_list<int32_t> values) {
        push(values);
        run(code);
    }
    // Reads through whichever driver is bound, in screen coordinates. Neither the origin nor the
    // clip rectangle applies, unlike Op::point_colour.
    int pixel(int x, int y) { return st().driver.read_pixel(m, x, y); }
    // Forms the real-mode linear address, segment * 16 + offset: B800h with offset 2050h reads
    // BA050h. It bypasses the driver, so it checks the memory layout itself.
    uint8_t byte_at(uint16_t segment, uint32_t offset) {
        return m.mem.read8((uint32_t{segment} << 4) + offset);
    }
    // The pixels of row y from x0 to x1 inclusive, as digits.
    std::string row(int y, int x0, int x1) {
        // Colours above 9 run on past the digit 9 in ASCII; colour 15 becomes the character '0' +
        // 15. Expected strings for such colours have to be built the same way.
        std::string text;
        for (int x = x0; x <= x1; ++x) text.push_back(static_cast<char>('0' + pixel(x, y)));
        return text;
    }

    // A fresh copy for each test, so erasing a mode or clearing the map does not affect other
    // tests.
    std::map<uint8_t, BiosMode> accepted = kAllModes;
    bool ega = false;
    bool ega_mono = false;
    // Returned in BL by function 12h, where 3 stands for 256 KB and 0 for 64 KB of EGA memory. It
    // has an effect only while `ega` is set.
    uint8_t ega_memory = 3;
    uint8_t ega_switches = 9;
    pc::Subscription video_;
};

// Every opcode of the screen modes and of drawing has its handler, so
// --list-unimplemented names none of them.
TEST_F(GraphicsTest, EveryScreenAndDrawingOpcodeIsImplemented) {
    // EXPECT is used rather than ASSERT so that one run lists all opcodes without a handler, each
    // named by its number.
    for (const uint16_t op :
         {291, 821, 822, 823, 824, 825, 826, 614, 941, 28,  797, 29,  598, 600,  599, 597, 803,
          943, 684, 683, 901, 794, 275, 928, 26,  276, 913, 536, 538, 87,  1033, 796, 820})
        EXPECT_TRUE(m.implemented[op]) << op;
}

// ---- the line clipper ----

struct ClipCase {
    // For a rejected line the expected coordinates and the flag are filled with zeros and false
    // and are not compared.
    const char* name;
    int x1, y1, x2, y2;
    bool accepted;
    int cx1, cy1, cx2, cy2;
    bool skip_end_after;  // with the skip-end flag set before
};

class LineClipping : public GraphicsTest, public ::testing::WithParamInterface<ClipCase> {};

// The flag goes in as true, so a case can tell whether the clipper cleared it. It is cleared when
// the end point was moved, since the new end is no longer the shared corner that was to be left
// out; moving only the start keeps it.
TEST_P(LineClipping, AgainstTheScreenOf320By200) {
    const ClipCase& c = GetParam();
    mode(4);
    int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    bool skip_end = true;
    ASSERT_EQ(clip_line(s(), x1, y1, x2, y2, skip_end), c.accepted);
    if (!c.accepted) return;
    EXPECT_EQ(x1, c.cx1);
    EXPECT_EQ(y1, c.cy1);
    EXPECT_EQ(x2, c.cx2);
    EXPECT_EQ(y2, c.cy2);
    EXPECT_EQ(skip_end, c.skip_end_after);
}

// DirectionKeptWhenTheEndIsCut has slope 1, so moving the end from x = 400 to 319 gives y = 150 +
// 19 = 169. Diagonal drops 220 rows over 340 columns: it meets row 0 near x = 5.45, expected as 6,
// and row 199 at x = -10 + 209 * 340 / 220 = 313. NegativeAboveMissesTheCorner runs along x + y =
// -15, which has no point with both coordinates at zero or above. EndFarRight and
// StartBeyondTheRange are rejected whole although row 10 crosses the screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineClipping,
    ::testing::Values(
        ClipCase{"Inside", 10, 10, 100, 50, true, 10, 10, 100, 50, true},
        ClipCase{"OnTheEdges", 0, 0, 319, 199, true, 0, 0, 319, 199, true},
        ClipCase{"EndFarRight", 10, 10, 5000, 10, false, 0, 0, 0, 0, false},
        ClipCase{"StartBeyondTheRange", -3841, 10, 10, 10, false, 0, 0, 0, 0, false},
        ClipCase{"LeftEdgeCutsTheStart", -100, 20, 100, 20, true, 0, 20, 100, 20, true},
        ClipCase{"RightEdgeCutsTheEnd", 100, 20, 400, 20, true, 100, 20, 319, 20, false},
        ClipCase{"DirectionKeptWhenTheEndIsCut", 300, 150, 400, 250, true, 300, 150, 319, 169,
                 false},
        ClipCase{"BothLeftOfTheScreen", -50, 10, -10, 100, false, 0, 0, 0, 0, false},
        ClipCase{"BothBelow", 10, 250, 300, 201, false, 0, 0, 0, 0, false},
        ClipCase{"Diagonal", -10, -10, 330, 210, true, 6, 0, 313, 199, false},
        ClipCase{"NegativeAboveMissesTheCorner", -20, 5, 5, -20, false, 0, 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the clip rectangle, origin and point read-back ----

TEST_F(GraphicsTest, ClipCornersAreOrderedAndClampedWithTheirTimesEightCopy) {
    mode(6);
    // The x pair 700, -5 is ordered to -5, 700 and then clamped to 0 and 639; the y pair becomes
    // 20 and 199. The times-eight copy is taken after clamping, so its top is 20 * 8 = 160.
    set_clip(s(), 700, 300, -5, 20);
    EXPECT_EQ(s().clip, (Rect{0, 20, 639, 199}));
    EXPECT_EQ(s().clip8, (Rect{0, 160, 639 * 8, 199 * 8}));
    // The last two values are a width and a height, and the stored corners are inclusive: 10 + 30
    // - 1 = 39 and 20 + 40 - 1 = 59.
    op(Op::set_clip_size, {10, 20, 30, 40});
    EXPECT_EQ(s().clip, (Rect{10, 20, 39, 59}));
    op(Op::reset_clip, {});
    EXPECT_EQ(s().clip, s().screen);
}

TEST_F(GraphicsTest, OriginMovesPointsButNotTheClipRectangle) {
    mode(4);
    op(Op::set_origin, {100, 50});
    op(Op::plot, {0, 0});
    // The mode set leaves colour 15, of which a four-colour pixel holds the low two bits, hence 3.
    // The graphics cursor stays in program coordinates and so reads 0 and not 100.
    EXPECT_EQ(pixel(100, 50), 3);
    EXPECT_EQ(s().cursor_x, 0);
    op(Op::set_clip, {0, 0, 10, 10});
    EXPECT_EQ(s().clip, (Rect{0, 0, 10, 10}));
    // The point at program (0, 0) now lies outside the clip rectangle.
    op(Op::point_colour, {0, 0});
    EXPECT_EQ(top_int(), -1);
    interp::drop(m);
    // Program (-100, -50) is screen (0, 0), which lies inside the clip rectangle but was never
    // drawn. It gives colour 0, distinct from the -1 of a point outside.
    op(Op::point_colour, {-100, -50});
    EXPECT_EQ(top_int(), 0);
    interp::drop(m);
    EXPECT_EQ(depth(), 0);
}

// ---- modes, geometry, reset ----

struct GeometryCase {
    const char* name;
    uint8_t mode;
    const DriverSet& (*driver)();
    uint16_t frame, width, lines, colours;
};

class Geometry : public GraphicsTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, OfEachGraphicsMode) {
    const GeometryCase& c = GetParam();
    // The adapter has to be in place before the mode set, which works out colours and planes from
    // it and from the BIOS answer.
    ega = true;
    s().adapter = AdapterClass::EgaVga;
    mode(c.mode);
    // Driver sets are compared by address, so each accessor must return the same object on every
    // call.
    EXPECT_EQ(st().driver_set, &c.driver());
    EXPECT_EQ(s().frame_segment, c.frame);
    EXPECT_EQ(s().width, c.width);
    EXPECT_EQ(s().lines, c.lines);
    EXPECT_EQ(s().colours, c.colours);
    EXPECT_EQ(s().text_mode, 0);
    EXPECT_EQ(s().screen,
              (Rect{0, 0, static_cast<int16_t>(c.width - 1), static_cast<int16_t>(c.lines - 1)}));
}

// The driver follows the way pixels are stored rather than the adapter: 0Fh and 11h lie at A000h
// like the 16-colour modes, but have two colours and use the mono driver.
INSTANTIATE_TEST_SUITE_P(
    Modes, Geometry,
    ::testing::Values(GeometryCase{"Cga4", 4, cga4_driver_set, 0xB800, 320, 200, 4},
                      GeometryCase{"Mono6", 6, mono_driver_set, 0xB800, 640, 200, 2},
                      GeometryCase{"Planar0D", 0x0D, planar_driver_set, 0xA000, 320, 200, 16},
                      GeometryCase{"Planar0E", 0x0E, planar_driver_set, 0xA000, 640, 200, 16},
                      GeometryCase{"Mono0F", 0x0F, mono_driver_set, 0xA000, 640, 350, 2},
                      GeometryCase{"Planar10", 0x10, planar_driver_set, 0xA000, 640, 350, 16},
                      GeometryCase{"Mono11", 0x11, mono_driver_set, 0xA000, 640, 480, 2},
                      GeometryCase{"Planar12", 0x12, planar_driver_set, 0xA000, 640, 480, 16},
                      GeometryCase{"Vga256", 0x13, vga256_driver_set, 0xA000, 320, 200, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// Each attribute is first moved off its default in mode 6, so a value that merely survived the
// switch to mode 4 would fail the comparison.
TEST_F(GraphicsTest, EveryGraphicsSwitchResetsTheDrawingState) {
    mode(6);
    op(Op::set_origin, {5, 5});
    op(Op::set_clip, {1, 1, 2, 2});
    op(Op::set_colour, {1});
    op(Op::set_write_mode, {3});
    op(Op::set_line_pattern, {3});
    op(Op::set_line_width, {4});
    op(Op::set_fill_pattern, {2});
    mode(4);
    EXPECT_EQ(s().origin_x, 0);
    EXPECT_EQ(s().clip, s().screen);
    EXPECT_EQ(s().colour, 15);
    EXPECT_EQ(s().write_mode, 1);
    EXPECT_EQ(s().line_pattern, 0xFFFF);
    EXPECT_EQ(s().line_width, 1);
    EXPECT_EQ(s().fill_pattern, kFillPatterns[8]);
    EXPECT_EQ(s().font.height, 8);
}

TEST_F(GraphicsTest, ModeRefusedAboveSevenRaises61AndKeepsTheDriver) {
    ega = true;
    s().adapter = AdapterClass::EgaVga;
    mode(0x12);
    accepted.erase(0x13);
    interp::push_int(m, 0x13);
    EXPECT_EQ(error_of(Op::screen_mode), interp::kErrorScreenMode);
    EXPECT_EQ(st().driver_set, &planar_driver_set());
    EXPECT_EQ(s().video_mode, 0x12);
}

// The same silent refusal as in the test before, but on a CGA it raises no error and leaves the
// text driver bound. The text flag holds FFFFh in text modes and 0 in graphics modes.
TEST_F(GraphicsTest, CgaIgnoringMode12hStaysInTextWithoutError) {
    accepted.erase(0x12);
    mode(3);
    mode(0x12);
    EXPECT_EQ(st().driver_set, &text_driver_set());
    EXPECT_EQ(s().video_mode, 3);
    EXPECT_EQ(s().text_mode, 0xFFFF);
}

// Both requests also leave 6 in the BIOS data area while the model keeps its own Hercules number.
// 7Eh differs from 7Fh in one bit only and still falls back to text mode 7, so the match must be
// exact.
TEST_F(GraphicsTest, HerculesSelectsGraphicsBy7FhAndFFhOnly) {
    s().adapter = AdapterClass::Hercules;
    accepted.clear();  // no BIOS call reaches the mode set
    for (const uint8_t request : {0x7F, 0xFF}) {
        mode(request);
        EXPECT_EQ(s().video_mode, kHerculesGraphicsMode) << int(request);
        EXPECT_EQ(s().width, 720);
        EXPECT_EQ(s().lines, 348);
        EXPECT_EQ(pc_.bda().video_mode(), 6);
    }
    for (const uint8_t request : {0x03, 0x12, 0x7E}) {
        mode(request);
        EXPECT_EQ(s().video_mode, 7) << int(request);
        EXPECT_EQ(s().text_mode, 0xFFFF);
    }
}

TEST_F(GraphicsTest, MonochromeEgaTurnsMode3Into7DrivenAsText) {
    ega = true;
    s().adapter = AdapterClass::EgaVga;
    s().text_segment = kMonoSegment;
    mode(3);
    EXPECT_EQ(s().video_mode, 7);
    EXPECT_EQ(st().driver_set, &text_driver_set());
}

// Two planes give two bits for each pixel, so 4 colours in place of the 16 that the same mode has
// with more memory.
TEST_F(GraphicsTest, Ega64KbGivesFourColoursOnTwoPlanes) {
    ega = true;
    ega_memory = 0;
    s().adapter = AdapterClass::EgaVga;
    mode(0x10);
    EXPECT_EQ(s().colours, 4);
    EXPECT_EQ(s().planes, 2);
}

struct DetectCase {
    const char* name;
    bool ega;
    uint8_t switches;
    uint8_t bios_mode;
    AdapterClass adapter;
    uint16_t segment;
};

class Detection : public GraphicsTest, public ::testing::WithParamInterface<DetectCase> {};

// The model starts as a monochrome adapter with its segment, so the colour cases pass only if
// detection changes both values. The switches and the data area mode must be set before the call.
TEST_P(Detection, FromTheEgaSwitches) {
    const DetectCase& c = GetParam();
    s().adapter = AdapterClass::Mda;
    s().text_segment = kMonoSegment;
    ega = c.ega;
    ega_switches = c.switches;
    pc_.bda().set_video_mode(c.bios_mode);
    detect_adapter(m);
    EXPECT_EQ(s().adapter, c.adapter);
    EXPECT_EQ(s().text_segment, c.segment);
}

// An EGA with switches 0 is treated as a CGA although its BIOS answers. In the last case the
// switches never reach the detection, since function 12h leaves the registers alone while `ega` is
// false.
INSTANTIATE_TEST_SUITE_P(
    Switches, Detection,
    ::testing::Values(DetectCase{"Vga", true, 9, 3, AdapterClass::EgaVga, 0xB800},
                      DetectCase{"EgaOnCgaMonitor", true, 0, 3, AdapterClass::Cga, 0xB800},
                      DetectCase{"EgaOnMonoMonitor", true, 0x0B, 7, AdapterClass::EgaVga, 0xB000},
                      // Without the EGA BIOS the colour 6845 of the VGA answers.
                      DetectCase{"ColourCrtcWithoutEgaBios", false, 0, 3, AdapterClass::Cga,
                                 0xB800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, Opcode825OnMdaPushesZeroAndOnCgaTheBiosMode) {
    s().adapter = AdapterClass::Mda;
    run(Op::video_mode);
    EXPECT_EQ(top_int(), 0);
    interp::drop(m);
    // The BIOS in mode 6 behind the run time's back (its regen buffer of
    // 4000h bytes): the CGA-class init, without rebinding the driver.
    s().adapter = AdapterClass::Cga;
    // Calling the handler directly with AH = 0 and AL = 6 changes the data area as a BIOS call by
    // the program would, and leaves the model and the bound driver behind. The opcode has to bring
    // the model up to date.
    pc::Regs r;
    r.ax = 0x0006;
    video_service(r);
    run(Op::video_mode);
    EXPECT_EQ(top_int(), 6);
    EXPECT_EQ(s().width, 640);
    EXPECT_EQ(s().text_mode, 0);
    EXPECT_EQ(st().driver_set, &text_driver_set()) << "the driver is not rebound";
    interp::drop(m);
    // Back in text mode 3: the text init.
    r.ax = 0x0003;
    video_service(r);
    run(Op::video_mode);
    EXPECT_EQ(top_int(), 3);
    EXPECT_EQ(s().text_mode, 0xFFFF);
    interp::drop(m);
    // A mode above 13h with a large regen buffer takes the planar init on
    // an EGA or VGA.
    s().adapter = AdapterClass::EgaVga;
    pc_.bda().set_page_size(0x8000);
    pc_.bda().set_video_mode(0x6A);
    run(Op::video_mode);
    EXPECT_EQ(s().text_mode, 0);
}

// A program that writes the BIOS data area and then asks for the mode gets
// the planar geometry under the four-colour driver; drawing over the whole
// screen stays inside the row table and video memory.
TEST_F(GraphicsTest, GeometryFromAWrittenDataAreaIsBounded) {
    // The written values ask for (255 + 1) * 64 = 16384 lines and 4000 columns, and the expected
    // geometry is the two limits instead. Mode 4 comes first because Op::video_mode does not
    // rebind, so the four-colour driver then works with these limits.
    ega = true;
    s().adapter = AdapterClass::EgaVga;
    mode(4);
    pc::BiosDataArea bda = pc_.bda();
    bda.set_rows_minus_one(255);
    bda.set_char_height(64);
    bda.set_columns(4000);
    bda.set_page_size(0x8000);
    run(Op::video_mode);
    EXPECT_EQ(s().lines, kMaxLines);
    EXPECT_EQ(s().bytes_per_line, kMaxBytesPerLine);
    op(Op::line, {0, 0, 4095, 1023});
    op(Op::fill_rect, {0, 0, 4095, 1023});
    EXPECT_EQ(pixel(0, 0), 3);
}

// Around a dialog: the drawing attributes reset, then all of them back,
// the planar function value in its raw form.
TEST_F(GraphicsTest, DrawingStateSavedAndRestored) {
    // Each attribute gets a value other than its default, then save resets them, the lines between
    // act as the dialog, and restore must bring back the program's values together with the
    // times-eight clip copy.
    ega = true;
    s().adapter = AdapterClass::EgaVga;
    mode(0x12);
    op(Op::set_clip, {10, 20, 30, 40});
    op(Op::set_fill_pattern, {5});
    op(Op::set_line_pattern, {3});
    op(Op::set_colour, {9});
    op(Op::set_background, {4});
    op(Op::set_write_mode, {3});
    op(Op::set_text_style, {1});
    save_drawing_state(m);
    EXPECT_EQ(s().fill_pattern, kFillPatterns[0]);
    EXPECT_EQ(s().line_pattern, 0xFFFF);
    EXPECT_EQ(s().write_mode, 0x00);
    EXPECT_EQ(s().text_style, 0);
    set_clip(s(), 0, 0, 639, 479);
    s().colour = 1;
    restore_drawing_state(m);
    EXPECT_EQ(s().clip, (Rect{10, 20, 30, 40}));
    EXPECT_EQ(s().clip8, (Rect{80, 160, 240, 320}));
    EXPECT_EQ(s().fill_pattern, kFillPatterns[5]);
    EXPECT_EQ(s().line_pattern, 0xAAAA);
    EXPECT_EQ(s().colour, 9);
    EXPECT_EQ(s().background, 4);
    // On planes the write mode is held as the function select bits of the graphics controller,
    // bits 3 and 4. XOR is 11b there, so mode 3 is stored as 18h and replace as 0.
    EXPECT_EQ(s().write_mode, 0x18);
    EXPECT_EQ(s().text_style, 1);
}

// ---- fill patterns ----

TEST_F(GraphicsTest, FillPatternsByIndexAndFromText) {
    // Indexes 0 to 36 select their own pattern. Anything outside, below as well as above, falls
    // back to pattern 1.
    const struct {
        int32_t index;
        size_t pattern;
    } cases[] = {{0, 0}, {8, 8}, {36, 36}, {37, 1}, {40, 1}, {-1, 1}};
    for (const auto& c : cases) {
        op(Op::set_fill_pattern, {c.index});
        EXPECT_EQ(s().fill_pattern, kFillPatterns[c.pattern]) << c.index;
    }
    push_text("\xAA\x55\xAA\x55\xAA\x55\xAA\x55");
    run(Op::set_fill_bits);
    EXPECT_EQ(s().fill_pattern, kFillPatterns[4]);
    // A text shorter than eight bytes fills the first rows, and the remaining rows become zero
    // rather than keeping the pattern set before.
    push_text("\xFF\x01");
    run(Op::set_fill_bits);
    EXPECT_EQ(s().fill_pattern, (std::array<uint8_t, 8>{0xFF, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(depth(), 0);
}

// ---- spans and write modes ----

TEST_F(GraphicsTest, SpansFillUpToTheirExclusiveEnd) {
    mode(6);
    s().colour = 1;
    const GraphicsDriver& d = st().driver;
    // Calls the driver directly, so no origin or clip applies. Equal ends draw nothing, and
    // reversed ends are swapped before the end is excluded: 9, 5 covers pixels 5 to 8.
    d.fill_span(m, 5, 5, 0, 0xFF);
    EXPECT_EQ(row(0, 0, 15), "0000000000000000");
    d.fill_span(m, 9, 5, 1, 0xFF);
    EXPECT_EQ(row(1, 0, 15), "0000011110000000");
    // Row 3 is odd: it lies in the second bank.
    d.fill_span(m, 3, 21, 3, 0xFF);
    // Row 3 is the second line of the odd bank, at 2000h + 80. Pixels 3 to 20 take the low five
    // bits of the first byte, all of the second and the high five bits of the third: 1Fh, FFh,
    // F8h.
    EXPECT_EQ(byte_at(0xB800, 0x2000 + 80), 0x1F);
    EXPECT_EQ(byte_at(0xB800, 0x2000 + 81), 0xFF);
    EXPECT_EQ(byte_at(0xB800, 0x2000 + 82), 0xF8);
    // Pattern 0-bits write colour 0 in replace mode.
    d.fill_span(m, 0, 16, 1, 0xAA);
    // Pixels 5 to 8 were set by the earlier span. That 5 and 7 are now clear shows that pattern
    // 0-bits are written and not skipped.
    EXPECT_EQ(row(1, 0, 15), "1010101010101010");
}

TEST_F(GraphicsTest, FourColourSpansMaskTwoBitPixels) {
    mode(4);
    s().colour = 2;
    // Colour 2 is 10b and the span covers pixels 1 to 6, four to a byte from the high bits down:
    // 00 10 10 10 is 2Ah and 10 10 10 00 is A8h.
    st().driver.fill_span(m, 1, 7, 0, 0xFF);
    EXPECT_EQ(row(0, 0, 8), "022222200");
    EXPECT_EQ(byte_at(0xB800, 0), 0x2A);
    EXPECT_EQ(byte_at(0xB800, 1), 0xA8);
}

struct CombineCase {
    const char* name;
    uint8_t mode;
    int write_mode;
    uint8_t colour;
    uint8_t before;  // the byte (packed) or pixel (13h) at the point
    uint8_t after;
};

class Combining : public GraphicsTest, public ::testing::WithParamInterface<CombineCase> {};

// The byte is written after the mode set, which clears video memory, and straight to the start of
// the frame, where pixel (0, 0) lies in each of the tested layouts.
TEST_P(Combining, PlotUnderTheWriteMode) {
    const CombineCase& c = GetParam();
    mode(c.mode);
    const uint32_t at = uint32_t{s().frame_segment} << 4;
    m.mem.write8(at, c.before);
    op(Op::set_write_mode, {c.write_mode});
    op(Op::set_colour, {c.colour});
    op(Op::plot, {0, 0});
    EXPECT_EQ(m.mem.read8(at), c.after);
}

// The packed drivers treat mode 4 as clearing the colour's bits: C0h with colour 2 loses 80h and
// leaves 40h. The 256-colour driver does a true AND, F0h & 3Ch = 30h. MonoReplaceEven takes the
// low bit of the colour, so 2 writes a 0. An out-of-range mode such as 9 leaves the replace mode
// of the mode set in force.
INSTANTIATE_TEST_SUITE_P(Modes, Combining,
                         ::testing::Values(
                             // Four colours: pixel 0 is bits 7-6; colour 2 is 10b.
                             CombineCase{"CgaReplace", 4, 1, 2, 0xFF, 0xBF},
                             CombineCase{"CgaOr", 4, 2, 2, 0x40, 0xC0},
                             CombineCase{"CgaXor", 4, 3, 2, 0xC0, 0x40},
                             CombineCase{"CgaAndClearsTheColour", 4, 4, 2, 0xC0, 0x40},
                             CombineCase{"CgaZeroIsReplace", 4, 0, 1, 0xFF, 0x7F},
                             CombineCase{"CgaOutOfRangeIgnored", 4, 9, 2, 0x00, 0x80},
                             CombineCase{"MonoReplaceEven", 6, 1, 2, 0xFF, 0x7F},
                             CombineCase{"MonoXor", 6, 3, 1, 0x80, 0x00},
                             CombineCase{"MonoAnd", 6, 4, 1, 0xFF, 0x7F},
                             CombineCase{"Vga256Replace", 0x13, 1, 0x5A, 0xFF, 0x5A},
                             CombineCase{"Vga256Or", 0x13, 2, 0x0F, 0xA0, 0xAF},
                             CombineCase{"Vga256Xor", 0x13, 3, 0xFF, 0x0F, 0xF0},
                             CombineCase{"Vga256And", 0x13, 4, 0x3C, 0xF0, 0x30}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- lines and outlines ----

TEST_F(GraphicsTest, SinglePointLineAndTheSkipEndFlag) {
    mode(4);
    draw_line(m, 10, 10, 10, 10);
    EXPECT_EQ(pixel(10, 10), 3);
    // The single point is also the end of the line, so leaving out the end leaves nothing to draw.
    s().skip_end = true;
    draw_line(m, 20, 10, 20, 10);
    EXPECT_EQ(pixel(20, 10), 0);
}

TEST_F(GraphicsTest, DashedLinesLeavePackedPixelsAndPaint256ColourOnes) {
    mode(4);
    // 55h is 01 four times, so the gaps in the dashed line can be told from pixels painted in
    // colour 0.
    m.mem.fill(0xB8000, 80, 0x55);  // row 0 in colour 1
    op(Op::set_colour, {2});
    op(Op::set_line_pattern, {2});  // F0F0h
    op(Op::line, {0, 0, 99, 0});
    EXPECT_EQ(row(0, 0, 19), "22221111222211112222");
    mode(0x13);
    op(Op::set_background, {7});
    op(Op::set_colour, {9});
    op(Op::set_line_pattern, {0xF0F0});
    op(Op::line, {0, 0, 99, 0});
    // F0F0h is four pixels on and four off, so bit 2 of x marks a gap. In mode 13h the gaps take
    // background 7, whereas the packed driver above left colour 1 standing.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(x, 0), (x & 4) ? 7 : 9) << x;
}

// Under XOR a pixel drawn twice returns to 0. Each side therefore leaves out its end, which the
// next side draws as its start. The flag must be off again afterwards, or the next separate line
// would lose its last pixel.
TEST_F(GraphicsTest, OutlineUnderXorWritesEachCornerOnce) {
    mode(6);
    s().colour = 1;
    op(Op::set_write_mode, {3});
    op(Op::rectangle, {10, 10, 20, 15});
    for (const auto& [x, y] : {std::pair{10, 10}, {20, 10}, {20, 15}, {10, 15}, {15, 10}, {10, 12}})
        EXPECT_EQ(pixel(x, y), 1) << x << "," << y;
    EXPECT_EQ(pixel(15, 12), 0);
    EXPECT_FALSE(s().skip_end);
}

// The first side loses its end to the clipper and draws its new end pixel;
// the last side still leaves out the shared first corner.
TEST_F(GraphicsTest, ClippedOutlineKeepsItsCornersUnderXor) {
    mode(6);
    s().colour = 1;
    op(Op::set_write_mode, {3});
    op(Op::rectangle, {10, 10, 700, 15});
    EXPECT_EQ(pixel(10, 10), 1);
    EXPECT_EQ(pixel(10, 15), 1);
    // The right side at x = 700 is wholly off the screen, so both pixels in column 639 can come
    // only from the cut top and bottom sides.
    EXPECT_EQ(pixel(639, 10), 1);
    EXPECT_EQ(pixel(639, 15), 1);
}

TEST_F(GraphicsTest, FilledBoxIncludesBothCornersAndIsClipped) {
    mode(4);
    op(Op::set_colour, {1});
    // The corners may come in either order: this covers columns 2 to 6 and rows 1 to 3, ends
    // included. Spans exclude their end, so the right edge needs one more than the corner.
    op(Op::fill_rect, {6, 3, 2, 1});
    EXPECT_EQ(row(0, 0, 8), "000000000");
    EXPECT_EQ(row(1, 0, 8), "001111100");
    EXPECT_EQ(row(3, 0, 8), "001111100");
    EXPECT_EQ(row(4, 0, 8), "000000000");
    op(Op::set_clip, {4, 0, 319, 199});
    op(Op::set_colour, {2});
    op(Op::fill_rect, {0, 0, 10, 0});
    EXPECT_EQ(row(0, 0, 12), "0000222222200");
    op(Op::fill_rect, {-20, 0, 3, 0});  // wholly left of the clip rectangle
    EXPECT_EQ(row(0, 0, 4), "00002");
}

TEST_F(GraphicsTest, LineToStartsAtTheGraphicsCursorInProgramCoordinates) {
    mode(0x13);
    op(Op::set_origin, {10, 10});
    op(Op::plot, {0, 0});
    op(Op::line_to, {5, 0});
    // Columns 10 to 15 are six pixels, since both ends of the line are drawn. Colour 15 is the
    // default after a mode set.
    EXPECT_EQ(row(10, 9, 16), "0" + std::string(6, char('0' + 15)) + "0");
    EXPECT_EQ(s().cursor_x, 5);
}

// ---- graphics text ----

TEST_F(GraphicsTest, GlyphCellsAreCutAtTheClipRectangle) {
    mode(6);
    s().colour = 1;
    // The block glyph DBh fills the whole cell.
    push({0, 7});
    // The y value names the bottom row of the glyph cell: 7 fills rows 0 to 7, and the 3 used
    // below puts the cell at rows -4 to 3, of which only the lower four appear.
    push_text("\xDB");
    run(Op::draw_text);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(row(y, 0, 8), "111111110") << y;
    mode(6);
    s().colour = 1;
    push({3, 3});
    push_text("\xDB\xDB");
    run(Op::draw_text);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(row(y, 0, 20), "000" + std::string(16, '1') + "00") << y;
    EXPECT_EQ(row(4, 0, 20), std::string(21, '0'));
    // Cut on the left by the clip rectangle: a mask on the first glyph.
    mode(6);
    s().colour = 1;
    op(Op::set_clip, {5, 0, 12, 199});
    push({0, 7});
    push_text("\xDB\xDB");
    run(Op::draw_text);
    // Columns 5 to 12 remain: the last three of the first glyph and the first five of the second.
    EXPECT_EQ(row(0, 0, 15), "0000011111111000");
}

TEST_F(GraphicsTest, EvenColourInvertsTwoColourGlyphsAndStylesChangeRows) {
    mode(6);
    s().colour = 0;
    push({0, 7});
    push_text(" ");
    run(Op::draw_text);
    // A blank glyph comes out fully lit because the even colour 0 inverts the cell.
    EXPECT_EQ(row(0, 0, 7), "11111111");
    mode(6);
    s().colour = 1;
    op(Op::set_text_style, {4});
    push({0, 7});
    push_text("\xDB");
    run(Op::draw_text);
    // The solid block shows the style's mask directly: 55h on even rows and AAh on odd ones,
    // shifted by one pixel from row to row.
    EXPECT_EQ(row(0, 0, 7), "01010101");
    EXPECT_EQ(row(1, 0, 7), "10101010");
}

TEST_F(GraphicsTest, ScreenChannelWrapsScrollsAndMovesInGraphicsModes) {
    mode(6);
    console::State& cs = console::state(m);
    const std::string line(81, '\xDB');
    console::console_output(m,
                            std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    // A line holds 80 glyphs, so the 81st wraps to the second text row, whose bottom row is 15,
    // and leaves x at 8. The output column counts on to 81 and does not restart with the wrap.
    EXPECT_EQ(st().text.y, 15);
    EXPECT_EQ(st().text.x, 8);
    EXPECT_EQ(cs.output_column, 81);
    EXPECT_EQ(pixel(1, 8), 1);  // the wrapped glyph, one pixel in
    EXPECT_EQ(pixel(0, 8), 0);
    const std::string controls = "\r\x08\n";
    console::console_output(
        m, std::span(reinterpret_cast<const uint8_t*>(controls.data()), controls.size()));
    // The backspace after the carriage return finds x already 0 and must not move it below zero.
    // The line feed then goes down one cell, from 15 to 23.
    EXPECT_EQ(st().text.x, 0);
    EXPECT_EQ(st().text.y, 23);
    const uint16_t scrolls = cs.window.scroll_count;
    // From y = 23, 22 line feeds reach 23 + 22 * 8 = 199, the bottom row of the screen. The 23rd
    // finds no room and causes the one scroll.
    for (int i = 0; i < 23; ++i) console::console_output(m, std::string_view("\n"));
    EXPECT_EQ(st().text.y, 199);
    EXPECT_EQ(cs.window.scroll_count, scrolls + 1);
    // The first line has scrolled away; the second is now at the top.
    EXPECT_EQ(pixel(1, 0), 1);
    EXPECT_EQ(pixel(9, 0), 0);
    cs.window.no_scroll = 1;
    console::console_output(m, std::string_view("\n"));
    EXPECT_EQ(cs.window.scroll_count, scrolls + 1);
}

TEST_F(GraphicsTest, ClearAndCursorOpcodesInGraphicsModes) {
    mode(4);
    op(Op::fill_rect, {0, 0, 319, 199});
    run(Op::clear_screen);
    EXPECT_EQ(pixel(100, 100), 0);
    op(Op::set_cursor_row, {3});
    op(Op::set_cursor_column, {100});
    // Rows and columns count from 1, and y is the bottom row of the cell: 3 * 8 - 1 = 23. Column
    // 100 is held to the last one, 40, which starts at x = 39 * 8.
    EXPECT_EQ(st().text.y, 23);
    EXPECT_EQ(st().text.x, 39 * 8);
    run(Op::cursor_row);
    EXPECT_EQ(top_int(), 3);
    run(Op::cursor_column);
    EXPECT_EQ(top_int(), 40);
    interp::drop(m, 2);
    run(Op::text_columns);
    run(Op::text_rows);
    // The columns were pushed first, so they lie one below the rows.
    EXPECT_EQ(top_int(1), 40);
    EXPECT_EQ(top_int(), 25);
}

// ---- the planar driver on the virtual VGA ----

// The machine's own video BIOS and VGA: the planar driver programs the
// graphics controller and reads the planes back.
class PlanarTest : public testing::HandlerTest {
  protected:
    // Detection comes first because the mode set depends on the adapter class. No service is
    // installed over the video interrupt here.
    PlanarTest() {
        detect_adapter(m);
        load_rom_fonts(m);
        set_screen_mode(m, 0x12);
    }
    ScreenModel& s() { return graphics::state(m).model; }
    int pixel(int x, int y) { return graphics::state(m).driver.read_pixel(m, x, y); }
    void op(Op code, std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
        run(code);
    }
};

struct PlanarCombineCase {
    const char* name;
    int write_mode;
    int after;  // colour 3 written over colour 5
};

class PlanarCombining : public PlanarTest,
                        public ::testing::WithParamInterface<PlanarCombineCase> {};

// Pixels 100 to 102 share one byte in each plane, so the zero neighbours show that only the
// addressed bit changes. The results are those of colours 5 and 3: 5 | 3 = 7, 5 ^ 3 = 6 and 5 & 3
// = 1.
TEST_P(PlanarCombining, ThroughTheFunctionRegister) {
    const PlanarCombineCase& c = GetParam();
    ASSERT_EQ(s().adapter, AdapterClass::EgaVga);
    op(Op::set_colour, {5});
    op(Op::plot, {101, 7});
    op(Op::set_write_mode, {c.write_mode});
    op(Op::set_colour, {3});
    op(Op::plot, {101, 7});
    EXPECT_EQ(pixel(101, 7), c.after);
    EXPECT_EQ(pixel(100, 7), 0);
    EXPECT_EQ(pixel(102, 7), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlanarCombining,
                         ::testing::Values(PlanarCombineCase{"Replace", 1, 3},
                                           PlanarCombineCase{"Or", 2, 7},
                                           PlanarCombineCase{"Xor", 3, 6},
                                           PlanarCombineCase{"And", 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// 0-bits of patterns take the pattern background colour on planes.
TEST_F(PlanarTest, PatternZeroBitsTakeTheBackgroundColour) {
    op(Op::set_background, {4});
    op(Op::set_colour, {14});
    op(Op::set_line_pattern, {2});  // F0F0h
    op(Op::line, {3, 10, 102, 10});
    // The line pattern starts at the first point of the line, x = 3, and not at screen column 0.
    // Fill patterns, checked below, are fixed to the screen instead.
    for (int x = 3; x < 19; ++x) EXPECT_EQ(pixel(x, 10), ((x - 3) & 4) ? 4 : 14) << x;
    EXPECT_EQ(pixel(2, 10), 0);
    op(Op::set_fill_pattern, {22});  // F0 F0 F0 F0 0F 0F 0F 0F
    op(Op::fill_rect, {5, 20, 20, 23});
    std::string row;
    // Letters keep colours above 9 readable: 'a' is 0, 'e' the background 4 and 'o' the colour 14.
    for (int x = 4; x <= 21; ++x) row.push_back(static_cast<char>('a' + pixel(x, 20)));
    // Row 20 takes pattern row 20 mod 8 = 4, 0Fh, from bit 7 at x = 0.
    EXPECT_EQ(row, "aoooeeeeooooeeeeoa");
    op(Op::set_fill_pattern, {8});
    EXPECT_EQ(pixel(5, 24), 0);
}

// Coordinates anywhere in the 16-bit range, in every graphics mode of the
// VGA, with the origin far out: nothing is drawn outside the screen and
// nothing reaches beyond video memory (the sanitizer build checks the
// accesses).
class ExtremeCoordinates : public PlanarTest, public ::testing::WithParamInterface<int> {};

// The values are paired so that each serves as both x and y, with neighbours on either side of a
// limit such as 4095 and 4096. The colour pushed by Op::point_colour is dropped in each round, or
// the final depth check would fail.
TEST_P(ExtremeCoordinates, StayOnTheScreen) {
    set_screen_mode(m, static_cast<uint8_t>(GetParam()));
    const std::vector<int32_t> values = {-32768, -4000, -3841, -1, 0, 1, 639, 4095, 4096, 32767};
    for (const int32_t a : values) {
        for (const int32_t b : values) {
            op(Op::line, {a, b, b, a});
            op(Op::line, {a, 0, b, 100});
            op(Op::rectangle, {a, b, 5, 5});
            op(Op::fill_rect, {a, a, b, b});
            op(Op::plot, {a, b});
            op(Op::point_colour, {a, b});
            interp::drop(m);
            interp::push_int(m, a);
            interp::push_int(m, b);
            interp::push_far(m, data::make_temp_string(m, "Ag\xDB"));
            run(Op::draw_text);
        }
    }
    op(Op::set_origin, {32000, -32000});
    op(Op::set_clip, {-5, -5, 70000, 70000});
    EXPECT_EQ(s().clip, s().screen);
    // With this origin the sums leave the 16-bit range: -32000 - 32768 = -64768. A sum that
    // wrapped could land back on the screen.
    op(Op::line, {0, 0, -32768, 32767});
    op(Op::fill_rect, {-32768, -32768, 32767, 32767});
    const std::string text = std::string(300, 'W') + "\r\n\x08\x08";
    for (int i = 0; i < 40; ++i) console::console_output(m, text);
    EXPECT_EQ(depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExtremeCoordinates,
                         ::testing::Values(4, 5, 6, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13));

// ---- fonts ----

TEST_F(GraphicsTest, UserFontHeightFromTheFileSize) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zinrun-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    pc_.dos().drives().mount(2, dir);
    const std::string name = "USER.FNT";
    for (const auto& [size, height] : {std::pair{3584, 14}, {9000, 32}, {200, 0}}) {
        // The stream is a temporary, closed at the end of the statement, so the whole file is on
        // disk before the font is loaded.
        std::ofstream(dir / name, std::ios::binary)
            << std::string(static_cast<size_t>(size), '\x81');
        mode(0x0E);
        push_text(name);
        run(Op::load_font);
        // A glyph set has 256 characters, so the height is the size divided by 256: 3584 gives 14,
        // 9000 gives 35 and is held to 32, and 200 gives 0. With height 0 the 8-line font of the
        // mode stays in use.
        EXPECT_EQ(st().fonts.user.height, height) << size;
        EXPECT_EQ(s().font.height, height ? height : 8) << size;
    }
    std::filesystem::remove_all(dir);
    run(Op::drop_font);
    EXPECT_TRUE(st().fonts.user.glyphs.is_null());
    push_text("NO-SUCH.FNT");
    run(Op::load_font);
    EXPECT_EQ(s().font.height, 8);
    EXPECT_EQ(depth(), 0);
}

}  // namespace
}  // namespace zin::graphics
