// Record types, their fields and record variables. Every description lives
// in a far area and is read and written through program memory, so a
// program sees the same words the opcodes use:
//
//   type area (13)      one word per type: its size, 0 while undefined
//   field areas (14-16) 8 bytes per field: type, offset, size, kind
//   variable area (17)  8 bytes per variable: type, size, data far address
//
// A record value on the evaluation stack is the 8 bytes of a variable.
#include "data/records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/real_formats.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "loader/far_memory.h"
#include "loader/image.h"

namespace zin::data {

namespace {

using interp::Machine;

constexpr int kTypeArea = 13;
constexpr int kIntegerFieldArea = 14;
constexpr int kRealFieldArea = 15;
constexpr int kStringFieldArea = 16;
constexpr int kVariableArea = 17;
constexpr uint16_t kVariableBytes = 8;

// Field kinds.
constexpr uint16_t kInt32 = 0;
constexpr uint16_t kInt16 = 1;
constexpr uint16_t kWord16 = 2;
constexpr uint16_t kInt8 = 3;
constexpr uint16_t kByte8 = 4;
constexpr uint16_t kRealDouble = 0;
constexpr uint16_t kRealSingle = 1;
constexpr uint16_t kStringKind = 0xFFFF;

struct Field {
    uint16_t type = 0;
    uint16_t offset = 0;
    uint16_t size = 0;
    uint16_t kind = 0;
};

struct Variable {
    uint16_t type = 0;
    uint16_t size = 0;
    pc::FarPtr data;
};

pc::FarPtr area_entry(const Machine& m, int area, uint16_t offset) {
    return loader::far_area(m, area) + offset;
}

pc::FarPtr type_entry(const Machine& m, uint16_t type) {
    return area_entry(m, kTypeArea, type);
}

Field read_field(const Machine& m, int area, uint16_t offset) {
    const pc::FarPtr e = area_entry(m, area, offset);
    return {m.mem.read16(e), m.mem.read16(e + 2), m.mem.read16(e + 4), m.mem.read16(e + 6)};
}

Variable read_variable(const Machine& m, uint16_t offset) {
    const pc::FarPtr e = area_entry(m, kVariableArea, offset);
    return {m.mem.read16(e), m.mem.read16(e + 2), m.mem.read_far(e + 4)};
}

void write_variable(Machine& m, uint16_t offset, const Variable& v) {
    const pc::FarPtr e = area_entry(m, kVariableArea, offset);
    m.mem.write16(e, v.type);
    m.mem.write16(e + 2, v.size);
    m.mem.write_far(e + 4, v.data);
}

// A record value slot: type, size, data address.
void set_record_slot(Machine& m, int depth, const Variable& v) {
    uint8_t* s = interp::slot(m, depth);
    pc::store16(s, v.type);
    pc::store16(s + 2, v.size);
    pc::store32(s + 4, v.data.packed());
}

Variable record_slot(Machine& m, int depth) {
    const uint8_t* s = interp::slot(m, depth);
    return {pc::load16(s), pc::load16(s + 2), pc::FarPtr::unpack(pc::load32(s + 4))};
}

// ---- definitions ----

// Adds the field to the type being defined: it lies at the type's current
// size, which grows by the field's size.
void define_field(Machine& m, int area, uint16_t field, uint16_t size, uint16_t kind) {
    const pc::FarPtr entry = area_entry(m, area, field);
    if (m.mem.read16(entry + 4) != 0) interp::raise_error(m, interp::kErrorFieldDefined);
    const uint16_t type = data::state(m).record_type_defining;
    const uint16_t offset = m.mem.read16(type_entry(m, type));
    m.mem.write16(entry, type);
    m.mem.write16(entry + 2, offset);
    m.mem.write16(entry + 4, size);
    m.mem.write16(entry + 6, kind);
    m.mem.write16(type_entry(m, type), static_cast<uint16_t>(offset + size));
}

// Error 31 when the type already has fields.
void op_def_record_type(Machine& m) {
    const uint16_t type = interp::operand(m, 0);
    if (m.mem.read16(type_entry(m, type)) != 0) interp::raise_error(m, interp::kErrorTypeDefined);
    data::state(m).record_type_defining = type;
    interp::skip_operands(m, 1);
}

// Each field definition completes the type as it goes, so the end has
// nothing left to do.
void op_end_record_type(Machine&) {}

template <uint16_t Size, uint16_t Kind>
void op_def_integer_field(Machine& m) {
    define_field(m, kIntegerFieldArea, interp::operand(m, 0), Size, Kind);
    interp::skip_operands(m, 1);
}

template <uint16_t Size, uint16_t Kind>
void op_def_real_field(Machine& m) {
    define_field(m, kRealFieldArea, interp::operand(m, 0), Size, Kind);
    interp::skip_operands(m, 1);
}

void op_def_string_field(Machine& m) {
    const auto size = static_cast<uint16_t>(interp::pop_int(m));
    define_field(m, kStringFieldArea, interp::operand(m, 0), size, kStringKind);
    interp::skip_operands(m, 1);
}

void op_record_type_size(Machine& m) {
    interp::push_int(m, m.mem.read16(type_entry(m, interp::operand(m, 0))));
    interp::skip_operands(m, 1);
}

// ---- variables ----

// The new data is cleared. A block the variable already holds is returned
// to DOS once the new one is there, so reallocating in a loop does not use
// up memory.
void op_new_record(Machine& m) {
    const uint16_t variable = interp::operand(m, 0);
    const uint16_t type = interp::operand(m, 1);
    const uint16_t size = m.mem.read16(type_entry(m, type));
    if (size == 0) interp::raise_error(m, interp::kErrorTypeEmpty);
    const pc::FarPtr block = loader::far_alloc(m, size);
    if (block.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    m.mem.fill(block.linear(), (uint32_t{size} + 15) & ~15u, 0);
    const Variable old = read_variable(m, variable);
    if (old.data.segment != 0) loader::far_free(m, pc::FarPtr(old.data.segment, 0));
    write_variable(m, variable, {type, size, block});
    interp::skip_operands(m, 2);
}

// Clears the variable's four words and returns its block, if any.
void free_variable(Machine& m, uint16_t offset) {
    const Variable v = read_variable(m, offset);
    write_variable(m, offset, {});
    if (v.data.segment != 0) loader::far_free(m, pc::FarPtr(v.data.segment, 0));
}

void op_free_record(Machine& m) {
    free_variable(m, interp::operand(m, 0));
    interp::skip_operands(m, 1);
}

void op_push_record(Machine& m) {
    const Variable v = read_variable(m, interp::operand(m, 0));
    interp::push_int(m, 0);
    set_record_slot(m, 0, v);
    interp::skip_operands(m, 1);
}

void op_record_size(Machine& m) {
    interp::push_int(m, read_variable(m, interp::operand(m, 0)).size);
    interp::skip_operands(m, 1);
}

void op_record_data_addr(Machine& m) {
    interp::push_far(m, read_variable(m, interp::operand(m, 0)).data);
    interp::skip_operands(m, 1);
}

void op_record_at(Machine& m) {
    const uint16_t type = interp::operand(m, 0);
    const pc::FarPtr address = pc::FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m)));
    set_record_slot(m, 0, {type, m.mem.read16(type_entry(m, type)), address});
    interp::skip_operands(m, 1);
}

// Error 33 when the sizes differ.
void op_copy_record(Machine& m) {
    const Variable destination = record_slot(m, 1);
    const Variable source = record_slot(m, 0);
    if (destination.size != source.size) interp::raise_error(m, interp::kErrorRecordMismatch);
    // Through a buffer, so that overlapping records copy as whole values.
    std::vector<uint8_t> bytes(source.size);
    for (uint16_t i = 0; i < source.size; ++i) bytes[i] = m.mem.read8(source.data + i);
    for (uint16_t i = 0; i < source.size; ++i) m.mem.write8(destination.data + i, bytes[i]);
    interp::drop(m, 2);
}

// ---- field values ----

int32_t read_integer(const Machine& m, pc::FarPtr at, uint16_t kind) {
    switch (kind) {
        case kInt16:
            return static_cast<int16_t>(m.mem.read16(at));
        case kWord16:
            return m.mem.read16(at);
        case kInt8:
            return static_cast<int8_t>(m.mem.read8(at));
        case kByte8:
            return m.mem.read8(at);
        default:
            return static_cast<int32_t>(m.mem.read32(at));
    }
}

void write_integer(Machine& m, pc::FarPtr at, uint16_t kind, int32_t value) {
    switch (kind) {
        case kInt16:
        case kWord16:
            m.mem.write16(at, static_cast<uint16_t>(value));
            break;
        case kInt8:
        case kByte8:
            m.mem.write8(at, static_cast<uint8_t>(value));
            break;
        default:
            m.mem.write32(at, static_cast<uint32_t>(value));
            break;
    }
}

// A field of 8 bytes holds a double, any other real field a single.
double read_real(const Machine& m, pc::FarPtr at, uint16_t size) {
    if (size != 8) return single_to_real(m.mem.read32(at));
    const uint64_t bits = m.mem.read32(at) | (uint64_t{m.mem.read32(at + 4)} << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Error 5 (from the conversion) before anything is written.
void write_real(Machine& m, pc::FarPtr at, uint16_t size, double value) {
    if (size != 8) {
        m.mem.write32(at, real_to_single(m, value));
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    m.mem.write32(at, static_cast<uint32_t>(bits));
    m.mem.write32(at + 4, static_cast<uint32_t>(bits >> 32));
}

// The bytes of a string field up to its first zero byte.
std::string read_string_field(const Machine& m, pc::FarPtr at, uint16_t size) {
    std::string text;
    for (uint16_t i = 0; i < size; ++i) {
        const uint8_t b = m.mem.read8(at + i);
        if (b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// The first min(length, size) bytes of s, then one zero byte when s is
// shorter than the field; the rest of the field keeps its bytes.
void write_string_field(Machine& m, pc::FarPtr at, uint16_t size, pc::FarPtr s) {
    const std::string text = string_copy(m, s);
    const auto n = static_cast<uint16_t>(std::min<size_t>(text.size(), size));
    for (uint16_t i = 0; i < n; ++i) m.mem.write8(at + i, static_cast<uint8_t>(text[i]));
    if (n < size) m.mem.write8(at + n, 0);
}

// The address of a field of a record variable: the variable must have data
// of the field's type, and the field must be defined and lie within the
// data (a field added to the type after the variable was allocated does
// not). Else error 33, the string on top being released first when the
// operation consumes one.
enum class Operand { Kept, String };

pc::FarPtr variable_field_address(Machine& m, const Field& field, Operand top = Operand::Kept) {
    const Variable v = read_variable(m, interp::operand(m, 0));
    if (v.type != field.type || v.size == 0 || field.size == 0 ||
        uint32_t{field.offset} + field.size > v.size) {
        if (top == Operand::String) string_release_temp(m, slot_string(m));
        interp::raise_error(m, interp::kErrorRecordMismatch);
    }
    return v.data + field.offset;
}

Field variable_operand_field(const Machine& m, int area) {
    return read_field(m, area, interp::operand(m, 1));
}

void op_push_integer_field(Machine& m) {
    const Field f = variable_operand_field(m, kIntegerFieldArea);
    interp::push_int(m, read_integer(m, variable_field_address(m, f), f.kind));
    interp::skip_operands(m, 2);
}

void op_push_real_field(Machine& m) {
    const Field f = variable_operand_field(m, kRealFieldArea);
    interp::push_real(m, read_real(m, variable_field_address(m, f), f.size));
    interp::skip_operands(m, 2);
}

void op_push_string_field(Machine& m) {
    const Field f = variable_operand_field(m, kStringFieldArea);
    const std::string text = read_string_field(m, variable_field_address(m, f), f.size);
    push_temp_string(m, text);
    interp::skip_operands(m, 2);
}

void op_store_integer_field(Machine& m) {
    const Field f = variable_operand_field(m, kIntegerFieldArea);
    write_integer(m, variable_field_address(m, f), f.kind, interp::slot_int(m));
    interp::drop(m);
    interp::skip_operands(m, 2);
}

void op_store_real_field(Machine& m) {
    const Field f = variable_operand_field(m, kRealFieldArea);
    write_real(m, variable_field_address(m, f), f.size, interp::slot_real(m));
    interp::drop(m);
    interp::skip_operands(m, 2);
}

void op_store_string_field(Machine& m) {
    const Field f = variable_operand_field(m, kStringFieldArea);
    const pc::FarPtr s = slot_string(m);
    write_string_field(m, variable_field_address(m, f, Operand::String), f.size, s);
    string_release_temp(m, s);
    interp::drop(m);
    interp::skip_operands(m, 2);
}

// ---- fields at a far address ----

// The field named by operand 0 at the address in the slot `depth` below
// the top: it must be defined, else error 33 (a string operand being
// released first). The address may be anything.
pc::FarPtr address_field(Machine& m, const Field& field, int depth, Operand top = Operand::Kept) {
    if (field.size == 0) {
        if (top == Operand::String) string_release_temp(m, slot_string(m));
        interp::raise_error(m, interp::kErrorRecordMismatch);
    }
    return pc::FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, depth))) + field.offset;
}

Field address_operand_field(const Machine& m, int area) {
    return read_field(m, area, interp::operand(m, 0));
}

void op_push_integer_field_at(Machine& m) {
    const Field f = address_operand_field(m, kIntegerFieldArea);
    interp::set_slot_int(m, 0, read_integer(m, address_field(m, f, 0), f.kind));
    interp::skip_operands(m, 1);
}

void op_push_real_field_at(Machine& m) {
    const Field f = address_operand_field(m, kRealFieldArea);
    interp::set_slot_real(m, 0, read_real(m, address_field(m, f, 0), f.size));
    interp::skip_operands(m, 1);
}

void op_push_string_field_at(Machine& m) {
    const Field f = address_operand_field(m, kStringFieldArea);
    const std::string text = read_string_field(m, address_field(m, f, 0), f.size);
    set_slot_string(m, 0, make_temp_string(m, text));
    interp::skip_operands(m, 1);
}

void op_store_integer_field_at(Machine& m) {
    const Field f = address_operand_field(m, kIntegerFieldArea);
    write_integer(m, address_field(m, f, 1), f.kind, interp::slot_int(m));
    interp::drop(m, 2);
    interp::skip_operands(m, 1);
}

void op_store_real_field_at(Machine& m) {
    const Field f = address_operand_field(m, kRealFieldArea);
    write_real(m, address_field(m, f, 1), f.size, interp::slot_real(m));
    interp::drop(m, 2);
    interp::skip_operands(m, 1);
}

void op_store_string_field_at(Machine& m) {
    const Field f = address_operand_field(m, kStringFieldArea);
    const pc::FarPtr s = slot_string(m);
    write_string_field(m, address_field(m, f, 1, Operand::String), f.size, s);
    string_release_temp(m, s);
    interp::drop(m, 2);
    interp::skip_operands(m, 1);
}

}  // namespace

void clear_record_variables(Machine& m) {
    if (loader::far_area(m, kVariableArea).is_null()) return;
    const uint16_t count = loader::area_size(m, kVariableArea);
    for (uint32_t i = 0; i < count; ++i)
        free_variable(m, static_cast<uint16_t>(i * kVariableBytes));
}

void register_record_opcodes(Machine& m) {
    using interp::Op;
    m.set_handler<op_def_record_type>(Op::def_record_type);
    m.set_handler<op_end_record_type>(Op::end_record_type);
    m.set_handler<op_def_integer_field<4, kInt32>>(Op::def_long_field);
    m.set_handler<op_def_integer_field<2, kInt16>>(Op::def_int_field);
    m.set_handler<op_def_integer_field<2, kWord16>>(Op::def_word_field);
    m.set_handler<op_def_integer_field<1, kInt8>>(Op::def_sbyte_field);
    m.set_handler<op_def_integer_field<1, kByte8>>(Op::def_byte_field);
    m.set_handler<op_def_real_field<8, kRealDouble>>(Op::def_real_field);
    m.set_handler<op_def_real_field<4, kRealSingle>>(Op::def_single_field);
    m.set_handler<op_def_string_field>(Op::def_string_field);
    m.set_handler<op_record_type_size>(Op::record_type_size);

    m.set_handler<op_new_record>(Op::new_record);
    m.set_handler<op_free_record>(Op::free_record);
    m.set_handler<op_push_record>(Op::push_record);
    m.set_handler<op_record_size>(Op::record_size);
    m.set_handler<op_record_data_addr>(Op::record_data_addr);
    m.set_handler<op_record_at>(Op::record_at);
    m.set_handler<op_copy_record>(Op::copy_record);

    m.set_handler<op_push_integer_field>(Op::push_integer_field);
    m.set_handler<op_push_real_field>(Op::push_real_field);
    m.set_handler<op_push_string_field>(Op::push_string_field);
    m.set_handler<op_store_integer_field>(Op::store_integer_field);
    m.set_handler<op_store_real_field>(Op::store_real_field);
    m.set_handler<op_store_string_field>(Op::store_string_field);

    m.set_handler<op_push_integer_field_at>(Op::push_integer_field_at);
    m.set_handler<op_push_real_field_at>(Op::push_real_field_at);
    m.set_handler<op_push_string_field_at>(Op::push_string_field_at);
    m.set_handler<op_store_integer_field_at>(Op::store_integer_field_at);
    m.set_handler<op_store_real_field_at>(Op::store_real_field_at);
    m.set_handler<op_store_string_field_at>(Op::store_string_field_at);
}

}  // namespace zin::data
