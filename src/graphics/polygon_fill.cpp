// The scan-line polygon filler (even-odd rule). Each edge covers its upper
// row but not its lower one, so that two edges meeting at a vertex give one
// crossing there; horizontal edges give none.
#include <algorithm>
#include <climits>

#include "graphics/curves.h"
#include "interp/core/error_codes.h"

namespace zin::graphics {

namespace {

// One polygon side, upper end first; dx is the signed x distance from there to the lower end.
struct Edge {
    int x_upper, y_upper, dx, y_lower;
};

}  // namespace

// The polygons' points lie back to back, with one length each in counts. Both arguments are
// changed: an open polygon gets its first point appended and its count raised.
void fill_polygons(interp::Machine& m, PointList& points, std::vector<int>& counts) {
    int edges = 0;
    size_t start = 0;
    for (int& count : counts) {
        const size_t n = static_cast<size_t>(std::max(count, 0));
        if (start + n > points.size()) break;
        if (n >= 2) {
            const Point first = points[start];
            const Point last = points[start + n - 1];
            if (last.x != first.x || last.y != first.y) {
                // The insertion shifts all later polygons by one point, so start must advance by
                // the raised count. The first point is held as a copy because the insertion may
                // reallocate the vector.
                points.insert(points.begin() + static_cast<std::ptrdiff_t>(start + n), first);
                ++count;
            }
            // A horizontal edge counts double towards the limit: a closed upright rectangle costs
            // 2 + 2 + 1 + 1 = 6.
            for (size_t i = start + 1; i < start + static_cast<size_t>(count); ++i)
                edges += points[i].y == points[i - 1].y ? 2 : 1;
        }
        start += static_cast<size_t>(count);
    }
    if (edges > kMaxPolygonEdges) interp::raise_error(m, interp::kErrorTooManyEdges);

    int top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;
    for (size_t i = 0; i < start && i < points.size(); ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
        left = std::min(left, points[i].x);
        right = std::max(right, points[i].x);
    }
    std::vector<Edge> records;
    start = 0;
    for (const int count : counts) {
        const size_t n = static_cast<size_t>(std::max(count, 0));
        if (start + n > points.size()) break;
        for (size_t i = start + 1; n >= 2 && i < start + n; ++i) {
            Point p = points[i - 1], q = points[i];
            // With the upper end first, the height is never negative and dx alone carries the
            // slant.
            if (p.y > q.y) std::swap(p, q);
            records.push_back(Edge{p.x, p.y, q.x - p.x, q.y});
        }
        start += n;
    }
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    const Rect& c = s.clip;
    // Leaving here, before begin_draw, owes no end_draw. A two-point polygon, once closed, gives
    // just two edges.
    if (records.size() < 3 || right < c.left || left > c.right || bottom < c.top || top > c.bottom)
        return;
    std::stable_sort(records.begin(), records.end(),
                     [](const Edge& a, const Edge& b) { return a.y_upper < b.y_upper; });

    const GraphicsDriver& d = st.driver;
    d.begin_draw(m);
    std::vector<const Edge*> active;
    std::vector<int> crossings;
    size_t next = 0;
    const int last_row = std::min<int>(bottom, c.bottom);
    for (int y = std::max<int>(top, c.top); y <= last_row; ++y) {
        // Sorting by y_upper lets one index admit edges. On the first row this also takes in edges
        // that began above the clip rectangle; the erase below then drops those already ended.
        while (next < records.size() && records[next].y_upper <= y)
            active.push_back(&records[next++]);
        std::erase_if(active, [y](const Edge* e) { return e->y_lower <= y; });
        crossings.clear();
        for (const Edge* e : active) {
            const int height = e->y_lower - e->y_upper;
            if (height == 0) continue;
            // The product is formed in 64 bits before dividing. From (10, 0) to (4, 4), row 3
            // gives 10 + 3 * -6 / 4 = 6, truncated towards zero.
            crossings.push_back(e->x_upper +
                                static_cast<int>(int64_t{y - e->y_upper} * e->dx / height));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int x0 = crossings[i], x1 = crossings[i + 1];
            if (x0 == x1 || x0 >= c.right || x1 <= c.left) continue;
            // fill_span does not clip, so the ends are cut here.
            x0 = std::max<int>(x0, c.left);
            x1 = std::min<int>(x1, c.right);
            // The pattern row follows the screen row, not the polygon's top: row 13 uses entry 5.
            d.fill_span(m, x0, x1, y, s.fill_pattern[static_cast<size_t>(y & 7)]);
        }
    }
    d.end_draw(m);
}

void fill_polygon(interp::Machine& m, PointList& points) {
    std::vector<int> counts{static_cast<int>(points.size())};
    fill_polygons(m, points, counts);
}

}  // namespace zin::graphics
