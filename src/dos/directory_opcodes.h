// The directory opcodes: current drive and folder, making, changing and
// removing folders, deleting and renaming files, free space, the search
// through the disk transfer area, the two listings and the path buffer.
#pragma once

#include "interp/core/machine.h"

namespace zin::dos {

void register_directory_opcodes(interp::Machine& m);

// The attribute services of the system function: the attributes of the
// file named by the string `name` (0 in the high word), or the DOS status
// result on failure; and setting them, which gives 0 or the status result.
int32_t file_attributes_result(interp::Machine& m, pc::FarPtr name);
int32_t set_file_attributes_result(interp::Machine& m, pc::FarPtr name, uint16_t attributes);

}  // namespace zin::dos
