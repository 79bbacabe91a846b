/*
 * Runs DOS command lines, either the one given after /C or those typed at a prompt until EXIT. A
 * line passes from run to parse, which splits it, and then to execute, which sets up redirection,
 * tries the built-in commands and otherwise starts a program. Files, folders and the clock are
 * reached by INT 21h calls whose strings and data lie in fixed buffers of the shell's own PSP
 * segment, while the environment block is read and written directly. The helpers share those
 * buffers, so a path or data block there lasts until the next helper that uses the same one.
 */
#include "pc/command_shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "pc/bios_data_area.h"
#include "pc/dos_kernel.h"

namespace zin::pc {

namespace {

// The shell's buffers, as offsets in its PSP's segment.
constexpr uint16_t kPathA = 0x0100;
// A path buffer has 90h = 144 bytes, enough for the 128 characters that put writes and the zero
// after them. There are two because a rename passes both names in one call.
constexpr uint16_t kPathB = 0x0190;
// The 30h bytes here hold the 43-byte record that a DOS file search keeps between its calls.
constexpr uint16_t kSearchArea = 0x0220;
// The EXEC parameter block: one word and three far pointers, 14 of the 16 bytes.
constexpr uint16_t kExecBlock = 0x0250;
constexpr uint16_t kBlankFcb = 0x0260;
// Exactly 128 bytes: the count, at most 126 characters and the carriage return.
constexpr uint16_t kExecTail = 0x0270;
constexpr uint16_t kFolderAnswer = 0x02F0;
// Shared by file reads, file writes and print. Data read into it must be used or copied out before
// anything is printed.
constexpr uint16_t kTransfer = 0x0400;
constexpr uint16_t kTransferBytes = 0x1000;
// The transfer buffer is the last one, so this check covers the others too. The 100h added is the
// PSP, which the work area follows.
static_assert(kTransfer + kTransferBytes <= 0x100 + CommandShell::kWorkBytes);

constexpr size_t kMaxPath = 128;
constexpr uint8_t kFailed = 1;
constexpr uint8_t kEndOfText = 0x1A;

constexpr char kBadCommand[] = "Bad command or file name";
constexpr char kFileNotFound[] = "File not found";
constexpr char kInvalidDirectory[] = "Invalid directory";
constexpr char kCannotMake[] = "Unable to create directory";
constexpr char kCannotRemove[] = "Invalid path, not directory,\r\nor directory not empty";
constexpr char kDuplicate[] = "Duplicate file name or file not found";
constexpr char kSyntax[] = "Required parameter missing";
constexpr char kOntoItself[] = "File cannot be copied onto itself";
constexpr char kInvalidDate[] = "Invalid date";
constexpr char kInvalidTime[] = "Invalid time";
constexpr char kNoEnvironmentSpace[] = "Out of environment space";
constexpr char kAccessDenied[] = "Access denied";

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 7Fh can have, hence the
    // cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool has_wildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The folder part of a path, with its separator ("C:\SUB\", "A:", "").
std::string folder_part(const std::string& path) {
    // The colon counts as a separator too, so "C:X.TXT" splits into "C:" and "X.TXT". The slash
    // does not, as it starts a switch.
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string name_part(const std::string& path) {
    return path.substr(folder_part(path).size());
}

std::string join(const std::string& folder, const std::string& name) {
    // No backslash is added after a colon: "C:" with "X" must stay "C:X", in the drive's current
    // folder, whereas "C:\X" would be in the root.
    if (folder.empty() || folder.back() == '\\' || folder.back() == ':') return folder + name;
    return folder + "\\" + name;
}

// A name in the 11-character form of a directory entry, wildcards spread
// as DOS spreads them ('*' fills its field with '?').
std::string padded(const std::string& name) {
    std::string out(11, ' ');
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    const auto fill = [&](const std::string& part, size_t at, size_t width) {
        for (size_t i = 0, j = 0; i < part.size() && j < width; ++i) {
            if (part[i] == '*') {
                while (j < width) out[at + j++] = '?';
                return;
            }
            out[at + j++] = part[i];
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return out;
}

std::string unpadded(const std::string& p) {
    std::string base = p.substr(0, 8), ext = p.substr(8, 3);
    // For a field of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // field is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

// REN's new name for a matched entry: each '?' of the new pattern takes the
// old name's character at its place.
std::string renamed(const std::string& old_name, const std::string& pattern) {
    const std::string from = padded(old_name);
    std::string to = padded(pattern);
    for (size_t i = 0; i < to.size(); ++i)
        if (to[i] == '?') to[i] = from[i];
    return unpadded(to);
}

std::string two_digits(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// Numbers of a DATE or TIME argument, split at the separators given.
std::vector<int> numbers(const std::string& text, const std::string& separators, size_t& end) {
    // The caller learns from end where reading stopped and must check it for leftover text.
    // "12-31-1999" with "-/." gives 12, 31 and 1999 with end at 10, the full length.
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
        int value = 0;
        size_t digits = 0;
        // Four digits at most keep the value within 9999, so it cannot overflow. Of "12345" the
        // last digit is left over, and end points at it.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        out.push_back(value);
        if (i < text.size() && separators.find(text[i]) != std::string::npos)
            ++i;
        else
            break;
    }
    end = i;
    return out;
}

}  // namespace

CommandShell::CommandShell(DosKernel& dos, Memory& memory, Interrupts& interrupts, uint16_t psp)
    : dos_(dos), memory_(memory), interrupts_(interrupts), psp_(psp) {
    // An unopened FCB with drive 0, the default drive, and a blank name. It stays unchanged here
    // and serves as both FCBs of each program started. The PSP block must already be the shell's
    // when the constructor runs, since this writes to it.
    memory_.fill(buffer(kBlankFcb).linear(), 16, 0);
    memory_.fill(buffer(kBlankFcb).linear() + 1, 11, ' ');
}

// The registers are taken by value and the answer is returned, so a caller that needs the carry
// flag or AX must use the result; its own copy still holds the request.
Regs CommandShell::dos(Regs r) {
    interrupts_.int86(0x21, r);
    return r;
}

FarPtr CommandShell::put(uint16_t offset, const std::string& text) {
    // Longer text is cut at 128 characters so that it cannot run into the next buffer. The pointer
    // returned is good until the next put at the same offset.
    const size_t length = std::min(text.size(), kMaxPath);
    for (size_t i = 0; i < length; ++i)
        memory_.write8(buffer(static_cast<uint16_t>(offset + i)), static_cast<uint8_t>(text[i]));
    memory_.write8(buffer(static_cast<uint16_t>(offset + length)), 0);
    return buffer(offset);
}

// Output goes to handle 1, so it follows redirection, in pieces of at most 4096 bytes. Empty text
// makes no call at all, which matters because a DOS write of zero bytes would cut the file off at
// its current position.
void CommandShell::print(const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kTransferBytes) {
        const size_t n = std::min<size_t>(kTransferBytes, text.size() - at);
        memory_.write_block(buffer(kTransfer).linear(),
                            std::span(reinterpret_cast<const uint8_t*>(text.data() + at), n));
        Regs r;
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = static_cast<uint16_t>(n);
        r.ds = psp_;
        r.dx = kTransfer;
        dos(r);
    }
}

uint8_t CommandShell::run() {
    // The count byte is limited to 126, the longest tail a PSP can hold with its count and
    // carriage return.
    const uint8_t length = std::min<uint8_t>(memory_.read8(buffer(psp::kTailLength)), 126);
    std::string tail;
    for (uint8_t i = 0; i < length; ++i)
        tail.push_back(
            static_cast<char>(memory_.read8(buffer(static_cast<uint16_t>(psp::kTail + i)))));
    const size_t start = tail.find_first_not_of(" \t");
    if (start != std::string::npos && start + 1 < tail.size() && tail[start] == '/' &&
        std::toupper(static_cast<unsigned char>(tail[start + 1])) == 'C') {
        // For the tail " /C DIR" the line is " DIR"; parse skips the leading blank. The shell then
        // returns that command's code without showing a prompt.
        const std::string line = tail.substr(start + 2);
        // "/C" with nothing but blanks after it goes on to the prompt.
        if (line.find_first_not_of(" \t") != std::string::npos) return execute(line);
    }
    uint8_t code = 0;
    while (!exit_requested_) {
        // ECHO OFF hides the prompt; the typed keys are still echoed by read_line.
        if (echo_on_) print("\r\n" + current_folder(0) + ">");
        const std::string line = read_line();
        // EXIT sets exit_requested_ and gives 0, so a session that it ends returns 0.
        code = execute(line);
    }
    return code;
}

// Typed keys, echoed; Backspace takes back the last one, Enter ends the line.
std::string CommandShell::read_line() {
    std::string line;
    for (;;) {
        // INT 16h function 0 waits for a key. Function keys give 0 in AL, which none of the
        // branches below accepts.
        Regs k;
        k.ax = 0x0000;
        interrupts_.int86(0x16, k);
        const char c = static_cast<char>(k.al());
        if (c == '\r') {
            print("\r\n");
            return line;
        }
        if (c == '\b') {
            // With nothing typed a Backspace is ignored, so it cannot eat into the prompt.
            if (!line.empty()) {
                line.pop_back();
                // Step back, overwrite with a blank, step back again: a backspace alone moves the
                // cursor without erasing.
                print("\b \b");
            }
        } else if (c >= ' ' && line.size() < 126) {
            line.push_back(c);
            print(std::string(1, c));
        }
    }
}

// Splits a line into the upper-case name, the raw text after it, the separate words and the
// redirection. The raw text is kept beside the words because ECHO, SET and started programs need
// its blanks and separators unchanged.
CommandShell::Command CommandShell::parse(const std::string& line) {
    Command c;
    std::string text = line;
    // Redirection: the last '>' or '>>' takes the rest of its word.
    if (const size_t at = text.find('>'); at != std::string::npos) {
        // The search stops at the first '>' in the line. "DIR >>OUT.TXT /B" sets append, takes
        // OUT.TXT as the output and leaves "DIR  /B" to be split below, so a redirection may stand
        // before other arguments.
        c.append = at + 1 < text.size() && text[at + 1] == '>';
        size_t from = at + (c.append ? 2 : 1);
        from = text.find_first_not_of(" \t", from);
        if (from != std::string::npos) {
            const size_t to = text.find_first_of(" \t", from);
            c.output = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
            text.erase(at, (to == std::string::npos ? text.size() : to) - at);
        } else {
            // A '>' with no file name after it is dropped and the command runs without
            // redirection.
            text.erase(at);
        }
    }
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return c;
    size_t end = text.find_first_of(" \t/,;=+", i);
    // A line that starts with one of these separators gets that single character as its name, so
    // the name is not empty.
    if (end == i) end = i + 1;
    std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // "CD..", "CD\" and "ECHO." as DOS reads them: the name ends before the
    // dot or backslash.
    const std::string up = upper(word);
    // "CD.." becomes the name CD with ".." as the rest. "CDROM" is left whole, since the character
    // after CD is neither a dot nor a backslash.
    for (const char* name : {"CD", "CHDIR", "MD", "MKDIR", "RD", "RMDIR", "ECHO", "DIR"}) {
        const size_t n = std::char_traits<char>::length(name);
        if (up.size() > n && up.compare(0, n, name) == 0 && (up[n] == '.' || up[n] == '\\')) {
            word = word.substr(0, n);
            end = i + n;
            break;
        }
    }
    c.name = upper(word);
    // The separator after the name stays in front: "PROG /X" has the rest " /X", the form in which
    // a DOS program expects its tail.
    c.rest = end == std::string::npos ? std::string() : text.substr(end);
    size_t at = 0;
    const std::string& rest = c.rest;
    // A word starts at a character that is no separator, so it holds at least one character, and
    // the commands may look at its first without a check.
    while (at < rest.size()) {
        at = rest.find_first_not_of(" \t,;=", at);
        if (at == std::string::npos) break;
        size_t stop = rest.find_first_of(" \t,;=", at);
        if (rest[at] == '/') {
            // A switch is the slash and one character, so "/B/W" gives "/B" and "/W". Other words
            // end before a slash: "A.TXT/B" gives "A.TXT" and "/B".
            stop = std::min(stop, at + 2);
        } else {
            const size_t sw = rest.find('/', at);
            stop = std::min(stop, sw);
        }
        c.words.push_back(
            rest.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
        at = stop;
    }
    return c;
}

uint8_t CommandShell::execute(const std::string& line) {
    const Command c = parse(line);
    if (c.name.empty()) return 0;
    if (c.name.size() == 2 && c.name[1] == ':' && c.words.empty()) {
        Regs r;
        r.ax = 0x0E00;
        // The name is already upper case, so "c:" gives 2; this call counts drives from A = 0.
        r.set_dl(static_cast<uint8_t>(c.name[0] - 'A'));
        dos(r);
        // Selecting a drive reports no error, so the current drive is read back to see whether the
        // change took place.
        if (dos(Regs{.ax = 0x1900}).al() != c.name[0] - 'A') {
            print_line("Invalid drive");
            return kFailed;
        }
        return 0;
    }
    uint8_t saved = 0xFF;
    // If the output file cannot be opened or created, the command is not run. saved is filled in
    // only when redirect succeeds, and only then is it put back.
    if (!c.output.empty() && !redirect(c, saved)) {
        print_line(kAccessDenied);
        return kFailed;
    }
    bool known = true;
    uint8_t code = internal(c, known);
    // Built-in names win over programs of the same name. The output is restored after this, so the
    // message for an unknown command goes to the redirected file as well.
    if (!known) code = external(c);
    if (!c.output.empty()) restore_output(saved);
    return code;
}

// The file takes handle 1's place in the shell's handle table; the console
// entry is kept aside and put back after the command.
bool CommandShell::redirect(const Command& c, uint8_t& saved) {
    Regs r;
    const FarPtr name = put(kPathB, c.output);
    r.ds = name.segment;
    r.dx = name.offset;
    if (c.append) {
        // For '>>' an existing file is opened for writing and the position moved to its end, so
        // that new output follows the old text.
        r.ax = 0x3D01;
        r = dos(r);
        if (!r.carry()) {
            Regs seek;
            seek.ax = 0x4202;
            seek.bx = r.ax;
            seek.cx = seek.dx = 0;
            dos(seek);
        }
    }
    // Reached for a plain '>' or when the file to append to could not be opened. Function 3Ch
    // creates the file or empties an existing one.
    if (!c.append || r.carry()) {
        r = Regs{};
        r.ax = 0x3C00;
        r.cx = 0;
        r.ds = name.segment;
        r.dx = name.offset;
        r = dos(r);
        if (r.carry()) return false;
    }
    const uint16_t handle = r.ax;
    // The PSP points to a table with one byte for each handle, naming the open file behind it. If
    // the file got handle 5, entry 5 moves to entry 1 and entry 5 becomes FFh, which marks it
    // free. The file then has a single handle, and a program started meanwhile finds it as its
    // standard output.
    const FarPtr table = memory_.read_far(buffer(psp::kHandleTable));
    saved = memory_.read8(table + 1);
    memory_.write8(table + 1, memory_.read8(table + handle));
    memory_.write8(table + handle, 0xFF);
    return true;
}

void CommandShell::restore_output(uint8_t saved) {
    Regs r;
    // Handle 1 must be closed while its entry still names the file. Putting the saved entry back
    // first would close the console instead and leave the file open.
    r.ax = 0x3E00;
    r.bx = 1;
    dos(r);
    memory_.write8(memory_.read_far(buffer(psp::kHandleTable)) + 1, saved);
}

// known must be true on entry, since it is changed only when no name matches. The 0 returned in
// that case means nothing, as execute replaces it with the result of external.
uint8_t CommandShell::internal(const Command& c, bool& known) {
    const std::string& n = c.name;
    if (n == "DIR") return dir(c);
    if (n == "TYPE") return type(c);
    if (n == "COPY") return copy(c);
    if (n == "DEL" || n == "ERASE") return del(c);
    if (n == "REN" || n == "RENAME") return ren(c);
    if (n == "MD" || n == "MKDIR") return md(c);
    if (n == "CD" || n == "CHDIR") return cd(c);
    if (n == "RD" || n == "RMDIR") return rd(c);
    if (n == "ECHO") return echo(c);
    if (n == "SET") return set(c);
    if (n == "VER") {
        print_line("\r\nzinrun DOS Version 5.00");
        return 0;
    }
    if (n == "CLS") return cls();
    if (n == "DATE") return date(c);
    if (n == "TIME") return time(c);
    if (n == "EXIT") {
        exit_requested_ = true;
        return 0;
    }
    known = false;
    return 0;
}

// Gathers the complete list before the caller acts on it, so files that are created, deleted or
// renamed afterwards cannot disturb the search. An empty list stands for no match and for a failed
// search alike. kPathA is overwritten.
std::vector<CommandShell::Found> CommandShell::find(const std::string& pattern,
                                                    uint8_t attributes) {
    std::vector<Found> out;
    // The search keeps its state in the disk transfer area, so that area is moved to the shell's
    // own buffer for the time being and the previous one, returned in ES:BX, is set again at the
    // end.
    const Regs saved_dta = dos(Regs{.ax = 0x2F00});
    Regs r;
    r.ax = 0x1A00;
    r.ds = psp_;
    r.dx = kSearchArea;
    dos(r);
    const FarPtr name = put(kPathA, pattern);
    r = Regs{};
    r.ax = 0x4E00;
    // With 0 the search finds ordinary files; the directory bit adds folders to them rather than
    // limiting the search to folders.
    r.cx = attributes;
    r.ds = name.segment;
    r.dx = name.offset;
    for (r = dos(r); !r.carry(); r = dos(Regs{.ax = 0x4F00})) {
        const FarPtr area = buffer(kSearchArea);
        Found f;
        // Thirteen bytes are a full 8.3 name with its dot and the closing zero.
        for (uint16_t i = 0; i < 13; ++i) {
            const uint8_t ch = memory_.read8(area + static_cast<uint16_t>(dta::kName + i));
            if (!ch) break;
            f.name.push_back(static_cast<char>(ch));
        }
        f.attributes = memory_.read8(area + dta::kAttribute);
        f.time = memory_.read16(area + dta::kTime);
        f.date = memory_.read16(area + dta::kDate);
        f.size = memory_.read32(area + dta::kSize);
        out.push_back(std::move(f));
    }
    r = Regs{};
    r.ax = 0x1A00;
    r.ds = saved_dta.es;
    r.dx = saved_dta.bx;
    dos(r);
    return out;
}

// Also serves as the test whether a path exists: no value means that DOS refused it, for whatever
// reason. Overwrites kPathA.
std::optional<uint8_t> CommandShell::attributes_of(const std::string& path) {
    const FarPtr name = put(kPathA, path);
    Regs r;
    r.ax = 0x4300;
    r.ds = name.segment;
    r.dx = name.offset;
    r = dos(r);
    if (r.carry()) return std::nullopt;
    return static_cast<uint8_t>(r.cx);
}

std::string CommandShell::current_folder(uint8_t drive) {
    // The argument counts from A = 1 with 0 for the current drive, while letter counts from A = 0.
    // Drive 3 gives letter 2, and so 'C'.
    const uint8_t letter = drive ? static_cast<uint8_t>(drive - 1) : dos(Regs{.ax = 0x1900}).al();
    Regs r;
    r.ax = 0x4700;
    r.set_dl(static_cast<uint8_t>(letter + 1));
    r.ds = psp_;
    r.si = kFolderAnswer;
    r = dos(r);
    std::string folder;
    // DOS returns the folder without the drive and the leading backslash, which are added below.
    // If the call fails, the result looks like the root of the drive.
    if (!r.carry())
        for (uint16_t i = 0; i < 64; ++i) {
            const uint8_t ch = memory_.read8(buffer(static_cast<uint16_t>(kFolderAnswer + i)));
            if (!ch) break;
            folder.push_back(static_cast<char>(ch));
        }
    return std::string(1, static_cast<char>('A' + letter)) + ":\\" + folder;
}

std::string CommandShell::dir_line(const std::string& name, uint8_t attributes, uint32_t size,
                                   uint16_t date, uint16_t time) {
    std::string base = name, ext;
    // These two names are kept whole, since a split at the dot would leave their name field empty.
    if (name != "." && name != "..") {
        const size_t dot = name.find('.');
        base = name.substr(0, dot);
        if (dot != std::string::npos) ext = name.substr(dot + 1);
    }
    char field[16];
    if (attributes & kAttrDirectory)
        std::snprintf(field, sizeof field, "%-10s", " <DIR>");
    else
        std::snprintf(field, sizeof field, "%10lu", static_cast<unsigned long>(size));
    // A DOS time has the hour in bits 11-15 and the minute in bits 5-10: 6CC0h is 13:38 and prints
    // as " 1:38p". A date has years since 1980 in bits 9-15, the month in 5-8 and the day in 0-4:
    // 1A21h prints as 01-01-93.
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    char line[80];
    std::snprintf(line, sizeof line, "%-8s %-3s%s %s-%s-%s  %2d:%s%c", base.c_str(), ext.c_str(),
                  field, two_digits((date >> 5) & 0x0F).c_str(), two_digits(date & 0x1F).c_str(),
                  two_digits(((date >> 9) + 80) % 100).c_str(), hour % 12 == 0 ? 12 : hour % 12,
                  two_digits(minute).c_str(), hour < 12 ? 'a' : 'p');
    return line;
}

uint8_t CommandShell::dir(const Command& c) {
    bool bare = false;
    std::string target;
    for (const std::string& w : c.words) {
        // The first word that is no switch is the target; switches other than /B have no effect.
        if (upper(w) == "/B")
            bare = true;
        else if (w[0] != '/' && target.empty())
            target = w;
    }
    std::string pattern = target;
    // Completes the pattern: nothing becomes "*.*", "C:\" becomes "C:\*.*", the folder SUB becomes
    // "SUB\*.*" and a name without a dot, such as README, becomes "README.*". The folder test
    // comes before the dot test, or the contents of SUB would not be listed.
    if (pattern.empty() || pattern.back() == '\\' || pattern.back() == ':') {
        pattern += "*.*";
    } else if (!has_wildcard(pattern)) {
        if (const auto a = attributes_of(pattern); a && (*a & kAttrDirectory))
            pattern = join(pattern, "*.*");
        else if (name_part(pattern).find('.') == std::string::npos)
            pattern += ".*";
    }
    const std::string folder = folder_part(pattern);
    // The folder is resolved through the drive table, since the heading needs its full path and
    // drive letter. The variant holds an error number in place of a path when that fails.
    auto resolved = dos_.drives().resolve(folder.empty() ? "." : folder, true);
    if (std::holds_alternative<uint16_t>(resolved)) {
        print_line(folder.empty() || folder.back() != ':' ? kFileNotFound : "Invalid drive");
        return kFailed;
    }
    // A reference into resolved, which therefore has to stay unchanged until the listing is done.
    const ResolvedPath& where = std::get<ResolvedPath>(resolved);
    const std::vector<Found> found = find(pattern, kAttrDirectory);
    if (bare) {
        for (const Found& f : found)
            if (f.name != "." && f.name != "..") print_line(f.name);
        if (found.empty()) print_line(kFileNotFound);
        return found.empty() ? kFailed : 0;
    }
    const char letter = where.dos_path[0];
    print_line("\r\n Volume in drive " + std::string(1, letter) + " has no label");
    print_line(" Directory of " + where.dos_path + "\r\n");
    if (found.empty()) {
        print_line(kFileNotFound);
        return kFailed;
    }
    uint64_t bytes = 0;
    for (const Found& f : found) {
        print_line(dir_line(f.name, f.attributes, f.size, f.date, f.time));
        // Folders count in the number of files shown but add nothing to the bytes.
        if (!(f.attributes & kAttrDirectory)) bytes += f.size;
    }
    Regs r;
    r.ax = 0x3600;
    r.set_dl(static_cast<uint8_t>(letter - 'A' + 1));
    r = dos(r);
    // Sectors per cluster times bytes per sector times free clusters; AX = FFFFh reports a bad
    // drive. Widening the first factor makes the product 64-bit, as 8 * 512 * 1000 = 4096000
    // already exceeds a word.
    const uint64_t free_bytes = r.ax == 0xFFFF ? 0 : uint64_t{r.ax} * r.cx * r.bx;
    char line[80];
    std::snprintf(line, sizeof line, "%9zu File(s)%11llu bytes", found.size(),
                  static_cast<unsigned long long>(bytes));
    print_line(line);
    std::snprintf(line, sizeof line, "%28llu bytes free",
                  static_cast<unsigned long long>(free_bytes));
    print_line(line);
    return 0;
}

uint8_t CommandShell::type(const Command& c) {
    if (c.words.empty()) {
        print_line(kSyntax);
        return kFailed;
    }
    if (has_wildcard(c.words[0])) {
        print_line("Invalid filename or file not found");
        return kFailed;
    }
    const FarPtr name = put(kPathA, c.words[0]);
    Regs r;
    r.ax = 0x3D00;
    r.ds = name.segment;
    r.dx = name.offset;
    r = dos(r);
    if (r.carry()) {
        print_line(r.ax == kDosAccessDenied ? kAccessDenied : kFileNotFound);
        return kFailed;
    }
    const uint16_t handle = r.ax;
    for (;;) {
        Regs rd;
        rd.ax = 0x3F00;
        rd.bx = handle;
        rd.cx = kTransferBytes;
        rd.ds = psp_;
        rd.dx = kTransfer;
        rd = dos(rd);
        // A read of zero bytes is the end of the file. An error also ends the listing without a
        // message.
        if (rd.carry() || rd.ax == 0) break;
        std::string text(rd.ax, '\0');
        // The block is copied out of kTransfer before printing, because print sends its text
        // through that same buffer.
        memory_.read_block(buffer(kTransfer).linear(),
                           std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
        // Ctrl-Z ends a DOS text file: what precedes it is printed and the rest is not read.
        // Without one stop is npos and substr takes the whole block.
        const size_t stop = text.find(static_cast<char>(kEndOfText));
        print(text.substr(0, stop));
        if (stop != std::string::npos) break;
    }
    Regs close;
    close.ax = 0x3E00;
    close.bx = handle;
    dos(close);
    return 0;
}

// Works out the source files and the kind of target, then copies file by file. A file that fails
// makes the final code 1, but the loop goes on with the next.
uint8_t CommandShell::copy(const Command& c) {
    std::vector<std::string> names;
    for (const std::string& w : c.words)
        if (w[0] != '/') names.push_back(w);
    if (names.empty()) {
        print_line(kSyntax);
        return kFailed;
    }
    std::string source = names[0];
    if (const auto a = attributes_of(source); a && (*a & kAttrDirectory))
        source = join(source, "*.*");
    const std::string target = names.size() > 1 ? names[1] : std::string();
    // No target means the current folder. join then gets an empty folder and returns the bare
    // name.
    const auto target_attributes =
        target.empty() ? std::optional<uint8_t>(kAttrDirectory) : attributes_of(target);
    const bool into_folder = target.empty() || target.back() == '\\' || target.back() == ':' ||
                             (target_attributes && (*target_attributes & kAttrDirectory));
    // The list is complete before the first target is created, so copies made in the same folder
    // are not picked up as sources.
    const std::vector<Found> found = find(source, 0);
    if (found.empty()) {
        print_line(kFileNotFound + (" - " + source));
        print_line("        0 File(s) copied");
        return kFailed;
    }
    int copied = 0;
    uint8_t code = 0;
    for (const Found& f : found) {
        const std::string from = folder_part(source) + f.name;
        // Into a folder the file keeps its name. A pattern is applied to that name, so "*.BAK"
        // turns A.TXT into A.BAK. Otherwise the target is used as typed.
        const std::string to = into_folder ? join(target, f.name)
                               : has_wildcard(target)
                                   ? folder_part(target) + renamed(f.name, name_part(target))
                                   : target;
        const auto from_path = dos_.drives().resolve(from, true);
        const auto to_path = dos_.drives().resolve(to, false);
        if (std::holds_alternative<ResolvedPath>(from_path) &&
            std::holds_alternative<ResolvedPath>(to_path) &&
            std::get<ResolvedPath>(from_path).dos_path ==
                std::get<ResolvedPath>(to_path).dos_path) {
            print_line(kOntoItself);
            code = kFailed;
            continue;
        }
        Regs r;
        const FarPtr in_name = put(kPathA, from);
        r.ax = 0x3D00;
        r.ds = in_name.segment;
        r.dx = in_name.offset;
        r = dos(r);
        if (r.carry()) {
            print_line(kFileNotFound + (" - " + from));
            code = kFailed;
            continue;
        }
        const uint16_t in = r.ax;
        const FarPtr out_name = put(kPathB, to);
        r = Regs{};
        r.ax = 0x3C00;
        r.ds = out_name.segment;
        r.dx = out_name.offset;
        r = dos(r);
        if (r.carry()) {
            // The source is already open here and would keep its handle if the loop moved on
            // without closing it.
            Regs close{.ax = 0x3E00, .bx = in};
            dos(close);
            print_line("File creation error - " + to);
            code = kFailed;
            continue;
        }
        const uint16_t out = r.ax;
        bool complete = true;
        for (;;) {
            Regs rd{.ax = 0x3F00, .bx = in, .cx = kTransferBytes, .dx = kTransfer};
            rd.ds = psp_;
            rd = dos(rd);
            if (rd.carry()) complete = false;
            if (rd.carry() || rd.ax == 0) break;
            Regs wr{.ax = 0x4000, .bx = out, .cx = rd.ax, .dx = kTransfer};
            wr.ds = psp_;
            wr = dos(wr);
            // On a full disk DOS reports success with fewer bytes written than asked for, so the
            // count is compared as well as the carry flag.
            if (wr.carry() || wr.ax != rd.ax) {
                complete = false;
                break;
            }
        }
        // Both files are closed whether or not the copy was complete, so a long list does not use
        // up the handle table.
        dos(Regs{.ax = 0x3E00, .bx = in});
        dos(Regs{.ax = 0x3E00, .bx = out});
        if (!complete) {
            print_line("Insufficient disk space");
            code = kFailed;
            continue;
        }
        if (found.size() > 1) print_line(from);
        ++copied;
    }
    char line[48];
    std::snprintf(line, sizeof line, "%9d File(s) copied", copied);
    print_line(line);
    return code;
}

uint8_t CommandShell::del(const Command& c) {
    if (c.words.empty()) {
        print_line(kSyntax);
        return kFailed;
    }
    std::string pattern = c.words[0];
    // Naming a folder means the files in it; the folder itself stays.
    if (const auto a = attributes_of(pattern); a && (*a & kAttrDirectory))
        pattern = join(pattern, "*.*");
    const std::vector<Found> found = find(pattern, 0);
    if (found.empty()) {
        print_line(kFileNotFound);
        return kFailed;
    }
    uint8_t code = 0;
    for (const Found& f : found) {
        // The search returns bare names, so the folder of the pattern is put in front again.
        const FarPtr name = put(kPathA, folder_part(pattern) + f.name);
        Regs r{.ax = 0x4100, .dx = name.offset};
        r.ds = name.segment;
        // A file that cannot be deleted is reported, and the loop continues with the others.
        if (dos(r).carry()) {
            print_line(kAccessDenied);
            code = kFailed;
        }
    }
    return code;
}

uint8_t CommandShell::ren(const Command& c) {
    if (c.words.size() < 2) {
        print_line("Required parameter missing");
        return kFailed;
    }
    const std::string& old_pattern = c.words[0];
    const std::string& new_pattern = c.words[1];
    // A new name with a folder or drive is turned down; a renamed file stays in the folder where
    // it was found.
    if (!folder_part(new_pattern).empty()) {
        print_line("Invalid parameter");
        return kFailed;
    }
    const std::vector<Found> found = find(old_pattern, 0);
    uint8_t code = found.empty() ? kFailed : 0;
    for (const Found& f : found) {
        const FarPtr from = put(kPathA, folder_part(old_pattern) + f.name);
        // The second name goes to kPathB, since the call takes both at once, in DS:DX and ES:DI.
        // "REN A?.TXT B?.TXT" turns A1.TXT into B1.TXT.
        const FarPtr to = put(kPathB, folder_part(old_pattern) + renamed(f.name, new_pattern));
        Regs r{.ax = 0x5600, .dx = from.offset, .di = to.offset};
        r.ds = from.segment;
        r.es = to.segment;
        if (dos(r).carry()) code = kFailed;
    }
    // One message covers an empty search and failed renames. Files renamed before or after a
    // failure keep their new names.
    if (code) print_line(kDuplicate);
    return code;
}

uint8_t CommandShell::md(const Command& c) {
    if (c.words.empty()) {
        print_line(kSyntax);
        return kFailed;
    }
    const FarPtr name = put(kPathA, c.words[0]);
    Regs r{.ax = 0x3900, .dx = name.offset};
    r.ds = name.segment;
    if (dos(r).carry()) {
        print_line(kCannotMake);
        return kFailed;
    }
    return 0;
}

uint8_t CommandShell::cd(const Command& c) {
    const std::string arg = c.words.empty() ? std::string() : c.words[0];
    // "CD" alone shows the current folder and "CD D:" that of drive D, passed on as 4. Neither
    // changes anything.
    if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
        const uint8_t drive =
            arg.empty() ? 0 : static_cast<uint8_t>(std::toupper(arg[0]) - 'A' + 1);
        print_line(current_folder(drive));
        return 0;
    }
    const FarPtr name = put(kPathA, arg);
    Regs r{.ax = 0x3B00, .dx = name.offset};
    r.ds = name.segment;
    if (dos(r).carry()) {
        print_line(kInvalidDirectory);
        return kFailed;
    }
    return 0;
}

// DOS itself refuses a folder that is not empty, so nothing is checked here beforehand.
uint8_t CommandShell::rd(const Command& c) {
    if (c.words.empty()) {
        print_line(kSyntax);
        return kFailed;
    }
    const FarPtr name = put(kPathA, c.words[0]);
    Regs r{.ax = 0x3A00, .dx = name.offset};
    r.ds = name.segment;
    if (dos(r).carry()) {
        print_line(kCannotRemove);
        return kFailed;
    }
    return 0;
}

uint8_t CommandShell::echo(const Command& c) {
    const std::string& rest = c.rest;
    // "ECHO." has the rest "." and prints an empty line; "ECHO.X" prints X.
    if (!rest.empty() && (rest[0] == '.' || rest[0] == '\\')) {
        print_line(rest.substr(1));
        return 0;
    }
    // Just one separator is dropped and further blanks are kept, so "ECHO  HI" prints " HI".
    const std::string text = rest.empty() ? rest : rest.substr(1);
    const std::string word = upper(text);
    if (text.find_first_not_of(" \t") == std::string::npos) {
        print_line(echo_on_ ? "ECHO is on" : "ECHO is off");
    } else if (word == "ON" || word == "OFF") {
        echo_on_ = word == "ON";
    } else {
        print_line(text);
    }
    return 0;
}

uint16_t CommandShell::environment() const {
    return memory_.read16(buffer(psp::kEnvironment));
}

// The block is a run of strings ended by zeros, with an empty string after the last. A zero met
// while current is empty is that end; the limit on at stops the scan if there is none.
std::vector<std::string> CommandShell::variables() const {
    std::vector<std::string> vars;
    const uint16_t env = environment();
    std::string current;
    for (uint16_t at = 0; at < 0x7FFF; ++at) {
        const uint8_t ch = memory_.read8(FarPtr(env, at));
        if (ch == 0) {
            if (current.empty()) break;
            vars.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(ch));
        }
    }
    return vars;
}

std::string CommandShell::variable(const std::string& name) const {
    // The '=' is part of the key, so that PATH does not match PATHX=. An unset variable gives an
    // empty string.
    const std::string key = upper(name) + "=";
    for (const std::string& v : variables())
        if (upper(v.substr(0, key.size())) == key) return v.substr(key.size());
    return std::string();
}

// The environment block is rewritten in place: the variables, the empty
// string, and the count and program path that follow them, within the
// block's size.
bool CommandShell::write_variables(const std::vector<std::string>& vars) {
    const uint16_t env = environment();
    // The old contents are copied first: the new block is written over them, and the count and
    // program path behind the variables have to be carried along.
    std::vector<uint8_t> old;
    for (uint16_t at = 0; at < 0x7FFF; ++at) old.push_back(memory_.read8(FarPtr(env, at)));
    // Looks for the zero of the closing empty string, which is a zero that follows another. With
    // the single variable "A=1" the bytes are A, =, 1, 0, 0, so end is 4 and the count word starts
    // at 5.
    size_t end = 0;
    while (end + 1 < old.size() && !(old[end] == 0 && (end == 0 || old[end - 1] == 0))) ++end;
    std::vector<uint8_t> block;
    for (const std::string& v : vars) {
        block.insert(block.end(), v.begin(), v.end());
        block.push_back(0);
    }
    if (vars.empty()) block.push_back(0);
    block.push_back(0);
    const uint16_t count = static_cast<uint16_t>(old[end + 1] | (old[end + 2] << 8));
    block.push_back(old[end + 1]);
    block.push_back(old[end + 2]);
    // The program path follows only when the count is not zero; it is copied with its closing
    // zero.
    if (count != 0)
        for (size_t at = end + 3; at < old.size(); ++at) {
            block.push_back(old[at]);
            if (old[at] == 0) break;
        }
    // The memory control block sits one paragraph below the environment and holds its size in
    // paragraphs at offset 3. A size of 10h allows 256 bytes.
    const uint16_t paragraphs = memory_.read16(FarPtr(static_cast<uint16_t>(env - 1), 3));
    // The size is tested before anything is written, so a set of variables that does not fit
    // leaves the old environment as it was.
    if (block.size() > size_t{paragraphs} * 16) return false;
    memory_.write_block(uint32_t{env} << 4, block);
    return true;
}

uint8_t CommandShell::set(const Command& c) {
    std::string text = c.rest;
    // For a rest of blanks find_first_not_of gives npos, and the erase empties the text, which
    // then lists the variables. The raw rest is used because the words are split at '=' and
    // blanks.
    text.erase(0, text.find_first_not_of(" \t"));
    std::vector<std::string> vars = variables();
    if (text.empty()) {
        for (const std::string& v : vars) print_line(v);
        return 0;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        print_line("Syntax error");
        return kFailed;
    }
    const std::string name = upper(text.substr(0, eq));
    // The value is what follows the first '=', later ones and blanks included.
    const std::string value = text.substr(eq + 1);
    // The old entry is removed before the new one goes to the end, so a name stands once in the
    // block. An empty value adds nothing, which makes "SET X=" delete X.
    std::erase_if(vars, [&](const std::string& v) {
        return upper(v.substr(0, name.size() + 1)) == name + "=";
    });
    if (!value.empty()) vars.push_back(name + "=" + value);
    if (!write_variables(vars)) {
        print_line(kNoEnvironmentSpace);
        return kFailed;
    }
    return 0;
}

// The screen's rows scrolled away in the text attribute, the cursor home.
uint8_t CommandShell::cls() {
    BiosDataArea bda(memory_);
    Regs r;
    // INT 10h function 6 with AL = 0 clears the window from CX to DX using the attribute in BH.
    // The corner comes from the BIOS data area, so other screen sizes work: 80 by 25 gives DX =
    // 184Fh. Scrolling leaves the cursor in place, hence the second call.
    r.ax = 0x0600;
    r.bx = 0x0700;
    r.cx = 0;
    r.set_dh(static_cast<uint8_t>(bda.rows_minus_one()));
    r.set_dl(static_cast<uint8_t>(bda.columns() - 1));
    interrupts_.int86(0x10, r);
    r = Regs{};
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = 0;
    interrupts_.int86(0x10, r);
    return 0;
}

uint8_t CommandShell::date(const Command& c) {
    if (!c.words.empty()) {
        size_t end = 0;
        const std::vector<int> n = numbers(c.words[0], "-/.", end);
        // Month, day and year are all required, with no text left over, as in "12-31-99".
        if (n.size() != 3 || end != c.words[0].size()) {
            print_line(kInvalidDate);
            return kFailed;
        }
        int year = n[2];
        // Two-digit years cover 1980 to 2079: 80 becomes 1980 and 79 becomes 2079. Larger numbers
        // are passed on as typed.
        if (year < 80)
            year += 2000;
        else if (year < 100)
            year += 1900;
        Regs r{.ax = 0x2B00, .cx = static_cast<uint16_t>(year)};
        // Without the limit of 255 the cast would wrap, and month 257 would be accepted as 1. DOS
        // does the actual range check and reports a refusal in AL.
        r.set_dh(static_cast<uint8_t>(std::min(n[0], 255)));
        r.set_dl(static_cast<uint8_t>(std::min(n[1], 255)));
        if (dos(r).al() != 0) {
            print_line(kInvalidDate);
            return kFailed;
        }
        return 0;
    }
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const Regs r = dos(Regs{.ax = 0x2A00});
    print_line(std::string("Current date is ") + kDays[r.al() % 7] + " " + two_digits(r.dh()) +
               "-" + two_digits(r.dl()) + "-" + std::to_string(r.cx));
    return 0;
}

uint8_t CommandShell::time(const Command& c) {
    if (!c.words.empty()) {
        std::string text = upper(c.words[0]);
        size_t end = 0;
        const std::vector<int> n = numbers(text, ":.", end);
        std::string suffix = text.substr(end);
        int hour = n.empty() ? -1 : n[0];
        if (suffix == "A" || suffix == "AM" || suffix == "P" || suffix == "PM") {
            // Twelve is turned into 0 before the afternoon adds its 12, so 12:05A is hour 0 and
            // 12:05P is hour 12. "1:30P" gives 13, while "13P" gives 25 and fails the test below.
            if (hour == 12) hour = 0;
            if (suffix[0] == 'P') hour += 12;
            suffix.clear();
        }
        // Without numbers the hour is still -1, and n.empty() rejects it before the cast below.
        if (n.empty() || n.size() > 4 || !suffix.empty() || hour > 23) {
            print_line(kInvalidTime);
            return kFailed;
        }
        Regs r{.ax = 0x2D00};
        r.set_ch(static_cast<uint8_t>(hour));
        // Parts left out count as zero, and large ones are held at 255 so that they cannot wrap
        // into a valid value.
        r.set_cl(static_cast<uint8_t>(n.size() > 1 ? std::min(n[1], 255) : 0));
        r.set_dh(static_cast<uint8_t>(n.size() > 2 ? std::min(n[2], 255) : 0));
        r.set_dl(static_cast<uint8_t>(n.size() > 3 ? std::min(n[3], 255) : 0));
        if (dos(r).al() != 0) {
            print_line(kInvalidTime);
            return kFailed;
        }
        return 0;
    }
    const Regs r = dos(Regs{.ax = 0x2C00});
    const int hour = r.ch();
    char line[48];
    // Hours 0 and 12 both show as 12: 00:05 prints as 12:05 with an 'a', 12:05 with a 'p'.
    std::snprintf(line, sizeof line, "Current time is %2d:%s:%s.%s%c",
                  hour % 12 == 0 ? 12 : hour % 12, two_digits(r.cl()).c_str(),
                  two_digits(r.dh()).c_str(), two_digits(r.dl()).c_str(), hour < 12 ? 'a' : 'p');
    print_line(line);
    return 0;
}

// A name with a folder is looked for only there; a bare name in the
// current folder, then in each folder of PATH. Without an extension .COM
// comes before .EXE.
std::string CommandShell::find_program(const std::string& name) {
    const std::string base = name_part(name);
    const size_t dot = base.find('.');
    std::vector<std::string> candidates;
    if (dot == std::string::npos) {
        candidates = {name + ".COM", name + ".EXE"};
    } else {
        const std::string ext = upper(base.substr(dot));
        // Programs end in .COM or .EXE here; another extension gives an empty result at once,
        // which external reports as a bad command.
        if (ext != ".COM" && ext != ".EXE") return std::string();
        candidates = {name};
    }
    // The empty entry stands for the name as typed and comes first, so the current folder is
    // searched before PATH.
    std::vector<std::string> folders = {""};
    if (folder_part(name).empty()) {
        const std::string path = variable("PATH");
        size_t at = 0;
        while (at <= path.size()) {
            const size_t stop = path.find(';', at);
            const std::string folder =
                path.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
            // Empty entries are skipped: "C:\DOS;;D:\BIN" adds two folders.
            if (!folder.empty()) folders.push_back(folder);
            if (stop == std::string::npos) break;
            at = stop + 1;
        }
    }
    // The folder is the outer loop, so an .EXE in an earlier folder is found before a .COM in a
    // later one.
    for (const std::string& folder : folders)
        for (const std::string& candidate : candidates) {
            const std::string full = folder.empty() ? candidate : join(folder, candidate);
            if (has_wildcard(full)) continue;
            // The shell itself is no file of the drive.
            if (const auto r = dos_.drives().resolve(full, false);
                std::holds_alternative<ResolvedPath>(r) &&
                std::get<ResolvedPath>(r).dos_path == kShellPath)
                return full;
            // The path must exist and must not be a folder, as a folder may also be called X.COM.
            if (const auto a = attributes_of(full); a && !(*a & kAttrDirectory)) return full;
        }
    return std::string();
}

uint8_t CommandShell::external(const Command& c) {
    const std::string program = find_program(c.name);
    if (program.empty()) {
        print_line(kBadCommand);
        return kFailed;
    }
    // The tail is laid out as in a PSP: a count, the text and a carriage return that is not
    // counted. With the limit of 126 this fills the 128 bytes of kExecTail at most.
    std::string tail = c.rest.substr(0, 126);
    memory_.write8(buffer(kExecTail), static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i)
        memory_.write8(buffer(static_cast<uint16_t>(kExecTail + 1 + i)),
                       static_cast<uint8_t>(tail[i]));
    memory_.write8(buffer(static_cast<uint16_t>(kExecTail + 1 + tail.size())), 0x0D);
    // A zero environment segment gives the program a copy of the shell's environment, so variables
    // set with SET reach it. The tail pointer and the two FCB pointers follow at offsets 2, 6 and
    // 10.
    memory_.write16(buffer(kExecBlock), 0);
    memory_.write_far(buffer(kExecBlock + 2), buffer(kExecTail));
    memory_.write_far(buffer(kExecBlock + 6), buffer(kBlankFcb));
    memory_.write_far(buffer(kExecBlock + 10), buffer(kBlankFcb));
    const FarPtr name = put(kPathA, program);
    // DS:DX names the program and ES:BX the parameter block. Function 4B00h returns when the
    // program has ended, or with carry set when it could not be started.
    Regs r{.ax = 0x4B00, .bx = kExecBlock, .dx = name.offset};
    r.ds = name.segment;
    r.es = psp_;
    r = dos(r);
    if (r.carry()) {
        print_line(r.ax == kDosInsufficientMemory ? "Insufficient memory"
                   : r.ax == kDosBadFormat        ? "Program too big to fit in memory"
                                                  : kBadCommand);
        return kFailed;
    }
    // Function 4Dh gives the exit code of the program that just ended, which becomes the result of
    // the command line.
    return dos(Regs{.ax = 0x4D00}).al();
}

}  // namespace zin::pc
