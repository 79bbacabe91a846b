#include "pc/mouse_driver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zin::pc {

namespace {

// The arrow that the driver shows after a reset in graphics modes.
constexpr std::array<uint16_t, 16> kArrowScreenMask = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0x787F, 0xF87F, 0xFC7F,
};
constexpr std::array<uint16_t, 16> kArrowCursorMask = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};
// The hardware text cursor is shown as a pointer that swaps the cell's
// foreground and background colours, as the software default does.
constexpr uint16_t kDefaultTextScreenMask = 0x77FF;
constexpr uint16_t kDefaultTextCursorMask = 0x7700;

constexpr uint16_t kVersion = 0x0626;
constexpr uint8_t kPs2Mouse = 4;

constexpr uint8_t kHerculesGraphicsMode = 6;
constexpr uint16_t kMonoCrtc = 0x3B4;

}  // namespace

MouseDriver::MouseDriver(Memory& memory, Interrupts& interrupts, FarCall far_call)
    : memory_(memory), bda_(memory), interrupts_(interrupts), far_call_(std::move(far_call)) {
    settings_.screen_mask = kArrowScreenMask;
    settings_.cursor_mask = kArrowCursorMask;
    service_ = interrupts.install_service(kVector, "mouse driver", [this](Regs& r) { service(r); });
    // A mode set changes the virtual screen: the driver looks at every
    // INT 10h call and follows the mode byte after function 00h.
    saved_video_vector_ = interrupts.vector(0x10);
    video_hook_ = interrupts.install_service(0x10, "mouse driver video hook", [this](Regs& r) {
        const bool mode_set = r.ah() == 0x00;
        interrupts_.call_handler(saved_video_vector_, r);
        if (mode_set) follow_mode_set();
    });
    geometry_ = read_geometry();
    reset();
}

// ---- geometry ----

MouseDriver::Geometry MouseDriver::read_geometry() const {
    Geometry g;
    g.mode = static_cast<uint8_t>(bda_.video_mode() & 0x7F);
    switch (g.mode) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x07: {
            g.text = true;
            g.columns = std::clamp<int>(bda_.columns(), 1, 255);
            const int rows = bda_.rows_minus_one() + 1;
            g.rows = rows > 1 ? rows : 25;
            g.cell_width = g.columns <= 40 ? 16 : 8;
            g.width = 640;
            g.height = g.rows * 8;
            break;
        }
        case 0x0F:
        case 0x10:
            g.text = false;
            g.width = 640;
            g.height = 350;
            break;
        case 0x11:
        case 0x12:
            g.text = false;
            g.width = 640;
            g.height = 480;
            break;
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13:
            g.text = false;
            g.width = 640;
            g.height = 200;
            g.pixel_step = 2;
            break;
        default:
            g.text = false;
            if (g.mode == kHerculesGraphicsMode && bda_.crtc_base() == kMonoCrtc) {
                g.width = 720;
                g.height = 348;
            } else {
                g.width = 640;
                g.height = 200;
            }
            break;
    }
    return g;
}

void MouseDriver::reset() {
    erase_text_pointer();
    geometry_ = read_geometry();
    Settings fresh;
    fresh.screen_mask = kArrowScreenMask;
    fresh.cursor_mask = kArrowCursorMask;
    fresh.max_x = static_cast<int16_t>(geometry_.width - 1);
    fresh.max_y = static_cast<int16_t>(geometry_.height - 1);
    settings_ = fresh;
    x_ = geometry_.width / 2;
    y_ = geometry_.height / 2;
    if (geometry_.text) {
        // The centre of a cell's grid, as the drivers of the time put it.
        x_ -= x_ % geometry_.cell_width;
        y_ -= y_ % 8;
    }
    mickey_eighths_x_ = mickey_eighths_y_ = 0;
}

void MouseDriver::follow_mode_set() {
    // The mode set cleared the screen: nothing of the old pointer is left.
    text_drawn_ = false;
    geometry_ = read_geometry();
    settings_.counter = -1;
    settings_.min_x = 0;
    settings_.max_x = static_cast<int16_t>(geometry_.width - 1);
    settings_.min_y = 0;
    settings_.max_y = static_cast<int16_t>(geometry_.height - 1);
    settings_.page = 0;
    clamp_position();
}

void MouseDriver::clamp_position() {
    x_ = std::clamp<int>(x_, settings_.min_x, settings_.max_x);
    y_ = std::clamp<int>(y_, settings_.min_y, settings_.max_y);
}

// ---- the hardware side ----

void MouseDriver::move_to(int x, int y) {
    const int old_x = x_;
    const int old_y = y_;
    x_ = x;
    y_ = y;
    clamp_position();
    if (x_ != old_x || y_ != old_y) moved(old_x, old_y);
}

void MouseDriver::moved(int old_x, int old_y) {
    mickey_eighths_x_ += (x_ - old_x) * settings_.ratio_x;
    mickey_eighths_y_ += (y_ - old_y) * settings_.ratio_y;
    redraw();
    raise_event(kMoved);
}

void MouseDriver::set_button(MouseButton button, bool pressed) {
    const auto index = static_cast<size_t>(button);
    const auto bit = static_cast<uint16_t>(1u << index);
    if (((buttons_ & bit) != 0) == pressed) return;
    buttons_ = static_cast<uint16_t>(pressed ? buttons_ | bit : buttons_ & ~bit);
    if (pressed) {
        ++settings_.presses[index];
        settings_.press_x[index] = static_cast<int16_t>(x_);
        settings_.press_y[index] = static_cast<int16_t>(y_);
    } else {
        ++settings_.releases[index];
        settings_.release_x[index] = static_cast<int16_t>(x_);
        settings_.release_y[index] = static_cast<int16_t>(y_);
    }
    const uint16_t event = button == MouseButton::Left ? (pressed ? kLeftPressed : kLeftReleased)
                                                       : (pressed ? kRightPressed : kRightReleased);
    raise_event(event);
}

void MouseDriver::raise_event(uint16_t events) {
    // A handler that moves the mouse itself is not entered again.
    if (in_handler_ || (settings_.handler_mask & events) == 0 || settings_.handler.is_null())
        return;
    Regs r;
    r.ax = static_cast<uint16_t>(settings_.handler_mask & events);
    r.bx = buttons_;
    r.cx = static_cast<uint16_t>(x_);
    r.dx = static_cast<uint16_t>(y_);
    r.si = static_cast<uint16_t>(mickey_eighths_x_ / 8);
    r.di = static_cast<uint16_t>(mickey_eighths_y_ / 8);
    in_handler_ = true;
    try {
        far_call_(settings_.handler, r);
    } catch (...) {
        in_handler_ = false;
        throw;
    }
    in_handler_ = false;
}

GraphicsPointer MouseDriver::graphics_pointer() const {
    GraphicsPointer p;
    p.shown = !geometry_.text && settings_.counter >= 0;
    const int step = geometry_.pixel_step;
    p.x = x_ / step;
    p.y = y_;
    p.hot_x = static_cast<int16_t>(settings_.hot_x);
    p.hot_y = static_cast<int16_t>(settings_.hot_y);
    p.screen_width = geometry_.width / step;
    p.screen_height = geometry_.height;
    p.screen_mask = settings_.screen_mask;
    p.cursor_mask = settings_.cursor_mask;
    return p;
}

// ---- the text pointer ----

void MouseDriver::draw_text_pointer() {
    if (!geometry_.text || settings_.counter < 0 || text_drawn_) return;
    const Geometry& g = geometry_;
    const int column = std::min(x_ / g.cell_width, g.columns - 1);
    const int row = std::min(y_ / 8, g.rows - 1);
    const uint16_t segment = g.mode == 7 ? 0xB000 : 0xB800;
    uint32_t page_size = bda_.page_size();
    if (page_size == 0) page_size = static_cast<uint32_t>(g.columns * g.rows * 2);
    const uint32_t offset =
        settings_.page * page_size + static_cast<uint32_t>((row * g.columns + column) * 2);
    if (offset + 1 >= 0x8000) return;  // beyond the text memory
    text_cell_ = (uint32_t{segment} << 4) + offset;
    text_saved_ = memory_.read16(text_cell_);
    text_written_ = static_cast<uint16_t>((text_saved_ & settings_.text_screen_mask) ^
                                          settings_.text_cursor_mask);
    memory_.write16(text_cell_, text_written_);
    text_drawn_ = true;
}

void MouseDriver::erase_text_pointer() {
    if (!text_drawn_) return;
    text_drawn_ = false;
    // A cell that the program has written since keeps what it wrote.
    if (memory_.read16(text_cell_) == text_written_) memory_.write16(text_cell_, text_saved_);
}

void MouseDriver::redraw() {
    erase_text_pointer();
    draw_text_pointer();
}

// ---- INT 33h ----

constinit const ServiceTable<MouseDriver> MouseDriver::kFunctions = {{
    {0x00, &MouseDriver::reset_driver},
    {0x01, &MouseDriver::show},
    {0x02, &MouseDriver::hide},
    {0x03, &MouseDriver::position},
    {0x04, &MouseDriver::set_position},
    {0x05, &MouseDriver::press_data},
    {0x06, &MouseDriver::release_data},
    {0x07, &MouseDriver::x_range},
    {0x08, &MouseDriver::y_range},
    {0x09, &MouseDriver::graphics_shape},
    {0x0A, &MouseDriver::text_shape},
    {0x0B, &MouseDriver::motion},
    {0x0C, &MouseDriver::set_handler},
    {0x0F, &MouseDriver::mickey_ratio},
    {0x14, &MouseDriver::swap_handler},
    {0x15, &MouseDriver::state_size},
    {0x16, &MouseDriver::save_state},
    {0x17, &MouseDriver::restore_state},
    {0x1A, &MouseDriver::set_sensitivity},
    {0x1B, &MouseDriver::get_sensitivity},
    {0x1D, &MouseDriver::set_page},
    {0x1E, &MouseDriver::get_page},
    {0x21, &MouseDriver::reset_driver},
    {0x24, &MouseDriver::version},
}};

void MouseDriver::service(Regs& r) {
    if (r.ah() != 0) return;
    kFunctions.call(*this, r.al(), r);
}

void MouseDriver::reset_driver(Regs& r) {
    reset();
    r.ax = 0xFFFF;
    r.bx = 2;
}

void MouseDriver::show(Regs&) {
    if (settings_.counter < 0) ++settings_.counter;
    draw_text_pointer();
}

void MouseDriver::hide(Regs&) {
    erase_text_pointer();
    if (settings_.counter > -32768) --settings_.counter;
}

void MouseDriver::position(Regs& r) {
    run_feed();
    r.bx = buttons_;
    r.cx = static_cast<uint16_t>(x_);
    r.dx = static_cast<uint16_t>(y_);
}

void MouseDriver::set_position(Regs& r) {
    const int old_x = x_;
    const int old_y = y_;
    x_ = static_cast<int16_t>(r.cx);
    y_ = static_cast<int16_t>(r.dx);
    clamp_position();
    // Setting the position is no movement of the mouse: no mickeys, no
    // event.
    if (x_ != old_x || y_ != old_y) redraw();
}

void MouseDriver::press_data(Regs& r) {
    button_events(r, settings_.presses, settings_.press_x, settings_.press_y);
}

void MouseDriver::release_data(Regs& r) {
    button_events(r, settings_.releases, settings_.release_x, settings_.release_y);
}

void MouseDriver::button_events(Regs& r, std::array<uint16_t, 2>& counts,
                                const std::array<int16_t, 2>& xs,
                                const std::array<int16_t, 2>& ys) {
    run_feed();
    const uint16_t button = r.bx;
    r.ax = buttons_;
    if (button > 1) {
        r.bx = r.cx = r.dx = 0;
        return;
    }
    r.bx = std::exchange(counts[button], uint16_t{0});
    r.cx = static_cast<uint16_t>(xs[button]);
    r.dx = static_cast<uint16_t>(ys[button]);
}

void MouseDriver::x_range(Regs& r) {
    const auto a = static_cast<int16_t>(r.cx);
    const auto b = static_cast<int16_t>(r.dx);
    settings_.min_x = std::min(a, b);
    settings_.max_x = std::max(a, b);
    const int old_x = x_, old_y = y_;
    clamp_position();
    if (x_ != old_x || y_ != old_y) redraw();
}

void MouseDriver::y_range(Regs& r) {
    const auto a = static_cast<int16_t>(r.cx);
    const auto b = static_cast<int16_t>(r.dx);
    settings_.min_y = std::min(a, b);
    settings_.max_y = std::max(a, b);
    const int old_x = x_, old_y = y_;
    clamp_position();
    if (x_ != old_x || y_ != old_y) redraw();
}

void MouseDriver::graphics_shape(Regs& r) {
    settings_.hot_x = r.bx;
    settings_.hot_y = r.cx;
    const FarPtr masks(r.es, r.dx);
    for (uint16_t i = 0; i < 16; ++i) {
        settings_.screen_mask[i] = memory_.read16(masks + static_cast<uint16_t>(2 * i));
        settings_.cursor_mask[i] = memory_.read16(masks + static_cast<uint16_t>(32 + 2 * i));
    }
}

void MouseDriver::text_shape(Regs& r) {
    erase_text_pointer();
    if (r.bx == 0) {
        settings_.text_screen_mask = r.cx;
        settings_.text_cursor_mask = r.dx;
    } else {
        settings_.text_screen_mask = kDefaultTextScreenMask;
        settings_.text_cursor_mask = kDefaultTextCursorMask;
    }
    draw_text_pointer();
}

void MouseDriver::motion(Regs& r) {
    run_feed();
    r.cx = static_cast<uint16_t>(mickey_eighths_x_ / 8);
    r.dx = static_cast<uint16_t>(mickey_eighths_y_ / 8);
    mickey_eighths_x_ %= 8;
    mickey_eighths_y_ %= 8;
}

void MouseDriver::set_handler(Regs& r) {
    settings_.handler_mask = r.cx;
    settings_.handler = FarPtr(r.es, r.dx);
}

void MouseDriver::mickey_ratio(Regs& r) {
    // A ratio of 0 would stop the mickey count; the drivers keep the old one.
    if (r.cx != 0) settings_.ratio_x = r.cx;
    if (r.dx != 0) settings_.ratio_y = r.dx;
}

void MouseDriver::swap_handler(Regs& r) {
    const uint16_t old_mask = settings_.handler_mask;
    const FarPtr old_handler = settings_.handler;
    set_handler(r);
    r.cx = old_mask;
    r.es = old_handler.segment;
    r.dx = old_handler.offset;
}

void MouseDriver::state_size(Regs& r) {
    r.bx = kStateSize;
}

void MouseDriver::save_state(Regs& r) {
    std::array<uint8_t, kStateSize> bytes{};
    std::memcpy(bytes.data(), &settings_, sizeof settings_);
    const FarPtr to(r.es, r.dx);
    for (uint16_t i = 0; i < kStateSize; ++i) memory_.write8(to + i, bytes[i]);
}

void MouseDriver::restore_state(Regs& r) {
    std::array<uint8_t, kStateSize> bytes{};
    const FarPtr from(r.es, r.dx);
    for (uint16_t i = 0; i < kStateSize; ++i) bytes[i] = memory_.read8(from + i);
    erase_text_pointer();
    Settings restored;
    std::memcpy(&restored, bytes.data(), sizeof restored);
    // The record comes from program memory: anything in it is possible, so
    // the values that steer the driver are brought back into their bounds.
    restored.counter = std::min<int16_t>(restored.counter, 0);
    if (restored.min_x > restored.max_x) std::swap(restored.min_x, restored.max_x);
    if (restored.min_y > restored.max_y) std::swap(restored.min_y, restored.max_y);
    if (restored.ratio_x == 0) restored.ratio_x = 8;
    if (restored.ratio_y == 0) restored.ratio_y = 16;
    settings_ = restored;
    clamp_position();
    draw_text_pointer();
}

void MouseDriver::set_sensitivity(Regs& r) {
    settings_.sensitivity = {std::min<uint16_t>(r.bx, 100), std::min<uint16_t>(r.cx, 100),
                             std::min<uint16_t>(r.dx, 100)};
}

void MouseDriver::get_sensitivity(Regs& r) {
    r.bx = settings_.sensitivity[0];
    r.cx = settings_.sensitivity[1];
    r.dx = settings_.sensitivity[2];
}

void MouseDriver::set_page(Regs& r) {
    erase_text_pointer();
    settings_.page = static_cast<uint16_t>(r.bx & 7);
    draw_text_pointer();
}

void MouseDriver::get_page(Regs& r) {
    r.bx = settings_.page;
}

void MouseDriver::version(Regs& r) {
    r.bx = kVersion;
    r.set_ch(kPs2Mouse);
    r.set_cl(0);
}

}  // namespace zin::pc
