// Inline data: the records of opcode 666 form a chain through their link
// words, from the head in the data segment in program order. A reading
// position designates the current record and a character offset within its
// text; offset 0 means that the next read starts at the next record, so the
// reset position is the chain head itself (whose link is the first record).
//
// Record layout (at the far address the chain links name): link (far
// pointer), count word, count bytes of text.
#pragma once

#include <cstdint>
#include <string>

#include "interp/core/machine.h"

namespace zin::interp {

struct DataReadingPosition {
    pc::FarPtr record;  // a record, or the chain head in the data segment
    uint16_t offset = 0;
};

DataReadingPosition data_reading_position(const Machine& m);
void set_data_reading_position(Machine& m, DataReadingPosition position);

// The reading position at the head of the chain: the next read takes the
// first record. Called when a run starts and by opcode 985.
void reset_data_position(Machine& m);

// Reads the next item and moves the reading position past it; error 46 when
// no data is left. Items are separated by commas; spaces belong to them.
// With `as_string`, an item that starts with a double quote runs to the next
// double quote followed by a comma or by the end of the text, without the
// quotes.
std::string read_data_item(Machine& m, bool as_string);

// The far address of the point where the next read starts (opcode 1036),
// and setting the reading position to such an address (opcode 1037; error 46
// when no record of the chain holds it).
pc::FarPtr data_reading_point(Machine& m);
void set_data_reading_point(Machine& m, pc::FarPtr point);

}  // namespace zin::interp
