#include "data/subsystem.h"

#include "data/arrays.h"
#include "data/number_format.h"
#include "data/picture.h"
#include "data/random.h"
#include "data/records.h"
#include "data/state.h"
#include "data/string_heap.h"
#include "data/string_opcodes.h"

namespace zin::data {

namespace {

// The first heap block is the start-up's first memory request; without it
// the process ends at once with -8.
void start_string_heap(interp::Machine& m) {
    if (!string_heap_init(m)) throw interp::ProcessExit{interp::kErrorOutOfMemory};
}

}  // namespace

void attach(interp::Machine& m) {
    m.install_state<State>();
    register_string_heap_opcodes(m);
    register_array_opcodes(m);
    register_format_opcodes(m);
    register_random_opcodes(m);
    register_string_opcodes(m);
    register_record_opcodes(m);
    register_picture_opcodes(m);
    m.hooks.add(interp::Phase::StartMemory, start_string_heap);
    m.hooks.add(interp::Phase::RunStart, seed_random_from_ticks);
    m.hooks.add(interp::Phase::ClearProgramData, clear_data);
}

}  // namespace zin::data
