// The nine pointers that the run time draws itself on EGA/VGA graphics
// screens (shape operands 100 to 108), for modes where a driver pointer
// would be too small or the program wants a cross-hair. Each figure is
// drawn by inverting its pixels (colour 15 under exclusive or), so drawing
// it again at the same place erases it. While one is installed the run
// time serves INT 33h itself for show, hide and the position, and an event
// handler that it registers with the driver moves the figure.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"
#include "pc/memory.h"
#include "pc/subscription.h"

namespace zin::devices {

// What the hook and the event handler keep.
struct SoftPointer {
    // 1 while the figure is on the screen; show and hide count it.
    int16_t visible = 0;
    // Where the figure was last drawn, in screen pixels; kNothingDrawn in y
    // while nothing is.
    int16_t drawn_x = 0;
    int16_t drawn_y = -100;
    // The position (in the driver's coordinates) and the buttons that the
    // driver last reported.
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons = 0;
    uint16_t shape = 0;
    // The vector that the hook took over, while it is installed.
    bool hooked = false;
    pc::FarPtr saved_vector;
    // The native services behind the hook and the event handler, made once
    // per run (a stub is never reused).
    pc::FarPtr hook_stub;
    pc::FarPtr handler_stub;
    pc::Subscription hook_service;
    pc::Subscription handler_service;
};

inline constexpr int16_t kNothingDrawn = -100;
inline constexpr uint16_t kFirstSoftShape = 100;
inline constexpr uint16_t kLastSoftShape = 108;

// Installs the pointer `shape` (100 to 108) on a screen of the planar or
// the 256-colour driver; on other screens nothing happens.
void install_soft_pointer(interp::Machine& m, uint16_t shape);
// Removes the hook (the figure erased and the driver's pointer shown again
// when it was visible) and unregisters the event handler.
void remove_soft_pointer(interp::Machine& m);

// Inverts the figure of `shape` at (px, py) on the current screen.
void invert_soft_pointer(interp::Machine& m, uint16_t shape, int px, int py);

}  // namespace zin::devices
