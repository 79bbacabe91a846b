// Constants, near variables, evaluation-stack shaping and memory blocks.
//
// A slot holds a real as its 8 bytes, every integer widened to 32 bits in
// bytes 0-3, truth values as 0 or -1, and references as a far address with
// the bit number of a boolean reference in byte 4. Near variable operands are
// data-segment offsets (the threading pass added the area bases), so near
// variables are reached through the data segment directly. Memory blocks take
// far addresses that a program may aim anywhere; they go through pc::Memory,
// byte by byte, with the offset wrapping inside its segment as the
// processor's string instructions do.
#include <cstring>

#include "interp/core/class_tags.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/detail/cells.h"
#include "interp/numeric.h"

namespace zin::interp {

namespace {

// ---- constants ----

void op_push_real_const(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    std::memcpy(slot(m), m.code + m.ip, 8);
    skip_operands(m, 4);
}

void op_push_long_const(Machine& m) {
    push_int(m, static_cast<int32_t>(operand32(m, 0)));
    skip_operands(m, 2);
}

void op_push_word_const(Machine& m) {
    push_int(m, operand(m, 0));
    skip_operands(m, 1);
}

void op_push_real_high(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    uint8_t* s = slot(m);
    pc::store32(s, 0);
    pc::store16(s + 4, 0);
    pc::store16(s + 6, operand(m, 0));
    skip_operands(m, 1);
}

template <int32_t Value>
void push_small(Machine& m) {
    push_int(m, Value);
}

void op_push_0(Machine& m) {
    push_small<0>(m);
}
void op_push_1(Machine& m) {
    push_small<1>(m);
}
void op_push_2(Machine& m) {
    push_small<2>(m);
}
void op_push_3(Machine& m) {
    push_small<3>(m);
}
void op_push_4(Machine& m) {
    push_small<4>(m);
}
void op_push_5(Machine& m) {
    push_small<5>(m);
}
void op_push_6(Machine& m) {
    push_small<6>(m);
}
void op_push_7(Machine& m) {
    push_small<7>(m);
}
void op_push_8(Machine& m) {
    push_small<8>(m);
}
void op_push_minus_1(Machine& m) {
    push_small<-1>(m);
}
void op_push_minus_2(Machine& m) {
    push_small<-2>(m);
}
void op_push_minus_3(Machine& m) {
    push_small<-3>(m);
}
void op_push_minus_4(Machine& m) {
    push_small<-4>(m);
}

// ---- near variables ----

// The variable operand of a one-operand instruction; moves past it.
inline uint16_t take_var(Machine& m) {
    const uint16_t var = operand(m, 0);
    skip_operands(m, 1);
    return var;
}

void op_push_real_var(Machine& m) {
    const uint16_t var = take_var(m);
    m.sp = static_cast<uint16_t>(m.sp + 8);
    std::memcpy(slot(m), m.ds + var, 8);
}
void op_push_long_var(Machine& m) {
    push_int(m, static_cast<int32_t>(ds_read32(m, take_var(m))));
}
void op_push_int_var(Machine& m) {
    push_int(m, static_cast<int16_t>(ds_read16(m, take_var(m))));
}
void op_push_byte_var(Machine& m) {
    push_int(m, ds_read8(m, take_var(m)));
}
void op_push_bool_var(Machine& m) {
    push_int(m, ds_read8(m, take_var(m)) != 0 ? -1 : 0);
}

void op_store_real_var(Machine& m) {
    std::memcpy(m.ds + take_var(m), slot(m), 8);
    drop(m);
}
void op_store_int_var(Machine& m) {
    ds_write16(m, take_var(m), static_cast<uint16_t>(pop_int(m)));
}
void op_store_byte_var(Machine& m) {
    ds_write8(m, take_var(m), static_cast<uint8_t>(pop_int(m)));
}
void op_store_bool_var(Machine& m) {
    ds_write8(m, take_var(m), static_cast<uint8_t>(pop_int(m)));
}

void op_clear_real_var(Machine& m) {
    std::memset(m.ds + take_var(m), 0, 8);
}
void op_clear_long_var(Machine& m) {
    ds_write32(m, take_var(m), 0);
}
void op_clear_int_var(Machine& m) {
    ds_write16(m, take_var(m), 0);
}
void op_clear_byte_var(Machine& m) {
    ds_write8(m, take_var(m), 0);
}
void op_clear_bool_var(Machine& m) {
    ds_write8(m, take_var(m), 0);
}
void op_set_bool_var(Machine& m) {
    ds_write8(m, take_var(m), 0xFF);
}

// Inline constants: the constant first, the variable last.
void op_store_real_const_var(Machine& m) {
    std::memcpy(m.ds + operand(m, 4), m.code + m.ip, 8);
    skip_operands(m, 5);
}
void op_store_long_const_var(Machine& m) {
    ds_write32(m, operand(m, 2), operand32(m, 0));
    skip_operands(m, 3);
}
void op_store_int_const_var(Machine& m) {
    ds_write16(m, operand(m, 1), operand(m, 0));
    skip_operands(m, 2);
}
void op_store_byte_const_var(Machine& m) {
    ds_write8(m, operand(m, 1), static_cast<uint8_t>(operand(m, 0)));
    skip_operands(m, 2);
}

// References: the far address (var, data segment); byte 4 is the bit number
// of a boolean reference, 0 here.
void push_var_address(Machine& m) {
    push_far(m, pc::FarPtr(m.ds_segment, take_var(m)));
}

void op_push_real_var_addr(Machine& m) {
    push_var_address(m);
}
void op_push_long_var_addr(Machine& m) {
    push_var_address(m);
}
void op_push_int_var_addr(Machine& m) {
    push_var_address(m);
}
void op_push_byte_var_addr(Machine& m) {
    push_var_address(m);
}

// A reference to a boolean addresses bit 0, so the byte is normalised to 0
// or 1 first.
void op_push_bool_var_addr(Machine& m) {
    const uint16_t var = operand(m, 0);
    ds_write8(m, var, ds_read8(m, var) != 0 ? 1 : 0);
    push_var_address(m);
}

// Copy (first into second) and swap of two variables of one area.
template <size_t Bytes>
void copy_var(Machine& m) {
    std::memmove(m.ds + operand(m, 1), m.ds + operand(m, 0), Bytes);
    skip_operands(m, 2);
}
template <size_t Bytes>
void swap_var(Machine& m) {
    detail::swap_cells<Bytes>(m.ds + operand(m, 0), m.ds + operand(m, 1));
    skip_operands(m, 2);
}

void op_copy_real_var(Machine& m) {
    copy_var<8>(m);
}
void op_copy_long_var(Machine& m) {
    copy_var<4>(m);
}
void op_copy_int_var(Machine& m) {
    copy_var<2>(m);
}
void op_copy_byte_var(Machine& m) {
    copy_var<1>(m);
}
void op_copy_bool_var(Machine& m) {
    copy_var<1>(m);
}
void op_swap_real_var(Machine& m) {
    swap_var<8>(m);
}
void op_swap_long_var(Machine& m) {
    swap_var<4>(m);
}
void op_swap_int_var(Machine& m) {
    swap_var<2>(m);
}
void op_swap_byte_var(Machine& m) {
    swap_var<1>(m);
}
void op_swap_bool_var(Machine& m) {
    swap_var<1>(m);
}

// ---- evaluation stack shaping ----

void op_drop(Machine& m) {
    drop(m);
}
void op_drop_alt(Machine& m) {
    drop(m);
}

void op_dup_long(Machine& m) {
    push_int(m, slot_int(m));
}

void op_dup(Machine& m) {
    m.sp = static_cast<uint16_t>(m.sp + 8);
    std::memcpy(slot(m, 0), slot(m, 1), 8);
}

// Only the 32-bit parts move: lowest <- middle, middle <- top, top <- lowest.
void op_rotate3(Machine& m) {
    uint8_t* lowest = slot(m, 2);
    uint8_t* middle = slot(m, 1);
    uint8_t* top = slot(m, 0);
    const uint32_t saved = pc::load32(lowest);
    pc::store32(lowest, pc::load32(middle));
    pc::store32(middle, pc::load32(top));
    pc::store32(top, saved);
}

// The scratch value lives in the base slot, below every value of an
// expression, so it survives from one statement to the next.
void op_save_scratch(Machine& m) {
    pc::store32(m.ds + dseg::kEvalStackBase, static_cast<uint32_t>(pop_int(m)));
}
void op_push_scratch(Machine& m) {
    push_int(m, static_cast<int32_t>(ds_read32(m, dseg::kEvalStackBase)));
}

// ---- memory blocks ----

// The three operands of a block instruction, deepest first, all popped. The
// byte count is taken as its low 16 bits: a block lies within one segment's
// reach.
struct BlockArgs {
    uint32_t first;
    uint32_t second;
    uint16_t count;
};
BlockArgs pop_block_args_count_middle(Machine& m) {
    const uint32_t value = static_cast<uint32_t>(pop_int(m));
    const auto count = static_cast<uint16_t>(pop_int(m));
    const auto address = static_cast<uint32_t>(pop_int(m));
    return {address, value, count};
}
BlockArgs pop_block_args_count_last(Machine& m) {
    const auto count = static_cast<uint16_t>(pop_int(m));
    const auto destination = static_cast<uint32_t>(pop_int(m));
    const auto source = static_cast<uint32_t>(pop_int(m));
    return {source, destination, count};
}

// Fills count / Width units with the low Width bytes of the value.
template <unsigned Width>
void fill_block(Machine& m) {
    const BlockArgs args = pop_block_args_count_middle(m);
    const pc::FarPtr destination = pc::FarPtr::unpack(args.first);
    const unsigned units = args.count / Width;
    uint16_t offset = 0;
    for (unsigned i = 0; i < units; ++i) {
        for (unsigned b = 0; b < Width; ++b) {
            m.mem.write8(destination + offset, static_cast<uint8_t>(args.second >> (8 * b)));
            ++offset;
        }
    }
}

void op_fill_bytes(Machine& m) {
    fill_block<1>(m);
}
void op_fill_words(Machine& m) {
    fill_block<2>(m);
}
void op_fill_dwords(Machine& m) {
    fill_block<4>(m);
}

// destination op= source, a word at a time (both bytes of a word are read
// before either is written), then a last odd byte.
template <uint8_t (*Combine)(uint8_t, uint8_t)>
void combine_block(Machine& m) {
    const BlockArgs args = pop_block_args_count_last(m);
    const pc::FarPtr source = pc::FarPtr::unpack(args.first);
    const pc::FarPtr destination = pc::FarPtr::unpack(args.second);
    uint16_t offset = 0;
    for (unsigned words = args.count / 2u; words > 0; --words) {
        const auto next = static_cast<uint16_t>(offset + 1);
        const uint8_t s0 = m.mem.read8(source + offset);
        const uint8_t s1 = m.mem.read8(source + next);
        const uint8_t d0 = m.mem.read8(destination + offset);
        const uint8_t d1 = m.mem.read8(destination + next);
        m.mem.write8(destination + offset, Combine(d0, s0));
        m.mem.write8(destination + next, Combine(d1, s1));
        offset = static_cast<uint16_t>(offset + 2);
    }
    if (args.count & 1) {
        m.mem.write8(destination + offset,
                     Combine(m.mem.read8(destination + offset), m.mem.read8(source + offset)));
    }
}

void op_and_block(Machine& m) {
    combine_block<bit_and<uint8_t>>(m);
}
void op_or_block(Machine& m) {
    combine_block<bit_or<uint8_t>>(m);
}
void op_xor_block(Machine& m) {
    combine_block<bit_xor<uint8_t>>(m);
}

// An overlapping move is copied from the last byte down when the source lies
// below the destination, so every byte is read before it is overwritten.
void op_move_block(Machine& m) {
    const BlockArgs args = pop_block_args_count_last(m);
    const pc::FarPtr source = pc::FarPtr::unpack(args.first);
    const pc::FarPtr destination = pc::FarPtr::unpack(args.second);
    if (source.linear() < destination.linear()) {
        for (uint16_t i = args.count; i > 0; --i) {
            const auto offset = static_cast<uint16_t>(i - 1);
            m.mem.write8(destination + offset, m.mem.read8(source + offset));
        }
    } else {
        for (uint16_t offset = 0; offset < args.count; ++offset) {
            m.mem.write8(destination + offset, m.mem.read8(source + offset));
        }
    }
}

}  // namespace

void register_value_opcodes(Machine& m) {
    // The constants and the integer variables are case values of a
    // selection, known by their class tags (set_handler takes them from the
    // tag table).
    m.set_handler<op_push_real_const>(Op::push_real_const);
    m.set_handler<op_push_long_const>(Op::push_long_const);
    m.set_handler<op_push_word_const>(Op::push_word_const);
    m.set_handler<op_push_real_high>(Op::push_real_high);
    m.set_handler<op_push_minus_4>(Op::push_minus_4);
    m.set_handler<op_push_minus_3>(Op::push_minus_3);
    m.set_handler<op_push_minus_2>(Op::push_minus_2);
    m.set_handler<op_push_minus_1>(Op::push_minus_1);
    m.set_handler<op_push_0>(Op::push_0);
    m.set_handler<op_push_1>(Op::push_1);
    m.set_handler<op_push_2>(Op::push_2);
    m.set_handler<op_push_3>(Op::push_3);
    m.set_handler<op_push_4>(Op::push_4);
    m.set_handler<op_push_5>(Op::push_5);
    m.set_handler<op_push_6>(Op::push_6);
    m.set_handler<op_push_7>(Op::push_7);
    m.set_handler<op_push_8>(Op::push_8);

    m.set_handler<op_push_real_var>(Op::push_real_var);
    m.set_handler<op_push_long_var>(Op::push_long_var);
    m.set_handler<op_push_int_var>(Op::push_int_var);
    m.set_handler<op_push_byte_var>(Op::push_byte_var);
    m.set_handler<op_push_bool_var>(Op::push_bool_var);
    m.set_handler<op_store_real_var>(Op::store_real_var);
    m.set_handler<op_store_int_var>(Op::store_int_var);
    m.set_handler<op_store_byte_var>(Op::store_byte_var);
    m.set_handler<op_store_bool_var>(Op::store_bool_var);
    m.set_handler<op_clear_real_var>(Op::clear_real_var);
    m.set_handler<op_clear_long_var>(Op::clear_long_var);
    m.set_handler<op_clear_int_var>(Op::clear_int_var);
    m.set_handler<op_clear_byte_var>(Op::clear_byte_var);
    m.set_handler<op_clear_bool_var>(Op::clear_bool_var);
    m.set_handler<op_set_bool_var>(Op::set_bool_var);
    m.set_handler<op_store_real_const_var>(Op::store_real_const_var);
    m.set_handler<op_store_long_const_var>(Op::store_long_const_var);
    m.set_handler<op_store_int_const_var>(Op::store_int_const_var);
    m.set_handler<op_store_byte_const_var>(Op::store_byte_const_var);
    m.set_handler<op_push_real_var_addr>(Op::push_real_var_addr);
    m.set_handler<op_push_long_var_addr>(Op::push_long_var_addr);
    m.set_handler<op_push_bool_var_addr>(Op::push_bool_var_addr);
    m.set_handler<op_push_int_var_addr>(Op::push_int_var_addr);
    m.set_handler<op_push_byte_var_addr>(Op::push_byte_var_addr);
    m.set_handler<op_copy_real_var>(Op::copy_real_var);
    m.set_handler<op_copy_long_var>(Op::copy_long_var);
    m.set_handler<op_copy_bool_var>(Op::copy_bool_var);
    m.set_handler<op_copy_int_var>(Op::copy_int_var);
    m.set_handler<op_copy_byte_var>(Op::copy_byte_var);
    m.set_handler<op_swap_real_var>(Op::swap_real_var);
    m.set_handler<op_swap_long_var>(Op::swap_long_var);
    m.set_handler<op_swap_int_var>(Op::swap_int_var);
    m.set_handler<op_swap_byte_var>(Op::swap_byte_var);
    m.set_handler<op_swap_bool_var>(Op::swap_bool_var);

    m.set_handler<op_drop>(Op::drop);
    m.set_handler<op_drop_alt>(Op::drop_alt);
    m.set_handler<op_rotate3>(Op::rotate3);
    m.set_handler<op_dup_long>(Op::dup_long);
    m.set_handler<op_dup>(Op::dup);
    m.set_handler<op_save_scratch>(Op::save_scratch);
    m.set_handler<op_push_scratch>(Op::push_scratch);

    m.set_handler<op_move_block>(Op::move_block);
    m.set_handler<op_fill_bytes>(Op::fill_bytes);
    m.set_handler<op_fill_words>(Op::fill_words);
    m.set_handler<op_fill_dwords>(Op::fill_dwords);
    m.set_handler<op_and_block>(Op::and_block);
    m.set_handler<op_or_block>(Op::or_block);
    m.set_handler<op_xor_block>(Op::xor_block);
}

}  // namespace zin::interp
