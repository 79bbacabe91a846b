// The machine-level opcodes: I/O ports on the port bus, memory by far
// address, the RegisterBlock, software interrupts and far calls.
//
// A far address reaches any byte of the address space (the first megabyte
// and the high memory area), never anything beyond it. A multi-byte access
// keeps to its segment as the 8086 does: an offset past FFFFh wraps to 0000h
// of the same segment. Writes into the ROM are ignored.
#include <array>
#include <cstring>

#include "console/layout.h"
#include "console/machine_opcodes.h"
#include "data/real_formats.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "pc/cpu_bridge.h"

namespace zin::console {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// ---- I/O ports ----

uint16_t pop_port(Machine& m) {
    // The popped 32-bit value is cut to its low 16 bits, so a port given as -1 is port FFFFh.
    return static_cast<uint16_t>(interp::pop_int(m));
}

void op_port_in_byte(Machine& m) {
    interp::push_int(m, m.pc.ports().read8(pop_port(m)));
}
void op_port_out_byte(Machine& m) {
    // The value lies on top of the port and has to come off first. It gets a statement of its own
    // because C++ does not fix the order in which the arguments of one call are evaluated.
    const int32_t value = interp::pop_int(m);
    m.pc.ports().write8(pop_port(m), static_cast<uint8_t>(value));
}
void op_port_in_word(Machine& m) {
    // The cast through int16_t makes the word signed: FFFFh from the port is pushed as -1 and
    // 8000h as -32768.
    interp::push_int(m, static_cast<int16_t>(m.pc.ports().read16(pop_port(m))));
}
void op_port_out_word(Machine& m) {
    const int32_t value = interp::pop_int(m);
    m.pc.ports().write16(pop_port(m), static_cast<uint16_t>(value));
}
// Reads 32 bits as two word accesses, the low half at the port and the high half two ports above.
// Reading a port can change the device's state, so the order, low before high, is part of the
// behaviour and is fixed by the two locals.
void op_port_in_pair(Machine& m) {
    const uint16_t port = pop_port(m);
    const uint16_t low = m.pc.ports().read16(port);
    // The sum is an int and is cut back to 16 bits, so the high half of a pair at FFFEh comes from
    // port 0000h.
    const uint16_t high = m.pc.ports().read16(static_cast<uint16_t>(port + 2));
    // With 5678h in low and 1234h in high the result is 12345678h. The high half is widened to
    // unsigned before the shift, which keeps a set top bit out of signed arithmetic.
    interp::push_int(m, static_cast<int32_t>(low | (uint32_t{high} << 16)));
}
// The mirror of op_port_in_pair: the value comes off the stack before the port, then the low word
// goes out before the high word.
void op_port_out_pair(Machine& m) {
    const auto value = static_cast<uint32_t>(interp::pop_int(m));
    const uint16_t port = pop_port(m);
    m.pc.ports().write16(port, static_cast<uint16_t>(value));
    m.pc.ports().write16(static_cast<uint16_t>(port + 2), static_cast<uint16_t>(value >> 16));
}

// ---- memory by far address ----

template <size_t N>
std::array<uint8_t, N> read_bytes(Machine& m, FarPtr at) {
    // The array starts uninitialised; the loop sets each of its N bytes.
    std::array<uint8_t, N> bytes;
    for (size_t i = 0; i < N; ++i) bytes[i] = m.mem.read8(at + static_cast<uint16_t>(i));
    return bytes;
}

// Stores byte by byte in rising order, stepping the address as read_bytes does, so that a value
// written across the end of a segment reads back whole.
template <size_t N>
void write_bytes(Machine& m, FarPtr at, const std::array<uint8_t, N>& bytes) {
    for (size_t i = 0; i < N; ++i) m.mem.write8(at + static_cast<uint16_t>(i), bytes[i]);
}

// Assembles a little-endian number from N bytes without sign extension; callers pick the signed or
// unsigned view with their own cast. N may be at most 4, since higher bytes would be shifted out
// of the 32-bit result.
template <size_t N>
uint32_t read_value(Machine& m, FarPtr at) {
    const auto bytes = read_bytes<N>(m, at);
    uint32_t value = 0;
    // Runs from the last byte down to the first: for 34h, 12h in memory, value goes 0, 12h, 1234h.
    // The index is kept one too high because a size_t cannot go below zero to end the loop.
    for (size_t i = N; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// The inverse of read_value. Bits above the N bytes are dropped, so 1234h written with N = 1
// stores 34h. N above 4 would shift a 32-bit value by 32 or more, which C++ leaves undefined.
template <size_t N>
void write_value(Machine& m, FarPtr at, uint32_t value) {
    std::array<uint8_t, N> bytes;
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    write_bytes(m, at, bytes);
}

// The offset is on top of the stack and the segment below it. Each is cut to 16 bits, so negative
// integers serve as addresses from 8000h up.
void op_far_address(Machine& m) {
    const auto offset = static_cast<uint16_t>(interp::pop_int(m));
    const auto segment = static_cast<uint16_t>(interp::pop_int(m));
    interp::push_far(m, FarPtr(segment, offset));
}

void op_peek_byte(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(read_value<1>(m, interp::pop_far(m))));
}
// Reads the same two bytes as op_peek_word but signed: FFFFh gives -1 here and 65535 there.
void op_peek_int(Machine& m) {
    interp::push_int(m, static_cast<int16_t>(read_value<2>(m, interp::pop_far(m))));
}
void op_peek_word(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(read_value<2>(m, interp::pop_far(m))));
}
// All 32 bits are used, so a set top bit in the fourth byte makes the result negative.
void op_peek_long(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(read_value<4>(m, interp::pop_far(m))));
}
// The eight bytes are taken as the bit pattern of a double, with no conversion. They pass through
// memcpy in memory order, so the number comes out right only where the host keeps doubles in that
// same byte order.
void op_peek_real(Machine& m) {
    const auto bytes = read_bytes<8>(m, interp::pop_far(m));
    double value;
    std::memcpy(&value, bytes.data(), 8);
    interp::push_real(m, value);
}
// The four bytes are fetched as raw bits; single_to_real turns them into the real that is pushed.
void op_peek_single(Machine& m) {
    interp::push_real(m, data::single_to_real(read_value<4>(m, interp::pop_far(m))));
}

// As in the other pokes, the value is on top and the far address below it. Only the low byte is
// stored: 300 (12Ch) writes 44 (2Ch).
void op_poke_byte(Machine& m) {
    const auto value = static_cast<uint32_t>(interp::pop_int(m));
    write_value<1>(m, interp::pop_far(m), value);
}
// Stores the low 16 bits, so -1 and 65535 write the same word, FFFFh.
void op_poke_word(Machine& m) {
    const auto value = static_cast<uint32_t>(interp::pop_int(m));
    write_value<2>(m, interp::pop_far(m), value);
}
void op_poke_long(Machine& m) {
    const auto value = static_cast<uint32_t>(interp::pop_int(m));
    write_value<4>(m, interp::pop_far(m), value);
}
// Stores the bit pattern of the double unchanged, as op_peek_real expects to find it.
void op_poke_real(Machine& m) {
    const double value = interp::pop_real(m);
    std::array<uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &value, 8);
    write_bytes(m, interp::pop_far(m), bytes);
}
// The conversion raises error 5 before anything is stored.
void op_poke_single(Machine& m) {
    // The real is read in its slot and dropped only after the conversion, so when the error is
    // raised the value and the address are both still on the stack.
    const uint32_t bits = data::real_to_single(m, interp::slot_real(m));
    interp::drop(m);
    write_value<4>(m, interp::pop_far(m), bits);
}

// Both sides are read before either is written.
template <size_t N>
void exchange(Machine& m, FarPtr a, FarPtr b) {
    // The copies matter when the ranges overlap. The second write wins there: swapping two bytes
    // at 0 with two at 1 in the sequence 1, 2, 3 gives 2, 3, 3 and then 2, 1, 2.
    const auto at_a = read_bytes<N>(m, a);
    const auto at_b = read_bytes<N>(m, b);
    write_bytes(m, a, at_b);
    write_bytes(m, b, at_a);
}

// The second operand is on top of the stack and so comes off first. Keeping a and b in this order
// decides which side is written last when they overlap.
template <size_t N>
void op_swap_mem(Machine& m) {
    const FarPtr b = interp::pop_far(m);
    const FarPtr a = interp::pop_far(m);
    exchange<N>(m, a, b);
}

void op_swap_mem16(Machine& m) {
    const FarPtr b = interp::pop_far(m);
    const FarPtr a = interp::pop_far(m);
    // Compares the segment words, not the places they address: 1000:0010 and 1001:0000 are the
    // same byte, yet they raise the error. The smaller swaps make no such check.
    if (a.segment != b.segment) interp::raise_error(m, interp::kErrorDifferentSegments);
    exchange<16>(m, a, b);
}

// ---- the RegisterBlock ----

constexpr uint16_t block(uint16_t offset) {
    // Turns an offset within the RegisterBlock into an offset in the data segment.
    return static_cast<uint16_t>(dseg::kRegisterBlock + offset);
}

// The offset is a template argument because a handler receives nothing but the machine; each
// register gets its own instantiation in register_machine_opcodes.
template <uint16_t Offset>
void op_push_reg_word(Machine& m) {
    interp::push_int(m, interp::ds_read16(m, block(Offset)));
}
template <uint16_t Offset>
void op_pop_reg_word(Machine& m) {
    interp::ds_write16(m, block(Offset), static_cast<uint16_t>(interp::pop_int(m)));
}
// Since words are little-endian, a register's own offset names its low half and the offset plus 1
// its high half.
template <uint16_t Offset>
void op_push_reg_byte(Machine& m) {
    interp::push_int(m, interp::ds_read8(m, block(Offset)));
}
// Changes one byte only, so setting AL keeps AH.
template <uint16_t Offset>
void op_pop_reg_byte(Machine& m) {
    interp::ds_write8(m, block(Offset), static_cast<uint8_t>(interp::pop_int(m)));
}
// Reads four bytes from the register's offset, so the upper half of the result is whatever the
// block holds in the two bytes after the register's word.
template <uint16_t Offset>
void op_push_reg_long(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(interp::ds_read32(m, block(Offset))));
}
// Overwrites the two bytes after the register's word as well; a small negative value fills them
// with FFFFh.
template <uint16_t Offset>
void op_pop_reg_long(Machine& m) {
    interp::ds_write32(m, block(Offset), static_cast<uint32_t>(interp::pop_int(m)));
}

// The flags a call starts with: those of the run time, interrupts enabled.
constexpr uint16_t kEntryFlags = pc::kInterrupt | 0x0002;

// Takes the call's input from the block. SP and SS are not part of this set; call_registers
// supplies them.
pc::Regs load_registers(const Machine& m) {
    pc::Regs r;
    r.ax = interp::ds_read16(m, block(dseg::reg::kAx));
    r.bx = interp::ds_read16(m, block(dseg::reg::kBx));
    r.cx = interp::ds_read16(m, block(dseg::reg::kCx));
    r.dx = interp::ds_read16(m, block(dseg::reg::kDx));
    r.si = interp::ds_read16(m, block(dseg::reg::kSi));
    r.di = interp::ds_read16(m, block(dseg::reg::kDi));
    r.bp = interp::ds_read16(m, block(dseg::reg::kBp));
    r.ds = interp::ds_read16(m, block(dseg::reg::kDs));
    r.es = interp::ds_read16(m, block(dseg::reg::kEs));
    // The Flags word of the block is not read, so a value stored there does not reach the call.
    // Bit 1, the 0002h, is the one that always reads as set on x86 processors.
    r.flags = kEntryFlags;
    return r;
}

// Writes more than load_registers reads: SP, SS and Flags go back too, which is how a program sees
// a carry flag returned by a call. DS and ES are also replaced, and the next call starts with them
// unless they are set again.
void store_registers(Machine& m, const pc::CpuRegs& r) {
    interp::ds_write16(m, block(dseg::reg::kAx), r.regs.ax);
    interp::ds_write16(m, block(dseg::reg::kBx), r.regs.bx);
    interp::ds_write16(m, block(dseg::reg::kCx), r.regs.cx);
    interp::ds_write16(m, block(dseg::reg::kDx), r.regs.dx);
    interp::ds_write16(m, block(dseg::reg::kSi), r.regs.si);
    interp::ds_write16(m, block(dseg::reg::kDi), r.regs.di);
    interp::ds_write16(m, block(dseg::reg::kBp), r.regs.bp);
    interp::ds_write16(m, block(dseg::reg::kSp), r.sp);
    interp::ds_write16(m, block(dseg::reg::kFlags), r.regs.flags);
    interp::ds_write16(m, block(dseg::reg::kDs), r.regs.ds);
    interp::ds_write16(m, block(dseg::reg::kEs), r.regs.es);
    interp::ds_write16(m, block(dseg::reg::kSs), r.ss);
}

// The run time's own stack as a call sees it.
pc::CpuRegs call_registers(const Machine& m) {
    pc::CpuRegs r;
    r.regs = load_registers(m);
    // This stack address is the same one register_machine_opcodes hands to set_processor_stack;
    // the two have to change together.
    r.ss = m.ds_segment;
    r.sp = interp::dseg::kProcessorStackTop;
    return r;
}

// A native service leaves the stack as it was, so SP and SS come back as
// the run time's own; a handler in program memory runs on the bridge.
void op_software_interrupt(Machine& m) {
    // The number is read in place, cut to 8 bits, and its slot is kept for the result.
    const auto number = static_cast<uint8_t>(interp::slot_int(m));
    pc::CpuRegs r = call_registers(m);
    // Only r.regs is passed, so r.sp and r.ss keep the values from call_registers when they are
    // stored.
    m.pc.int86(number, r.regs);
    store_registers(m, r);
    // AX replaces the interrupt number, leaving the stack depth unchanged; the other results are
    // read through the RegisterBlock.
    interp::set_slot_int(m, 0, r.regs.ax);
}

// Unlike op_software_interrupt it leaves nothing on the stack, so results are found only in the
// RegisterBlock. The whole of r goes to the call, SP and SS included, and what it holds afterwards
// is stored.
void op_far_call(Machine& m) {
    const FarPtr target = interp::pop_far(m);
    pc::CpuRegs r = call_registers(m);
    m.pc.cpu().far_call(target, r);
    store_registers(m, r);
}

}  // namespace

void register_machine_opcodes(Machine& m) {
    // The address is built from ds_segment as it is now, so the data segment must be placed before
    // this function runs.
    m.pc.set_processor_stack(FarPtr(m.ds_segment, interp::dseg::kProcessorStackTop));

    m.set_handler<op_port_in_byte>(Op::port_in_byte);
    m.set_handler<op_port_out_byte>(Op::port_out_byte);
    m.set_handler<op_port_in_word>(Op::port_in_word);
    m.set_handler<op_port_out_word>(Op::port_out_word);
    m.set_handler<op_port_in_pair>(Op::port_in_pair);
    m.set_handler<op_port_out_pair>(Op::port_out_pair);

    m.set_handler<op_far_address>(Op::far_address);
    m.set_handler<op_peek_byte>(Op::peek_byte);
    m.set_handler<op_peek_int>(Op::peek_int);
    m.set_handler<op_peek_word>(Op::peek_word);
    m.set_handler<op_peek_long>(Op::peek_long);
    m.set_handler<op_peek_real>(Op::peek_real);
    m.set_handler<op_peek_single>(Op::peek_single);
    m.set_handler<op_poke_byte>(Op::poke_byte);
    m.set_handler<op_poke_word>(Op::poke_word);
    m.set_handler<op_poke_long>(Op::poke_long);
    m.set_handler<op_poke_real>(Op::poke_real);
    m.set_handler<op_poke_single>(Op::poke_single);
    m.set_handler<op_swap_mem<1>>(Op::swap_mem1);
    m.set_handler<op_swap_mem<2>>(Op::swap_mem2);
    m.set_handler<op_swap_mem<4>>(Op::swap_mem4);
    m.set_handler<op_swap_mem<8>>(Op::swap_mem8);
    m.set_handler<op_swap_mem16>(Op::swap_mem16);

    using namespace dseg::reg;
    m.set_handler<op_push_reg_word<kAx>>(Op::push_reg_ax);
    m.set_handler<op_push_reg_word<kBx>>(Op::push_reg_bx);
    m.set_handler<op_push_reg_word<kCx>>(Op::push_reg_cx);
    m.set_handler<op_push_reg_word<kDx>>(Op::push_reg_dx);
    m.set_handler<op_push_reg_word<kSi>>(Op::push_reg_si);
    m.set_handler<op_push_reg_word<kDi>>(Op::push_reg_di);
    m.set_handler<op_push_reg_word<kBp>>(Op::push_reg_bp);
    m.set_handler<op_push_reg_word<kSp>>(Op::push_reg_sp);
    // The plain numbers 32, 40, 48 and 50 are byte offsets in the block, used like the named ones;
    // load_registers and store_registers do not refer to them by number.
    m.set_handler<op_push_reg_word<32>>(Op::push_reg_w32);
    m.set_handler<op_push_reg_word<kFlags>>(Op::push_reg_flags);
    m.set_handler<op_push_reg_word<40>>(Op::push_reg_w40);
    m.set_handler<op_push_reg_word<kDs>>(Op::push_reg_ds);
    m.set_handler<op_push_reg_word<kEs>>(Op::push_reg_es);
    m.set_handler<op_push_reg_word<kSs>>(Op::push_reg_ss);
    m.set_handler<op_push_reg_word<48>>(Op::push_reg_w48);
    m.set_handler<op_push_reg_word<50>>(Op::push_reg_w50);

    // SP, SS and the words at 32 and 40 can be pushed but have no pop handler here.
    m.set_handler<op_pop_reg_word<kAx>>(Op::pop_reg_ax);
    m.set_handler<op_pop_reg_word<kBx>>(Op::pop_reg_bx);
    m.set_handler<op_pop_reg_word<kCx>>(Op::pop_reg_cx);
    m.set_handler<op_pop_reg_word<kDx>>(Op::pop_reg_dx);
    m.set_handler<op_pop_reg_word<kSi>>(Op::pop_reg_si);
    m.set_handler<op_pop_reg_word<kDi>>(Op::pop_reg_di);
    m.set_handler<op_pop_reg_word<kBp>>(Op::pop_reg_bp);
    m.set_handler<op_pop_reg_word<kFlags>>(Op::pop_reg_flags);
    m.set_handler<op_pop_reg_word<kDs>>(Op::pop_reg_ds);
    m.set_handler<op_pop_reg_word<kEs>>(Op::pop_reg_es);
    m.set_handler<op_pop_reg_word<48>>(Op::pop_reg_w48);
    m.set_handler<op_pop_reg_word<50>>(Op::pop_reg_w50);

    m.set_handler<op_push_reg_byte<kAx>>(Op::push_reg_al);
    m.set_handler<op_push_reg_byte<kBx>>(Op::push_reg_bl);
    m.set_handler<op_push_reg_byte<kCx>>(Op::push_reg_cl);
    m.set_handler<op_push_reg_byte<kDx>>(Op::push_reg_dl);
    // The + 1 selects the high byte of the little-endian word.
    m.set_handler<op_push_reg_byte<kAx + 1>>(Op::push_reg_ah);
    m.set_handler<op_push_reg_byte<kBx + 1>>(Op::push_reg_bh);
    m.set_handler<op_push_reg_byte<kCx + 1>>(Op::push_reg_ch);
    m.set_handler<op_push_reg_byte<kDx + 1>>(Op::push_reg_dh);

    m.set_handler<op_pop_reg_byte<kAx>>(Op::pop_reg_al);
    m.set_handler<op_pop_reg_byte<kBx>>(Op::pop_reg_bl);
    m.set_handler<op_pop_reg_byte<kCx>>(Op::pop_reg_cl);
    m.set_handler<op_pop_reg_byte<kDx>>(Op::pop_reg_dl);
    m.set_handler<op_pop_reg_byte<kAx + 1>>(Op::pop_reg_ah);
    m.set_handler<op_pop_reg_byte<kBx + 1>>(Op::pop_reg_bh);
    m.set_handler<op_pop_reg_byte<kCx + 1>>(Op::pop_reg_ch);
    m.set_handler<op_pop_reg_byte<kDx + 1>>(Op::pop_reg_dh);

    // The long forms cover fewer fields than the word forms: DS, ES, SS and the words at 40, 48
    // and 50 have none.
    m.set_handler<op_push_reg_long<kAx>>(Op::push_reg_ax_long);
    m.set_handler<op_push_reg_long<kBx>>(Op::push_reg_bx_long);
    m.set_handler<op_push_reg_long<kCx>>(Op::push_reg_cx_long);
    m.set_handler<op_push_reg_long<kDx>>(Op::push_reg_dx_long);
    m.set_handler<op_push_reg_long<kSi>>(Op::push_reg_si_long);
    m.set_handler<op_push_reg_long<kDi>>(Op::push_reg_di_long);
    m.set_handler<op_push_reg_long<kBp>>(Op::push_reg_bp_long);
    m.set_handler<op_push_reg_long<kSp>>(Op::push_reg_sp_long);
    m.set_handler<op_push_reg_long<32>>(Op::push_reg_w32_long);
    m.set_handler<op_push_reg_long<kFlags>>(Op::push_reg_flags_long);

    m.set_handler<op_pop_reg_long<kAx>>(Op::pop_reg_ax_long);
    m.set_handler<op_pop_reg_long<kBx>>(Op::pop_reg_bx_long);
    m.set_handler<op_pop_reg_long<kCx>>(Op::pop_reg_cx_long);
    m.set_handler<op_pop_reg_long<kDx>>(Op::pop_reg_dx_long);
    m.set_handler<op_pop_reg_long<kSi>>(Op::pop_reg_si_long);
    m.set_handler<op_pop_reg_long<kDi>>(Op::pop_reg_di_long);
    m.set_handler<op_pop_reg_long<kBp>>(Op::pop_reg_bp_long);
    m.set_handler<op_pop_reg_long<kFlags>>(Op::pop_reg_flags_long);

    m.set_handler<op_software_interrupt>(Op::software_interrupt);
    m.set_handler<op_far_call>(Op::far_call);
}

}  // namespace zin::console
