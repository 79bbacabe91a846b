/*
 * Draws pointer figures by inverting screen pixels and puts them in place of the driver's pointer.
 * Installing one registers an event handler with the driver and points INT 33h at a hook, which
 * serves show, hide and position from the shared SoftPointer and passes other services on. The
 * event handler records each movement and moves a visible figure. Drawing a figure twice at one
 * place restores the pixels, so erasing needs the same shape and position as drawing. Removal goes
 * backwards: erase through the hook, restore the vector, then show the driver's pointer.
 */
#include "devices/soft_pointer.h"

#include <algorithm>

#include "devices/mouse.h"
#include "devices/state.h"
#include "pc/interrupts.h"
#include "pc/regs.h"

namespace zin::devices {

using interp::Machine;
using pc::FarPtr;
using pc::Regs;

namespace {

constexpr uint8_t kMouseVector = 0x33;
constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kShow = 0x01;
constexpr uint16_t kHide = 0x02;
constexpr uint16_t kPosition = 0x03;
constexpr uint16_t kEventHandler = 0x0C;
// Movement and both buttons' press and release.
constexpr uint16_t kAllEvents = 0x1F;

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kControllerIndex = 0x3CE;
constexpr uint8_t kMapMask = 2;
constexpr uint8_t kFunction = 3;
constexpr uint8_t kMode = 5;
constexpr uint8_t kBitMask = 8;
// Exclusive or, no rotation; write mode 2 takes the colour's bits as the
// planes' bits.
constexpr uint8_t kXorFunction = 0x18;
constexpr uint8_t kWriteMode2 = 2;
constexpr uint8_t kAllPlanes = 0x0F;
constexpr uint8_t kWhite = 0x0F;

SoftPointer& soft(Machine& m) {
    return state(m).mouse.soft;
}

// Goes through whatever the vector holds at that moment: the driver before the hook is set and
// after it is removed, the hook in between. Install and remove depend on this for their show and
// hide calls.
Regs call_vector(Machine& m, uint16_t service) {
    Regs r;
    r.ax = service;
    m.pc.int86(kMouseVector, r);
    return r;
}

bool no_driver_at_vector(Machine& m) {
    const FarPtr vector = m.pc.interrupts().vector(kMouseVector);
    return vector.is_null() || m.pc.memory().read8(vector) == kIret;
}

// The pixels of the figures go through one of these, with the adapter's
// registers set for the whole figure.
class Inverter {
  public:
    // On planar screens this saves the registers it changes and the destructor puts them back, so
    // program drawing in progress keeps its settings. Other layouts need no register work.
    explicit Inverter(Machine& m) : m_(m), screen_(mouse_screen(m)) {
        if (screen_.layout != interp::PixelLayout::Planar) return;
        pc::PortBus& ports = m_.pc.ports();
        // Both index registers are read before anything else, since each gc_read or map mask
        // access overwrites them.
        gc_index_ = ports.read8(kControllerIndex);
        sequencer_index_ = ports.read8(kSequencerIndex);
        function_ = gc_read(kFunction);
        mode_ = gc_read(kMode);
        bit_mask_ = gc_read(kBitMask);
        ports.write8(kSequencerIndex, kMapMask);
        map_mask_ = ports.read8(kSequencerIndex + 1);
        gc_write(kFunction, kXorFunction);
        gc_write(kMode, kWriteMode2);
        ports.write8(kSequencerIndex + 1, kAllPlanes);
    }
    ~Inverter() {
        if (screen_.layout != interp::PixelLayout::Planar) return;
        pc::PortBus& ports = m_.pc.ports();
        gc_write(kFunction, function_);
        gc_write(kMode, mode_);
        gc_write(kBitMask, bit_mask_);
        ports.write8(kSequencerIndex, kMapMask);
        ports.write8(kSequencerIndex + 1, map_mask_);
        // The indexes go back last, because restoring the values above moves them.
        ports.write8(kSequencerIndex, sequencer_index_);
        ports.write8(kControllerIndex, gc_index_);
    }
    // A copy would restore the registers a second time, possibly in the middle of a figure.
    Inverter(const Inverter&) = delete;
    Inverter& operator=(const Inverter&) = delete;

    int width() const { return screen_.width; }
    int lines() const { return screen_.lines; }

    // Columns x1 to x2 of row y, both included. A line whose left end is
    // negative, or that starts beyond the right edge or on a row off the
    // screen, is left out; one that runs past the right edge is cut there.
    void row(int x1, int x2, int y) {
        if (x1 < 0 || y < 0 || x1 >= width() || y >= lines()) return;
        const int end = std::min(x2 + 1, width());
        for (int x = x1; x < end;) {
            // Works up to the next multiple of 8, one screen byte on planar layouts. Columns 6 to
            // 9 take two steps: mask 03h in the first byte, then C0h in the second.
            const int byte_end = std::min(end, (x & ~7) + 8);
            if (screen_.layout == interp::PixelLayout::Planar) {
                uint8_t mask = 0;
                for (int i = x; i < byte_end; ++i) mask |= static_cast<uint8_t>(0x80 >> (i & 7));
                gc_write(kBitMask, mask);
                const uint32_t at = frame() + static_cast<uint32_t>(y) * screen_.bytes_per_line +
                                    static_cast<uint32_t>(x >> 3);
                (void)m_.mem.read8(at);
                // The read just before loads the adapter's latches. The write XORs them with white
                // on all planes, and pixels outside the bit mask get their latched value back;
                // without the read they would take stale data.
                m_.mem.write8(at, kWhite);
            } else {
                for (int i = x; i < byte_end; ++i) {
                    const uint32_t at = frame() +
                                        static_cast<uint32_t>(y) * screen_.bytes_per_line +
                                        static_cast<uint32_t>(i);
                    // Flips the low four bits of the colour number, so 0 becomes 15 and 7 becomes
                    // 8, and a second pass brings them back.
                    m_.mem.write8(at, static_cast<uint8_t>(m_.mem.read8(at) ^ kWhite));
                }
            }
            x = byte_end;
        }
    }
    // Rows y1 to y2 of column x, cut like rows.
    void column(int x, int y1, int y2) {
        // A column that starts above the screen is left out whole, while one that runs past the
        // bottom is cut. The result depends only on coordinates and screen size, so drawing and
        // erasing touch the same pixels.
        if (y1 < 0 || x < 0 || x >= width() || y1 >= lines()) return;
        y2 = std::min(y2, lines() - 1);
        for (int y = y1; y <= y2; ++y) row(x, x, y);
    }
    void pixel(int x, int y) { row(x, x, y); }

  private:
    uint32_t frame() const { return uint32_t{screen_.frame_segment} << 4; }
    uint8_t gc_read(uint8_t index) {
        m_.pc.ports().write8(kControllerIndex, index);
        return m_.pc.ports().read8(kControllerIndex + 1);
    }
    void gc_write(uint8_t index, uint8_t value) {
        m_.pc.ports().write8(kControllerIndex, index);
        m_.pc.ports().write8(kControllerIndex + 1, value);
    }

    Machine& m_;
    interp::GraphicsScreen screen_;
    uint8_t gc_index_ = 0, sequencer_index_ = 0;
    uint8_t function_ = 0, mode_ = 0, bit_mask_ = 0xFF, map_mask_ = kAllPlanes;
};

// Each step outwards shortens the columns by one pixel at both ends. With r 8, d 3 covers py - 5
// to py + 6, and d 8 leaves only py and py + 1.
void diamond(Inverter& out, int px, int py, int r) {
    for (int d = 0; d <= r; ++d) {
        out.column(px - d, py - (r - d), py + (r - d) + 1);
        out.column(px + d, py - (r - d), py + (r - d) + 1);
    }
}

// Draws the outline of a cross: two rows and two columns for the arms, then single pixels to close
// the four ends.
void double_cross(Inverter& out, int px, int py, int r) {
    out.row(px - r, px + r + 1, py - 1);
    out.row(px - r, px + r + 1, py + 1);
    out.column(px - 1, py - r, py + r + 1);
    out.column(px + 1, py - r, py + r + 1);
    out.pixel(px + r + 1, py);
    out.pixel(px - r, py);
    out.pixel(px, py + r + 1);
    out.pixel(px, py - r);
    // Opens the middle by inverting again. The pixels between the arms were inverted once and
    // return to their old colour; the four corners, where a row and a column had cancelled out,
    // are inverted once more and show.
    out.row(px - 1, px + 1, py - 1);
    out.row(px - 1, px + 1, py + 1);
    out.pixel(px - 1, py);
    out.pixel(px + 1, py);
}

// The row and the column both cover the centre, so that pixel is inverted twice and keeps its
// colour.
void simple_cross(Inverter& out, int px, int py, int r) {
    out.row(px - r, px + r, py);
    out.column(px, py - r, py + r + 1);
}

// The rows of an arrow grow one pixel at a time down to its widest, then
// the barbs narrow, and the tail runs down to the right in pairs of rows.
void arrow(Inverter& out, int px, int py, bool large) {
    const int s = large ? 16 : 8;
    int x = px;
    int y = py;
    // Rows of 1 to s + 1 pixels: the small arrow uses 9 rows, the large one 17.
    for (int k = 0; k <= s; ++k) out.row(x, x + k, y++);
    static constexpr int kSmallBarbs[] = {3, 3, 2};
    static constexpr int kLargeBarbs[] = {5, 5, 3, 2};
    if (large) {
        for (const int n : kLargeBarbs) out.row(x, x + n - 1, y++);
    } else {
        for (const int n : kSmallBarbs) out.row(x, x + n - 1, y++);
    }
    out.pixel(x, y);
    // Steps back to the first barb row, and right past its width, so the tail runs beside the
    // barbs without overlapping them; an overlap would cancel out. For the small arrow the tail
    // starts at px + 3, py + 9.
    y -= large ? 4 : 3;
    x += large ? 5 : 3;
    const int pairs = large ? 5 : 3;
    const int tail = large ? 4 : 3;
    for (int i = 0; i < pairs; ++i) {
        out.row(x, x + tail - 1, y++);
        out.row(x, x + tail - 1, y++);
        ++x;
    }
}

void cross_hair(Inverter& out, int px, int py) {
    out.column(px, 0, out.lines() - 1);
    out.row(0, out.width() - 1, py);
}

// The figure goes where the driver's position is, in screen pixels.
int screen_x(Machine& m, int driver_x) {
    return halved_mode(m) ? driver_x / 2 : driver_x;
}

// Keeps the place in screen pixels apart from the driver position, because the event handler
// overwrites the latter before the old figure is erased.
void draw_at_recorded(Machine& m) {
    SoftPointer& p = soft(m);
    p.drawn_x = static_cast<int16_t>(screen_x(m, p.x));
    p.drawn_y = p.y;
    invert_soft_pointer(m, p.shape, p.drawn_x, p.drawn_y);
}

void erase_drawn(Machine& m) {
    SoftPointer& p = soft(m);
    // The shape must still be the one that was drawn, so it may change only while nothing is on
    // the screen.
    if (p.drawn_y != kNothingDrawn) invert_soft_pointer(m, p.shape, p.drawn_x, p.drawn_y);
    p.drawn_y = kNothingDrawn;
}

// INT 33h while the pointer is installed: show, hide and the position are
// served here; the rest goes on to the driver.
void hook(Machine& m, Regs& r) {
    SoftPointer& p = soft(m);
    switch (r.al()) {
        case kShow:
            // The count works like the driver's own: two hides take it from 1 to -1, the next show
            // only reaches 0, and the one after that draws.
            if (++p.visible > 0) {
                p.visible = 1;
                draw_at_recorded(m);
            }
            break;
        case kHide:
            if (--p.visible == 0) erase_drawn(m);
            break;
        case kPosition:
            // The query takes its scripted mouse event like one that reaches
            // the driver; the event handler records what it does.
            if (pc::MouseDriver* driver = m.pc.mouse()) driver->run_feed();
            // Handed out in driver units, as the driver would, so poll_mouse halves x in the same
            // modes either way.
            r.bx = p.buttons;
            r.cx = static_cast<uint16_t>(p.x);
            r.dx = static_cast<uint16_t>(p.y);
            break;
        default:
            // Calls the saved handler directly; raising INT 33h here would enter this hook again.
            // The driver's answer lands in the caller's registers.
            m.pc.interrupts().call_handler(p.saved_vector, r);
            break;
    }
}

// Called by the driver with the buttons and the position.
void event_handler(Machine& m, Regs& r) {
    SoftPointer& p = soft(m);
    p.buttons = r.bx;
    p.x = static_cast<int16_t>(r.cx);
    p.y = static_cast<int16_t>(r.dx);
    // A hidden pointer only records its state; the next show draws it at the latest position.
    if (p.visible != 1) return;
    const int x = screen_x(m, p.x);
    // Compared in screen pixels: in a halved mode driver columns 100 and 101 are both pixel 50,
    // and a redraw would only flicker.
    if (x == p.drawn_x && p.y == p.drawn_y) return;
    erase_drawn(m);
    draw_at_recorded(m);
}

void make_stubs(Machine& m) {
    SoftPointer& p = soft(m);
    // The stubs are made once and kept through later removals and installs. They hold a reference
    // to the machine, which must outlive them.
    if (!p.hook_stub.is_null()) return;
    pc::ServiceStub hook_stub =
        m.pc.interrupts().register_service("self-drawn pointer", [&m](Regs& r) { hook(m, r); });
    p.hook_stub = hook_stub.address;
    p.hook_service = std::move(hook_stub.subscription);
    pc::ServiceStub handler_stub = m.pc.interrupts().register_service(
        "self-drawn pointer events", [&m](Regs& r) { event_handler(m, r); });
    p.handler_stub = handler_stub.address;
    p.handler_service = std::move(handler_stub.subscription);
}

}  // namespace

// Calling this twice with the same arguments on an unchanged screen restores it. Even numbers give
// the small size, odd ones the large, and any number outside 100 to 107 draws the cross hair.
void invert_soft_pointer(Machine& m, uint16_t shape, int px, int py) {
    Inverter out(m);
    switch (shape) {
        case 100:
        case 101:
            diamond(out, px, py, shape == 100 ? 8 : 15);
            break;
        case 102:
        case 103:
            double_cross(out, px, py, shape == 102 ? 8 : 15);
            break;
        case 104:
        case 105:
            simple_cross(out, px, py, shape == 104 ? 8 : 15);
            break;
        case 106:
        case 107:
            arrow(out, px, py, shape == 107);
            break;
        default:
            cross_hair(out, px, py);
            break;
    }
}

void install_soft_pointer(Machine& m, uint16_t shape) {
    const interp::PixelLayout layout = mouse_screen(m).layout;
    // The figures can be drawn only in these two layouts; otherwise the driver's pointer stays in
    // use.
    if (layout != interp::PixelLayout::Planar && layout != interp::PixelLayout::BytePerPixel)
        return;
    MouseState& s = state(m).mouse;
    SoftPointer& p = s.soft;
    const bool was_shown = s.shown != 0;
    // Nothing is hooked yet when apply_shape calls this, so the hide takes the driver's own
    // pointer off the screen.
    if (was_shown) call_vector(m, kHide);
    p.visible = 0;
    p.drawn_y = kNothingDrawn;
    // Asked of the driver before the hook takes over, so the figure first appears where the
    // pointer already is.
    const Regs at = call_vector(m, kPosition);
    p.buttons = at.bx;
    p.x = static_cast<int16_t>(at.cx);
    p.y = static_cast<int16_t>(at.dx);
    p.shape = shape;
    make_stubs(m);
    Regs r;
    r.ax = kEventHandler;
    r.cx = kAllEvents;
    r.es = p.handler_stub.segment;
    r.dx = p.handler_stub.offset;
    m.pc.int86(kMouseVector, r);
    // Saving the vector while hooked would store the hook's own address, and passed-on services
    // would then call it without end.
    if (!p.hooked) {
        p.saved_vector = m.pc.interrupts().vector(kMouseVector);
        m.pc.interrupts().set_vector(kMouseVector, p.hook_stub);
        p.hooked = true;
    }
    // Now reaches the hook, which raises the count from 0 to 1 and draws the figure.
    if (was_shown) call_vector(m, kShow);
}

void remove_soft_pointer(Machine& m) {
    SoftPointer& p = soft(m);
    if (p.hooked) {
        const bool was_visible = p.visible == 1;
        // Must run while the hook is still in place, as only the hook can erase the figure.
        if (was_visible) call_vector(m, kHide);
        m.pc.interrupts().set_vector(kMouseVector, p.saved_vector);
        p.hooked = false;
        // The vector is the driver's again, so this undoes the hide that install sent and brings
        // the driver's pointer back.
        if (was_visible) call_vector(m, kShow);
    }
    // Checked after the vector is restored, so the test looks at the driver and not at the hook.
    if (state(m).mouse.present == 0 || no_driver_at_vector(m)) return;
    Regs r;
    // Registering with no events selected stops the calls to event_handler. This happens even when
    // no figure was installed.
    r.ax = kEventHandler;
    m.pc.int86(kMouseVector, r);
}

}  // namespace zin::devices
