// The flood fill: a recursive scan-line fill whose levels live in a list of
// frames here, limited by the machine stack that the run time's own
// recursion would take, so that a fill deeper than the stack leaves its
// deepest branches unfilled instead of overrunning anything.
#include <algorithm>
#include <vector>

#include "graphics/curves.h"
#include "graphics/drivers.h"

namespace zin::graphics {

namespace {

// One level of fill_from: where it resumes after the level it called.
enum class Step : uint8_t { FirstProbe, SecondProbe, Turn, RowAbove, RowBelow };

struct Frame {
    int y;
    int left, right, middle;
    int next_x;  // the row loops: the next column to look at
    Step step;
};

class FloodFill {
  public:
    FloodFill(interp::Machine& m, int seed, const std::array<uint8_t, 8>& pattern, size_t depth)
        : m_(m),
          st_(graphics::state(m)),
          clip_(st_.model.clip),
          seed_(seed),
          pattern_(pattern),
          max_depth_(depth),
          width_(clip_.right - clip_.left + 1),
          filled_(static_cast<size_t>(width_) * static_cast<size_t>(clip_.bottom - clip_.top + 1)),
          colours_(filled_.size()),
          row_read_(static_cast<size_t>(clip_.bottom - clip_.top + 1)),
          planar_(st_.driver_set == &planar_driver_set()) {}

    void run(int x, int y) {
        if (!enter(x, y)) return;
        while (!frames_.empty()) {
            if (m_.event_flags.load() & interp::kEventBreak) return;
            Frame& f = frames_.back();
            switch (f.step) {
                case Step::FirstProbe: {
                    f.step = Step::SecondProbe;
                    int s = f.y + dir_;
                    if (!inside_rows(s)) break;
                    while (s >= clip_.top && is_seed(f.middle, s)) --s;
                    const int t = (f.y + s) / 2;
                    if (inside_rows(t) && is_seed(f.middle, t)) enter(f.middle, t);
                    break;
                }
                case Step::SecondProbe: {
                    f.step = Step::Turn;
                    int s = f.y + dir_;
                    while (is_seed(f.middle, s)) ++s;
                    const int t = (f.y + s) / 2;
                    if (is_seed(f.middle, t)) enter(f.middle, t);
                    break;
                }
                case Step::Turn:
                    dir_ = -dir_;
                    f.step = Step::RowAbove;
                    f.next_x = f.left + 1;
                    break;
                case Step::RowAbove:
                case Step::RowBelow: {
                    const int row = f.step == Step::RowAbove ? f.y - 1 : f.y + 1;
                    while (f.next_x < f.right && !is_seed(f.next_x, row)) ++f.next_x;
                    if (f.next_x < f.right) {
                        const int x = f.next_x++;
                        enter(x, row);
                    } else if (f.step == Step::RowAbove) {
                        f.step = Step::RowBelow;
                        f.next_x = f.left + 1;
                    } else {
                        frames_.pop_back();
                    }
                    break;
                }
            }
        }
    }

  private:
    bool inside_rows(int y) const { return y >= clip_.top && y <= clip_.bottom; }

    size_t index(int x, int y) const {
        return static_cast<size_t>(y - clip_.top) * static_cast<size_t>(width_) +
               static_cast<size_t>(x - clip_.left);
    }

    // A pixel that this fill has written never counts as seed again, also
    // where the write mode or the pattern left it in the seed colour: a
    // fill that repeated itself on such pixels would never end. The others
    // keep their colour while the fill runs, so each row of the clip
    // rectangle is read once, when the fill first looks at it.
    bool is_seed(int x, int y) {
        if (x < clip_.left || x > clip_.right || !inside_rows(y)) return false;
        const size_t at = index(x, y);
        if (filled_[at]) return false;
        if (!row_read_[static_cast<size_t>(y - clip_.top)]) read_row(y);
        return colours_[at] == seed_;
    }

    void read_row(int y) {
        row_read_[static_cast<size_t>(y - clip_.top)] = true;
        uint8_t* row = colours_.data() + index(clip_.left, y);
        if (planar_) {
            read_planar_row(m_, y, clip_.left, clip_.right, row);
            return;
        }
        for (int x = clip_.left; x <= clip_.right; ++x)
            row[x - clip_.left] = static_cast<uint8_t>(st_.driver.read_pixel(m_, x, y));
    }

    // The start of fill_from(x, y): the run of seed pixels through x is
    // filled and a frame pushed for the probes and the rows beside it.
    bool enter(int x, int y) {
        if (frames_.size() >= max_depth_) return false;
        if (x < clip_.left || x > clip_.right || !inside_rows(y)) return false;
        int left = x;
        while (left >= clip_.left && is_seed(left, y)) --left;
        int right = x + 1;
        while (right <= clip_.right && is_seed(right, y)) ++right;
        if (right > left + 1) {
            std::fill(filled_.begin() + static_cast<std::ptrdiff_t>(index(left + 1, y)),
                      filled_.begin() + static_cast<std::ptrdiff_t>(index(right - 1, y)) + 1, true);
            st_.driver.fill_span(m_, left + 1, right, y, pattern_[static_cast<size_t>(y & 7)]);
        }
        frames_.push_back(Frame{y, left, right, (left + right) / 2, 0, Step::FirstProbe});
        return true;
    }

    interp::Machine& m_;
    State& st_;
    const Rect clip_;
    const int seed_;
    const std::array<uint8_t, 8> pattern_;
    const size_t max_depth_;
    const int width_;
    std::vector<bool> filled_;
    std::vector<uint8_t> colours_;
    std::vector<bool> row_read_;
    const bool planar_;
    std::vector<Frame> frames_;
    int dir_ = 1;
};

bool solid(const std::array<uint8_t, 8>& pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

void flood_fill(interp::Machine& m, int x, int y, uint8_t colour) {
    State& st = graphics::state(m);
    ScreenModel& s = st.model;
    const uint8_t mask = static_cast<uint8_t>(s.colours - 1);
    colour &= mask;
    s.colour &= mask;
    s.background &= mask;
    const uint8_t kept_colour = s.colour, kept_background = s.background;
    std::array<uint8_t, 8> pattern = s.fill_pattern;
    if (s.colours == 2) {
        s.colour = colour;
        s.background = colour;
        pattern.fill(0xFF);
    }
    const bool is_solid = solid(pattern);
    const int seed = read_pixel_clipped(m, x, y);
    if (seed >= 0 && seed != s.colour && (is_solid || seed != s.background)) {
        if (is_solid) s.background = s.colour;
        // The machine stack runs from the top of the interpreter stack block
        // down to the procedure stack.
        const int free_bytes = int{m.interp_stack_size} - 2 - m.proc_sp - kFloodStackReserve;
        const size_t depth =
            free_bytes > 0 ? static_cast<size_t>(free_bytes / kFloodFrameBytes) : 0;
        st.driver.begin_draw(m);
        FloodFill(m, seed, pattern, depth).run(x, y);
        st.driver.end_draw(m);
    }
    s.colour = kept_colour;
    s.background = kept_background;
}

}  // namespace zin::graphics
