// Local variables on the procedure stack: push, store, clear, inline
// constants, in-place updates, references, and the copy and exchange between
// variables that may be local. The operand is the local's offset from the
// frame pointer (procedure_stack.h); the semantics are those of the near
// variables: 16-bit and byte updates compute in their own width and keep the
// low bits, the 16-bit division is the processor's (-32768 / -1 is a
// division fault), the byte division unsigned, reals are checked as every
// real operation is.
#include <cstring>

#include "data/string_heap.h"
#include "interp/detail/cells.h"
#include "interp/detail/procedures.h"
#include "interp/detail/updates.h"
#include "interp/numeric.h"
#include "interp/procedure_stack.h"

namespace zin::interp {

namespace {

using detail::load_cell;
using detail::store_cell;

// The local named by operand `index`.
uint8_t* local_at(Machine& m, int index = 0) {
    return local_variable(m, operand(m, index));
}

// ---- push, store, clear ----

void op_push_local_real(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    std::memcpy(slot(m), local_at(m), 8);
    skip_operands(m, 1);
}
void op_push_local_long(Machine& m) {
    push_int(m, static_cast<int32_t>(pc::load32(local_at(m))));
    skip_operands(m, 1);
}
void op_push_local_int(Machine& m) {
    push_int(m, static_cast<int16_t>(pc::load16(local_at(m))));
    skip_operands(m, 1);
}
void op_push_local_byte(Machine& m) {
    push_int(m, *local_at(m));
    skip_operands(m, 1);
}
void op_push_local_bool(Machine& m) {
    push_int(m, *local_at(m) != 0 ? -1 : 0);
    skip_operands(m, 1);
}

void op_store_local_real(Machine& m) {
    std::memcpy(local_at(m), slot(m), 8);
    drop(m);
    skip_operands(m, 1);
}
void op_store_local_long(Machine& m) {
    pc::store32(local_at(m), static_cast<uint32_t>(pop_int(m)));
    skip_operands(m, 1);
}
void op_store_local_int(Machine& m) {
    pc::store16(local_at(m), static_cast<uint16_t>(pop_int(m)));
    skip_operands(m, 1);
}
// Bytes and booleans: the low byte of the slot.
void op_store_local_byte(Machine& m) {
    *local_at(m) = static_cast<uint8_t>(pop_int(m));
    skip_operands(m, 1);
}

void op_store_local_string(Machine& m) {
    const pc::FarPtr descriptor = local_variable_address(m, operand(m, 0));
    skip_operands(m, 1);
    data::string_assign(m, descriptor);
}

template <size_t Bytes, uint8_t Value = 0>
void op_fill_local(Machine& m) {
    std::memset(local_at(m), Value, Bytes);
    skip_operands(m, 1);
}

// Inline constants: the constant first, the local's offset last.
void op_store_real_const_local(Machine& m) {
    std::memcpy(local_at(m, 4), m.code + m.ip, 8);
    skip_operands(m, 5);
}
void op_store_long_const_local(Machine& m) {
    pc::store32(local_at(m, 2), operand32(m, 0));
    skip_operands(m, 3);
}
void op_store_int_const_local(Machine& m) {
    pc::store16(local_at(m, 1), operand(m, 0));
    skip_operands(m, 2);
}
void op_store_byte_const_local(Machine& m) {
    *local_at(m, 1) = static_cast<uint8_t>(operand(m, 0));
    skip_operands(m, 2);
}

// ---- in-place updates ----

// The operations are those of the near variables (detail/updates.h).
using namespace detail::updates;

template <class T, IntegerUpdate<T> U>
void op_update(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    const auto value = static_cast<uint32_t>(pop_int(m));
    store_cell(cell, U(m, load_cell<T>(cell), value));
}
// ( -- ) local = local op 1.
template <class T, IntegerUpdate<T> U>
void op_step(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    store_cell(cell, U(m, load_cell<T>(cell), 1));
}

template <RealUpdate U>
void op_update_real(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    const double value = pop_real(m);
    store_cell(cell, update_real<U>(m, load_cell<double>(cell), value));
}
template <RealUpdate U>
void op_step_real(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    store_cell(cell, update_real<U>(m, load_cell<double>(cell), 1.0));
}

// Booleans: the popped value counts as true when it is not 0.
void op_or_local_bool(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    if (pop_int(m) != 0) *cell = 0xFF;
}
void op_and_local_bool(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    if (pop_int(m) == 0) *cell = 0;
}
void op_xor_local_bool(Machine& m) {
    uint8_t* cell = local_at(m);
    skip_operands(m, 1);
    if (pop_int(m) != 0) *cell = *cell != 0 ? 0 : 0xFF;
}

// ---- references ----

// ( -- a ) the far address of the local, whatever its type (for a string,
// the address of its descriptor).
void op_push_local_addr(Machine& m) {
    push_far(m, local_variable_address(m, operand(m, 0)));
    skip_operands(m, 1);
}
// A reference to a boolean addresses bit 0, so the byte is normalised to 0
// or 1 first.
void op_push_local_bool_addr(Machine& m) {
    uint8_t* cell = local_at(m);
    *cell = *cell != 0 ? 1 : 0;
    op_push_local_addr(m);
}

// ---- copy and exchange between variables that may be local ----

// Operands a, a', b, b': the local at a' when a' is not 0, else the near
// variable a (likewise b, b').
uint8_t* mixed_variable(Machine& m, int index) {
    const uint16_t local = operand(m, index + 1);
    return local != 0 ? local_variable(m, local) : m.ds + operand(m, index);
}

template <size_t Bytes>
void op_copy_mixed(Machine& m) {
    std::memmove(mixed_variable(m, 2), mixed_variable(m, 0), Bytes);
    skip_operands(m, 4);
}
template <size_t Bytes>
void op_swap_mixed(Machine& m) {
    detail::swap_cells<Bytes>(mixed_variable(m, 0), mixed_variable(m, 2));
    skip_operands(m, 4);
}

// Two string variables: a and b are offsets in the string variable area.
pc::FarPtr mixed_string(Machine& m, int index) {
    const uint16_t local = operand(m, index + 1);
    return local != 0 ? local_variable_address(m, local)
                      : data::string_variable(m, operand(m, index));
}
void op_swap_string_mixed(Machine& m) {
    const pc::FarPtr a = mixed_string(m, 0);
    const pc::FarPtr b = mixed_string(m, 2);
    skip_operands(m, 4);
    data::string_exchange(m, a, b);
}

}  // namespace

void detail::register_local_variable_opcodes(Machine& m) {
    using enum Op;
    m.set_handler<op_push_local_real>(push_local_real);
    m.set_handler<op_push_local_long>(push_local_long);
    m.set_handler<op_push_local_int>(push_local_int);
    m.set_handler<op_push_local_byte>(push_local_byte);
    m.set_handler<op_push_local_bool>(push_local_bool);
    m.set_handler<op_store_local_real>(store_local_real);
    m.set_handler<op_store_local_long>(store_local_long);
    m.set_handler<op_store_local_int>(store_local_int);
    m.set_handler<op_store_local_byte>(store_local_byte);
    m.set_handler<op_store_local_byte>(store_local_bool);
    m.set_handler<op_store_local_string>(store_local_string);
    m.set_handler<op_fill_local<8>>(clear_local_real);
    m.set_handler<op_fill_local<4>>(clear_local_long);
    m.set_handler<op_fill_local<2>>(clear_local_int);
    m.set_handler<op_fill_local<1>>(clear_local_byte);
    m.set_handler<op_fill_local<1>>(clear_local_bool);
    m.set_handler<op_fill_local<1, 0xFF>>(set_local_bool);
    m.set_handler<op_store_real_const_local>(store_real_const_local);
    m.set_handler<op_store_long_const_local>(store_long_const_local);
    m.set_handler<op_store_int_const_local>(store_int_const_local);
    m.set_handler<op_store_byte_const_local>(store_byte_const_local);

    m.set_handler<op_step_real<real_add>>(inc_local_real);
    m.set_handler<op_step_real<real_subtract>>(dec_local_real);
    m.set_handler<op_update_real<real_add>>(add_local_real);
    m.set_handler<op_update_real<real_subtract>>(sub_local_real);
    m.set_handler<op_update_real<real_multiply>>(mul_local_real);
    m.set_handler<op_update_real<real_divide>>(div_local_real);

    m.set_handler<op_step<uint32_t, add_to>>(inc_local_long);
    m.set_handler<op_step<uint32_t, subtract_from>>(dec_local_long);
    m.set_handler<op_update<uint32_t, add_to>>(add_local_long);
    m.set_handler<op_update<uint32_t, subtract_from>>(sub_local_long);
    m.set_handler<op_update<uint32_t, multiply_by>>(mul_local_long);
    m.set_handler<op_update<uint32_t, divide_by>>(div_local_long);
    m.set_handler<op_update<uint32_t, and_with>>(and_local_long);
    m.set_handler<op_update<uint32_t, or_with>>(or_local_long);
    m.set_handler<op_update<uint32_t, xor_with>>(xor_local_long);
    m.set_handler<op_update<uint32_t, shift_left_by>>(shl_local_long);
    m.set_handler<op_update<uint32_t, shift_right_by>>(shr_local_long);

    m.set_handler<op_step<uint16_t, add_to>>(inc_local_int);
    m.set_handler<op_step<uint16_t, subtract_from>>(dec_local_int);
    m.set_handler<op_update<uint16_t, add_to>>(add_local_int);
    m.set_handler<op_update<uint16_t, subtract_from>>(sub_local_int);
    m.set_handler<op_update<uint16_t, multiply_by>>(mul_local_int);
    m.set_handler<op_update<uint16_t, divide_by>>(div_local_int);
    m.set_handler<op_update<uint16_t, and_with>>(and_local_int);
    m.set_handler<op_update<uint16_t, or_with>>(or_local_int);
    m.set_handler<op_update<uint16_t, xor_with>>(xor_local_int);
    m.set_handler<op_update<uint16_t, shift_left_by>>(shl_local_int);
    m.set_handler<op_update<uint16_t, shift_right_by>>(shr_local_int);

    m.set_handler<op_step<uint8_t, add_to>>(inc_local_byte);
    m.set_handler<op_step<uint8_t, subtract_from>>(dec_local_byte);
    m.set_handler<op_update<uint8_t, add_to>>(add_local_byte);
    m.set_handler<op_update<uint8_t, subtract_from>>(sub_local_byte);
    m.set_handler<op_update<uint8_t, multiply_by>>(mul_local_byte);
    m.set_handler<op_update<uint8_t, divide_by>>(div_local_byte);
    m.set_handler<op_update<uint8_t, and_with>>(and_local_byte);
    m.set_handler<op_update<uint8_t, or_with>>(or_local_byte);
    m.set_handler<op_update<uint8_t, xor_with>>(xor_local_byte);
    m.set_handler<op_update<uint8_t, shift_left_by>>(shl_local_byte);
    m.set_handler<op_update<uint8_t, shift_right_by>>(shr_local_byte);

    m.set_handler<op_and_local_bool>(and_local_bool);
    m.set_handler<op_or_local_bool>(or_local_bool);
    m.set_handler<op_xor_local_bool>(xor_local_bool);

    for (Op op : {push_local_addr, push_local_addr2, push_local_addr3, push_local_addr4,
                  push_local_string_addr})
        m.set_handler<op_push_local_addr>(op);
    m.set_handler<op_push_local_bool_addr>(push_local_bool_addr);

    m.set_handler<op_copy_mixed<8>>(copy_real_mixed);
    m.set_handler<op_copy_mixed<4>>(copy_long_mixed);
    m.set_handler<op_copy_mixed<1>>(copy_bool_mixed);
    m.set_handler<op_copy_mixed<2>>(copy_int_mixed);
    m.set_handler<op_copy_mixed<1>>(copy_byte_mixed);
    m.set_handler<op_swap_mixed<8>>(swap_real_mixed);
    m.set_handler<op_swap_mixed<4>>(swap_long_mixed);
    m.set_handler<op_swap_mixed<1>>(swap_bool_mixed);
    m.set_handler<op_swap_mixed<2>>(swap_int_mixed);
    m.set_handler<op_swap_mixed<1>>(swap_byte_mixed);
    m.set_handler<op_swap_string_mixed>(swap_string_mixed);
}

}  // namespace zin::interp
