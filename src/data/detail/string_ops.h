// What the string opcode files share: the release of operands, results
// made of a part of an operand, and the registration of each file's group.
#pragma once

#include <cstdint>

#include "data/string_heap.h"
#include "interp/core/machine.h"

namespace zin::data::detail {

// Releases the two operands of a binary operation, each once (a program may
// hand the same temporary twice).
inline void release_pair(interp::Machine& m, pc::FarPtr a, pc::FarPtr b) {
    string_release_temp(m, a);
    if (b != a) string_release_temp(m, b);
}

// The `count` bytes of s from the 0-based `start` (which the caller keeps
// within s) as a result: s itself when that is all of s, else a new
// temporary, s being released.
pc::FarPtr string_part(interp::Machine& m, pc::FarPtr s, uint16_t start, uint16_t count);

// The operand slot of a one-operand string operation gets its result: a
// temporary of `length` bytes that `fill` writes from the bytes of s (read
// again after the allocation). When s is itself a temporary its block is
// changed in place instead.
template <typename Fill>
void transform_string(interp::Machine& m, Fill fill) {
    const pc::FarPtr s = slot_string(m);
    if (is_temp_descriptor(m, s)) {
        const StringView bytes = string_view(m, s);
        fill(bytes.data, bytes.data, bytes.length);
        note_string_written(m, bytes);
        return;
    }
    const uint16_t length = string_length(m, s);
    // An empty variable is its own result: the consumer copies it.
    if (length == 0) return;
    const pc::FarPtr result = string_alloc_temp(m, length);
    fill(string_view(m, result).data, string_view(m, s).data, length);
    set_slot_string(m, 0, result);
}

// string_build.cpp: literals, characters, repetition, memory, binary packing.
void register_string_build_opcodes(interp::Machine& m);
// string_parts.cpp: length, parts, trimming, joining.
void register_string_part_opcodes(interp::Machine& m);
// string_compare.cpp: comparisons, the smaller and greater, searching.
void register_string_compare_opcodes(interp::Machine& m);
// string_modify.cpp: case, reversal, translation, in-place changes.
void register_string_modify_opcodes(interp::Machine& m);
// string_numbers.cpp: numbers to text and back.
void register_string_number_opcodes(interp::Machine& m);

}  // namespace zin::data::detail
