// The string-variable opcodes, the heap's space queries and clearing all
// program data.
#include <cstring>

#include "data/arrays.h"
#include "data/layout.h"
#include "data/records.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "loader/layout.h"

namespace zin::data {

namespace {

using interp::Machine;

constexpr int kStringVariableArea = 5;
// The far area of plain 8-byte values that no opcode names.
constexpr int kFarNumericArea = 18;

void op_store_string_var(Machine& m) {
    // The operand is read in place, so skip_operands has to come after its last use.
    string_assign(m, string_variable(m, interp::operand(m, 0)));
    interp::skip_operands(m, 1);
}

void op_push_string_var_addr(Machine& m) {
    push_string(m, string_variable(m, interp::operand(m, 0)));
    interp::skip_operands(m, 1);
}

void op_swap_string_var(Machine& m) {
    // Both variables are named by operands of the instruction, unlike op_swap_string_refs, which
    // finds its two references on the evaluation stack.
    string_exchange(m, string_variable(m, interp::operand(m, 0)),
                    string_variable(m, interp::operand(m, 1)));
    interp::skip_operands(m, 2);
}

void op_swap_string_refs(Machine& m) {
    // slot_string reads without popping; the two references stay on the stack until the drop after
    // the exchange.
    string_exchange(m, slot_string(m, 1), slot_string(m, 0));
    interp::drop(m, 2);
}

void op_string_space(Machine& m) {
    interp::push_int(m, static_cast<int32_t>(string_heap_free_bytes(m)));
}

void op_collect_strings(Machine& m) {
    // Collecting comes first so that the free space pushed next already counts what was regained.
    string_collect(m, 0);
    op_string_space(m);
}

// Only at the main level: inside a procedure it is error 56.
void op_clear_all(Machine& m) {
    // Relies on raise_error not returning: inside a procedure nothing is cleared.
    if (interp::procedure_active(m)) interp::raise_error(m, interp::kErrorOnlyAtMainLevel);
    interp::clear_program_data(m);
}

}  // namespace

// Resets variables before the heap: the string variables get empty descriptors first, so none
// still points into a heap block once the blocks are freed. Far areas that are null are passed
// over.
void clear_data(Machine& m) {
    std::memset(m.ds + dseg::kNearVariablesStart, 0, dseg::kNearVariablesMax);
    // The count is widened before multiplying because the byte total can exceed 16 bits: 10000
    // values of 8 bytes are 80000 bytes.
    if (const pc::FarPtr area = loader::far_area(m, kFarNumericArea); !area.is_null())
        m.mem.fill(area.linear(),
                   uint32_t{loader::area_size(m, kFarNumericArea)} *
                       loader::dseg::kAreaElementSizeTable[kFarNumericArea],
                   0);
    clear_record_variables(m);
    data::state(m).array_index_base = 0;
    erase_all_arrays(m);
    if (const pc::FarPtr area = loader::far_area(m, kStringVariableArea); !area.is_null())
        fill_empty_descriptors(m, area, loader::area_size(m, kStringVariableArea));
    // Heap blocks 2 to 8 go back to DOS; the first is empty and current.
    auto& table = data::state(m).heap_table;
    // Entry 0 is left out and keeps its segment for reuse. With heap_current at 2, entries 1 and 2
    // are freed; at 0 the loop does nothing.
    for (int e = 1; e <= data::state(m).heap_current; ++e) {
        loader::far_free(m, pc::FarPtr(table[e].segment, 0));
        table[e] = {};
    }
    // Must follow the loop, which uses heap_current as its bound.
    data::state(m).heap_current = 0;
    table[0].fill = 0;
    // The allocation position has to agree with the current entry, so it returns to the start of
    // entry 0's segment.
    data::state(m).alloc_segment = table[0].segment;
    data::state(m).alloc_fill = 0;
    // Temporary descriptors take 4 bytes each; they are zeroed because the heap that held their
    // text has just been emptied.
    std::memset(m.ds + dseg::kTempDescriptorTable, 0, 4 * kTempDescriptors);
    data::state(m).array_index_base = 0;
}

void register_string_heap_opcodes(Machine& m) {
    m.set_handler<op_store_string_var>(interp::Op::store_string_var);
    m.set_handler<op_push_string_var_addr>(interp::Op::push_string_var_addr);
    m.set_handler<op_swap_string_var>(interp::Op::swap_string_var);
    m.set_handler<op_swap_string_refs>(interp::Op::swap_string_refs);
    m.set_handler<op_string_space>(interp::Op::string_space);
    m.set_handler<op_collect_strings>(interp::Op::collect_strings);
    m.set_handler<op_clear_all>(interp::Op::clear_all);
}

}  // namespace zin::data
