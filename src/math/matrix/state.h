// The run-time state of the matrix operations: one instance per run, owned
// by the Machine.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::math::matrix {

// matrix_start_index at load and after clear_program_data.
inline constexpr uint8_t kDefaultStartIndex = 1;

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Matrix;

    // matrix_start_index: the first position, in each dimension, of the
    // operations that leave out the elements below it.
    uint8_t start_index = kDefaultStartIndex;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::math::matrix
