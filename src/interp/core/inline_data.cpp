#include "interp/core/inline_data.h"

#include "interp/core/data_segment.h"

namespace zin::interp {

namespace {

using pc::FarPtr;

constexpr uint16_t kCountOffset = 4;  // in a record: after the link
constexpr uint16_t kTextOffset = 6;

// A chain longer than all modules together can hold records only comes
// from links that the program overwrote; the walk gives up there.
constexpr uint32_t kMaxRecords = 0x10000 / 8 * dseg::kMaxModules;

FarPtr chain_head(const Machine& m) {
    return FarPtr(m.ds_segment, dseg::kDataChainHead);
}

}  // namespace

DataReadingPosition data_reading_position(const Machine& m) {
    return {FarPtr::unpack(ds_read32(m, dseg::kDataReadPosition)),
            ds_read16(m, dseg::kDataReadOffset)};
}

void set_data_reading_position(Machine& m, DataReadingPosition position) {
    ds_write32(m, dseg::kDataReadPosition, position.record.packed());
    ds_write16(m, dseg::kDataReadOffset, position.offset);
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

}  // namespace zin::interp
