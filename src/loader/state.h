// The run-time state of start-up, loading and linking: the words the
// start-up and exit sequences keep, and what the link passes share.
#pragma once

#include "interp/core/machine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/memory.h"
#include "pc/subscription.h"

namespace zin::loader {

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Loader;

    uint16_t startup_pending = 2;  // 2 at start, 0 once loading began
    int16_t pending_error = 0;     // the ErrorCode delivered through the recovery point
    bool no_program = false;       // the file cannot be opened or has no magic words
    // Saved at start, restored at exit.
    pc::FarPtr saved_break_vector;
    pc::FarPtr saved_timer_vector;
    pc::FarPtr saved_critical_vector;
    uint8_t saved_break_checking = 0;
    bool hooks_installed = false;
    // The run time's own services behind those vectors, kept while installed.
    std::vector<pc::Subscription> hook_services;
    // The near area bases computed by the threading pass: base0..base4, end.
    uint16_t near_area_bases[6] = {};
    // The locals counter of the structure pass and its saved copy.
    int16_t frame_locals = 0;
    int16_t saved_frame_locals = 0;
    // Told of a module whose block structure does not fit together; the
    // program still links and runs.
    std::function<void(const std::string&)> warn;
    // The code size of each loaded module, in module table order.
    std::vector<uint16_t> module_sizes;
    // Each module's code as the image holds it, before the link passes
    // threaded it: what a restart of the program links again.
    std::vector<std::vector<uint8_t>> module_code;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}
inline const State& state(const interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::loader
