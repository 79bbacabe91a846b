// The run-time state that this subsystem keeps in the machine: one instance
// per run, owned by the Machine.
#pragma once

#include <array>
#include <cstdint>

namespace zin::dialogs {

// The DialogColourSet: nine colour pairs, the low byte one colour and the
// high byte the other, for the dialogs and windows of the graphics modes
// (pair 8 is the alert box: fill colour high, text colour low).
inline constexpr int kColourPairs = 9;
inline constexpr std::array<uint16_t, kColourPairs> kDefaultColourPairs = {
    0x0700, 0x0700, 0x3807, 0x0738, 0x003F, 0x0000, 0x0000, 0x0000, 0x0700};

struct State {
    std::array<uint16_t, kColourPairs> colour_pairs = kDefaultColourPairs;
};

}  // namespace zin::dialogs
