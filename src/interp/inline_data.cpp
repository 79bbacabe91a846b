#include "interp/inline_data.h"

#include "data/number_parse.h"
#include "interp/detail/control.h"
#include "math/fpu.h"

namespace zin::interp {

namespace {

using pc::FarPtr;

constexpr uint16_t kCountOffset = 4;  // in a record: after the link
constexpr uint16_t kTextOffset = 6;

// A chain longer than all modules together can hold records only comes
// from links that the program overwrote; the walk gives up there.
constexpr uint32_t kMaxRecords = 0x10000 / 8 * loader::dseg::kMaxModules;

FarPtr chain_head(const Machine& m) {
    return FarPtr(m.ds_segment, loader::dseg::kDataChainHead);
}

}  // namespace

DataReadingPosition data_reading_position(const Machine& m) {
    return {FarPtr::unpack(ds_read32(m, loader::dseg::kDataReadPosition)),
            ds_read16(m, loader::dseg::kDataReadOffset)};
}

void set_data_reading_position(Machine& m, DataReadingPosition position) {
    ds_write32(m, loader::dseg::kDataReadPosition, position.record.packed());
    ds_write16(m, loader::dseg::kDataReadOffset, position.offset);
}

void reset_data_position(Machine& m) {
    set_data_reading_position(m, {chain_head(m), 0});
}

std::string read_data_item(Machine& m, bool as_string) {
    DataReadingPosition position = data_reading_position(m);
    if (position.offset == 0) {
        const FarPtr next = m.mem.read_far(position.record);
        if (next.is_null()) raise_error(m, kErrorOutOfData);
        position.record = next;
    }
    const uint32_t count = m.mem.read16(position.record + kCountOffset);
    const FarPtr text = position.record + kTextOffset;
    auto at = [&](uint32_t i) { return m.mem.read8(text + static_cast<uint16_t>(i)); };

    uint32_t begin = position.offset;
    uint32_t end = begin;  // the item is [begin, end)
    uint32_t after = 0;    // where the next item starts; 0: at the next record
    if (as_string && begin < count && at(begin) == '"') {
        ++begin;
        end = count;
        for (uint32_t q = begin; q < count; ++q) {
            if (at(q) != '"') continue;
            if (q + 1 == count) {
                end = q;
                break;
            }
            if (at(q + 1) == ',') {
                end = q;
                after = q + 2;
                break;
            }
        }
    } else {
        while (end < count && at(end) != ',') ++end;
        if (end < count) after = end + 1;
    }
    std::string item;
    item.reserve(end > begin ? end - begin : 0);
    for (uint32_t i = begin; i < end; ++i) item.push_back(static_cast<char>(at(i)));
    set_data_reading_position(m, {position.record, static_cast<uint16_t>(after)});
    return item;
}

FarPtr data_reading_point(Machine& m) {
    const DataReadingPosition position = data_reading_position(m);
    if (position.offset != 0)
        return position.record + static_cast<uint16_t>(kTextOffset + position.offset);
    const FarPtr next = m.mem.read_far(position.record);
    if (!next.is_null()) return next + kTextOffset;
    // Past the last record: its end, or nowhere when the chain is empty.
    if (position.record == chain_head(m)) return FarPtr();
    return position.record +
           static_cast<uint16_t>(kTextOffset + m.mem.read16(position.record + kCountOffset));
}

void set_data_reading_point(Machine& m, FarPtr point) {
    FarPtr previous = chain_head(m);
    FarPtr record = m.mem.read_far(previous);
    const uint32_t wanted = point.linear();
    for (uint32_t walked = 0; !record.is_null() && walked < kMaxRecords; ++walked) {
        const uint32_t first = (record + kTextOffset).linear();
        const uint16_t count = m.mem.read16(record + kCountOffset);
        if (wanted >= first && wanted <= first + count) {
            const auto offset = static_cast<uint16_t>(wanted - first);
            // At the start of a text the next read takes this record, which
            // is what offset 0 of the record before it means; at its end the
            // next read moves on.
            if (offset == 0)
                set_data_reading_position(m, {previous, 0});
            else if (offset == count)
                set_data_reading_position(m, {record, 0});
            else
                set_data_reading_position(m, {record, offset});
            return;
        }
        previous = record;
        record = m.mem.read_far(record);
    }
    raise_error(m, kErrorOutOfData);
}

namespace {

data::ParsedNumber read_data_number(Machine& m) {
    const std::string item = read_data_item(m, false);
    const data::ParsedNumber number = data::parse_number(item);
    if (!number.is_number()) raise_error(m, kErrorNotANumber);
    return number;
}

// An inline data record in the normal flow: skipped (links, count, bytes).
void op_data_record(Machine& m) {
    const uint16_t count = operand(m, 2);
    m.ip = static_cast<uint16_t>(m.ip + 4 + ((uint32_t{count} + 3) & ~1u));
}

// ( -- i ): a real item is truncated toward zero.
void op_read_data_long(Machine& m) {
    const data::ParsedNumber number = read_data_number(m);
    if (number.kind == data::ParsedNumber::Kind::Integer)
        push_int(m, number.integer);
    else
        push_int(m, math::convert_to_int32(m, math::ControlWord::Chop, number.real));
}

// ( -- r ): an integer item is converted exactly.
void op_read_data_real(Machine& m) {
    push_real(m, read_data_number(m).as_real());
}

void op_restore_data(Machine& m) {
    reset_data_position(m);
}

// To the data position recorded with the label: the chain link current when
// the label was defined, so that the next read takes the first record after
// the label. A label without one resets to the head.
void op_restore_data_label(Machine& m) {
    const auto entry = detail::label_entry(m, operand(m, 0));
    skip_operands(m, 1);
    const FarPtr recorded = entry ? m.mem.read_far(*entry + 4) : FarPtr();
    if (recorded.is_null())
        reset_data_position(m);
    else
        set_data_reading_position(m, {recorded, 0});
}

void op_data_position(Machine& m) {
    push_far(m, data_reading_point(m));
}

void op_set_data_position(Machine& m) {
    set_data_reading_point(m, pop_far(m));
}

}  // namespace

void detail::register_data_opcodes(Machine& m) {
    m.set_handler<op_data_record>(Op::data_record);
    m.set_handler<op_read_data_long>(Op::read_data_long);
    m.set_handler<op_read_data_real>(Op::read_data_real);
    m.set_handler<op_restore_data>(Op::restore_data);
    m.set_handler<op_restore_data_label>(Op::restore_data_label);
    m.set_handler<op_data_position>(Op::data_position);
    m.set_handler<op_set_data_position>(Op::set_data_position);
}

}  // namespace zin::interp
