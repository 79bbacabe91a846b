// The bit-block opcodes (copy a rectangle into a string variable, draw a
// block string, the length a copy needs) and the palette opcode.
// Coordinates are program coordinates; the origin is added here.
#include <algorithm>
#include <vector>

#include "data/string_heap.h"
#include "graphics/bit_blocks.h"
#include "graphics/drawing.h"
#include "interp/core/machine.h"

namespace zin::graphics {

namespace {

using interp::Machine;
using interp::Op;

// Each opcode pops its operands off the interpreter stack in the reverse of push order, turns
// 16-bit program coordinates into screen coordinates and passes them on to the block routines.
// Copying and measuring share pop_screen_corners, while both drawing opcodes go through put. The
// palette opcode only narrows its operands and leaves the choice between VGA and EGA hardware to
// set_palette.
struct Corners {
    int x1, y1, x2, y2;
};
// The push order is x1, y1, x2, y2, so y2 lies on top; one pop per statement keeps that order
// fixed.
Corners pop_screen_corners(Machine& m) {
    const ScreenModel& s = graphics::state(m).model;
    const int16_t y2 = pop16(m);
    const int16_t x2 = pop16(m);
    const int16_t y1 = pop16(m);
    const int16_t x1 = pop16(m);
    return {screen_x(s, x1), screen_y(s, y1), screen_x(s, x2), screen_y(s, y2)};
}

// The string variable gets the block, or the empty string when nothing of
// the rectangle is on the screen.
void op_get_block(Machine& m) {
    const pc::FarPtr variable = interp::pop_far(m);
    const Corners c = pop_screen_corners(m);
    const std::vector<uint8_t> block = take_block(m, c.x1, c.y1, c.x2, c.y2);
    // The length is set before the view is taken, so that the view describes the variable's
    // resized storage.
    data::string_set_length(m, variable, static_cast<uint32_t>(block.size()));
    const data::StringView text = data::string_view(m, variable);
    std::copy_n(block.begin(), std::min<size_t>(block.size(), text.length), text.data);
}

// The caller has already popped any mode operand, which leaves the string on top, then y, then x.
void put(Machine& m, int mode) {
    const pc::FarPtr text = data::pop_string(m);
    const int16_t y = pop16(m);
    const int16_t x = pop16(m);
    const ScreenModel& s = graphics::state(m).model;
    const data::StringView view = data::string_view(m, text);
    // The bytes are copied out because the temporary string is released before the drawing starts.
    const std::vector<uint8_t> block(view.data, view.data + view.length);
    data::string_release_temp(m, text);
    draw_block(m, screen_x(s, x), screen_y(s, y), block, mode);
}

void op_put_block(Machine& m) {
    const int32_t mode = interp::pop_int(m);
    put(m, mode);
}

void op_put_block_replace(Machine& m) {
    put(m, 1);
}

// The largest length is 65535 + 6 = 65541, which fits a signed 32-bit integer.
void op_block_size(Machine& m) {
    const Corners c = pop_screen_corners(m);
    interp::push_int(m, static_cast<int32_t>(block_string_length(m, c.x1, c.y1, c.x2, c.y2)));
}

void op_set_palette(Machine& m) {
    const auto c3 = static_cast<uint8_t>(interp::pop_int(m));
    const auto c2 = static_cast<uint8_t>(interp::pop_int(m));
    const auto c1 = static_cast<uint8_t>(interp::pop_int(m));
    // Sign extension from 16 bits makes FFFFh count as -1, which selects the EGA branch of
    // set_palette.
    const int32_t index = static_cast<int16_t>(interp::pop_int(m));
    set_palette(m, index, c1, c2, c3);
}

}  // namespace

void set_palette(Machine& m, int32_t index, uint8_t c1, uint8_t c2, uint8_t c3) {
    if (index >= 0) {
        // Port 3C8h selects the register, and the three writes to 3C9h must follow as red, green,
        // blue. Only the low byte of the index is used, so 256 addresses register 0.
        m.pc.ports().write8(0x3C8, static_cast<uint8_t>(index));
        m.pc.ports().write8(0x3C9, c3);
        m.pc.ports().write8(0x3C9, c2);
        m.pc.ports().write8(0x3C9, c1);
        return;
    }
    pc::Regs r;
    r.ax = 0x1000;
    // BL takes the register and BH the value: index -255 with c1 = 5 gives BX = 0501h. c2 and c3
    // play no part here.
    r.bx = static_cast<uint16_t>((c1 << 8) | (index & 0xFF));
    m.pc.int86(0x10, r);
}

void register_block_opcodes(Machine& m) {
    m.set_handler<op_get_block>(Op::get_block);
    m.set_handler<op_put_block>(Op::put_block);
    m.set_handler<op_put_block_replace>(Op::put_block_replace);
    m.set_handler<op_block_size>(Op::block_size);
    m.set_handler<op_set_palette>(Op::set_palette);
}

}  // namespace zin::graphics
