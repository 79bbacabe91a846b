// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include "interp/core/machine.h"

#include <array>
#include <cstdint>

namespace zin::dialogs {

// The DialogColourSet: nine colour pairs, the low byte one colour and the
// high byte the other, for the dialogs and windows of the graphics modes
// (pair 8 is the alert box: fill colour high, text colour low).
inline constexpr int kColourPairs = 9;
inline constexpr std::array<uint16_t, kColourPairs> kDefaultColourPairs = {
    0x0700, 0x0700, 0x3807, 0x0738, 0x003F, 0x0000, 0x0000, 0x0000, 0x0700};

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Dialogs;

    std::array<uint16_t, kColourPairs> colour_pairs = kDefaultColourPairs;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::dialogs
