// The name and version of the run time, as `zinrun --version` shows them and
// as a program reads them as the text of error number 100.
#pragma once

#include <string_view>

namespace zin::interp {

// ZIN_VERSION comes from the project version in the build.
inline constexpr std::string_view kVersionBanner = "zinrun " ZIN_VERSION;

}  // namespace zin::interp
