// Procedures and functions: calls through the definition tables, the
// definitions met in the normal flow, returns, the declarations of locals and
// parameters, array parameters, and the size of the interpreter stack.
//
// A call pushes a call frame and sets up the callee's local area filled with
// fillers; the body's first instructions then write their entries into it
// (procedure_stack.h). Parameters arrive on the evaluation stack as an
// argument below a type code:
//
//   code  argument                    code  argument
//    -2   a string value               2    reference to a boolean
//    -1   a real value                 3    reference to a 16-bit integer
//     0   reference to a real          4    reference to a byte
//     1   reference to a 32-bit int    5    a string (reference to a string)
//
// Array parameters lend the actual array's storage to the formal array: the
// formal's descriptor takes a copy of the actual's, the actual counts as not
// dimensioned while it is lent, and the entry gives the formal's descriptor
// as the procedure left it back to the actual on removal.
#include <cstring>
#include <string>

#include "data/arrays.h"
#include "data/string_heap.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/detail/control.h"
#include "interp/detail/procedures.h"
#include "interp/procedure_stack.h"
#include "loader/far_memory.h"
#include "loader/layout.h"
#include "math/fpu.h"

namespace zin::interp {

namespace {

namespace ld = loader::dseg;

inline constexpr int kMaxSlotsAtCall = 300;
inline constexpr uint16_t kSmallestInterpreterStack = 8000;

// Type codes of parameters.
inline constexpr int16_t kCodeStringValue = -2;
inline constexpr int16_t kCodeRealValue = -1;
inline constexpr int16_t kCodeReal = 0;
inline constexpr int16_t kCodeLong = 1;
inline constexpr int16_t kCodeBool = 2;
inline constexpr int16_t kCodeInt = 3;
inline constexpr int16_t kCodeByte = 4;
inline constexpr int16_t kCodeString = 5;
inline constexpr int16_t kCodeFirstArray = 6;

// ---- definition tables ----

// The code address in a definition table (a far area of 4-byte entries) at a
// byte offset rounded down to an entry; null outside the table.
pc::FarPtr definition(const Machine& m, int area, uint16_t byte_offset) {
    const uint16_t count = ds_read16(m, static_cast<uint16_t>(ld::kFarAreaCurrentSizes + 2 * area));
    const uint32_t at = byte_offset & ~3u;
    if (at + 4 > uint32_t{count} * 4) return {};
    const pc::FarPtr table = pc::FarPtr::unpack(ds_read32(m, ld::kFarAreaTable + 4 * area));
    if (table.is_null()) return {};
    return m.mem.read_far(table + static_cast<uint16_t>(at));
}

// The instruction after `words` operand words.
pc::FarPtr after_operands(const Machine& m, int words) {
    return pc::FarPtr(m.code_segment, static_cast<uint16_t>(m.ip + 2 * words));
}

// ---- calls ----

// ( -- ) operands: procedure table offset, signature.
void op_call_proc(Machine& m) {
    const pc::FarPtr body = definition(m, ld::kProcedureArea, operand(m, 0));
    if (body.segment == 0) raise_error(m, kErrorUndefinedProcedure);
    call_body(m, body, operand(m, 1), after_operands(m, 2));
}

template <int Area>
void call_function(Machine& m) {
    if ((m.sp - dseg::kEvalStackBase) / 8 >= kMaxSlotsAtCall) raise_error(m, kErrorNoTemporary);
    const pc::FarPtr body = definition(m, Area, operand(m, 0));
    if (body.segment == 0) raise_error(m, kErrorUndefinedFunction);
    call_body(m, body, operand(m, 1), after_operands(m, 2));
}

// The count operand is followed by that many instructions whose operand is a
// procedure table offset; the call returns after the list.
void op_call_proc_indexed(Machine& m) {
    const uint16_t count = operand(m, 0);
    const int32_t n = pop_int(m);
    const pc::FarPtr after = after_operands(m, 1 + 2 * count);
    if (n < 1 || n > count) {
        m.ip = after.offset;
        return;
    }
    const uint16_t entry = operand(m, 1 + 2 * (n - 1) + 1);
    const pc::FarPtr body = definition(m, ld::kProcedureArea, entry);
    if (body.segment == 0) raise_error(m, kErrorUndefinedProcedure);
    call_body(m, body, 0, after);
}

// ( -- i ) the procedure's code address as a 32-bit value (0 when it is
// not defined).
void op_push_proc_addr(Machine& m) {
    push_far(m, definition(m, ld::kProcedureArea, operand(m, 0)));
    skip_operands(m, 1);
}

// ---- definitions and returns ----

// A definition reached in the normal flow ends the program.
void op_definition_reached(Machine& m) {
    close_all_channels(m);
    throw LeaveInterpreter{};
}

// Nested function bodies: the normal flow jumps over them; the opcode
// itself jumps to its first operand.
void op_def_nested(Machine& m) {
    m.ip = operand(m, 0);
}

void op_return(Machine& m) {
    return_from_body(m);
}

// A result held by a local string is copied into a temporary first, so that
// removing the local does not free it.
void op_return_string_func(Machine& m) {
    const pc::FarPtr result = data::slot_string(m);
    if (result.segment == m.interp_stack_segment) {
        const std::string bytes = data::string_copy(m, result);
        data::set_slot_string(m, 0, data::make_temp_string(m, bytes));
    }
    return_from_body(m);
}

void op_end_func(Machine& m) {
    raise_error(m, kErrorNoReturn);
}

void op_label_opcode(Machine& m) {
    raise_error(m, kErrorLabelOpcode);
}

// ---- local declarations ----

uint8_t* entry_at(Machine& m) {
    return local_variable(m, operand(m, 0));
}
pc::FarPtr entry_address(Machine& m) {
    return local_variable_address(m, operand(m, 0));
}

// Writes the value bytes of a local and its tag after them.
void write_local(Machine& m, const void* value, uint16_t bytes, int16_t tag) {
    uint8_t* entry = entry_at(m);
    std::memcpy(entry, value, bytes);
    pc::store16(entry + bytes, static_cast<uint16_t>(tag));
    skip_operands(m, 1);
}

// A string local's descriptor at the entry, pointed at the empty string. A
// string entry already there (a declaration run again) frees its string
// first, so that no block stays owned by a descriptor that goes away; the
// free touches only a block that names this descriptor as its owner.
pc::FarPtr fresh_string_local(Machine& m) {
    const pc::FarPtr descriptor = entry_address(m);
    const uint8_t* entry = entry_at(m);
    if (pc::load16(entry + 4) == entry_tag::kLocalString ||
        pc::load16(entry + 8) == entry_tag::kReferenceString)
        data::string_free(m, descriptor);
    m.mem.write_far(descriptor, data::empty_string_block(m));
    return descriptor;
}

template <typename T, int16_t Tag>
void op_declare(Machine& m) {
    const T zero{};
    write_local(m, &zero, sizeof zero, Tag);
}

void op_declare_string(Machine& m) {
    fresh_string_local(m);
    pc::store16(entry_at(m) + 4, entry_tag::kLocalString);
    skip_operands(m, 1);
}

// ---- value parameters ----

// A numeric argument as it was passed: a real or an integer, and whether
// any bit of its value is set.
struct Argument {
    bool is_real = false;
    double real = 0.0;
    int32_t integer = 0;
    bool any_bit = false;
};

int16_t type_code(Machine& m) {
    return static_cast<int16_t>(slot_int(m, 0));
}

// The argument below the type code; error 41 for a code that is not a number.
Argument numeric_argument(Machine& m) {
    const int16_t code = type_code(m);
    Argument a;
    const uint8_t* s = slot(m, 1);
    const pc::FarPtr at = pc::FarPtr::unpack(pc::load32(s));
    switch (code) {
        case kCodeRealValue:
        case kCodeReal: {
            uint64_t bits;
            if (code == kCodeRealValue)
                std::memcpy(&bits, s, 8);
            else
                bits = m.mem.read32(at) | (uint64_t{m.mem.read32(at + 4)} << 32);
            a.is_real = true;
            a.real = math::real_from_bits(bits);
            a.any_bit = bits != 0;
            return a;
        }
        case kCodeLong:
            a.integer = static_cast<int32_t>(m.mem.read32(at));
            break;
        case kCodeBool:
            a.integer = (m.mem.read8(at) >> (s[4] & 7)) & 1 ? -1 : 0;
            break;
        case kCodeInt:
            a.integer = static_cast<int16_t>(m.mem.read16(at));
            break;
        case kCodeByte:
            a.integer = m.mem.read8(at);
            break;
        default:
            raise_error(m, kErrorParameterType);
    }
    a.any_bit = a.integer != 0;
    return a;
}

int32_t as_integer(Machine& m, const Argument& a) {
    return a.is_real ? math::convert_to_int32(m, math::ControlWord::Chop, a.real) : a.integer;
}

void op_param_real(Machine& m) {
    const Argument a = numeric_argument(m);
    drop(m, 2);
    const double value = a.is_real ? a.real : static_cast<double>(a.integer);
    write_local(m, &value, 8, entry_tag::kLocalReal);
}
void op_param_long(Machine& m) {
    const int32_t value = as_integer(m, numeric_argument(m));
    drop(m, 2);
    write_local(m, &value, 4, entry_tag::kLocal32);
}
void op_param_int(Machine& m) {
    const auto value = static_cast<uint16_t>(as_integer(m, numeric_argument(m)));
    drop(m, 2);
    write_local(m, &value, 2, entry_tag::kLocal16);
}
// A byte local has a two-byte place; the spare byte is 0.
void op_param_byte(Machine& m) {
    const auto value = static_cast<uint16_t>(as_integer(m, numeric_argument(m)) & 0xFF);
    drop(m, 2);
    write_local(m, &value, 2, entry_tag::kLocal16);
}
void op_param_bool(Machine& m) {
    const uint16_t value = numeric_argument(m).any_bit ? 0xFF : 0;
    drop(m, 2);
    write_local(m, &value, 2, entry_tag::kLocal16);
}

void op_param_string(Machine& m) {
    const int16_t code = type_code(m);
    if (code != kCodeStringValue && code != kCodeString) raise_error(m, kErrorParameterType);
    drop(m);
    const pc::FarPtr descriptor = fresh_string_local(m);
    pc::store16(entry_at(m) + 4, entry_tag::kLocalString);
    skip_operands(m, 1);
    data::string_assign(m, descriptor);
}

// ---- reference parameters ----

// The reference below a type code that must be `code`; pops both.
struct Reference {
    pc::FarPtr address;
    uint8_t bit;
};
Reference take_reference(Machine& m, int16_t code) {
    if (type_code(m) != code) raise_error(m, kErrorParameterType);
    const uint8_t* s = slot(m, 1);
    const Reference r{pc::FarPtr::unpack(pc::load32(s)), static_cast<uint8_t>(s[4] & 7)};
    drop(m, 2);
    return r;
}

// Entry: the value's bytes, the far address, the tag.
void write_reference_entry(Machine& m, const uint8_t* value, uint16_t bytes, pc::FarPtr address,
                           int16_t tag) {
    uint8_t* entry = entry_at(m);
    std::memcpy(entry, value, bytes);
    pc::store32(entry + bytes, address.packed());
    pc::store16(entry + bytes + 4, static_cast<uint16_t>(tag));
    skip_operands(m, 1);
}

void op_ref_param_real(Machine& m) {
    const Reference r = take_reference(m, kCodeReal);
    uint8_t value[8];
    m.mem.read_block(r.address.linear(), value);
    write_reference_entry(m, value, 8, r.address, entry_tag::kReferenceReal);
}
void op_ref_param_long(Machine& m) {
    const Reference r = take_reference(m, kCodeLong);
    uint8_t value[4];
    pc::store32(value, m.mem.read32(r.address));
    write_reference_entry(m, value, 4, r.address, entry_tag::kReference32);
}
void op_ref_param_int(Machine& m) {
    const Reference r = take_reference(m, kCodeInt);
    uint8_t value[2];
    pc::store16(value, m.mem.read16(r.address));
    write_reference_entry(m, value, 2, r.address, entry_tag::kReference16);
}
void op_ref_param_byte(Machine& m) {
    const Reference r = take_reference(m, kCodeByte);
    const uint8_t value[2] = {m.mem.read8(r.address), kWholeByte};
    write_reference_entry(m, value, 2, r.address, entry_tag::kReferenceByte);
}
// The local holds the referenced bit as 0 or 1; the spare byte keeps the
// bit number for the write-back.
void op_ref_param_bool(Machine& m) {
    const Reference r = take_reference(m, kCodeBool);
    const uint8_t value[2] = {static_cast<uint8_t>((m.mem.read8(r.address) >> r.bit) & 1), r.bit};
    write_reference_entry(m, value, 2, r.address, entry_tag::kReferenceByte);
}

// The local gets its own copy of the caller's string, so that the caller's
// descriptor stays valid while the procedure runs; on removal the caller's
// descriptor frees its block and takes over the local's. A temporary passed
// here is consumed like any string operand and makes a plain local.
void op_ref_param_string(Machine& m) {
    const Reference r = take_reference(m, kCodeString);
    const pc::FarPtr descriptor = fresh_string_local(m);
    uint8_t* entry = entry_at(m);
    const bool temporary = data::is_temp_descriptor(m, r.address);
    if (temporary) {
        pc::store16(entry + 4, entry_tag::kLocalString);
        pc::store16(entry + 6, entry_tag::kFiller);
        pc::store16(entry + 8, entry_tag::kFiller);
    } else {
        pc::store32(entry + 4, r.address.packed());
        pc::store16(entry + 8, entry_tag::kReferenceString);
    }
    skip_operands(m, 1);
    const uint16_t length = data::string_length(m, r.address);
    data::string_alloc(m, descriptor, length);
    // Both strings read again: the allocation may have moved them.
    const data::StringView from = data::string_view(m, r.address);
    const data::StringView to = data::string_view(m, descriptor);
    std::memmove(to.data, from.data, length);
    if (temporary) data::string_release_temp(m, r.address);
}

// ---- array parameters ----

pc::FarPtr array_descriptor(Machine& m, int depth) {
    return pc::FarPtr::unpack(static_cast<uint32_t>(slot_int(m, depth)));
}

void op_push_array_descriptor(Machine& m) {
    const pc::FarPtr descriptor = array_descriptor(m, 0);
    uint8_t bytes[data::kArrayDescriptorBytes];
    m.mem.read_block(descriptor.linear(), bytes);
    m.sp = static_cast<uint16_t>(m.sp + 16);
    std::memcpy(slot(m, 1), bytes, 8);
    std::memcpy(slot(m, 0), bytes + 8, 8);
}

void op_ref_param_array(Machine& m) {
    const pc::FarPtr formal = array_descriptor(m, 0);
    const uint8_t formal_kind = slot(m, 0)[4];
    if (static_cast<int16_t>(slot_int(m, 1)) != kCodeFirstArray + formal_kind)
        raise_error(m, kErrorParameterType);
    const pc::FarPtr actual = array_descriptor(m, 4);
    uint8_t copy[data::kArrayDescriptorBytes];
    std::memcpy(copy, slot(m, 3), 8);
    std::memcpy(copy + 8, slot(m, 2), 8);
    drop(m, 5);
    if (formal.linear() != actual.linear()) {
        uint8_t* entry = entry_at(m);
        pc::store32(entry, formal.packed());
        m.mem.read_block(formal.linear(), std::span(entry + 4, data::kArrayDescriptorBytes));
        pc::store32(entry + 20, actual.packed());
        pc::store16(entry + 24, entry_tag::kArrayParameter);
        m.mem.write_block(formal.linear(), copy);
        m.mem.write16(actual, 0);
    }
    skip_operands(m, 1);
}

// ---- the interpreter stack ----

// Only while the procedure stack is empty: the block holds it.
void op_set_stack_size(Machine& m) {
    if (procedure_active(m)) raise_error(m, kErrorOnlyAtMainLevel);
    const auto requested = static_cast<uint32_t>(slot_int(m));
    uint32_t size = requested >> 16 ? 0xFFFF : requested & 0xFFFF;
    if (size < kSmallestInterpreterStack) size = kSmallestInterpreterStack;
    loader::far_free(m, pc::FarPtr(m.interp_stack_segment, 0));
    m.interp_stack_segment = 0;
    pc::FarPtr block = loader::far_alloc(m, size);
    if (block.is_null()) {
        size = kSmallestInterpreterStack;
        block = loader::far_alloc(m, size);
        if (block.is_null()) {
            m.interp_stack_size = 0;
            raise_error(m, kErrorOutOfMemory);
        }
    }
    m.interp_stack_segment = block.segment;
    m.interp_stack_size = static_cast<uint16_t>(size);
    m.proc_sp = 0;
    m.saved_proc_sp = 0;
    m.statement_frame = 0;
    m.frame_pointer = 0;
}

}  // namespace

void register_procedure_opcodes(Machine& m) {
    using enum Op;
    m.set_handler<op_call_proc>(call_proc);
    m.set_handler<call_function<ld::kNumericFunctionArea>>(call_func);
    m.set_handler<call_function<ld::kStringFunctionArea>>(call_string_func);
    m.set_handler<op_call_proc_indexed>(call_proc_indexed);
    m.set_handler<op_push_proc_addr>(push_proc_addr);
    for (Op op : {def_proc, def_func, def_string_func, def_marker, def_marker_alt})
        m.set_handler<op_definition_reached>(op);
    m.set_handler<op_def_nested>(def_nested_func);
    m.set_handler<op_def_nested>(def_nested_string_func);
    m.set_handler<op_label_opcode>(proc_op1017);
    for (Op op : {end_proc, return_proc, return_func}) m.set_handler<op_return>(op);
    m.set_handler<op_return_string_func>(return_string_func);
    m.set_handler<op_end_func>(end_func);

    m.set_handler<op_declare<double, entry_tag::kLocalReal>>(declare_real);
    m.set_handler<op_declare<uint32_t, entry_tag::kLocal32>>(declare_long);
    m.set_handler<op_declare<uint16_t, entry_tag::kLocal16>>(declare_int);
    m.set_handler<op_declare<uint16_t, entry_tag::kLocal16>>(declare_byte);
    m.set_handler<op_declare<uint16_t, entry_tag::kLocal16>>(declare_bool);
    m.set_handler<op_declare_string>(declare_string);

    m.set_handler<op_param_real>(param_real);
    m.set_handler<op_param_long>(param_long);
    m.set_handler<op_param_bool>(param_bool);
    m.set_handler<op_param_int>(param_int);
    m.set_handler<op_param_byte>(param_byte);
    m.set_handler<op_param_string>(param_string);

    m.set_handler<op_ref_param_real>(ref_param_real);
    m.set_handler<op_ref_param_long>(ref_param_long);
    m.set_handler<op_ref_param_bool>(ref_param_bool);
    m.set_handler<op_ref_param_int>(ref_param_int);
    m.set_handler<op_ref_param_byte>(ref_param_byte);
    m.set_handler<op_ref_param_string>(ref_param_string);

    m.set_handler<op_push_array_descriptor>(push_array_descriptor);
    m.set_handler<op_ref_param_array>(ref_param_array);

    m.set_handler<op_set_stack_size>(set_stack_size);
    detail::register_local_variable_opcodes(m);
}

}  // namespace zin::interp
