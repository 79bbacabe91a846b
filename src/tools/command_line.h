// What zinrun, zinasm and zindis share on their command lines: the words
// are checked against the options before CLI11 parses them, so that a
// misspelt option is named with the option meant; usage errors are one
// "TOOL: ..." line and exit status 2; --help and --version end with 0.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zin::tools {

// The exit status of a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

// The option of `app` closest to `word` (its name before any "="), when
// one is near enough to be what was meant; else empty.
std::string nearest_option(const CLI::App& app, const std::string& word);

// The first of `words` (the command line without the program name, in
// order) that looks like an option of `app` but is none, or empty. Words
// after "--", and the values of options written as "--name value", are not
// looked at.
std::string first_unknown_option(const CLI::App& app, const std::vector<std::string>& words);

// "unknown option --dispaly=none (did you mean --display?)".
std::string unknown_option_message(const CLI::App& app, const std::string& word);

// Parses `words` (in order) with `app`: nothing when the tool goes on, or
// the exit status when it ends here: 0 after --help or --version (printed on
// standard output), kUsageStatus after a usage error told on standard error
// as "NAME: message".
std::optional<int> parse_command_line(CLI::App& app, const std::string& name,
                                      const std::vector<std::string>& words);

// The same for main's argc and argv.
std::optional<int> parse_command_line(CLI::App& app, const std::string& name, int argc,
                                      char** argv);

}  // namespace zin::tools
