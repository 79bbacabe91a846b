/*
 * Holds the fixed table that pairs each subsystem's name with its attach function and hands it out
 * as a read-only view. The table only lists the functions; whoever walks the span calls them.
 */
#include "runtime/subsystems.h"

#include <array>

#include "console/subsystem.h"
#include "data/subsystem.h"
#include "devices/subsystem.h"
#include "dialogs/subsystem.h"
#include "dialogs/windows/window_system.h"
#include "dos/subsystem.h"
#include "ems/subsystem.h"
#include "engine/subsystem.h"
#include "graphics/subsystem.h"
#include "interp/subsystem.h"
#include "loader/subsystem.h"
#include "math/matrix/subsystem.h"
#include "math/subsystem.h"

namespace zin::runtime {

namespace {

// The position in this table is the attach order, so moving an entry also moves its steps within
// each phase.
constexpr std::array kSubsystems = {
    interp::Subsystem{"loader", loader::attach},
    interp::Subsystem{"interp", interp::attach},
    interp::Subsystem{"math", math::attach},
    interp::Subsystem{"data", data::attach},
    interp::Subsystem{"console", console::attach},
    interp::Subsystem{"devices", devices::attach},
    interp::Subsystem{"graphics", graphics::attach},
    interp::Subsystem{"windows", dialogs::windows::attach},
    interp::Subsystem{"dialogs", dialogs::attach},
    interp::Subsystem{"matrix", math::matrix::attach},
    interp::Subsystem{"ems", ems::attach},
    interp::Subsystem{"dos", dos::attach},
    interp::Subsystem{"engine", engine::attach},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const interp::Subsystem> subsystems() {
    return kSubsystems;
}

}  // namespace zin::runtime
