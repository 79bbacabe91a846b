/*
 * Checks the words of a command line against an app's options, then hands them to CLI11 and turns
 * the outcome into an exit status or nothing. The check walks the words in order and stops at the
 * first option-like word the app lacks; the message for it carries the closest long name by edit
 * distance. Only when that check finds nothing does parsing start, so CLI11 reports just the
 * errors left over, such as a bad value. No state is kept between calls.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>

namespace zin::tools {

namespace {

// Edits between two words: insertions, deletions, replacements and swaps of
// neighbours ("dispaly" is one edit from "display").
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits that turn the first i characters of a into the first j of b.
    // Row 0 and column 0 are pure insertions and deletions, and the answer ends up in the last
    // cell.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap looks two characters back, so both indices must be above 1. In "dispaly" and
            // "display" the pair "al" against "la" costs 1 here instead of 2 replacements.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string option_name(const std::string& word) {
    return word.substr(0, word.find('='));
}

// The option that `name` ("--display", "-o") names, or null.
const CLI::Option* find_option(const CLI::App& app, const std::string& name) {
    // Short names are exactly a dash and one character; anything longer with a single dash finds
    // nothing here, so callers cut off an attached value first.
    if (name.size() < 2 || name[0] != '-') return nullptr;
    if (name[1] == '-') return app.get_option_no_throw(name);
    if (name.size() != 2) return nullptr;
    return app.get_option_no_throw(name);
}

bool looks_like_option(const std::string& word) {
    // A lone "-" is a name (standard input or output); "-5" a number.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

std::string nearest_option(const CLI::App& app, const std::string& word) {
    const std::string name = option_name(word);
    if (!name.starts_with("--")) return {};
    const std::string bare = name.substr(2);
    std::string best;
    // Starts one above the largest distance accepted, because the test below is strict. A bare
    // name of 7 letters allows 2 edits, one of 12 letters allows 4.
    size_t best_distance = std::max<size_t>(2, bare.size() / 3) + 1;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& long_name : option->get_lnames()) {
            const size_t distance = edit_distance(bare, long_name);
            // A prefix of a longer name counts as near too ("--list").
            const bool prefix = bare.size() >= 3 && long_name.starts_with(bare);
            // A prefix match only fills an empty result and leaves best_distance alone, so a name
            // within the edit limit still replaces it.
            if (prefix && best.empty()) best = "--" + long_name;
            if (distance < best_distance) {
                best_distance = distance;
                best = "--" + long_name;
            }
        }
    }
    return best;
}

std::string first_unknown_option(const CLI::App& app, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") return {};
        if (!looks_like_option(word)) continue;
        // Short options may come with their value attached ("-obuild/x.exe").
        const bool attached_short = word[1] != '-' && word.size() > 2;
        const std::string name = attached_short ? word.substr(0, 2) : option_name(word);
        const CLI::Option* option = find_option(app, name);
        if (!option) return word;
        const bool value_in_word = attached_short || word.find('=') != std::string::npos;
        // The next word is this option's value and is stepped over, so a value that starts with a
        // dash is not taken for an option. Flags have type size 0 and skip nothing.
        if (!value_in_word && option->get_type_size() > 0) ++i;
    }
    return {};
}

std::string unknown_option_message(const CLI::App& app, const std::string& word) {
    std::string text = "unknown option " + word;
    if (const std::string near = nearest_option(app, word); !near.empty())
        text += " (did you mean " + near + "?)";
    else
        text += " (try --help)";
    return text;
}

std::optional<int> parse_command_line(CLI::App& app, const std::string& name,
                                      const std::vector<std::string>& words) {
    auto usage = [&name](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
        return kUsageStatus;
    };
    if (const std::string unknown = first_unknown_option(app, words); !unknown.empty())
        return usage(unknown_option_message(app, unknown));
    // CLI11 takes a vector of arguments in reverse order, as it consumes them from the back.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests derive from ParseError in CLI11, so they must be caught before
        // it; otherwise they would end as usage errors with status 2.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    return std::nullopt;
}

std::optional<int> parse_command_line(CLI::App& app, const std::string& name, int argc,
                                      char** argv) {
    std::vector<std::string> words;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    return parse_command_line(app, name, words);
}

}  // namespace zin::tools
