/*
 * Turns the command line into one SessionOptions and hands it to run_session, whose result becomes
 * the exit status. The words are first split at PROGRAM: those before it go to the CLI11 parser,
 * those after it go untouched to the program that is run. The parser writes some values straight
 * into the session options and others into local variables and small structs, which are checked
 * and moved across once parsing has succeeded. Bad input found on the way ends in usage_error
 * before a session starts. Help, the version and the opcode list also return without one.
 */
#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/session.h"
#include "host/key_script.h"
#include "interp/core/dispatch.h"
#include "interp/core/opcodes.h"
#include "interp/core/version.h"
#include "pc/ems_manager.h"
#include "pc/halt.h"
#include "runtime/subsystems.h"
#include "tools/command_line.h"

namespace zin::app {

namespace {

namespace fs = std::filesystem;

// Only prints and gives back the status; it does not end the process, so a caller has to return
// the result to stop.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zinrun: %s\n", message.c_str());
    return static_cast<int>(HaltStatus::Usage);
}

// The options of the keys, the screen dump and the ports; the words that
// take a value after them when it is not written with "=".
struct ConsoleOptions {
    std::optional<std::string> keys;
    // An empty path means that the option was not given.
    std::string keys_file;
    std::string dump_screen;
    // Index i belongs to the port numbered i + 1, so lpt[0] is LPT1 and com[3] is COM4.
    std::array<std::string, 4> lpt, com;
};

// The parser keeps references to the fields of `o` and fills them during parse(), so `o` has to
// outlive that call. An option added here that takes a value as a separate word must also be known
// to console_option_takes_value, or the split in zinrun_main takes its value for PROGRAM.
void add_console_options(CLI::App& cli, ConsoleOptions& o) {
    cli.add_option("--keys", o.keys,
                   "Keys to type: characters, \\r or {Enter}, {Esc}, {F1}, {Ctrl-Break}, "
                   "{wait:MS}, ...")
        ->type_name("TEXT");
    cli.add_option("--keys-file", o.keys_file, "Keys to type, written as for --keys, from a file")
        ->type_name("F");
    cli.add_option("--dump-screen", o.dump_screen,
                   "Writes the final text screen to FILE (- for standard output)")
        ->type_name("FILE");
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        cli.add_option("--lpt" + n, o.lpt[i], "Printer LPT" + n + ": prints into FILE")
            ->type_name("FILE");
        cli.add_option("--com" + n, o.com[i], "Serial port COM" + n + ": sends into FILE")
            ->type_name("FILE");
    }
}

// Tells the split in zinrun_main, which runs before the parser, whether the next word belongs to
// this option. It compares whole words, so "--keys=abc" gives false, which is right because its
// value is already inside.
bool console_option_takes_value(const std::string& arg) {
    if (arg == "--keys" || arg == "--keys-file" || arg == "--dump-screen") return true;
    // The length test comes first and makes arg[5] valid. "--com4" passes, "--com5" fails on the
    // digit and "--com12" on the length.
    return arg.size() == 6 && (arg.starts_with("--lpt") || arg.starts_with("--com")) &&
           arg[5] >= '1' && arg[5] <= '4';
}

// Moves the console options into the session's; an empty string or a
// message for a usage error.
std::string apply_console_options(const ConsoleOptions& o, SessionOptions& options) {
    // With both sources given, the text of --keys is typed first and the contents of the file
    // follow it directly, with nothing put between them.
    std::string script;
    if (o.keys) script = *o.keys;
    if (!o.keys_file.empty()) {
        std::ifstream in(o.keys_file, std::ios::binary);
        if (!in) return "--keys-file " + o.keys_file + ": cannot read it";
        std::ostringstream text;
        text << in.rdbuf();
        script += text.str();
    }
    // A key file counts by its path and not by its contents, so an empty file still means that
    // keys were given, and standard input is then not chosen as the key source.
    options.keys_given = o.keys || !o.keys_file.empty();
    if (options.keys_given) {
        try {
            options.keys = host::parse_key_script(script);
        } catch (const host::KeyScriptError& e) {
            return std::string(o.keys ? "--keys" : "--keys-file") + ": " + e.what();
        }
    } else {
        options.key_stream_fd = 0;  // standard input
    }
    options.dump_screen = o.dump_screen;
    // Copied index by index; a port whose option was not given passes on an empty name.
    for (int i = 0; i < 4; ++i) {
        options.printer_files[i] = o.lpt[i];
        options.serial_files[i] = o.com[i];
    }
    return {};
}

// The options of how a run in the window or the terminal ends.
struct EndingOptions {
    bool exit_at_end = false;
    bool keys_then_exit = false;
};

// Binds the flags to `o`, which therefore has to live until parse() is done.
void add_ending_options(CLI::App& cli, EndingOptions& o) {
    cli.add_flag("-x,--exit-at-end", o.exit_at_end,
                 "Closes the window as soon as the program ends (without it the window stays, "
                 "with the last screen, until a key, a click or closing)");
    cli.add_flag("--keys-then-exit", o.keys_then_exit,
                 "In the window and the terminal, ends the run with status 3 when the keys of "
                 "--keys run out (without it the real keyboard takes over)");
}

void apply_ending_options(const EndingOptions& o, SessionOptions& options) {
    options.exit_at_end = o.exit_at_end;
    options.keys_then_exit = o.keys_then_exit;
}

// The end of --help: what the exit statuses and the key names are.
constexpr char kHelpFooter[] = R"(Keys (--keys, --keys-file, or typed into a piped standard input):
  characters stand for themselves; \r and a line end are Enter; names in
  braces, in any case: {Enter} {Esc} {Tab} {Bksp} {Space} {Del} {Ins} {Home}
  {End} {Up} {Down} {Left} {Right} {PgUp} {PgDn} {F1} ... {F12}; {Ctrl-X}
  and {Alt-X} for a letter X, {Alt-0} ... {Alt-9}; {Shift-Tab}; the Shift-,
  Ctrl- and Alt- forms of the function and cursor keys ({Shift-F1},
  {Ctrl-Left}, {Alt-F4}); {Ctrl-Break}; {wait:MS} holds the next key back
  MS milliseconds; {shot:NAME} writes a screenshot; {{ is a "{".

Exit status:
  0        the program ended normally (also: a file without a program
           image, after "No ZIN-EXE-File")
  1-255    the program's own exit code, or the run-time error that ended it
           (its low byte: error -8, out of memory, gives 248; a stop at the
           break question, 128)
  2        a bad command line, or a PROGRAM that is no file
  3        a run without a keyboard waited for a key that never came
  4        the program image breaks the format
  5        an opcode or service that zinrun does not provide yet
  6        the host refused something the run needs (a window, a file to
           write)
  130      the run was stopped from outside (Ctrl-C, the window closed))";

int list_unimplemented() {
    for (uint16_t op : interp::unimplemented_opcodes(runtime::subsystems())) {
        const auto& info = interp::op_info(op);
        // The mnemonic is printed with an explicit length because a string view need not end in a
        // null character.
        std::printf("%4u %.*s\n", op, static_cast<int>(info.mnemonic.size()), info.mnemonic.data());
    }
    return 0;
}

}  // namespace

// The order of the steps matters: split the words, look for unknown options, parse, serve the
// opcode list, check PROGRAM, then check the console options and the drives. Each failure returns
// at once, so run_session sees only options that passed these checks.
int zinrun_main(int argc, char** argv) {
    CLI::App cli{
        "zinrun: runs compiled ZIN-BASIC programs (MS-DOS executables with a program image)"};
    cli.name("zinrun");
    cli.set_version_flag("--version", std::string(interp::kVersionBanner));
    SessionOptions options;
    std::string program;
    std::vector<std::string> program_args;
    std::vector<std::string> drive_mappings;
    bool unimplemented = false;

    // With TakeLast a repeated option is no error and the last value wins: "--display none
    // --display sdl" gives sdl. CLI11 would otherwise reject the repetition.
    cli.add_option("--display", options.display,
                   "Where the screen goes: auto (a window, else the terminal, else none), none "
                   "(the screen text on standard output, as it is printed), terminal, sdl")
        ->check(CLI::IsMember({"auto", "none", "terminal", "sdl"}))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->default_str("auto");
    cli.add_option(
           "--clock", options.clock,
           "real, or virtual: a fixed start time and time that moves only with the work done")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->default_str("real");
    // An option bound to a vector would go on taking the words after it, PROGRAM among them.
    // Without extra arguments each --drive takes one value, and several drives need the option
    // repeated.
    cli.add_option("--drive", drive_mappings,
                   "Maps a DOS drive to a host folder, as X=DIR (repeatable)")
        ->type_name("X=DIR")
        ->allow_extra_args(false);
    std::string screenshot;
    std::string wav;
    cli.add_option("--screenshot", screenshot,
                   "Writes the final screen as a PNG file (checked before the run)")
        ->type_name("F.png");
    cli.add_option("--wav", wav, "Records the speaker into a WAV file (with any display)")
        ->type_name("F");
    ConsoleOptions console_options;
    add_console_options(cli, console_options);
    EndingOptions ending_options;
    add_ending_options(cli, ending_options);
    cli.add_option_function<std::string>(
           "--ems",
           [&options](const std::string& size) {
               if (size == "off") {
                   // The only way to ask for size 0 here, since the range check below turns down
                   // the number 0.
                   options.ems_kb = 0;
                   return;
               }
               // Receives the count of characters that stoul used. For "512k" it is 3 while the
               // word has 4, so the trailing letter is caught below instead of being ignored.
               size_t end = 0;
               unsigned long kb = 0;
               try {
                   kb = std::stoul(size, &end);
               } catch (const std::exception&) {
                   // Reached by a word that does not start with a number and by a number too large
                   // for the type; an `end` of 0 makes the check below refuse both.
                   end = 0;
               }
               if (end == 0 || end != size.size() || kb < 16 || kb > pc::ems::kMaxSizeKb)
                   throw CLI::ValidationError("--ems", "expected a size in KB from 16 to " +
                                                           std::to_string(pc::ems::kMaxSizeKb) +
                                                           ", or off");
               options.ems_kb = static_cast<uint32_t>(kb);
           },
           "Expanded memory: its size in KB (default 2048), or off for a machine without it")
        ->type_name("SIZE|off");
    cli.add_option_function<std::string>(
           "--adapter",
           [&options](const std::string& name) {
               const std::optional<pc::AdapterKind> kind = pc::parse_adapter_kind(name);
               if (!kind)
                   throw CLI::ValidationError(
                       "--adapter", "expected vga, ega, ega64, cga, hercules or mda, not " + name);
               options.adapter = *kind;
           },
           "The display adapter: vga (default), ega (256 KB), ega64 (64 KB), cga, hercules, "
           "mda")
        ->type_name("KIND")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    cli.add_flag("--list-unimplemented", unimplemented,
                 "Lists the opcodes that have no handler yet");
    cli.add_flag("-v,--verbose", options.verbose,
                 "Notes on standard error: a file without a program image, no sound device, "
                 "a window that did not open");
    cli.footer(kHelpFooter);
    cli.add_option("PROGRAM", program, "The program file (an executable with a program image)");
    cli.add_option("ARGS", program_args, "Arguments for the program (its command tail)");
    cli.positionals_at_end(false);
    cli.prefix_command(false);
    // Everything after PROGRAM belongs to the program, options included.
    cli.allow_extras(false);

    // Split argv at PROGRAM so that the program's own arguments are never
    // taken for zinrun's options.
    std::vector<std::string> own;
    std::vector<std::string> rest;
    bool after_program = false;
    // Becomes true only where a word is also pushed onto `own`, so dropping one word from its end
    // below cannot go past the start of an empty list.
    bool program_word = false;  // the last of `own` is PROGRAM
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (after_program) {
            rest.push_back(arg);
        } else if (arg == "--") {
            // The word after "--" is PROGRAM and the remaining ones are its arguments: "-- P.EXE
            // -v" puts P.EXE into `own` and -v into `rest`. A "--" at the very end leaves PROGRAM
            // unset.
            after_program = true;
            program_word = i + 1 < argc;
            if (program_word) own.push_back(argv[++i]);
        } else if (arg.size() > 3 && arg.starts_with("--") && arg.find('=') == arg.size() - 1) {
            // "--keys=" gives the empty value, not the next word.
            own.push_back(arg.substr(0, arg.size() - 1));
            own.push_back("");
        } else if (!arg.empty() && arg[0] == '-') {
            own.push_back(arg);
            // Options written as "--name value" take the next word.
            const bool has_value =
                arg.find('=') == std::string::npos &&
                (arg == "--display" || arg == "--clock" || arg == "--drive" || arg == "--adapter" ||
                 arg == "--screenshot" || arg == "--wav" || console_option_takes_value(arg));
            // In "--display none P.EXE 5" this moves "none" along with its option, so that P.EXE
            // becomes PROGRAM and 5 its argument. Left alone, "none" would be the first plain word
            // and be taken for PROGRAM.
            if (has_value && i + 1 < argc) own.push_back(argv[++i]);
        } else {
            own.push_back(arg);
            after_program = true;
            program_word = true;
        }
    }
    // A misspelt option before PROGRAM is named with the option meant.
    const std::vector<std::string> option_words(own.begin(), own.end() - (program_word ? 1 : 0));
    // Done ahead of parse() so that this message is given and not the parser's own. PROGRAM is
    // left out of the words searched.
    if (const std::string unknown = tools::first_unknown_option(cli, option_words);
        !unknown.empty())
        return usage_error(tools::unknown_option_message(cli, unknown));
    // CLI11 takes a vector of arguments last word first, because it pops them from the back.
    // "--clock virtual P.EXE" is therefore handed over as P.EXE, virtual, --clock.
    std::vector<std::string> reversed(own.rbegin(), own.rend());
    try {
        // Help and version requests arrive as exceptions derived from ParseError, so their
        // handlers have to stand before the general one; otherwise --help would be reported as a
        // usage error.
        cli.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    // Comes before the test for PROGRAM, because the list needs none.
    if (unimplemented) return list_unimplemented();
    if (program.empty()) return usage_error("no PROGRAM given (try --help)");

    // With an error code passed in, the file tests return false for a path that cannot be examined
    // instead of throwing.
    std::error_code ec;
    if (fs::is_directory(program, ec))
        return usage_error(program + ": is a folder, not a program file");
    if (!fs::is_regular_file(program, ec)) return usage_error(program + ": no such file");
    options.program = program;
    // Taken from the split and not from the parser, which is given no word after PROGRAM.
    options.program_args = rest;
    options.screenshot = screenshot;
    options.wav = wav;
    if (const std::string error = apply_console_options(console_options, options); !error.empty())
        return usage_error(error);
    apply_ending_options(ending_options, options);
    for (const std::string& mapping : drive_mappings) {
        // The length test comes first and protects the two index reads; it also refuses "C="
        // without a folder.
        if (mapping.size() < 3 || mapping[1] != '=' ||
            !std::isalpha(static_cast<unsigned char>(mapping[0])))
            return usage_error("--drive " + mapping + ": expected X=DIR");
        // Drives are numbered from A as 0, in either case: "d=/tmp" gives drive 3 and the folder
        // "/tmp". A further "=" in the word belongs to the folder name.
        const int drive = std::toupper(static_cast<unsigned char>(mapping[0])) - 'A';
        const fs::path folder = mapping.substr(2);
        if (!fs::is_directory(folder, ec))
            return usage_error("--drive " + mapping + ": no such folder");
        // Mappings are kept in the order given, and a letter named twice is entered twice.
        options.drives.emplace_back(drive, folder);
    }
    return run_session(options);
}

}  // namespace zin::app
