// The point lists of arcs, Bezier curves and rounded rectangles, and the
// opcodes of curves, polygons and fills. The opcodes add the origin to
// every coordinate first, as 16-bit screen coordinates.
#include <bit>
#include <cmath>

#include "data/arrays.h"
#include "graphics/curves.h"
#include "graphics/drawing.h"
#include "interp/core/error_codes.h"

namespace zin::graphics {

// Curves and polygons are reduced to lists of screen points, which are then drawn as polylines or
// filled. An opcode pops its operands, adds the origin, builds its list and passes it to the
// drawing routines. arc_points appends one point per degree and always ends with the point at the
// end angle, so several arcs can be chained in one list. The outline settings stored by
// op_set_outline in the shared screen model take effect later, when outline_after_fill runs after
// a fill.
void arc_points(PointList& list, int cx, int cy, int rx, int ry, int start, int sweep) {
    for (int a = start; a < start + sweep; ++a) {
        // Screen rows grow downward, so the sine is subtracted to make angles run
        // counter-clockwise.
        const Point p{cx + int_cos(a, rx), cy - int_sin(a, ry)};
        // On small radii neighbouring degrees fall on the same pixel, and the repeats are skipped.
        // The test also sees a point the caller put in the list beforehand.
        if (!list.empty() && list.back().x == p.x && list.back().y == p.y) continue;
        list.push_back(p);
    }
    // The end point is added without the duplicate test, so even a sweep of 0 yields one point.
    const int end = start + sweep;
    list.push_back(Point{cx + int_cos(end, rx), cy - int_sin(end, ry)});
}

// Per coordinate the polynomial P0 + k1 t + k2 t^2 + k3 t^3 at t = step / 32,
// in fixed point; the shift rounds toward minus infinity.
PointList bezier_points(const std::array<Point, 4>& control) {
    const auto coefficients = [&](int Point::*axis) {
        const int64_t p0 = control[0].*axis, p1 = control[1].*axis;
        const int64_t p2 = control[2].*axis, p3 = control[3].*axis;
        const int64_t k1 = 3 * (p1 - p0);
        const int64_t k2 = 3 * (p2 - p1) - k1;
        // k3 is whatever remains, so that the four terms add up to exactly P3 at t = 1.
        const int64_t k3 = p3 - p0 - k2 - k1;
        return std::array<int64_t, 4>{p0, k1, k2, k3};
    };
    const auto cx = coefficients(&Point::x), cy = coefficients(&Point::y);
    const auto at = [](const std::array<int64_t, 4>& k, int64_t t) {
        // With t in 32nds, all terms are brought over the common denominator 32^3 = 2^15, hence
        // the factors 32 and 1024. Controls 0, 10, 20, 30 give k1 = 30 and k2 = k3 = 0, so step 16
        // yields 491520 >> 15 = 15.
        return static_cast<int>(k[0] + ((((k[3] * t + 32 * k[2]) * t + 1024 * k[1]) * t) >> 15));
    };
    // Starting with the first control point means list.back() is valid in the first call of add.
    PointList list{control[0]};
    const auto add = [&list](Point p) {
        if (list.back().x != p.x || list.back().y != p.y) list.push_back(p);
    };
    // Step 0 repeats the first control point and is dropped. The last control point is added as
    // given instead of being computed, so the list holds at most 33 points, and just one if all
    // the controls coincide.
    for (int t = 0; t < 32; ++t) add(Point{at(cx, t), at(cy, t)});
    add(control[3]);
    return list;
}

PointList rounded_rectangle_points(int x1, int y1, int x2, int y2) {
    // The radius is a quarter of the shorter side in pixels: corners (0, 0) and (39, 19) give (19
    // + 1) / 4 = 5. The corners must be in ascending order, since a negative difference could turn
    // into a huge unsigned radius.
    const int r = static_cast<int>(static_cast<unsigned>(std::min(x2 - x1, y2 - y1) + 1) / 4);
    PointList list;
    // The arcs follow each other counter-clockwise from the right side, each starting at the angle
    // where the last one ended. The straight sides arise from joining the end of one arc to the
    // start of the next.
    arc_points(list, x2 - r, y1 + r, r, r, 0, 90);
    arc_points(list, x1 + r, y1 + r, r, r, 90, 90);
    arc_points(list, x1 + r, y2 - r, r, r, 180, 90);
    arc_points(list, x2 - r, y2 - r, r, r, 270, 90);
    // Repeating the first point closes the outline.
    list.push_back(list.front());
    return list;
}

namespace {

using interp::Machine;
using interp::Op;

void polyline(Machine& m, const PointList& points) {
    draw_polyline(m, points);
}

// The open polyline through all points but the last, in the outline
// colours.
void outline_after_fill(Machine& m, const PointList& points) {
    ScreenModel& s = graphics::state(m).model;
    // The size test also keeps size() - 1 below from wrapping around on an empty list.
    if (s.outline_flag == 0 || points.size() < 2) return;
    const uint8_t colour = s.colour, background = s.background;
    // The drawing colours in the shared model are replaced for this one call and put back
    // afterwards. The low byte is the colour and the high byte the background, so 0E04h means 4 on
    // 14.
    s.colour = static_cast<uint8_t>(s.outline_colours);
    s.background = static_cast<uint8_t>(s.outline_colours >> 8);
    draw_polyline(m, std::span<const Point>(points.data(), points.size() - 1));
    s.colour = colour;
    s.background = background;
}

// Centre, radii and angles of the curve opcodes, in push order.
struct Curve {
    // The angle defaults describe a full turn and stay in place for the curves that push no
    // angles.
    int x = 0, y = 0, rx = 0, ry = 0, a1 = 0, a2 = 360;
};
// Operands are popped from the last pushed: the angles if present, then the radii, y and x. The
// circular forms push a single radius, which serves both axes.
Curve pop_curve(Machine& m, bool elliptic, bool angles) {
    Curve c;
    if (angles) {
        c.a2 = pop16(m);
        c.a1 = pop16(m);
    }
    c.ry = pop16(m);
    c.rx = elliptic ? pop16(m) : c.ry;
    c.y = pop16(m);
    c.x = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    c.x = screen_x(s, c.x);
    c.y = screen_y(s, c.y);
    return c;
}

template <bool kElliptic, bool kAngles>
void op_curve_outline(Machine& m) {
    const Curve c = pop_curve(m, kElliptic, kAngles);
    PointList list;
    // The absolute value keeps the sweep from going negative, which would reduce the arc to its
    // end point.
    arc_points(list, c.x, c.y, c.rx, c.ry, c.a1, std::abs(c.a2 - c.a1));
    polyline(m, list);
}

// A sector stops one degree short of its end angle.
template <bool kElliptic, bool kAngles>
void op_curve_fill(Machine& m) {
    const Curve c = pop_curve(m, kElliptic, kAngles);
    // For angles 0 to 90 the sweep is 89, so the points cover 0 to 89 degrees.
    const int sweep = kAngles ? std::abs(c.a2 - 1 - c.a1) : 360;
    // The centre stands at both ends of the list, so the polygon is closed along both radii.
    PointList list{{c.x, c.y}};
    arc_points(list, c.x, c.y, c.rx, c.ry, c.a1, sweep);
    list.push_back({c.x, c.y});
    fill_polygon(m, list);
    outline_after_fill(m, list);
}

// The first colour is on top of the stack and the flag at the bottom. Colours 4 and 14 are packed
// as 0E04h, the layout outline_after_fill unpacks.
void op_set_outline(Machine& m) {
    const int32_t colour1 = interp::pop_int(m);
    const int32_t colour2 = interp::pop_int(m);
    const int32_t flag = interp::pop_int(m);
    ScreenModel& s = graphics::state(m).model;
    s.outline_flag = static_cast<uint16_t>(flag);
    s.outline_colours = static_cast<uint16_t>((colour1 & 0xFF) | ((colour2 & 0xFF) << 8));
}

// A real outside the 32-bit range gives the 16-bit integer indefinite.
int16_t coordinate_of_real(double v) {
    const double t = std::trunc(v);
    // The comparison is negated so that a NaN, for which every comparison is false, also ends here
    // instead of reaching the cast.
    if (!(std::fabs(t) < 2147483648.0)) return INT16_MIN;
    // Values within 32 bits keep their low word: 70000.0 becomes 4464, and -2.7 has already been
    // truncated to -2.
    return static_cast<int16_t>(static_cast<int32_t>(t));
}

// The first n elements of a one-dimensional numeric array as coordinates.
std::vector<int> read_coordinates(Machine& m, data::ArrayReference array, uint32_t n) {
    const data::ArrayLayout layout = data::array_layout(m, array.descriptor, array.kind);
    // The checks come before any element is read, and the number of dimensions is tested before
    // the size.
    if (layout.dimensions != 1) interp::raise_error(m, interp::kErrorNotOneDimension);
    if (layout.count < n) interp::raise_error(m, interp::kErrorArrayTooSmall);
    if (array.kind == data::ArrayKind::Boolean)
        interp::raise_error(m, interp::kErrorBooleanCoordinates);
    std::vector<int> values(n);
    for (uint32_t i = 0; i < n; ++i) {
        const pc::FarPtr at = data::array_element_address(m, array.descriptor, array.kind, i);
        switch (array.kind) {
            case data::ArrayKind::Real: {
                // The eight bytes of a real are read as two 32-bit halves, low half first.
                const uint64_t bits =
                    m.mem.read32(at) | (uint64_t{m.mem.read32(at.linear() + 4)} << 32);
                values[i] = coordinate_of_real(std::bit_cast<double>(bits));
                break;
            }
            case data::ArrayKind::Int16:
                values[i] = static_cast<int16_t>(m.mem.read16(at));
                break;
            case data::ArrayKind::Byte:
                // Bytes are not sign-extended, so they give coordinates from 0 to 255.
                values[i] = m.mem.read8(at);
                break;
            default:  // 32-bit integers (and string descriptors): the low word
                values[i] = static_cast<int16_t>(m.mem.read16(at));
                break;
        }
    }
    return values;
}

PointList pop_array_points(Machine& m) {
    const int16_t dy = pop16(m);
    const int16_t dx = pop16(m);
    // The arrays and the count are read in place on the stack, with the y array on top, and
    // dropped together once the elements have been fetched.
    const data::ArrayReference ys = data::slot_array(m, 0);
    const data::ArrayReference xs = data::slot_array(m, 1);
    const uint32_t n = static_cast<uint32_t>(interp::slot_int(m, 2));
    // As an unsigned number a negative count becomes very large, so this one test rejects it too.
    if (n > static_cast<uint32_t>(kMaxPolygonEdges))
        interp::raise_error(m, interp::kErrorTooManyEdges);
    const std::vector<int> x = read_coordinates(m, xs, n);
    const std::vector<int> y = read_coordinates(m, ys, n);
    interp::drop(m, 3);
    const ScreenModel& s = graphics::state(m).model;
    PointList points(n);
    // The offset is added first and the sum wrapped to 16 bits before the origin is applied: 32767
    // + 1 becomes -32768.
    for (uint32_t i = 0; i < n; ++i)
        points[i] = Point{screen_x(s, static_cast<int16_t>(x[i] + dx)),
                          screen_y(s, static_cast<int16_t>(y[i] + dy))};
    return points;
}

void op_polyline(Machine& m) {
    polyline(m, pop_array_points(m));
}

void op_fill_polygon(Machine& m) {
    PointList points = pop_array_points(m);
    fill_polygon(m, points);
    outline_after_fill(m, points);
}

void op_bezier(Machine& m) {
    std::array<Point, 4> control{};
    // The last control point is on top of the stack, so the array is filled from its end, y before
    // x.
    for (int i = 3; i >= 0; --i) {
        control[static_cast<size_t>(i)].y = pop16(m);
        control[static_cast<size_t>(i)].x = pop16(m);
    }
    const ScreenModel& s = graphics::state(m).model;
    for (Point& p : control) p = Point{screen_x(s, p.x), screen_y(s, p.y)};
    polyline(m, bezier_points(control));
}

PointList pop_rounded_rectangle(Machine& m) {
    // The declarators are evaluated from left to right, which makes this the required pop order.
    const int16_t y2 = pop16(m), x2 = pop16(m), y1 = pop16(m), x1 = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    int ax = screen_x(s, x1), ay = screen_y(s, y1), bx = screen_x(s, x2), by = screen_y(s, y2);
    // The program may give the corners in any order, but rounded_rectangle_points needs them
    // ascending.
    if (ax > bx) std::swap(ax, bx);
    if (ay > by) std::swap(ay, by);
    return rounded_rectangle_points(ax, ay, bx, by);
}

void op_round_rect(Machine& m) {
    polyline(m, pop_rounded_rectangle(m));
}

void op_fill_round_rect(Machine& m) {
    PointList points = pop_rounded_rectangle(m);
    fill_polygon(m, points);
}

void op_flood_fill(Machine& m) {
    const uint8_t colour = static_cast<uint8_t>(interp::pop_int(m));
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    flood_fill(m, screen_x(s, x), screen_y(s, y), colour);
}

// Every curve and fill first takes the mouse pointer off the screen.
template <void (*kDraw)(Machine&)>
void drawing(Machine& m) {
    hide_mouse_pointer(m);
    kDraw(m);
}

}  // namespace

void register_curve_opcodes(Machine& m) {
    // The first template flag stands for two separate radii, the second for a pair of angles.
    m.set_handler<drawing<op_curve_outline<false, false>>>(Op::circle);
    m.set_handler<drawing<op_curve_outline<true, false>>>(Op::ellipse);
    m.set_handler<drawing<op_curve_outline<false, true>>>(Op::arc);
    m.set_handler<drawing<op_curve_outline<true, true>>>(Op::elliptic_arc);
    m.set_handler<drawing<op_curve_fill<false, false>>>(Op::fill_circle);
    m.set_handler<drawing<op_curve_fill<true, false>>>(Op::fill_ellipse);
    m.set_handler<drawing<op_curve_fill<false, true>>>(Op::fill_sector);
    m.set_handler<drawing<op_curve_fill<true, true>>>(Op::fill_elliptic_sector);
    // This opcode only stores settings and draws nothing, so it is registered without the pointer
    // wrapper.
    m.set_handler<op_set_outline>(Op::set_outline);
    m.set_handler<drawing<op_polyline>>(Op::polyline);
    m.set_handler<drawing<op_fill_polygon>>(Op::fill_polygon);
    m.set_handler<drawing<op_bezier>>(Op::bezier);
    m.set_handler<drawing<op_round_rect>>(Op::round_rect);
    m.set_handler<drawing<op_fill_round_rect>>(Op::fill_round_rect);
    m.set_handler<drawing<op_flood_fill>>(Op::flood_fill);
}

}  // namespace zin::graphics
