// The decoded engine's state: the translation of each module entered so far,
// dropped as a whole when anything writes into translated code.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/decoded_op.h"
#include "interp/core/machine.h"

namespace zin::engine {

inline constexpr uint16_t kNoOperation = 0xFFFF;

struct Translation {
    uint16_t segment = 0;
    uint16_t size = 0;  // bytes of code covered by `index`
    std::vector<DecodedOp> ops;
    // For each word of the module, the operation that starts there, or
    // kNoOperation.
    std::vector<uint16_t> index;
};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Engine;

    // Translations by module segment; null for a segment that holds no module.
    std::unordered_map<uint16_t, std::unique_ptr<Translation>> translations;
    const Translation* last = nullptr;
    // Counts the drops, so that an operation whose instruction ran a nested
    // interpreter can tell that its translation may be gone.
    uint32_t generation = 0;
    // The engine is to return and let the next instruction run threaded.
    bool run_threaded = false;
#ifndef __OPTIMIZE__
    int32_t chain_budget = 0;
#endif
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::engine
