// The alert box in graphics modes: drawn with pixels through the graphics
// driver, with its icon, raised frames, buttons with underlined hot keys, a
// marked button, and the mouse choosing a button. The screen under the box
// is saved through the driver and put back when it closes.
#pragma once

#include <cstdint>
#include <string_view>

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

// The dialog itself; the caller has saved the drawing state and made the
// whole screen the clip rectangle. A box that does not fit returns 0.
int16_t show_alert_graphics(interp::Machine& m, int icon, std::string_view text,
                            int16_t default_button, std::string_view buttons);

}  // namespace zin::dialogs
