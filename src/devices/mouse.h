// The run time's mouse: its own record of the pointer (wanted or not, on the
// screen or not, the last position and buttons read), kept beside the mouse
// driver on INT 33h. Drawing hides the pointer; it comes back only when the
// program next asks for mouse or input state, so drawing never meets it.
// Every operation does nothing, or reads zeros, while no driver answered.
#pragma once

#include <array>
#include <cstdint>

#include "devices/soft_pointer.h"
#include "interp/core/hooks.h"
#include "interp/core/machine.h"

namespace zin::devices {

struct MouseState {
    // The driver's reset answer: FFFFh when a driver answered, 0 without one.
    uint16_t present = 0;
    uint8_t wanted = 0;  // FFh: the program wants the pointer visible
    uint8_t shown = 0;   // FFh while the pointer is on the screen
    int16_t x = 0;       // screen pixels
    int16_t y = 0;
    uint16_t buttons = 0;
    uint16_t shift_state = 0;
    uint32_t shape = 0;  // the last shape operand, its high word cleared once applied
    // A driver answered a reset since the run began.
    bool driver_found = false;
    SoftPointer soft;
};

// A `PointerShapeRecord`: the format of the built-in shapes and of shapes
// in program memory (68 bytes: hot spot x and y, 16 shape-mask words with
// 1 = the pointer's pixel, 16 image words with 1 = the pixel inverted).
struct PointerShapeRecord {
    uint16_t hot_x = 0;
    uint16_t hot_y = 0;
    std::array<uint16_t, 16> shape_mask{};
    std::array<uint16_t, 16> image{};
};
inline constexpr uint16_t kPointerShapeRecordSize = 68;

// The modes in which the driver counts 640 columns for 320 pixels (4, 5,
// 0Dh and 13h), where the run time halves its x.
bool halved_mode(interp::Machine& m);
// The screen as the drawing subsystem models it; without one, what the
// BIOS mode byte says, with the origin at (0, 0).
interp::GraphicsScreen mouse_screen(interp::Machine& m);

// The eight built-in graphics shapes, by shape operand modulo 8.
const PointerShapeRecord& builtin_pointer_shape(int index);

// At the end of every screen-mode switch.
void init_mouse(interp::Machine& m);
void show_pointer(interp::Machine& m);
// Leaves the wanted state as it was.
void hide_pointer(interp::Machine& m);
void set_pointer_shape(interp::Machine& m, uint32_t value);
// Shows the pointer again when it is wanted and hidden, then reads the
// position, the buttons and the keyboard flags.
interp::MouseReading poll_mouse(interp::Machine& m);
// At the exit and before every re-initialisation: the self-drawn pointer's
// hook removed and the run time's event handler unregistered.
void release_mouse(interp::Machine& m);

// Registers the opcodes, the hooks and the exit step.
void attach_mouse(interp::Machine& m);

}  // namespace zin::devices
