// The data of a record of each type, written to and read from a stream of
// bytes: expanded-memory pages or a file. Only the padding of strings
// differs between the two.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::ems {

// Type codes of the records.
inline constexpr int kTypeString = 5;
inline constexpr int kFirstArrayType = 6;
inline constexpr int kLastArrayType = 11;
inline constexpr int kTypeBlock = 12;
inline constexpr int kTypeScreen = 13;
inline constexpr int kTypeCount = 14;
inline constexpr uint32_t kMaxBlockBytes = 1048576;

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void put(const uint8_t* bytes, uint32_t count) = 0;
};
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills `count` bytes; a source that runs out raises its error.
    virtual void get(uint8_t* bytes, uint32_t count) = 0;
};

// What a record's data refers to: the variable, string descriptor or array
// descriptor at `address`, or for memory blocks `length` bytes there.
// A screen rectangle (type 13) has its corners (x1, y1) to (x2, y2) when
// pushed and its target position (x1, y1) when read back, in program
// coordinates.
struct RecordItem {
    int type = 0;
    pc::FarPtr address;
    uint32_t length = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Evaluation slots of an item: the four corners of a screen rectangle that
// is pushed, the two of its target, one reference otherwise.
inline int item_slots(int type, bool pushing) {
    return type == kTypeScreen ? (pushing ? 4 : 2) : 1;
}

// The bytes of the item's data, strings padded to even when `pad` (and a
// screen rectangle in strips of an expanded-memory page, else of the file
// records). Error 18 for an array that is not dimensioned.
uint32_t data_size(interp::Machine& m, const RecordItem& item, bool pad);
// Writes the item's data. Does not move anything out of the item.
void put_data(interp::Machine& m, const RecordItem& item, bool pad, ByteSink& sink);
// After a push: the string is left empty, the array erased.
void move_out(interp::Machine& m, const RecordItem& item);
// Reads a record's data into the item: strings allocated anew, arrays
// erased and dimensioned again from the record's descriptor.
void get_data(interp::Machine& m, const RecordItem& item, bool pad, ByteSource& source);

}  // namespace zin::ems
