/*
 * Serves the mouse opcodes and hooks through the driver on INT 33h, with one MouseState per
 * machine as the shared record. init_mouse finds and resets the driver, fits its ranges to the
 * screen and marks the pointer wanted but not shown. poll_mouse then puts it up at the next query
 * and refreshes position, buttons and keyboard flags. hide_pointer takes it down but leaves wanted
 * alone, so a later poll restores it, whereas the hide opcode clears wanted too. set_pointer_shape
 * chooses between the driver's own pointer and a self-drawn figure.
 */
#include "devices/mouse.h"

#include "devices/state.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/regs.h"

namespace zin::devices {

using interp::Machine;
using interp::Op;
using pc::FarPtr;
using pc::Regs;

namespace {

constexpr uint8_t kMouseVector = 0x33;
constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kPresent = 0xFFFF;
constexpr uint8_t kYes = 0xFF;

// Driver services.
constexpr uint16_t kReset = 0x00;
constexpr uint16_t kShow = 0x01;
constexpr uint16_t kHide = 0x02;
constexpr uint16_t kPosition = 0x03;
constexpr uint16_t kHorizontalRange = 0x07;
constexpr uint16_t kVerticalRange = 0x08;
constexpr uint16_t kGraphicsShape = 0x09;
constexpr uint16_t kTextShape = 0x0A;
// A service the drivers answer in their own way; one that does not know it
// leaves AX as it was.
constexpr uint16_t kProbe = 0x2E;

// The index is the shape number that programs pass, so the order of the entries is part of the
// interface. Both users reduce the number modulo 8, which needs exactly eight entries.
constexpr PointerShapeRecord kBuiltinShapes[8] = {
    // arrow
    {0,
     0,
     {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0, 0xFE00,
      0xEF00, 0xCF00, 0x8780, 0x0780, 0x0380},
     {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00,
      0x4600, 0x0600, 0x0300, 0x0300, 0x0000}},
    // text bar
    {7,
     7,
     {0x7E7E, 0x7FFE, 0x07E0, 0x03C0, 0x03C0, 0x03C0, 0x03C0, 0x03C0, 0x03C0, 0x03C0, 0x03C0,
      0x03C0, 0x03C0, 0x07E0, 0x7FFE, 0x7E7E},
     {0x3C3C, 0x0660, 0x03C0, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180,
      0x0180, 0x0180, 0x03C0, 0x0660, 0x3C3C}},
    // busy (insect)
    {8,
     8,
     {0x1C7E, 0x1CFF, 0x1CFF, 0xEFFF, 0xFFFF, 0xFFFF, 0x3FFE, 0x3FFC, 0x7FFE, 0xFFFE, 0xFFFF,
      0xFFFF, 0xFFFF, 0xFFFF, 0xFEFF, 0x7C3E},
     {0x0800, 0x083C, 0x0062, 0x06C2, 0xC684, 0x198A, 0x1B54, 0x06E0, 0x1D58, 0x33FC, 0x6160,
      0x42DE, 0x44D8, 0x4A56, 0x3414, 0x0000}},
    // pointing hand
    {0,
     0,
     {0x3000, 0x7C00, 0x7E00, 0x1F80, 0x0FC0, 0x3FF8, 0x3FFC, 0x7FFC, 0xFFFE, 0xFFFE, 0x7FFF,
      0x3FFF, 0x1FFF, 0x0FFF, 0x03FF, 0x00FF},
     {0x3000, 0x4C00, 0x6200, 0x1980, 0x0C40, 0x32F8, 0x2904, 0x6624, 0x93C2, 0xCF42, 0x7C43,
      0x2021, 0x1001, 0x0C41, 0x0380, 0x00C0}},
    // flat hand
    {8,
     8,
     {0x0300, 0x1FB0, 0x3FF8, 0x3FFC, 0x7FFE, 0xFFFE, 0xFFFE, 0x7FFF, 0x7FFF, 0xFFFF, 0xFFFF,
      0x7FFF, 0x3FFF, 0x0FFF, 0x01FF, 0x003F},
     {0x0300, 0x1CB0, 0x2448, 0x2224, 0x7112, 0x9882, 0x8402, 0x4201, 0x7001, 0x9801, 0x8401,
      0x4000, 0x3000, 0x0E00, 0x01C0, 0x0030}},
    // thin cross
    {7,
     7,
     {0x0380, 0x0380, 0x0380, 0x0380, 0x0280, 0x0280, 0xFEFE, 0xF01E, 0xFEFE, 0x0280, 0x0280,
      0x0380, 0x0380, 0x0380, 0x0380, 0x0000},
     {0x0000, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x7FFC, 0x0100, 0x0100, 0x0100,
      0x0100, 0x0100, 0x0100, 0x0000, 0x0000}},
    // thick cross
    {7,
     7,
     {0x07C0, 0x07C0, 0x07C0, 0x07C0, 0x07C0, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0x07C0,
      0x07C0, 0x07C0, 0x07C0, 0x07C0, 0x0000},
     {0x0000, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x7FFC, 0x7FFC, 0x7FFC, 0x0380, 0x0380,
      0x0380, 0x0380, 0x0380, 0x0000, 0x0000}},
    // outlined cross
    {7,
     7,
     {0x07C0, 0x07C0, 0x06C0, 0x06C0, 0x06C0, 0xFEFE, 0xFEFE, 0xC006, 0xFEFE, 0xFEFE, 0x06C0,
      0x06C0, 0x06C0, 0x07C0, 0x07C0, 0x0000},
     {0x0000, 0x0380, 0x0280, 0x0280, 0x0280, 0x0280, 0x7EFC, 0x4004, 0x7EFC, 0x0280, 0x0280,
      0x0280, 0x0280, 0x0380, 0x0000, 0x0000}},
};

MouseState& mouse(Machine& m) {
    return state(m).mouse;
}

// Fills AX to DX only; the graphics shape service also needs a segment in ES and builds its own
// Regs. The answer comes back in the returned registers, AX for a reset and BX, CX and DX for a
// position.
Regs call_driver(Machine& m, uint16_t service, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = service;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.pc.int86(kMouseVector, r);
    return r;
}

// A null vector must not be called, and one that points straight at an IRET returns without
// serving anything, so both count as no driver.
bool no_driver_at_vector(Machine& m) {
    const FarPtr vector = m.pc.interrupts().vector(kMouseVector);
    return vector.is_null() || m.pc.memory().read8(vector) == kIret;
}

void reset_driver(Machine& m) {
    MouseState& s = mouse(m);
    s.present = call_driver(m, kReset).ax;
    // This flag is set but not cleared here: a later reset that answers 0 clears present, yet
    // release_mouse still takes down a self-drawn pointer.
    if (s.present != 0) s.driver_found = true;
}

// The record of a shape operand: built-in for a number, else the far
// address of a record in program memory.
PointerShapeRecord shape_record(Machine& m, uint32_t value) {
    // A zero high word means a shape number, so operand 10 gives entry 2. It follows that a record
    // in segment 0 cannot be passed by address.
    if ((value >> 16) == 0) return kBuiltinShapes[(value & 0xFFFF) % 8];
    const FarPtr at = FarPtr::unpack(value);
    PointerShapeRecord record;
    record.hot_x = m.mem.read16(at);
    record.hot_y = m.mem.read16(at + 2);
    // After the two hot spot words the shape mask lies at offsets 4 to 35 and the image at 36 to
    // 67.
    for (uint16_t i = 0; i < 16; ++i) {
        record.shape_mask[i] = m.mem.read16(at + static_cast<uint16_t>(4 + 2 * i));
        record.image[i] = m.mem.read16(at + static_cast<uint16_t>(36 + 2 * i));
    }
    return record;
}

void apply_shape(Machine& m, uint32_t value) {
    MouseState& s = mouse(m);
    if (s.present == 0) return;
    const uint16_t low = static_cast<uint16_t>(value);
    if (!mouse_screen(m).graphics) {
        // The software text pointer: the character stays, its attribute
        // becomes (attribute AND low byte) XOR high byte.
        call_driver(m, kTextShape, 0, static_cast<uint16_t>(((low & 0xFF) << 8) | 0xFF),
                    static_cast<uint16_t>(low & 0xFF00));
        return;
    }
    // The old figure has to be taken down first, because installing overwrites the shape number
    // that erasing it depends on.
    if (low >= kFirstSoftShape && low <= kLastSoftShape) {
        remove_soft_pointer(m);
        install_soft_pointer(m, low);
        return;
    }
    const PointerShapeRecord record = shape_record(m, value);
    const FarPtr buffer(m.ds_segment, interp::dseg::kMouseShapeBuffer);
    // The driver ANDs the screen with the first 16 words and XORs it with the second 16. The
    // record marks pointer pixels with 1, so its mask is inverted on the way: C000h is written as
    // 3FFFh.
    for (uint16_t i = 0; i < 16; ++i) {
        m.mem.write16(buffer + static_cast<uint16_t>(2 * i),
                      static_cast<uint16_t>(~record.shape_mask[i]));
        m.mem.write16(buffer + static_cast<uint16_t>(32 + 2 * i), record.image[i]);
    }
    // With a self-drawn pointer installed, show and hide do not reach the driver; removing it
    // gives the screen back to the driver's pointer before that gets its new shape.
    remove_soft_pointer(m);
    Regs r;
    r.ax = kGraphicsShape;
    r.bx = record.hot_x;
    r.cx = record.hot_y;
    r.es = buffer.segment;
    r.dx = buffer.offset;
    m.pc.int86(kMouseVector, r);
}

void release_step(Machine& m) {
    release_mouse(m);
}

// ---- opcodes ----

void op_show_mouse(Machine& m) {
    if (mouse(m).present == 0) return;
    mouse(m).wanted = kYes;
    show_pointer(m);
}

void op_hide_mouse(Machine& m) {
    if (mouse(m).present == 0) return;
    // With wanted cleared, later polls leave the pointer hidden.
    mouse(m).wanted = 0;
    hide_pointer(m);
}

void op_set_mouse_shape(Machine& m) {
    // The cast keeps all 32 bits, so a far address whose segment sets the sign bit arrives intact.
    set_pointer_shape(m, static_cast<uint32_t>(interp::pop_int(m)));
}

// Computed in 32 bits and negative left of the origin: x 100 with origin 120 gives -20.
int32_t relative_x(Machine& m, const interp::MouseReading& r) {
    return int32_t{r.x} - mouse_screen(m).origin_x;
}
int32_t relative_y(Machine& m, const interp::MouseReading& r) {
    return int32_t{r.y} - mouse_screen(m).origin_y;
}

void op_mouse_x(Machine& m) {
    const interp::MouseReading r = poll_mouse(m);
    interp::push_int(m, relative_x(m, r));
}

void op_mouse_y(Machine& m) {
    const interp::MouseReading r = poll_mouse(m);
    interp::push_int(m, relative_y(m, r));
}

void op_mouse_buttons(Machine& m) {
    interp::push_int(m, poll_mouse(m).buttons);
}

// Pushed in reverse, so that x ends on top, then y, then the buttons. All three come from one
// reading, whereas separate x and y opcodes poll twice.
void push_mouse_state(Machine& m, const interp::MouseReading& r) {
    interp::push_int(m, r.buttons);
    interp::push_int(m, relative_y(m, r));
    interp::push_int(m, relative_x(m, r));
}

void op_mouse_state(Machine& m) {
    push_mouse_state(m, poll_mouse(m));
}

void op_mouse_shift_state(Machine& m) {
    const interp::MouseReading r = poll_mouse(m);
    // Pushed first, so the keyboard flags lie below the three values of push_mouse_state.
    interp::push_int(m, r.shift_state);
    push_mouse_state(m, r);
}

}  // namespace

// The BIOS modes in which the driver counts 640 columns for 320 pixels.
bool halved_mode(Machine& m) {
    // Bit 7 of a BIOS mode number only asks to keep the screen memory, so it is masked off: 93h
    // counts as 13h.
    switch (m.pc.bda().video_mode() & 0x7F) {
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13:
            return true;
        default:
            return false;
    }
}

// The screen as the drawing subsystem models it; without one, what the
// BIOS mode byte says.
interp::GraphicsScreen mouse_screen(Machine& m) {
    if (m.hooks.graphics_screen) return m.hooks.graphics_screen(m);
    interp::GraphicsScreen screen;
    switch (m.pc.bda().video_mode() & 0x7F) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x07:
            // Text modes return the default screen, without the graphics flag set below.
            return screen;
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13:
            screen.width = 320;
            screen.lines = 200;
            break;
        case 0x0F:
        case 0x10:
            screen.width = 640;
            screen.lines = 350;
            break;
        case 0x11:
        case 0x12:
            screen.width = 640;
            screen.lines = 480;
            break;
        // Modes not listed, 06h and 0Eh among them, are taken as 640 by 200 graphics.
        default:
            screen.width = 640;
            screen.lines = 200;
            break;
    }
    screen.graphics = true;
    return screen;
}

const PointerShapeRecord& builtin_pointer_shape(int index) {
    // The mask also keeps a negative index inside the table: -1 gives entry 7.
    return kBuiltinShapes[index & 7];
}

void init_mouse(Machine& m) {
    MouseState& s = mouse(m);
    // Leaves the whole record as it was, wanted and shown included.
    if (no_driver_at_vector(m)) return;
    if (!s.driver_found) {
        reset_driver(m);
    } else {
        // The hook must be off the vector first, so that the hide below reaches the driver itself.
        release_mouse(m);
        // An unchanged AX means the service is unknown, and the driver gets a full reset.
        // Otherwise hiding the pointer is enough. Either way it is off the screen, which the
        // cleared shown flag at the end relies on.
        if (call_driver(m, kProbe).ax == kProbe) {
            reset_driver(m);
        } else {
            hide_pointer(m);
        }
    }
    if (s.present != 0) {
        const interp::GraphicsScreen screen = mouse_screen(m);
        if (screen.graphics && screen.width > 0 && screen.lines > 0) {
            // The range is in driver units: a 320-pixel screen in a halved mode gets 0 to 639,
            // which poll_mouse turns back into 0 to 319.
            const int columns = halved_mode(m) ? screen.width * 2 : screen.width;
            call_driver(m, kHorizontalRange, 0, 0, static_cast<uint16_t>(columns - 1));
            call_driver(m, kVerticalRange, 0, 0, static_cast<uint16_t>(screen.lines - 1));
        }
    }
    s.wanted = kYes;
    s.shown = 0;
}

void show_pointer(Machine& m) {
    MouseState& s = mouse(m);
    // The driver counts shows and hides, so a second show must not be sent while the pointer is
    // up; shown keeps the calls paired.
    if (s.present == 0 || s.shown) return;
    s.shown = kYes;
    call_driver(m, kShow);
}

void hide_pointer(Machine& m) {
    MouseState& s = mouse(m);
    if (!s.shown) return;
    s.shown = 0;
    call_driver(m, kHide);
}

void set_pointer_shape(Machine& m, uint32_t value) {
    MouseState& s = mouse(m);
    // Stored even when no driver is present and apply_shape does nothing. The full value is needed
    // only during the call, to reach a record in program memory.
    s.shape = value;
    apply_shape(m, value);
    s.shape &= 0xFFFF;
}

interp::MouseReading poll_mouse(Machine& m) {
    MouseState& s = mouse(m);
    if (s.present != 0) {
        // This is where a pointer hidden by drawing comes back.
        if (s.wanted && !s.shown) show_pointer(m);
        const Regs r = call_driver(m, kPosition);
        s.buttons = r.bx;
        // CX is taken as signed before halving, so a negative position stays negative. Only x is
        // scaled; the driver's y already counts screen lines.
        s.x = static_cast<int16_t>(halved_mode(m) ? static_cast<int16_t>(r.cx) / 2 : r.cx);
        s.y = static_cast<int16_t>(r.dx);
    } else {
        s.x = s.y = 0;
        s.buttons = 0;
    }
    // Read from the BIOS data area, so the flags are current even without a mouse driver.
    s.shift_state = m.pc.memory().read16(pc::BiosDataArea::address(0x17));
    return {s.x, s.y, s.buttons, s.shift_state};
}

void release_mouse(Machine& m) {
    if (!mouse(m).driver_found) return;
    remove_soft_pointer(m);
}

void attach_mouse(Machine& m) {
    m.set_handler<op_show_mouse>(Op::show_mouse);
    m.set_handler<op_hide_mouse>(Op::hide_mouse);
    m.set_handler<op_set_mouse_shape>(Op::set_mouse_shape);
    m.set_handler<op_mouse_x>(Op::mouse_x);
    m.set_handler<op_mouse_y>(Op::mouse_y);
    m.set_handler<op_mouse_buttons>(Op::mouse_buttons);
    m.set_handler<op_mouse_state>(Op::mouse_state);
    m.set_handler<op_mouse_shift_state>(Op::mouse_shift_state);
    m.hooks.init_mouse = init_mouse;
    m.hooks.hide_pointer = hide_pointer;
    m.hooks.show_pointer = show_pointer;
    m.hooks.set_pointer_shape = set_pointer_shape;
    m.hooks.poll_mouse = poll_mouse;
    // The exit step takes the self-drawn pointer's hook off INT 33h, so the vector does not keep
    // pointing into this run's services.
    m.hooks.add(interp::Phase::ShutdownDevices, release_step);
}

}  // namespace zin::devices
