// What a test needs from the host beyond the build (Xvfb, tmux, a built
// tool). On a developer's machine a missing requirement skips the test; under
// CI (the environment variable CI set, as .ci/run does) it fails the test,
// so that a job without the tools cannot pass by running none of the tests
// that need them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace zin::testing {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view value(ci);
    return !value.empty() && value != "false" && value != "0";
}

namespace detail {
// GTEST_SKIP returns from the function it is written in, so it lives in one
// of its own; the skip still applies to the running test.
inline void skip_test(const std::string& why) {
    GTEST_SKIP() << why;
}
}  // namespace detail

// True when `present`; otherwise skips the test (locally) or fails it
// (under CI) with `missing` as the reason, and the caller returns. A
// failure names the caller's line.
inline bool require(bool present, const std::string& missing,
                    std::source_location where = std::source_location::current()) {
    if (present) return true;
    if (in_ci()) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << missing << ", and CI is set: this test must run here";
        return false;
    }
    detail::skip_test(missing);
    return false;
}

// True when a command is on the PATH.
inline bool command_exists(const std::string& command) {
    return std::system(("command -v '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

// `require` for commands on the PATH; `hint` says how to get them.
inline bool require_commands(std::initializer_list<const char*> commands, const std::string& hint,
                             std::source_location where = std::source_location::current()) {
    std::string missing;
    for (const char* command : commands) {
        if (command_exists(command)) continue;
        missing += missing.empty() ? "" : ", ";
        missing += command;
    }
    return require(missing.empty(), "not installed: " + missing + " (" + hint + ")", where);
}

}  // namespace zin::testing
