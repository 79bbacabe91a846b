// In-place updates of variables: near variables named by a data-segment
// offset operand, and cells named by a far address on the stack.
//
// A near update pops its value (if it takes one) and rewrites the variable.
// An update through a reference finds the far address in the slot below the
// value and pops both; the increment and decrement forms take the address
// alone. The 16-bit and byte forms compute in their own width and store the
// low bits (the 16-bit division is the processor's, the byte division
// unsigned); reals are checked as every real operation is. Far cells go
// through pc::Memory, so an address a program makes up stays inside the
// virtual PC's memory.
#include <cstring>

#include "interp/core/dispatch.h"
#include "interp/detail/operators.h"
#include "interp/detail/updates.h"
#include "interp/numeric.h"
#include "math/fpu.h"

namespace zin::interp {

namespace {

// ---- cells: reading and writing a variable of type T ----

template <class T>
T read_cell(Machine& m, uint16_t var);
// T stands only in the return type, so a caller has to name it, as in read_cell<uint16_t>(m, var);
// the second parameter picks the near or the far form. Neither template has a body, so a new cell
// type needs a specialisation of both before it can be read.
template <class T>
T read_cell(Machine& m, pc::FarPtr address);

template <>
uint32_t read_cell(Machine& m, uint16_t var) {
    return ds_read32(m, var);
}
template <>
uint16_t read_cell(Machine& m, uint16_t var) {
    return ds_read16(m, var);
}
template <>
uint8_t read_cell(Machine& m, uint16_t var) {
    return ds_read8(m, var);
}
// The eight bytes are copied as they lie, because a variable may start at an offset where a double
// must not be read through a pointer. This relies on a host that stores a double in the layout of
// the far form below: 64 bits, low half first.
template <>
double read_cell(Machine& m, uint16_t var) {
    double d;
    std::memcpy(&d, m.ds + var, 8);
    return d;
}
template <>
uint32_t read_cell(Machine& m, pc::FarPtr a) {
    return m.mem.read32(a);
}
template <>
uint16_t read_cell(Machine& m, pc::FarPtr a) {
    return m.mem.read16(a);
}
template <>
uint8_t read_cell(Machine& m, pc::FarPtr a) {
    return m.mem.read8(a);
}
template <>
double read_cell(Machine& m, pc::FarPtr a) {
    // Two 32-bit reads, low half first: 1.0 lies as 00000000h at a and 3FF00000h at a + 4, which
    // gives 3FF0000000000000h. The high half is widened before the shift, since a 32-bit value
    // cannot be shifted by 32.
    const uint64_t bits = m.mem.read32(a) | (uint64_t{m.mem.read32(a + 4)} << 32);
    return math::real_from_bits(bits);
}

// The type of v picks the width stored, so the handlers below pass the result of an update
// straight on. A plain int fits no overload better than the others and does not compile, which
// keeps a promoted expression from being stored in the wrong width.
inline void write_cell(Machine& m, uint16_t var, uint32_t v) {
    ds_write32(m, var, v);
}
inline void write_cell(Machine& m, uint16_t var, uint16_t v) {
    ds_write16(m, var, v);
}
inline void write_cell(Machine& m, uint16_t var, uint8_t v) {
    ds_write8(m, var, v);
}
inline void write_cell(Machine& m, uint16_t var, double v) {
    std::memcpy(m.ds + var, &v, 8);
}
inline void write_cell(Machine& m, pc::FarPtr a, uint32_t v) {
    m.mem.write32(a, v);
}
inline void write_cell(Machine& m, pc::FarPtr a, uint16_t v) {
    m.mem.write16(a, v);
}
inline void write_cell(Machine& m, pc::FarPtr a, uint8_t v) {
    m.mem.write8(a, v);
}
inline void write_cell(Machine& m, pc::FarPtr a, double v) {
    // Mirror of the far read: bits 0 to 31 go to a, bits 32 to 63 to a + 4. Both have to change
    // together, or reals come back with their halves swapped.
    const uint64_t bits = math::real_bits(v);
    m.mem.write32(a, static_cast<uint32_t>(bits));
    m.mem.write32(a + 4, static_cast<uint32_t>(bits >> 32));
}

// The update operations, by width (detail/updates.h).
using namespace detail::updates;

// ---- handler shapes ----

inline uint16_t take_var(Machine& m) {
    // The offset is read before skip_operands moves on, because operand counts from the current
    // position in the code. A handler calls this exactly once: a second call would take a word of
    // the next instruction for an offset, and without a call the operand would be run as an
    // instruction.
    const uint16_t var = operand(m, 0);
    skip_operands(m, 1);
    return var;
}

// Near variable, value popped.
template <class T, IntegerUpdate<T> Update>
void update_near(Machine& m) {
    // A negative value travels as its bit pattern: adding -1 to a 16-bit 0005h adds FFFFFFFFh, and
    // the low 16 bits that are kept are 0004h.
    const uint16_t var = take_var(m);
    const auto value = static_cast<uint32_t>(pop_int(m));
    // The write comes last, so a variable keeps its old value if Update throws; the operand is
    // skipped and the value popped by then.
    write_cell(m, var, Update(m, read_cell<T>(m, var), value));
}
// Near variable, by the fixed value 1 (increment and decrement).
template <class T, IntegerUpdate<T> Update>
void step_near(Machine& m) {
    const uint16_t var = take_var(m);
    // The step is a constant, so the evaluation stack is not touched and the program must push
    // nothing for it.
    write_cell(m, var, Update(m, read_cell<T>(m, var), 1));
}
template <RealUpdate Update>
void update_near_real(Machine& m) {
    const uint16_t var = take_var(m);
    const double value = pop_real(m);
    // The variable is the left operand and the popped value the right one: with 10.0 in the
    // variable and 4.0 on the stack, real_subtract stores 6.0 and real_divide 2.5. The value must
    // lie on the stack as a real, as nothing here converts an integer.
    write_cell(m, var, update_real<Update>(m, read_cell<double>(m, var), value));
}
template <RealUpdate Update>
void step_near_real(Machine& m) {
    const uint16_t var = take_var(m);
    write_cell(m, var, update_real<Update>(m, read_cell<double>(m, var), 1.0));
}

// Through a reference, with or without a value.
template <class T, IntegerUpdate<T> Update>
void update_ref(Machine& m) {
    // The value lies above the address, so it is popped first; the other way round its bits would
    // be taken for an address.
    const auto value = static_cast<uint32_t>(pop_int(m));
    const pc::FarPtr a = pop_far(m);
    // The address is popped once and serves both the read and the write, since the stack no longer
    // holds it after pop_far.
    write_cell(m, a, Update(m, read_cell<T>(m, a), value));
}
template <class T, IntegerUpdate<T> Update>
void step_ref(Machine& m) {
    const pc::FarPtr a = pop_far(m);
    write_cell(m, a, Update(m, read_cell<T>(m, a), 1));
}
template <RealUpdate Update>
void update_ref_real(Machine& m) {
    // Same stack order as in update_ref, but the upper slot is read as a real.
    const double value = pop_real(m);
    const pc::FarPtr a = pop_far(m);
    write_cell(m, a, update_real<Update>(m, read_cell<double>(m, a), value));
}
template <RealUpdate Update>
void step_ref_real(Machine& m) {
    const pc::FarPtr a = pop_far(m);
    write_cell(m, a, update_real<Update>(m, read_cell<double>(m, a), 1.0));
}

// ---- near 32-bit ----

void op_store_long_var(Machine& m) {
    // C++ leaves open which of the two arguments is worked out first. It makes no difference here,
    // as take_var reads the code and pop_int the stack. This is the one handler here that stores a
    // value without reading the old one.
    ds_write32(m, take_var(m), static_cast<uint32_t>(pop_int(m)));
}
void op_inc_long_var(Machine& m) {
    step_near<uint32_t, add_to>(m);
}
void op_dec_long_var(Machine& m) {
    step_near<uint32_t, subtract_from>(m);
}
void op_add_long_var(Machine& m) {
    update_near<uint32_t, add_to>(m);
}
void op_sub_long_var(Machine& m) {
    update_near<uint32_t, subtract_from>(m);
}
void op_mul_long_var(Machine& m) {
    update_near<uint32_t, multiply_by>(m);
}
// The variable is the dividend and the popped value the divisor. What a divisor of 0 does is
// settled in divide_by, before the variable is written.
void op_div_long_var(Machine& m) {
    update_near<uint32_t, divide_by>(m);
}
void op_and_long_var(Machine& m) {
    update_near<uint32_t, and_with>(m);
}
void op_or_long_var(Machine& m) {
    update_near<uint32_t, or_with>(m);
}
void op_xor_long_var(Machine& m) {
    update_near<uint32_t, xor_with>(m);
}
// The count is passed on as a full unsigned 32-bit value, so -1 arrives as FFFFFFFFh; any limit on
// it is up to shift_left_by.
void op_shl_long_var(Machine& m) {
    update_near<uint32_t, shift_left_by>(m);
}
void op_shr_long_var(Machine& m) {
    update_near<uint32_t, shift_right_by>(m);
}

// ---- near real ----

void op_inc_real_var(Machine& m) {
    // A real too large to hold single units does not move: 9007199254740992.0 (2 to the power 53)
    // plus 1.0 rounds back to itself.
    step_near_real<real_add>(m);
}
void op_dec_real_var(Machine& m) {
    step_near_real<real_subtract>(m);
}
void op_add_real_var(Machine& m) {
    update_near_real<real_add>(m);
}
void op_sub_real_var(Machine& m) {
    update_near_real<real_subtract>(m);
}
void op_mul_real_var(Machine& m) {
    update_near_real<real_multiply>(m);
}
void op_div_real_var(Machine& m) {
    update_near_real<real_divide>(m);
}

// ---- near 16-bit ----

void op_inc_int_var(Machine& m) {
    // The step wraps in 16 bits: 7FFFh (32767) becomes 8000h, which a signed read takes as -32768.
    step_near<uint16_t, add_to>(m);
}
void op_dec_int_var(Machine& m) {
    step_near<uint16_t, subtract_from>(m);
}
void op_add_int_var(Machine& m) {
    update_near<uint16_t, add_to>(m);
}
void op_sub_int_var(Machine& m) {
    update_near<uint16_t, subtract_from>(m);
}
// Only the low 16 bits of the product stay: 300 * 300 = 90000 = 15F90h is stored as 5F90h, which
// is 24464.
void op_mul_int_var(Machine& m) {
    update_near<uint16_t, multiply_by>(m);
}
void op_div_int_var(Machine& m) {
    update_near<uint16_t, divide_by>(m);
}
void op_or_int_var(Machine& m) {
    update_near<uint16_t, or_with>(m);
}
void op_and_int_var(Machine& m) {
    update_near<uint16_t, and_with>(m);
}
void op_xor_int_var(Machine& m) {
    update_near<uint16_t, xor_with>(m);
}
void op_shl_int_var(Machine& m) {
    update_near<uint16_t, shift_left_by>(m);
}
void op_shr_int_var(Machine& m) {
    update_near<uint16_t, shift_right_by>(m);
}

// ---- near byte ----

void op_inc_byte_var(Machine& m) {
    step_near<uint8_t, add_to>(m);
}
// A byte variable has no negative values, so 00h steps down to FFh and reads as 255.
void op_dec_byte_var(Machine& m) {
    step_near<uint8_t, subtract_from>(m);
}
void op_add_byte_var(Machine& m) {
    update_near<uint8_t, add_to>(m);
}
void op_sub_byte_var(Machine& m) {
    update_near<uint8_t, subtract_from>(m);
}
// The product is cut to eight bits: 20 * 20 = 400 = 190h is stored as 90h, which is 144.
void op_mul_byte_var(Machine& m) {
    update_near<uint8_t, multiply_by>(m);
}
// Being unsigned, the division takes C8h as 200, not as -56: divided by 2 it gives 64h (100).
void op_div_byte_var(Machine& m) {
    update_near<uint8_t, divide_by>(m);
}
void op_or_byte_var(Machine& m) {
    update_near<uint8_t, or_with>(m);
}
// Just the low byte of the popped value takes part: 3Ch with 0FF0h gives 30h.
void op_and_byte_var(Machine& m) {
    update_near<uint8_t, and_with>(m);
}
void op_xor_byte_var(Machine& m) {
    update_near<uint8_t, xor_with>(m);
}
// Bits pushed out at the top are lost: 81h shifted by 1 is 102h, stored as 02h.
void op_shl_byte_var(Machine& m) {
    update_near<uint8_t, shift_left_by>(m);
}
void op_shr_byte_var(Machine& m) {
    update_near<uint8_t, shift_right_by>(m);
}

// ---- near boolean: the popped value counts as true when it is not 0 ----

void op_or_bool_var(Machine& m) {
    const uint16_t var = take_var(m);
    // The pop stands in the condition, so the value leaves the stack in both cases. A true value
    // stores FFh whatever the byte held; a false one leaves the byte as it is, so 01h stays 01h.
    if (pop_int(m) != 0) ds_write8(m, var, 0xFF);
}
// A true value leaves the variable unchanged and does not turn 01h into FFh; a false one clears
// the whole byte.
void op_and_bool_var(Machine& m) {
    const uint16_t var = take_var(m);
    if (pop_int(m) == 0) ds_write8(m, var, 0);
}
// Inverts the truth value: a variable holding any true byte (01h after a
// reference normalised it, or FFh) becomes 0, a false one FFh.
void op_xor_bool_var(Machine& m) {
    const uint16_t var = take_var(m);
    // A bitwise XOR with FFh would turn 01h into FEh, which still counts as true; testing the byte
    // against 0 gives 0 instead. With a false value nothing is written.
    if (pop_int(m) != 0) ds_write8(m, var, ds_read8(m, var) != 0 ? 0 : 0xFF);
}

// ---- through a reference: real ----

void op_inc_real_ref(Machine& m) {
    step_ref_real<real_add>(m);
}
void op_dec_real_ref(Machine& m) {
    step_ref_real<real_subtract>(m);
}
void op_add_real_ref(Machine& m) {
    update_ref_real<real_add>(m);
}
void op_sub_real_ref(Machine& m) {
    update_ref_real<real_subtract>(m);
}
void op_mul_real_ref(Machine& m) {
    update_ref_real<real_multiply>(m);
}
void op_div_real_ref(Machine& m) {
    update_ref_real<real_divide>(m);
}

// ---- through a reference: 32-bit ----

void op_inc_long_ref(Machine& m) {
    step_ref<uint32_t, add_to>(m);
}
void op_dec_long_ref(Machine& m) {
    step_ref<uint32_t, subtract_from>(m);
}
// The program pushes the address, then the value. Both slots are gone afterwards and no result is
// left on the stack, so an expression that needs the new value has to read the cell again.
void op_add_long_ref(Machine& m) {
    update_ref<uint32_t, add_to>(m);
}
void op_sub_long_ref(Machine& m) {
    update_ref<uint32_t, subtract_from>(m);
}
void op_mul_long_ref(Machine& m) {
    update_ref<uint32_t, multiply_by>(m);
}
void op_div_long_ref(Machine& m) {
    update_ref<uint32_t, divide_by>(m);
}
void op_or_long_ref(Machine& m) {
    update_ref<uint32_t, or_with>(m);
}
void op_and_long_ref(Machine& m) {
    update_ref<uint32_t, and_with>(m);
}
void op_xor_long_ref(Machine& m) {
    update_ref<uint32_t, xor_with>(m);
}
void op_shl_long_ref(Machine& m) {
    update_ref<uint32_t, shift_left_by>(m);
}
void op_shr_long_ref(Machine& m) {
    update_ref<uint32_t, shift_right_by>(m);
}

// ---- through a reference: 16-bit ----

void op_inc_int_ref(Machine& m) {
    step_ref<uint16_t, add_to>(m);
}
void op_dec_int_ref(Machine& m) {
    step_ref<uint16_t, subtract_from>(m);
}
void op_add_int_ref(Machine& m) {
    update_ref<uint16_t, add_to>(m);
}
// The result wraps as in the near form: 2 - 5 is stored as FFFDh, which a signed read takes as -3.
void op_sub_int_ref(Machine& m) {
    update_ref<uint16_t, subtract_from>(m);
}
void op_mul_int_ref(Machine& m) {
    update_ref<uint16_t, multiply_by>(m);
}
void op_div_int_ref(Machine& m) {
    update_ref<uint16_t, divide_by>(m);
}
void op_or_int_ref(Machine& m) {
    update_ref<uint16_t, or_with>(m);
}
void op_and_int_ref(Machine& m) {
    update_ref<uint16_t, and_with>(m);
}
// A value of -1 has all its bits set and so inverts the cell: 00FFh becomes FF00h.
void op_xor_int_ref(Machine& m) {
    update_ref<uint16_t, xor_with>(m);
}
void op_shl_int_ref(Machine& m) {
    update_ref<uint16_t, shift_left_by>(m);
}
void op_shr_int_ref(Machine& m) {
    update_ref<uint16_t, shift_right_by>(m);
}

// ---- through a reference: byte ----

void op_inc_byte_ref(Machine& m) {
    step_ref<uint8_t, add_to>(m);
}
void op_dec_byte_ref(Machine& m) {
    step_ref<uint8_t, subtract_from>(m);
}
void op_add_byte_ref(Machine& m) {
    update_ref<uint8_t, add_to>(m);
}
void op_sub_byte_ref(Machine& m) {
    update_ref<uint8_t, subtract_from>(m);
}
void op_mul_byte_ref(Machine& m) {
    update_ref<uint8_t, multiply_by>(m);
}
void op_div_byte_ref(Machine& m) {
    update_ref<uint8_t, divide_by>(m);
}
void op_or_byte_ref(Machine& m) {
    update_ref<uint8_t, or_with>(m);
}
void op_and_byte_ref(Machine& m) {
    update_ref<uint8_t, and_with>(m);
}
void op_xor_byte_ref(Machine& m) {
    update_ref<uint8_t, xor_with>(m);
}
void op_shl_byte_ref(Machine& m) {
    update_ref<uint8_t, shift_left_by>(m);
}
void op_shr_byte_ref(Machine& m) {
    update_ref<uint8_t, shift_right_by>(m);
}

// ---- through a reference: one bit of a byte ----

// The reference slot carries the bit number in byte 4.
enum class BitUpdate { SetWhenTrue, ClearWhenFalse, ToggleWhenTrue };

// Updates a boolean held as a single bit. The value is popped first, which leaves the reference as
// the top slot with both the address and the bit number. Kind is fixed at compile time, so each
// instance keeps one branch of the switch. The other seven bits of the byte keep their values.
template <BitUpdate Kind>
void update_ref_bit(Machine& m) {
    const bool value = pop_int(m) != 0;
    // This has to come before pop_far, after which slot(m) would be a different slot. Masking with
    // 7 keeps the shift inside the byte: bit number 3 gives 08h, and 10 would count as 2 and give
    // 04h.
    const uint8_t mask = static_cast<uint8_t>(1u << (slot(m)[4] & 7));
    const pc::FarPtr a = pop_far(m);
    const uint8_t byte = m.mem.read8(a);
    switch (Kind) {
        case BitUpdate::SetWhenTrue:
            // With byte 41h and mask 08h the result is 49h. A false value writes nothing, as OR
            // with false changes nothing.
            if (value) m.mem.write8(a, byte | mask);
            break;
        case BitUpdate::ClearWhenFalse:
            // The inverted mask is an int with its upper bits set, so it is cut back to a byte:
            // mask 40h gives BFh, and 41h becomes 01h.
            if (!value) m.mem.write8(a, byte & static_cast<uint8_t>(~mask));
            break;
        case BitUpdate::ToggleWhenTrue:
            // A second toggle restores the byte: with mask 08h, 41h becomes 49h and then 41h
            // again.
            if (value) m.mem.write8(a, byte ^ mask);
            break;
    }
}

// Unlike op_or_bool_var, which stores FFh in a whole byte, the reference forms of the boolean
// updates change just the bit that the reference names.
void op_or_bool_ref(Machine& m) {
    update_ref_bit<BitUpdate::SetWhenTrue>(m);
}
void op_and_bool_ref(Machine& m) {
    update_ref_bit<BitUpdate::ClearWhenFalse>(m);
}
void op_xor_bool_ref(Machine& m) {
    update_ref_bit<BitUpdate::ToggleWhenTrue>(m);
}

}  // namespace

namespace detail {

// The handlers above have no other caller, so one left out here cannot be reached. They all share
// one signature, so a handler paired with the wrong opcode still compiles; a change has to be
// checked name by name. Each handler is a template argument, fixed at compile time, which is why
// every pair is written out.
void register_update_operator_opcodes(Machine& m) {
    m.set_handler<op_store_long_var>(Op::store_long_var);
    m.set_handler<op_inc_long_var>(Op::inc_long_var);
    m.set_handler<op_dec_long_var>(Op::dec_long_var);
    m.set_handler<op_add_long_var>(Op::add_long_var);
    m.set_handler<op_sub_long_var>(Op::sub_long_var);
    m.set_handler<op_mul_long_var>(Op::mul_long_var);
    m.set_handler<op_div_long_var>(Op::div_long_var);
    m.set_handler<op_and_long_var>(Op::and_long_var);
    m.set_handler<op_or_long_var>(Op::or_long_var);
    m.set_handler<op_xor_long_var>(Op::xor_long_var);
    m.set_handler<op_shl_long_var>(Op::shl_long_var);
    m.set_handler<op_shr_long_var>(Op::shr_long_var);

    m.set_handler<op_inc_real_var>(Op::inc_real_var);
    m.set_handler<op_dec_real_var>(Op::dec_real_var);
    m.set_handler<op_add_real_var>(Op::add_real_var);
    m.set_handler<op_sub_real_var>(Op::sub_real_var);
    m.set_handler<op_mul_real_var>(Op::mul_real_var);
    m.set_handler<op_div_real_var>(Op::div_real_var);

    m.set_handler<op_inc_int_var>(Op::inc_int_var);
    m.set_handler<op_dec_int_var>(Op::dec_int_var);
    m.set_handler<op_add_int_var>(Op::add_int_var);
    m.set_handler<op_sub_int_var>(Op::sub_int_var);
    m.set_handler<op_mul_int_var>(Op::mul_int_var);
    m.set_handler<op_div_int_var>(Op::div_int_var);
    m.set_handler<op_or_int_var>(Op::or_int_var);
    m.set_handler<op_and_int_var>(Op::and_int_var);
    m.set_handler<op_xor_int_var>(Op::xor_int_var);
    m.set_handler<op_shl_int_var>(Op::shl_int_var);
    m.set_handler<op_shr_int_var>(Op::shr_int_var);

    m.set_handler<op_inc_byte_var>(Op::inc_byte_var);
    m.set_handler<op_dec_byte_var>(Op::dec_byte_var);
    m.set_handler<op_add_byte_var>(Op::add_byte_var);
    m.set_handler<op_sub_byte_var>(Op::sub_byte_var);
    m.set_handler<op_mul_byte_var>(Op::mul_byte_var);
    m.set_handler<op_div_byte_var>(Op::div_byte_var);
    m.set_handler<op_or_byte_var>(Op::or_byte_var);
    m.set_handler<op_and_byte_var>(Op::and_byte_var);
    m.set_handler<op_xor_byte_var>(Op::xor_byte_var);
    m.set_handler<op_shl_byte_var>(Op::shl_byte_var);
    m.set_handler<op_shr_byte_var>(Op::shr_byte_var);

    // The near booleans need handlers of their own: the byte forms would combine the bits of the
    // popped value, so that 02h AND 01h would give 0 although both count as true.
    m.set_handler<op_or_bool_var>(Op::or_bool_var);
    m.set_handler<op_and_bool_var>(Op::and_bool_var);
    m.set_handler<op_xor_bool_var>(Op::xor_bool_var);

    m.set_handler<op_inc_real_ref>(Op::inc_real_ref);
    m.set_handler<op_dec_real_ref>(Op::dec_real_ref);
    m.set_handler<op_add_real_ref>(Op::add_real_ref);
    m.set_handler<op_sub_real_ref>(Op::sub_real_ref);
    m.set_handler<op_mul_real_ref>(Op::mul_real_ref);
    m.set_handler<op_div_real_ref>(Op::div_real_ref);

    m.set_handler<op_inc_long_ref>(Op::inc_long_ref);
    m.set_handler<op_dec_long_ref>(Op::dec_long_ref);
    m.set_handler<op_add_long_ref>(Op::add_long_ref);
    m.set_handler<op_sub_long_ref>(Op::sub_long_ref);
    m.set_handler<op_mul_long_ref>(Op::mul_long_ref);
    m.set_handler<op_div_long_ref>(Op::div_long_ref);
    m.set_handler<op_or_long_ref>(Op::or_long_ref);
    m.set_handler<op_and_long_ref>(Op::and_long_ref);
    m.set_handler<op_xor_long_ref>(Op::xor_long_ref);
    m.set_handler<op_shl_long_ref>(Op::shl_long_ref);
    m.set_handler<op_shr_long_ref>(Op::shr_long_ref);

    m.set_handler<op_or_bool_ref>(Op::or_bool_ref);
    m.set_handler<op_and_bool_ref>(Op::and_bool_ref);
    m.set_handler<op_xor_bool_ref>(Op::xor_bool_ref);

    m.set_handler<op_inc_int_ref>(Op::inc_int_ref);
    m.set_handler<op_dec_int_ref>(Op::dec_int_ref);
    m.set_handler<op_add_int_ref>(Op::add_int_ref);
    m.set_handler<op_sub_int_ref>(Op::sub_int_ref);
    m.set_handler<op_mul_int_ref>(Op::mul_int_ref);
    m.set_handler<op_div_int_ref>(Op::div_int_ref);
    m.set_handler<op_or_int_ref>(Op::or_int_ref);
    m.set_handler<op_and_int_ref>(Op::and_int_ref);
    m.set_handler<op_xor_int_ref>(Op::xor_int_ref);
    m.set_handler<op_shl_int_ref>(Op::shl_int_ref);
    m.set_handler<op_shr_int_ref>(Op::shr_int_ref);

    m.set_handler<op_inc_byte_ref>(Op::inc_byte_ref);
    m.set_handler<op_dec_byte_ref>(Op::dec_byte_ref);
    m.set_handler<op_add_byte_ref>(Op::add_byte_ref);
    m.set_handler<op_sub_byte_ref>(Op::sub_byte_ref);
    m.set_handler<op_mul_byte_ref>(Op::mul_byte_ref);
    m.set_handler<op_div_byte_ref>(Op::div_byte_ref);
    m.set_handler<op_or_byte_ref>(Op::or_byte_ref);
    m.set_handler<op_and_byte_ref>(Op::and_byte_ref);
    m.set_handler<op_xor_byte_ref>(Op::xor_byte_ref);
    m.set_handler<op_shl_byte_ref>(Op::shl_byte_ref);
    m.set_handler<op_shr_byte_ref>(Op::shr_byte_ref);
}

}  // namespace detail

}  // namespace zin::interp
