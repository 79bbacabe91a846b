// Random-access records: a channel opened for random access has a slot
// whose fields (string variables and memory) make up one record of the
// channel's record length. Records go through the RecordScratchBuffer in
// one transfer when they fit it, else field by field.
#include <vector>

#include "data/state.h"
#include "data/string_heap.h"
#include "dos/channel_layout.h"
#include "dos/channel_opcodes.h"
#include "dos/channels.h"

namespace zin::dos {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

[[noreturn]] void record_error(Machine& m) {
    interp::raise_error(m, interp::kErrorRecordField);
}

RandomFileSlot& current_slot(Machine& m) {
    State& s = dos::state(m);
    if (s.current_slot == 0) record_error(m);
    return s.slots[s.current_slot - 1];
}

// The stream of the current channel, which must be a file.
Stream& record_stream(Machine& m) {
    Stream* stream = current_stream(m);
    if (!stream) record_error(m);
    return *stream;
}

struct Field {
    uint16_t length;
    bool memory;
    FarPtr target;  // the string variable's descriptor, or the memory
};

std::vector<Field> fields_of(Machine& m, const RandomFileSlot& slot) {
    std::vector<Field> fields;
    for (uint16_t at = 0; at < slot.entry_bytes; at += field_entry::kBytes) {
        const FarPtr entry = slot.fields + at;
        const uint16_t word = m.mem.read16(entry + field_entry::kLength);
        fields.push_back({static_cast<uint16_t>(word & ~field_entry::kMemoryField),
                          (word & field_entry::kMemoryField) != 0,
                          m.mem.read_far(entry + field_entry::kTarget)});
    }
    return fields;
}

// The fields of a complete record; error 90 unless they fill the record
// exactly and every string field still has its length.
std::vector<Field> record_fields(Machine& m, const RandomFileSlot& slot) {
    if (slot.field_total != slot.record_length) record_error(m);
    std::vector<Field> fields = fields_of(m, slot);
    for (const Field& f : fields)
        if (!f.memory && data::string_length(m, f.target) != f.length) record_error(m);
    return fields;
}

FarPtr field_bytes(Machine& m, const Field& f) {
    if (f.memory) return f.target;
    return data::descriptor_block(m, f.target) + data::kStringHeaderBytes;
}

void copy_bytes(Machine& m, FarPtr to, FarPtr from, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    m.mem.read_block(from.linear(), bytes);
    m.mem.write_block(to.linear(), bytes);
}

void op_select_record_channel(Machine& m) {
    const auto channel = static_cast<uint32_t>(interp::pop_int(m));
    State& s = dos::state(m);
    if (channel >= kChannels || s.slot_of[channel] == 0) record_error(m);
    s.current_slot = s.slot_of[channel];
}

void add_field(Machine& m, int32_t length, FarPtr target, bool memory) {
    RandomFileSlot& slot = current_slot(m);
    if (length <= 0 || length >= field_entry::kMemoryField ||
        slot.field_total + length > slot.record_length ||
        slot.entry_bytes + field_entry::kBytes > kMaxFieldEntries * field_entry::kBytes)
        record_error(m);
    const FarPtr entry = slot.fields + slot.entry_bytes;
    m.mem.write16(entry + field_entry::kLength,
                  static_cast<uint16_t>(length | (memory ? field_entry::kMemoryField : 0)));
    m.mem.write_far(entry + field_entry::kTarget, target);
    slot.entry_bytes = static_cast<uint16_t>(slot.entry_bytes + field_entry::kBytes);
    slot.field_total = static_cast<uint16_t>(slot.field_total + length);
}

void op_add_memory_field(Machine& m) {
    const FarPtr memory = interp::pop_far(m);
    const int32_t length = interp::pop_int(m);
    add_field(m, length, memory, true);
}

// The variable gets a fresh block of spaces of the field's length.
void op_add_string_field(Machine& m) {
    const FarPtr variable = interp::pop_far(m);
    const int32_t length = interp::pop_int(m);
    add_field(m, length, variable, false);
    data::string_set_length(m, variable, static_cast<uint32_t>(length));
    const data::StringView text = data::string_view(m, variable);
    std::fill(text.data, text.data + text.length, ' ');
}

// Records count from the program's array index base.
void op_seek_record(Machine& m) {
    const int32_t record = interp::pop_int(m);
    const RandomFileSlot& slot = current_slot(m);
    Stream& stream = record_stream(m);
    const int64_t position =
        (int64_t{record} - data::state(m).array_index_base) * slot.record_length;
    if (position < 0 || position > INT32_MAX || !stream.seek(m, static_cast<int32_t>(position), 0))
        record_error(m);
}

// A record that the file holds only in part is a failed read.
void op_get_record(Machine& m) {
    const RandomFileSlot& slot = current_slot(m);
    Stream& stream = record_stream(m);
    const std::vector<Field> fields = record_fields(m, slot);
    if (slot.record_length <= dseg::kRecordScratchBytes) {
        const FarPtr scratch(m.ds_segment, dseg::kRecordScratchBuffer);
        if (stream.read_to(m, scratch, slot.record_length) != slot.record_length) record_error(m);
        uint16_t at = 0;
        for (const Field& f : fields) {
            copy_bytes(m, field_bytes(m, f), scratch + at, f.length);
            at = static_cast<uint16_t>(at + f.length);
        }
        return;
    }
    for (const Field& f : fields)
        if (stream.read_to(m, field_bytes(m, f), f.length) != f.length) record_error(m);
}

// The record is on its way to DOS when this returns: written at the
// record's position, also on a channel that appends.
void op_put_record(Machine& m) {
    const RandomFileSlot& slot = current_slot(m);
    Stream& stream = record_stream(m);
    const std::vector<Field> fields = record_fields(m, slot);
    if (slot.record_length <= dseg::kRecordScratchBytes) {
        const FarPtr scratch(m.ds_segment, dseg::kRecordScratchBuffer);
        uint16_t at = 0;
        for (const Field& f : fields) {
            copy_bytes(m, scratch + at, field_bytes(m, f), f.length);
            at = static_cast<uint16_t>(at + f.length);
        }
        if (stream.write_at_position(m, scratch, slot.record_length) != slot.record_length)
            record_error(m);
        return;
    }
    for (const Field& f : fields)
        if (stream.write_at_position(m, field_bytes(m, f), f.length) != f.length) record_error(m);
}

}  // namespace

void register_record_opcodes(Machine& m) {
    m.set_handler<op_select_record_channel>(Op::select_record_channel);
    m.set_handler<op_select_record_channel>(Op::select_record_channel_alt);
    m.set_handler<op_add_memory_field>(Op::add_memory_field);
    m.set_handler<op_add_string_field>(Op::add_string_field);
    m.set_handler<op_seek_record>(Op::seek_record);
    m.set_handler<op_get_record>(Op::get_record);
    m.set_handler<op_put_record>(Op::put_record);
}

}  // namespace zin::dos
