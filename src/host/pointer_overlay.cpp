/*
 * Draws the mouse driver's graphics pointer over a rendered frame and converts frame positions
 * back to the driver's coordinates. The driver's state is read afresh on each call, and the
 * pointer goes into the frame's pixels only, so a frame must be rendered before it is overlaid.
 */
#include "host/pointer_overlay.h"

#include <algorithm>

namespace zin::host {

void overlay_pointer(pc::VirtualPc& pc, Frame& frame) {
    const pc::MouseDriver* mouse = pc.mouse();
    if (!mouse || frame.width <= 0 || frame.height <= 0) return;
    const pc::GraphicsPointer p = mouse->graphics_pointer();
    if (!p.shown || p.screen_width <= 0 || p.screen_height <= 0) return;
    // Screen pixels may be several frame pixels wide or high (doubled
    // modes, scan-doubled 200-line modes).
    const int step_x = std::max(1, frame.width / p.screen_width);
    // A 400-line frame of a 200-line screen gives 2; the floor of 1 keeps the pixel loops running
    // when the frame is smaller than the screen.
    const int step_y = std::max(1, frame.height / p.screen_height);
    for (int row = 0; row < 16; ++row) {
        // The hot spot, not the mask's corner, lies on the mouse position, so rows near an edge
        // can fall outside and are skipped.
        const int sy = p.y - p.hot_y + row;
        if (sy < 0 || sy >= p.screen_height) continue;
        for (int bit = 0; bit < 16; ++bit) {
            const int sx = p.x - p.hot_x + bit;
            if (sx < 0 || sx >= p.screen_width) continue;
            const uint16_t mask = static_cast<uint16_t>(0x8000u >> bit);
            const uint32_t keep = (p.screen_mask[static_cast<size_t>(row)] & mask) ? 0xFFFFFFu : 0;
            const uint32_t flip = (p.cursor_mask[static_cast<size_t>(row)] & mask) ? 0xFFFFFFu : 0;
            for (int dy = 0; dy < step_y; ++dy) {
                const int fy = sy * step_y + dy;
                if (fy >= frame.height) break;
                for (int dx = 0; dx < step_x; ++dx) {
                    const int fx = sx * step_x + dx;
                    if (fx >= frame.width) break;
                    uint32_t& pixel = frame.pixels[static_cast<size_t>(fy * frame.width + fx)];
                    // AND, then XOR: mask bits (screen, cursor) 1,0 keep the pixel, 0,0 give
                    // black, 0,1 white and 1,1 invert it.
                    pixel = ((pixel & keep) ^ flip) & 0xFFFFFFu;
                }
            }
        }
    }
}

MousePoint frame_to_mouse(const pc::MouseDriver& mouse, int frame_x, int frame_y, int width,
                          int height) {
    // An empty frame would divide by zero below and give clamp reversed bounds.
    if (width <= 0 || height <= 0) return {};
    const int x = std::clamp(frame_x, 0, width - 1);
    const int y = std::clamp(frame_y, 0, height - 1);
    // Widened before multiplying to avoid overflow; x 319 of 320 with a virtual width of 640 gives
    // 638.
    return {static_cast<int>(int64_t{x} * mouse.virtual_width() / width),
            static_cast<int>(int64_t{y} * mouse.virtual_height() / height)};
}

bool program_shows_pointer(pc::VirtualPc& pc) {
    const pc::MouseDriver* mouse = pc.mouse();
    return mouse && mouse->pointer_shown();
}

bool write_screenshot_with_pointer(pc::VirtualPc& pc, const std::filesystem::path& path,
                                   std::string& error) {
    Frame frame;
    render_frame(pc, 0, frame);
    overlay_pointer(pc, frame);
    return write_png(frame, path, error);
}

}  // namespace zin::host
