#include "dos/system_function.h"

#include <string>

#include "data/state.h"
#include "data/string_heap.h"
#include "dos/channels.h"
#include "dos/directory_opcodes.h"
#include "dos/system_layout.h"
#include "math/functions.h"
#include "pc/dos_calls.h"
#include "pc/regs.h"
#include "pc/virtual_pc.h"

namespace zin::dos {

namespace {

using interp::Machine;
using pc::FarPtr;

using SystemService = void (*)(Machine&);

void index_base_0(Machine& m) {
    data::state(m).array_index_base = 0;
}
void index_base_1(Machine& m) {
    data::state(m).array_index_base = 1;
}

// Axis 0 reads the joystick and keeps all four values; axes 1 to 3 give
// what that reading kept.
void joystick_position(Machine& m) {
    const auto axis = static_cast<size_t>(interp::slot_int(m) & 3);
    auto& axes = system_state(m).joystick_axes;
    if (axis == 0) {
        pc::Regs r;
        r.set_ah(0x84);
        r.dx = 1;
        m.pc.int86(0x15, r);
        axes = {r.ax, r.bx, r.cx, r.dx};
    }
    interp::set_slot_int(m, 0, axes[axis]);
}

// Bits 1-2 of the argument choose the button, bit 0 the query: its state,
// or a new press, which counts only after the button was seen released.
void joystick_button(Machine& m) {
    static constexpr uint8_t kButtonMasks[4] = {0x10, 0x40, 0x20, 0x80};
    const int32_t argument = interp::slot_int(m) & 7;
    pc::Regs r;
    r.set_ah(0x84);
    r.dx = 0;
    m.pc.int86(0x15, r);
    const uint8_t mask = kButtonMasks[(argument >> 1) & 3];
    const bool pressed = (r.al() & mask) == 0;
    uint8_t& latch = system_state(m).released_latch;
    int32_t result = 0;
    if (argument & 1) {
        result = pressed ? -1 : 0;
    } else if (!pressed) {
        latch = static_cast<uint8_t>(latch | mask);
    } else {
        result = (latch & mask) ? -1 : 0;
        latch = static_cast<uint8_t>(latch & ~mask);
    }
    interp::set_slot_int(m, 0, result);
}

// The offset's low word goes to the address's offset; its carry and the
// offset's high word move the segment in steps of 64 KB.
void address_plus_offset(Machine& m) {
    const auto offset = static_cast<uint32_t>(interp::pop_int(m));
    const FarPtr a = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m)));
    const uint32_t low = uint32_t{a.offset} + (offset & 0xFFFF);
    const auto segment = static_cast<uint16_t>(a.segment + ((low >> 16) + (offset >> 16)) * 4096);
    interp::set_slot_int(
        m, 0, static_cast<int32_t>(FarPtr(segment, static_cast<uint16_t>(low)).packed()));
}

void round_places(Machine& m) {
    const auto places = static_cast<int16_t>(interp::pop_int(m));
    interp::set_slot_real(m, 0, math::round_to_places(m, interp::slot_real(m, 0), places));
}

// The bytes before the first zero byte; a string without one stays.
void string_before_zero(Machine& m) {
    const FarPtr s = data::slot_string(m);
    const std::string text = data::string_copy(m, s);
    const size_t zero = text.find('\0');
    if (zero == std::string::npos) return;
    data::string_release_temp(m, s);
    data::set_slot_string(m, 0, data::make_temp_string(m, std::string_view(text).substr(0, zero)));
}

// Empty when DOS has no name; trailing blanks removed.
void machine_name(Machine& m) {
    constexpr size_t kNameLength = 15;
    const FarPtr buffer(m.ds_segment, dseg::kProgramName);
    std::string name;
    if (pc::dos::machine_name(m.pc, buffer)) {
        for (uint16_t i = 0; i < kNameLength; ++i)
            name += static_cast<char>(m.mem.read8(buffer + i));
        name.erase(name.find_last_not_of(' ') + 1);
    }
    data::push_temp_string(m, name);
}

// ( s_name -- i ) and ( s_name i_attributes -- i ): the DOS status result
// on failure, as the directory opcodes give it.
void get_attributes(Machine& m) {
    const FarPtr name = interp::pop_far(m);
    interp::push_int(m, file_attributes_result(m, name));
}
void set_attributes(Machine& m) {
    const auto attributes = static_cast<uint16_t>(interp::pop_int(m));
    const FarPtr name = interp::pop_far(m);
    interp::push_int(m, set_file_attributes_result(m, name, attributes));
}

void sharing(Machine& m) {
    interp::push_int(m, sharing_installed(m) ? -1 : 0);
}

// The region operands: channel, 32-bit offset, 32-bit length.
struct Region {
    uint32_t channel, offset, length;
};
Region pop_region(Machine& m) {
    const auto length = static_cast<uint32_t>(interp::pop_int(m));
    const auto offset = static_cast<uint32_t>(interp::pop_int(m));
    const auto channel = static_cast<uint32_t>(interp::pop_int(m));
    return {channel, offset, length};
}
template <bool Unlock>
void lock_returning(Machine& m) {
    const Region r = pop_region(m);
    interp::push_int(m, lock_channel_region(m, r.channel, r.offset, r.length, Unlock));
}
template <bool Unlock>
void lock_raising(Machine& m) {
    const Region r = pop_region(m);
    lock_channel_region_or_raise(m, r.channel, r.offset, r.length, Unlock);
}
void flush(Machine& m) {
    flush_channel(m, static_cast<uint32_t>(interp::pop_int(m)));
}

constexpr std::array<SystemService, 16> kServices = {
    index_base_0,          index_base_1,         get_attributes,
    set_attributes,        joystick_position,    joystick_button,
    address_plus_offset,   round_places,         sharing,
    lock_returning<false>, lock_returning<true>, flush,
    lock_raising<false>,   lock_raising<true>,   string_before_zero,
    machine_name,
};

}  // namespace

void op_system_function(Machine& m) {
    const int32_t selector = interp::pop_int(m);
    if (selector < 0 || selector >= static_cast<int32_t>(kServices.size()))
        interp::raise_error(m, interp::kErrorBadSelector);
    kServices[static_cast<size_t>(selector)](m);
}

void register_system_function(Machine& m) {
    m.install_state<SystemState>();
    m.set_handler<op_system_function>(interp::Op::system_function);
}

}  // namespace zin::dos
