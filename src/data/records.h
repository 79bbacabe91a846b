// Records: types, fields and record variables. Types, fields and variables
// are described in five far areas (13 types, 14 integer fields, 15 real
// fields, 16 string fields, 17 variables); opcodes name entries by byte
// offsets within them. A record variable's data is a DOS block of its own.
#pragma once

#include "interp/core/machine.h"

namespace zin::data {

// Zeroes every record variable and returns its data block to DOS.
void clear_record_variables(interp::Machine& m);

void register_record_opcodes(interp::Machine& m);

}  // namespace zin::data
