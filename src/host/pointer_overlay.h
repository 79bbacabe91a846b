// The mouse as the window and the screenshots show it. In graphics modes
// the mouse driver's own pointer is never in video memory: it is drawn here
// over the rendered frame, with the driver's screen (AND) and cursor (XOR)
// masks applied to the frame's colours, while the program shows it (the
// driver's counter at 0). In text modes the driver draws its pointer into
// text video memory itself, so the frame already holds it.
#pragma once

#include <filesystem>
#include <string>

#include "host/renderer.h"
#include "pc/virtual_pc.h"

namespace zin::host {

// Draws the driver's graphics pointer over `frame` (the whole screen as
// render_frame made it).
void overlay_pointer(pc::VirtualPc& pc, Frame& frame);

// A point of a frame `width` by `height` pixels in the mouse driver's
// virtual screen coordinates.
struct MousePoint {
    int x = 0;
    int y = 0;
};
MousePoint frame_to_mouse(const pc::MouseDriver& mouse, int frame_x, int frame_y, int width,
                          int height);

// Whether the driver's pointer lies inside the screen and the program shows
// it: the host's own pointer then stays out of the way.
bool program_shows_pointer(pc::VirtualPc& pc);

// The screenshot of --screenshot and {shot:F}, with the graphics pointer.
bool write_screenshot_with_pointer(pc::VirtualPc& pc, const std::filesystem::path& path,
                                   std::string& error);

}  // namespace zin::host
