#include "console/keyboard_input.h"

#include <string>

#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "pc/halt.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;

// The key opcodes give the machine away while they look: DOS idle (INT
// 28h) and the multitasking host's release of the time slice (INT 2Fh
// AX=1680h).
void release_time_slice(Machine& m) {
    pc::Regs idle;
    m.pc.int86(0x28, idle);
    pc::Regs release;
    release.ax = 0x1680;
    m.pc.int86(0x2F, release);
}

// Asking for input state brings back the mouse pointer that drawing took
// off the screen, when the program wants it shown.
void restore_pointer(Machine& m) {
    if (m.hooks.poll_mouse) m.hooks.poll_mouse(m);
}

// An extended key gives 0 and its scan code.
void op_inkey_string(Machine& m) {
    release_time_slice(m);
    restore_pointer(m);
    std::string text;
    if (const std::optional<uint16_t> key = poll_key(m)) {
        const char character = static_cast<char>(*key & 0xFF);
        text.push_back(character);
        if (character == 0) text.push_back(static_cast<char>(*key >> 8));
    }
    data::push_temp_string(m, text);
}

void op_inkey_code(Machine& m) {
    release_time_slice(m);
    restore_pointer(m);
    interp::push_int(m, poll_key(m).value_or(0));
}

void op_wait_key(Machine& m) {
    release_time_slice(m);
    interp::push_int(m, wait_key(m));
}

// The string holds the characters up to the first zero character: an
// extended key ends it, and the keys after it are still read. A break stops
// the reading.
void op_input_keys(Machine& m) {
    const int count = interp::pop_int(m) & 0xFF;
    restore_pointer(m);
    std::string text;
    bool ended = false;
    for (int i = 0; i < count && !break_requested(m); ++i) {
        pc::Regs r;
        for (;;) {
            r = {};
            r.set_ah(0x01);
            m.pc.int86(0x16, r);
            if (!r.zero() || break_requested(m)) break;
            input_wait_step(m);
        }
        if (r.zero()) break;
        r = {};
        r.set_ah(0x00);
        m.pc.int86(0x16, r);
        if (r.al() == 0) ended = true;
        if (!ended) text.push_back(static_cast<char>(r.al()));
    }
    data::push_temp_string(m, text);
}

}  // namespace

bool break_requested(const Machine& m) {
    return m.event_flags.load(std::memory_order_acquire) & interp::kEventBreak;
}

std::optional<uint16_t> poll_key(Machine& m) {
    pc::Regs r;
    r.set_ah(0x01);
    m.pc.int86(0x16, r);
    if (r.zero()) return std::nullopt;
    r = {};
    r.set_ah(0x00);
    m.pc.int86(0x16, r);
    return r.ax;
}

void input_wait_step(Machine& m) {
    if (m.pc.keyboard().out_of_keys()) throw HaltError(HaltStatus::OutOfKeys, "out of keys");
    interp::service_pc(m);
    m.pc.idle();
}

uint16_t wait_key(Machine& m) {
    restore_pointer(m);
    for (;;) {
        if (const std::optional<uint16_t> key = poll_key(m)) return *key;
        input_wait_step(m);
    }
}

void beep(Machine& m) {
    pc::Regs r;
    r.ax = 0x0E07;
    m.pc.int86(0x10, r);
}

void register_keyboard_opcodes(Machine& m) {
    m.set_handler<op_inkey_string>(Op::inkey_string);
    m.set_handler<op_inkey_code>(Op::inkey_code);
    m.set_handler<op_wait_key>(Op::wait_key);
    m.set_handler<op_input_keys>(Op::input_keys);
}

}  // namespace zin::console
