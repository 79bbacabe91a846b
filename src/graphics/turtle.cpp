// The turtle command language. A byte above 40h starts a command: it and
// the next byte, both with bit 5 cleared, name it; bytes at or below 40h
// between commands are skipped, and a pair that names no command skips
// only its first byte. Numbers follow as decimal text, or come from the
// opcode's extra operands once the text is used up.
#include "graphics/turtle.h"

#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "data/number_parse.h"
#include "data/string_heap.h"
#include "graphics/state.h"
#include "math/functions.h"

namespace zin::graphics {

namespace {

using interp::Machine;
using interp::Op;

enum Field : size_t { X, Y, Heading, XScale, YScale, Pen };

// A scale is set and the pen is down when the top 16 bits of the real are
// nonzero (-1.0 has BFF0h there).
bool top_word_set(double value) {
    return (std::bit_cast<uint64_t>(value) >> 48) != 0;
}

// Truncated toward zero into 16 bits; values beyond them saturate, and a
// value that is no number gives the integer indefinite 8000h.
int16_t chop16(double value) {
    if (std::isnan(value)) return INT16_MIN;
    const double t = std::trunc(value);
    if (t <= INT16_MIN) return INT16_MIN;
    if (t >= INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(t);
}

// The low byte of a value truncated toward zero to 32 bits (indefinite,
// low byte 0, beyond them).
uint8_t low_byte(double value) {
    if (!(std::fabs(value) < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(std::trunc(value)));
}

constexpr uint16_t pair(char a, char b) {
    return static_cast<uint16_t>((uint8_t(a) << 8) | uint8_t(b));
}

class Runner {
  public:
    Runner(Machine& m, std::string_view text, double p, double q)
        : m_(m), t_(graphics::state(m).turtle), text_(text), extra_{p, q} {}

    void run() {
        while (text_.size() - at_ >= 2) {
            const uint8_t first = static_cast<uint8_t>(text_[at_]);
            if (first <= 0x40) {
                ++at_;
                continue;
            }
            const uint16_t command =
                static_cast<uint16_t>(((first & 0xDF) << 8) | (uint8_t(text_[at_ + 1]) & 0xDF));
            at_ += 2;
            if (!execute(command)) --at_;
        }
    }

  private:
    // False when the pair names no command.
    bool execute(uint16_t command) {
        auto& f = t_.fields;
        switch (command) {
            case pair('F', 'D'):
                forward(number());
                return true;
            case pair('B', 'K'):
                forward(-number());
                return true;
            case pair('R', 'T'):
                f[Heading] += number();
                return true;
            case pair('L', 'T'):
                f[Heading] -= number();
                return true;
            case pair('T', 'T'):
                f[Heading] = number();
                return true;
            case pair('M', 'A'):
            case pair('D', 'A'): {
                const double x = number();
                const double y = number();
                f[X] = x;
                f[Y] = y;
                finish_move(command == pair('D', 'A'));
                return true;
            }
            case pair('M', 'R'):
            case pair('D', 'R'): {
                const double dx = number();
                const double dy = number();
                f[X] += dx;
                f[Y] += dy;
                finish_move(command == pair('D', 'R'));
                return true;
            }
            case pair('S', 'X'):
                f[XScale] = number();
                return true;
            case pair('S', 'Y'):
                f[YScale] = number();
                return true;
            case pair('C', 'O'):
                graphics::state(m_).model.colour = low_byte(number());
                return true;
            case pair('P', 'U'):
                f[Pen] = 0.0;
                return true;
            case pair('P', 'D'):
                f[Pen] = -1.0;
                return true;
            default:
                return false;
        }
    }

    // The next extra operand, once each; 0 after them.
    double take_extra() { return taken_ < extra_.size() ? extra_[taken_++] : 0.0; }

    double number() {
        if (at_ >= text_.size()) return take_extra();
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == ',' || text_[at_] == ';'))
            ++at_;
        if (at_ >= text_.size()) return take_extra();
        const data::ParsedNumber n = data::parse_number(text_.substr(at_));
        if (!n.is_number()) return 0.0;
        at_ += n.length;
        return n.as_real();
    }

    void forward(double distance) {
        auto& f = t_.fields;
        double dx = distance * math::table_sine_degrees(m_, f[Heading]);
        double dy = distance * math::table_cosine_degrees(m_, f[Heading]);
        if (top_word_set(f[XScale])) dx *= f[XScale];
        if (top_word_set(f[YScale])) dy *= f[YScale];
        f[X] += dx;
        f[Y] -= dy;
        finish_move(top_word_set(f[Pen]));
    }

    // From the new point back to the old one, both end pixels drawn, with
    // the line pattern and write mode but not the line width.
    void finish_move(bool draw) {
        const int16_t px = t_.x, py = t_.y;
        t_.x = chop16(t_.fields[X]);
        t_.y = chop16(t_.fields[Y]);
        if (!draw) return;
        State& st = graphics::state(m_);
        const ScreenModel& s = st.model;
        if (s.text_mode != 0) return;
        const bool skip_end = st.model.skip_end;
        st.model.skip_end = false;
        st.driver.draw_line(m_, int16_t(t_.x + s.origin_x), int16_t(t_.y + s.origin_y),
                            int16_t(px + s.origin_x), int16_t(py + s.origin_y));
        st.model.skip_end = skip_end;
    }

    Machine& m_;
    TurtleState& t_;
    std::string_view text_;
    size_t at_ = 0;
    std::array<double, 2> extra_;
    size_t taken_ = 0;
};

void run_with(Machine& m, double p, double q) {
    const pc::FarPtr text = data::pop_string(m);
    const std::string bytes = data::string_copy(m, text);
    data::string_release_temp(m, text);
    run_turtle_commands(m, bytes, p, q);
}

void op_turtle(Machine& m) {
    run_with(m, 0.0, 0.0);
}

void op_turtle_1(Machine& m) {
    const double p = interp::pop_real(m);
    run_with(m, p, 0.0);
}

void op_turtle_2(Machine& m) {
    const double q = interp::pop_real(m);
    const double p = interp::pop_real(m);
    run_with(m, p, q);
}

void op_turtle_field(Machine& m) {
    interp::push_real(m, turtle_field(m, interp::pop_int(m)));
}

void op_set_turtle(Machine& m) {
    const double heading = interp::pop_real(m);
    const double y = interp::pop_real(m);
    const double x = interp::pop_real(m);
    set_turtle(m, x, y, heading);
}

}  // namespace

void run_turtle_commands(Machine& m, std::string_view text, double p, double q) {
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    Runner(m, text, p, q).run();
}

double turtle_field(Machine& m, int32_t index) {
    const auto& f = graphics::state(m).turtle.fields;
    return index >= 0 && index < static_cast<int32_t>(f.size()) ? f[static_cast<size_t>(index)]
                                                                : 0.0;
}

void set_turtle(Machine& m, double x, double y, double heading) {
    TurtleState& t = graphics::state(m).turtle;
    t.fields[X] = x;
    t.fields[Y] = y;
    t.fields[Heading] = heading;
    t.x = chop16(x);
    t.y = chop16(y);
}

void register_turtle_opcodes(Machine& m) {
    m.set_handler<op_turtle>(Op::turtle);
    m.set_handler<op_turtle_1>(Op::turtle_1);
    m.set_handler<op_turtle_2>(Op::turtle_2);
    m.set_handler<op_turtle_field>(Op::turtle_field);
    m.set_handler<op_set_turtle>(Op::set_turtle);
}

}  // namespace zin::graphics
