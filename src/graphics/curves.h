// Curves, polygons and fills: the integer trigonometry, the point lists of
// arcs, Bezier curves and rounded rectangles, the scan-line polygon filler,
// wide lines with their joins and end caps, the filled disc and the flood
// fill. Coordinates are screen pixels (the origin already added).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/drawing.h"
#include "graphics/state.h"

namespace zin::graphics {

// sin(k degrees) * 32767 rounded to nearest, k = 0 to 90.
extern const std::array<int16_t, 91> kSineTable;
// tan(k degrees) * 32767 truncated, k = 0 to 45.
extern const std::array<int16_t, 46> kTangentTable;

// The table sine of a whole-degree angle of any size, -32767 to 32767.
int table_sine(int angle);
// r * sin(angle) / 32767, the quotient truncated toward zero.
int int_sin(int angle, int r);
int int_cos(int angle, int r);

// The direction from the first to the second point in whole degrees 0 to
// 359, counter-clockwise from +x with screen y counted upward.
int vector_angle(int x1, int y1, int x2, int y2);

using PointList = std::vector<Point>;

// Appends the vertices of an arc from `start` counter-clockwise over
// `sweep` degrees (one per degree, a point equal to the one before it left
// out, the end point always appended).
void arc_points(PointList& list, int cx, int cy, int rx, int ry, int start, int sweep);

// The polyline of a cubic Bezier curve through its four control points.
PointList bezier_points(const std::array<Point, 4>& control);

// The closed outline of the rounded rectangle with these (ordered) corners.
PointList rounded_rectangle_points(int x1, int y1, int x2, int y2);

// The most edges one fill takes (error 29 beyond).
inline constexpr int kMaxPolygonEdges = 1024;

// Fills the polygons with the even-odd rule and the fill pattern. `counts`
// gives the point count of each polygon, whose points follow one another in
// `points`; a polygon of 2 or more points that does not end at its first
// point is closed here, so both lists grow. Error 29 beyond 1024 edges.
void fill_polygons(interp::Machine& m, PointList& points, std::vector<int>& counts);
void fill_polygon(interp::Machine& m, PointList& points);

// The polyline with the line width, join and end style of the ScreenModel.
void draw_wide_polyline(interp::Machine& m, std::span<const Point> points);

// The filled disc of wide-line joins and caps (midpoint method); nothing
// when cx lies outside the clip rectangle horizontally.
void fill_disc(interp::Machine& m, int cx, int cy, int radius);

// Fills the area of the seed pixel's colour around (x, y); `colour` is the
// fill colour of the two-colour modes.
void flood_fill(interp::Machine& m, int x, int y, uint8_t colour);

// The byte count of the machine stack that one level of the flood fill
// takes, and the reserve below which a level returns unfilled.
inline constexpr int kFloodFrameBytes = 16;
inline constexpr int kFloodStackReserve = 128;

// Registers the opcodes of curves, polygons and fills (curves.cpp).
void register_curve_opcodes(interp::Machine& m);

}  // namespace zin::graphics
