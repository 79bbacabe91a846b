// Curves, polygons and fills: the integer trigonometry, the point lists of
// arcs, Bezier curves and rounded rectangles, the polygon filler on small
// shapes, wide lines, the opcodes' errors and the flood fill with its
// limits. Drawing happens in mode 13h, whose pixels are bytes that the test
// reads directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/curves.h"
#include "graphics/drawing.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "interp/core/error_codes.h"
#include "support/handler_fixture.h"

namespace zin::graphics {
namespace {

using interp::Op;

// ---- integer trigonometry ----

struct TrigCase {
    int angle, r, sin, cos;
};

TEST(IntegerTrigonometry, TablePointsAndAnglesBetweenThemTruncateTowardZero) {
    const TrigCase cases[] = {
        {0, 100, 0, 100},   {90, 100, 100, 0},   {180, 100, 0, -100},       {270, 100, -100, 0},
        {360, 100, 0, 100}, {30, 100, 50, 86},   {30, 32767, 16384, 28377}, {45, 1000, 707, 707},
        {1, 1000, 17, 999}, {-30, 100, -50, 86}, {-90, 7, -7, 0},           {135, 10, 7, -7},
        {225, 10, -7, -7},  {315, 10, -7, 7},    {720 + 60, 200, 173, 100}, {60, -200, -173, -100},
        {89, 10, 9, 0},     {91, 10, 9, 0},
    };
    for (const TrigCase& c : cases) {
        EXPECT_EQ(int_sin(c.angle, c.r), c.sin) << c.angle << " " << c.r;
        EXPECT_EQ(int_cos(c.angle, c.r), c.cos) << c.angle << " " << c.r;
    }
    EXPECT_EQ(kSineTable[90], 0x7FFF);
    EXPECT_EQ(kTangentTable[45], 0x7FFF);
    EXPECT_EQ(kTangentTable[44], 31642);
}

TEST(IntegerTrigonometry, VectorAnglesInEveryQuadrant) {
    struct Case {
        int dx, dy, angle;  // dy counted downward, as on the screen
    };
    const Case cases[] = {
        {10, 0, 0},       {0, -10, 90},    {-10, 0, 180},  {0, 10, 270},   {10, -10, 45},
        {-10, -10, 135},  {-10, 10, 225},  {10, 10, 315},  {100, -57, 29}, {57, -100, 61},
        {-100, -57, 151}, {-100, 57, 209}, {100, 57, 331}, {100, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vector_angle(50, 50, 50 + c.dx, 50 + c.dy), c.angle) << c.dx << "," << c.dy;
}

// ---- point lists ----

TEST(PointLists, QuarterArcEndsExactlyAtTheTopAndDropsEqualNeighbours) {
    PointList big;
    arc_points(big, 100, 100, 100, 100, 0, 90);
    EXPECT_EQ(big.size(), 91u);
    PointList small;
    arc_points(small, 100, 100, 5, 5, 0, 90);
    EXPECT_LT(small.size(), 20u);
    for (const PointList* list : {&big, &small}) {
        EXPECT_EQ(list->back().x, 100);
        for (size_t i = 1; i + 1 < list->size(); ++i)
            EXPECT_FALSE((*list)[i].x == (*list)[i - 1].x && (*list)[i].y == (*list)[i - 1].y);
    }
    EXPECT_EQ(big.back().y, 0);
    EXPECT_EQ(small.back().y, 95);
}

TEST(PointLists, BezierStartsAndEndsAtItsEndPointsWithoutRepeats) {
    const PointList list =
        bezier_points({Point{0, 0}, Point{0, 100}, Point{100, 100}, Point{100, 0}});
    ASSERT_GE(list.size(), 3u);
    EXPECT_LE(list.size(), 33u);
    EXPECT_EQ(list.front().x, 0);
    EXPECT_EQ(list.back().x, 100);
    EXPECT_EQ(list.back().y, 0);
    // t = 16: (k3 16 + 32 k2) 16 + 1024 k1) 16 / 32768 with k1 = 300, k2 = -300, k3 = 0 for y.
    EXPECT_EQ(list[16].y, 75);
    EXPECT_EQ(list[16].x, 50);
    const PointList flat = bezier_points({Point{5, 5}, Point{5, 5}, Point{5, 5}, Point{5, 5}});
    EXPECT_EQ(flat.size(), 1u);
}

TEST(PointLists, RoundedRectangleHasCornerRadiusTwelve) {
    const PointList list = rounded_rectangle_points(0, 0, 99, 49);
    // The first arc starts at its centre (99 - 12, 12) plus the radius.
    EXPECT_EQ(list.front().x, 99);
    EXPECT_EQ(list.front().y, 12);
    EXPECT_EQ(list.back().x, list.front().x);
    EXPECT_EQ(list.back().y, list.front().y);
    int top = 99, left = 99;
    for (const Point& p : list) {
        top = std::min(top, p.y);
        left = std::min(left, p.x);
    }
    EXPECT_EQ(top, 0);
    EXPECT_EQ(left, 0);
}

// ---- drawing in mode 13h ----

class CurvesTest : public testing::HandlerTest {
  protected:
    CurvesTest() {
        video_ = pc_.interrupts().install_service(0x10, "test video", [this](pc::Regs& r) {
            if (r.ah() != 0) return;
            pc::BiosDataArea bda = pc_.bda();
            bda.set_video_mode(r.al() & 0x7F);
            bda.set_columns(40);
            bda.set_rows_minus_one(24);
            bda.set_char_height(8);
            bda.set_page_size(0xFA00);
            m.mem.fill(0xA0000, 0x10000, 0);
        });
        s().adapter = AdapterClass::EgaVga;
        load_rom_fonts(m);
        set_screen_mode(m, 0x13);
        m.interp_stack_size = 16384;  // the flood fill's recursion lives in it
    }
    ScreenModel& s() { return graphics::state(m).model; }
    int pixel(int x, int y) { return m.mem.read8(0xA0000 + static_cast<uint32_t>(y) * 320 + x); }
    void put(int x, int y, int c) {
        m.mem.write8(0xA0000 + static_cast<uint32_t>(y) * 320 + x, static_cast<uint8_t>(c));
    }
    void op(Op code, std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
        run(code);
    }
    // Row y from x0 to x1 inclusive: '#' for colour c, '.' otherwise.
    std::string row(int y, int x0, int x1, int c) {
        std::string text;
        for (int x = x0; x <= x1; ++x) text.push_back(pixel(x, y) == c ? '#' : '.');
        return text;
    }
    int count(int c) {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) n += pixel(x, y) == c;
        return n;
    }
    // The bounding box of colour c: left, top, right, bottom.
    Rect box(int c) {
        Rect r{320, 200, -1, -1};
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (pixel(x, y) == c) {
                    r.left = std::min<int16_t>(r.left, static_cast<int16_t>(x));
                    r.top = std::min<int16_t>(r.top, static_cast<int16_t>(y));
                    r.right = std::max<int16_t>(r.right, static_cast<int16_t>(x));
                    r.bottom = std::max<int16_t>(r.bottom, static_cast<int16_t>(y));
                }
        return r;
    }
    void fill(std::vector<Point> points) {
        PointList list(points.begin(), points.end());
        fill_polygon(m, list);
    }
    pc::Subscription video_;
};

TEST_F(CurvesTest, EveryOpcodeIsImplemented) {
    for (const uint16_t op :
         {540, 544, 541, 545, 542, 546, 543, 547, 1028, 534, 535, 326, 537, 539, 812})
        EXPECT_TRUE(m.implemented[op]) << op;
}

// The filler on small shapes: the upper row of each edge is covered, the
// lower one not; the right end of each span is exclusive.
TEST_F(CurvesTest, PolygonFillerCoversUpperRowsAndLeftColumns) {
    s().colour = 1;
    fill({{2, 2}, {6, 2}, {6, 5}, {2, 5}});
    EXPECT_EQ(row(1, 0, 8, 1), ".........");
    EXPECT_EQ(row(2, 0, 8, 1), "..####...");
    EXPECT_EQ(row(4, 0, 8, 1), "..####...");
    EXPECT_EQ(row(5, 0, 8, 1), ".........");
    // A triangle closed by the filler.
    s().colour = 2;
    fill({{20, 0}, {28, 8}, {12, 8}});
    EXPECT_EQ(row(0, 10, 30, 2), ".....................");  // both crossings at 20
    EXPECT_EQ(row(4, 10, 30, 2), "......########.......");
    EXPECT_EQ(box(2), (Rect{13, 1, 26, 7}));
}

TEST_F(CurvesTest, SelfIntersectingStarKeepsItsCentreEmpty) {
    s().colour = 3;
    fill({{50, 10}, {62, 50}, {30, 25}, {70, 25}, {38, 50}});
    EXPECT_EQ(pixel(50, 32), 0);  // the pentagon in the middle
    EXPECT_EQ(pixel(50, 15), 3);  // the top point
    EXPECT_EQ(pixel(33, 26), 3);  // the left point
}

// Several polygons in one call: the even-odd rule across all of them, and
// each open polygon closed in the caller's lists.
TEST_F(CurvesTest, OneFillOfSeveralPolygonsLeavesTheHoleEmpty) {
    s().colour = 9;
    PointList points = {{10, 10}, {40, 10}, {40, 40}, {10, 40},             // open
                        {20, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 20}};  // closed
    std::vector<int> counts = {4, 5};
    fill_polygons(m, points, counts);
    EXPECT_EQ(counts, (std::vector<int>{5, 5}));
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points[4].x, 10);
    EXPECT_EQ(points[4].y, 10);
    EXPECT_EQ(row(25, 9, 41, 9),
              "." + std::string(10, '#') + std::string(10, '.') + std::string(10, '#') + "..");
    EXPECT_EQ(pixel(25, 15), 9);
}

TEST_F(CurvesTest, FillerIsClippedAndSkipsDegenerateShapes) {
    s().colour = 4;
    set_clip(s(), 10, 10, 20, 20);
    fill({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    EXPECT_EQ(box(4), (Rect{10, 10, 19, 20}));  // the right clip column stays out
    reset_clip(s());
    s().colour = 5;
    fill({{100, 100}, {120, 120}});              // two edges
    fill({{100, 130}, {130, 130}, {110, 130}});  // horizontal only
    EXPECT_EQ(count(5), 0);
}

TEST_F(CurvesTest, MoreThan1024EdgesIsError29AndHorizontalEdgesCountTwice) {
    PointList list;
    for (int i = 0; i < 1024; ++i) list.push_back({i % 300, i % 2 == 0 ? 10 : 20});
    std::vector<int> counts{static_cast<int>(list.size())};
    // 1024 edges with the closing one, none horizontal.
    EXPECT_NO_THROW(fill_polygons(m, list, counts));
    PointList flat;
    for (int i = 0; i < 513; ++i) flat.push_back({i % 300, 10});
    flat.push_back({0, 20});
    std::vector<int> flat_counts{static_cast<int>(flat.size())};
    EXPECT_THROW(fill_polygons(m, flat, flat_counts), interp::RuntimeError);
}

TEST_F(CurvesTest, FilledCircleOfRadiusTenCoversItsRowsAndColumns) {
    s().colour = 6;
    op(Op::fill_circle, {100, 100, 10});
    const Rect b = box(6);
    // The vertices next to the top, bottom, left and right ones are one row
    // or column nearer the centre (the sines truncate), so those rows and
    // columns meet only horizontal edges or crossing pairs of equal x.
    EXPECT_EQ(b.top, 91);
    EXPECT_EQ(b.bottom, 108);
    EXPECT_EQ(b.left, 91);
    EXPECT_EQ(b.right, 108);
    EXPECT_EQ(pixel(100, 100), 6);
}

TEST_F(CurvesTest, ArcsRunCounterClockwiseFromTheirFirstAngle) {
    s().colour = 7;
    op(Op::arc, {100, 100, 30, 90, 0});  // 90 to 180
    EXPECT_EQ(pixel(100, 70), 7);
    EXPECT_EQ(pixel(71, 100), 7);  // a polyline leaves out its last pixel
    EXPECT_EQ(pixel(130, 100), 0);
    EXPECT_EQ(box(7), (Rect{71, 70, 100, 100}));
}

TEST_F(CurvesTest, FilledSectorStopsOneDegreeShortAndOutlineLacksTheClosingRadius) {
    op(Op::set_outline, {1, 0, 9});
    s().colour = 8;
    op(Op::fill_sector, {100, 100, 40, 0, 91});
    // The outline runs centre, 0 degrees, ... 90 degrees: no radius back.
    EXPECT_EQ(pixel(120, 100), 9);  // the radius to 0 degrees
    EXPECT_EQ(pixel(100, 80), 8);   // the radius from 90 degrees is filled, not outlined
    EXPECT_EQ(pixel(99, 80), 0);
    EXPECT_EQ(pixel(110, 90), 8);
    EXPECT_EQ(pixel(140, 100), 9);  // 0 degrees on the outlined arc
    m.mem.fill(0xA0000, 0x10000, 0);
    op(Op::set_outline, {0, 0, 9});
    op(Op::fill_sector, {100, 100, 40, 0, 90});
    EXPECT_EQ(count(9), 0);
}

TEST_F(CurvesTest, WideRightAngleGetsARoundJoinOfRadiusTwo) {
    s().colour = 10;
    s().line_width = 5;
    s().line_join = 2;
    const std::vector<Point> corner = {{50, 50}, {100, 50}, {100, 100}};
    draw_polyline(m, corner);
    // h = 3: the horizontal segment covers rows 47 to 52.
    EXPECT_EQ(row(46, 60, 60, 10), ".");
    EXPECT_EQ(row(47, 60, 60, 10), "#");
    EXPECT_EQ(row(52, 60, 60, 10), "#");
    EXPECT_EQ(row(53, 60, 60, 10), ".");
    // The quadrilaterals leave the outer corner (100..102, 47..49) open; the
    // disc of radius 2 at (100, 50) covers x 98 to 101 on row 49 and 99 to
    // 100 on row 48.
    EXPECT_EQ(row(48, 99, 102, 10), "##..");
    EXPECT_EQ(row(49, 98, 102, 10), "####.");
    EXPECT_EQ(pixel(101, 47), 0);
    m.mem.fill(0xA0000, 0x10000, 0);
    s().line_join = 0;
    draw_polyline(m, corner);
    // The bevel: the triangle (100, 50), (100, 47), (103, 50).
    EXPECT_EQ(row(47, 99, 102, 10), "#...");
    EXPECT_EQ(row(48, 99, 102, 10), "##..");
    EXPECT_EQ(row(49, 99, 102, 10), "###.");
}

TEST_F(CurvesTest, LineOpcodeIsWideAboveWidthOneWithCaps) {
    s().colour = 11;
    op(Op::set_line_width, {7});
    op(Op::set_line_end, {1});
    op(Op::line, {50, 50, 100, 50});
    // h = 4: rows 46 to 53, and square caps 4 pixels beyond each end.
    EXPECT_EQ(box(11), (Rect{46, 46, 103, 53}));
    m.mem.fill(0xA0000, 0x10000, 0);
    op(Op::set_line_end, {0});
    op(Op::line, {50, 50, 100, 50});
    EXPECT_EQ(box(11), (Rect{50, 46, 99, 53}));
    m.mem.fill(0xA0000, 0x10000, 0);
    op(Op::set_line_width, {1});
    op(Op::line, {50, 50, 100, 50});
    EXPECT_EQ(box(11), (Rect{50, 50, 100, 50}));
}

TEST_F(CurvesTest, DiscIsClippedAndSkippedWithItsCentreOutside) {
    s().colour = 12;
    fill_disc(m, 100, 100, 10);
    EXPECT_EQ(box(12), (Rect{90, 90, 109, 110}));
    m.mem.fill(0xA0000, 0x10000, 0);
    set_clip(s(), 0, 0, 95, 95);
    fill_disc(m, 100, 100, 10);
    EXPECT_EQ(count(12), 0);
    fill_disc(m, 90, 90, 10);
    EXPECT_EQ(box(12), (Rect{80, 80, 95, 95}));
}

// Operands at the ends of their ranges: every shape stays inside the frame
// (the 1536 bytes behind the 64000 of mode 13h stay 0) or raises error 29.
TEST_F(CurvesTest, ExtremeOperandsStayOnTheScreen) {
    struct Case {
        Op op;
        std::vector<int32_t> args;
        int width = 1, join = 0, end = 0;
    };
    const Case cases[] = {
        {Op::fill_circle, {160, 100, 32767}},
        {Op::fill_ellipse, {0, 0, -32768, 32767}},
        {Op::circle, {-32768, -32768, 32767}},
        {Op::arc, {100, 100, 50, -32768, 32767}},
        {Op::fill_sector, {100, 100, 50, 32767, -32768}},
        {Op::fill_elliptic_sector, {319, 199, 400, 3, 10, 11}},
        {Op::bezier, {-32768, 32767, 32767, -32768, -32768, -32768, 32767, 32767}},
        {Op::round_rect, {-32768, -32768, 32767, 32767}},
        {Op::fill_round_rect, {32767, 32767, -32768, -32768}},
        {Op::line, {0, 0, 319, 199}, 65535, 1, 3},
        {Op::line, {-32768, 5, 32767, 6}, 40, 2, 2},
        {Op::rectangle, {10, 10, 12, 11}, 65535, 1, 1},
        {Op::rectangle, {-30000, -30000, 30000, 30000}, 9, 0, 1},
        {Op::circle, {160, 100, 60}, 30, 1, 0},
        {Op::ellipse, {160, 100, 300, 1}, 3, 2, 2},
        {Op::flood_fill, {-32768, -32768, 1}},
        {Op::flood_fill, {319, 199, 255}},
    };
    for (const Case& c : cases) {
        s().line_width = static_cast<uint16_t>(c.width);
        s().line_join = static_cast<uint16_t>(c.join);
        s().line_end = static_cast<uint16_t>(c.end);
        s().colour = static_cast<uint8_t>(s().colour + 1);
        for (int32_t v : c.args) interp::push_int(m, v);
        const interp::ErrorCode error = error_of(c.op);
        EXPECT_TRUE(error == 0 || error == interp::kErrorTooManyEdges)
            << static_cast<int>(c.op) << ": " << error;
        m.sp = interp::dseg::kEvalStackBase;
        for (uint32_t at = 64000; at < 0x10000; ++at)
            ASSERT_EQ(m.mem.read8(0xA0000 + at), 0) << static_cast<int>(c.op) << " at " << at;
    }
}

// ---- flood fill ----

TEST_F(CurvesTest, FloodFillStopsAtTheBorderAndEveryOtherColour) {
    s().colour = 15;
    op(Op::rectangle, {10, 10, 60, 40});
    put(30, 25, 4);  // an island of another colour stays
    s().colour = 2;
    op(Op::flood_fill, {20, 20, 0});
    EXPECT_EQ(row(25, 9, 61, 2), ".." + std::string(19, '#') + "." + std::string(29, '#') + "..");
    EXPECT_EQ(pixel(30, 25), 4);
    EXPECT_EQ(pixel(5, 5), 0);
    EXPECT_EQ(count(2), 49 * 29 - 1);
}

TEST_F(CurvesTest, FloodFillOnTheForegroundColourOrOutsideTheClipDoesNothing) {
    s().colour = 3;
    op(Op::fill_rect, {0, 0, 319, 199});
    op(Op::flood_fill, {5, 5, 0});
    EXPECT_EQ(count(3), 320 * 200);
    s().colour = 4;
    set_clip(s(), 10, 10, 20, 20);
    op(Op::flood_fill, {5, 5, 0});
    EXPECT_EQ(count(4), 0);
    // A border colour that is never met: the fill stops at the clip rectangle.
    op(Op::flood_fill, {15, 15, 0});
    EXPECT_EQ(count(4), 121);
    EXPECT_EQ(box(4), (Rect{10, 10, 20, 20}));
}

TEST_F(CurvesTest, FloodFillWithAPatternSkipsTheBackgroundSeedAndEnds) {
    // Seed colour = pattern background colour: nothing, as it could never end.
    s().colour = 5;
    s().background = 0;
    select_fill_pattern(s(), 4);
    op(Op::flood_fill, {100, 100, 0});
    EXPECT_EQ(count(5), 0);
    // Exclusive or with colour 0 leaves every pixel in the seed colour: the
    // fill still covers the area once and ends.
    s().background = 7;
    select_fill_pattern(s(), 8);
    set_write_mode(m, 3);
    s().colour = 0;
    put(0, 0, 1);
    op(Op::flood_fill, {100, 100, 0});
    EXPECT_EQ(count(0), 320 * 200 - 1);
    set_write_mode(m, 1);
}

TEST_F(CurvesTest, FloodFillDeeperThanTheStackLeavesBranchesUnfilled) {
    // A comb: 150 teeth hanging from a bar, each reached by its own level.
    s().colour = 15;
    for (int x = 0; x < 300; x += 2) op(Op::line, {x + 1, 11, x + 1, 199});
    op(Op::line, {0, 10, 319, 10});
    s().colour = 2;
    const uint16_t full = m.interp_stack_size;
    op(Op::flood_fill, {0, 100, 0});
    const int all = count(2);
    m.mem.fill(0xA0000, 0x10000, 0);
    s().colour = 15;
    for (int x = 0; x < 300; x += 2) op(Op::line, {x + 1, 11, x + 1, 199});
    op(Op::line, {0, 10, 319, 10});
    s().colour = 2;
    m.interp_stack_size = 2 + kFloodStackReserve + 3 * kFloodFrameBytes;
    op(Op::flood_fill, {0, 100, 0});
    m.interp_stack_size = full;
    EXPECT_GT(count(2), 0);
    EXPECT_LT(count(2), all);
}

TEST_F(CurvesTest, UserBreakAbandonsTheFill) {
    s().colour = 2;
    m.event_flags = interp::kEventBreak;
    op(Op::flood_fill, {100, 100, 0});
    m.event_flags = 0;
    EXPECT_LT(count(2), 320 * 200);
}

}  // namespace
}  // namespace zin::graphics
