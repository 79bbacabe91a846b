/*
 * Installs the loader's State in a machine; compute_near_area_bases leaves its bases there for
 * threading_pass.
 */
#include "loader/subsystem.h"

#include "loader/state.h"

namespace zin::loader {

void attach(interp::Machine& m) {
    m.install_state<State>();
}

}  // namespace zin::loader
