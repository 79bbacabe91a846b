// Lines wider than one pixel: each segment a filled quadrilateral, the
// vertices joined by a bevel, a mitre or a disc, the two ends of an open
// polyline capped. Everything is filled with the fill pattern.
#include <algorithm>

#include "graphics/curves.h"

namespace zin::graphics {

namespace {

int turn_into_half_circle(int n) {
    n %= 360;
    if (n > 180) n -= 360;
    if (n < -180) n += 360;
    return n;
}

void fill_points(interp::Machine& m, std::initializer_list<Point> corners) {
    PointList list(corners);
    fill_polygon(m, list);
}

// A disc is drawn only where the rows around the point meet the clip
// rectangle.
void round_at(interp::Machine& m, Point v, int h) {
    const Rect& c = graphics::state(m).model.clip;
    if (v.y + h < c.top || v.y - h > c.bottom) return;
    fill_disc(m, v.x, v.y, h - 1);
}

// The join at vertex v from the incoming direction `in` to the outgoing
// direction `out` (degrees of the segments' vectors), on the outer side of
// the turn.
void join(interp::Machine& m, Point v, int in, int out, int h, int style) {
    const int n = turn_into_half_circle(out - in);
    const int half = (n <= 0 ? n + 180 : 180 - n) / 2;
    if (half == 0) return;
    if (style == 2) {
        round_at(m, v, h);
        return;
    }
    const int side = n <= 0 ? 90 : -90;
    const Point a{v.x + int_cos(in + side, h), v.y - int_sin(in + side, h)};
    const Point b{v.x + int_cos(out + side, h), v.y - int_sin(out + side, h)};
    if (style == 0) {
        fill_points(m, {v, a, b});
        return;
    }
    const int length = h * 32767 / table_sine(half);
    const int angle = (in + out) / 2 - (in < out ? 180 : 0) + 90;
    const Point tip{v.x + int_cos(angle, length), v.y - int_sin(angle, length)};
    fill_points(m, {v, a, tip, b});
}

// The cap at end point p; `t` points away from the line, `d` turns it to
// the line's side.
void cap(interp::Machine& m, Point p, int t, int d, int h, int style) {
    if (style == 0) return;
    if (style == 2) {
        round_at(m, p, h);
        return;
    }
    const int u = t - d;
    const Point q1{p.x + int_sin(u, h), p.y + int_cos(u, h)};
    const Point q2{p.x - int_sin(u, h), p.y - int_cos(u, h)};
    const Point ahead{int_sin(t, h), int_cos(t, h)};
    if (style == 1) {
        fill_points(
            m, {q1, q2, {q2.x + ahead.x, q2.y + ahead.y}, {q1.x + ahead.x, q1.y + ahead.y}, q1});
    } else if (style == 3) {
        const Point tip{p.x + ahead.x, p.y + ahead.y};
        fill_points(m, {q1, q2, tip, tip, q1});
    }
}

}  // namespace

void draw_wide_polyline(interp::Machine& m, std::span<const Point> points) {
    if (points.size() < 2) return;
    const ScreenModel& s = graphics::state(m).model;
    const int h = (s.line_width + 1) / 2;
    const int join_style = s.line_join == 3 ? 2 : s.line_join;
    const int end_style = s.line_end;
    // The direction of each segment; the quadrilateral's sides lie at the
    // perpendicular g = direction + 90.
    std::vector<int> direction(points.size() - 1);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Point p = points[i], q = points[i + 1];
        direction[i] = vector_angle(p.x, p.y, q.x, q.y);
        const int g = direction[i] + 90;
        int ox = int_cos(g, h);
        const int oy = int_sin(g, h);
        if (ox == oy) ox += ox < 0 ? -1 : 1;
        fill_points(m, {{p.x - ox, p.y + oy},
                        {q.x - ox, q.y + oy},
                        {q.x + ox, q.y - oy},
                        {p.x + ox, p.y - oy}});
    }
    for (size_t i = 1; i + 1 < points.size(); ++i)
        join(m, points[i], direction[i - 1], direction[i], h, join_style);
    const Point first = points.front(), last = points.back();
    if (first.x == last.x && first.y == last.y) {
        join(m, first, direction.back(), direction.front(), h, join_style);
        return;
    }
    cap(m, first, direction.front() + 90 + 180, -90, h, end_style);
    cap(m, last, direction.back() + 90, 90, h, end_style);
}

void fill_disc(interp::Machine& m, int cx, int cy, int radius) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    const Rect& c = s.clip;
    if (cx < c.left || cx > c.right) return;
    const GraphicsDriver& d = st.driver;
    const auto rows = [&](int x, int y) {
        const int x0 = std::max<int>(cx - x, c.left);
        const int x1 = std::min<int>(cx + x - 1, c.right);
        if (x1 < x0) return;
        for (const int row : {cy + y, cy - y})
            if (row >= c.top && row <= c.bottom)
                d.fill_span(m, x0, x1 + 1, row, s.fill_pattern[static_cast<size_t>(row & 7)]);
    };
    const int64_t a2 = int64_t{radius} * radius, b2 = a2;
    int x = 0, y = radius;
    int64_t dd = b2 - a2 * radius + a2 / 4;
    int64_t px = 0, py = 2 * a2 * radius;
    d.begin_draw(m);
    while (px < py) {
        rows(x, y);
        if (dd > 0) {
            --y;
            py -= 2 * a2;
            dd -= py;
        }
        ++x;
        px += 2 * b2;
        dd += b2 + px;
    }
    dd += (3 * (a2 - b2) / 2 - (px + py)) / 2;
    while (y >= 0) {
        rows(x, y);
        if (dd < 0) {
            ++x;
            px += 2 * b2;
            dd += px;
        }
        --y;
        py -= 2 * a2;
        dd += a2 - py;
    }
    d.end_draw(m);
}

}  // namespace zin::graphics
