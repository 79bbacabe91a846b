// The command interpreter that COMSPEC names (C:\COMMAND.COM): a small
// shell of the virtual DOS, never the host's. It runs as a DOS process of
// its own and does everything through INT 21h as any program would, so its
// output reaches the screen through DOS console output, its files are the
// drives' files, and its external programs start through EXEC.
//
// "/C command" runs one command line and ends with its exit code; without
// /C (or with an empty one) it reads command lines from the keyboard until
// EXIT. Internal commands: DIR, TYPE, COPY, DEL/ERASE, REN, MD/MKDIR,
// CD/CHDIR, RD/RMDIR, ECHO, SET, VER, CLS, DATE, TIME, EXIT; any other word
// names a .COM or .EXE file in the current folder or on PATH. "> FILE" and
// ">> FILE" send a command's output to a file of the drives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace zin::pc {

class DosKernel;

class CommandShell {
  public:
    // The shell's working memory behind its PSP: DOS buffers and the
    // transfer buffer of TYPE and COPY.
    static constexpr uint16_t kWorkBytes = 0x2000;

    CommandShell(DosKernel& dos, Memory& memory, Interrupts& interrupts, uint16_t psp);

    // Runs what the command tail asks for; the exit code.
    uint8_t run();

    // One command line, as /C gives it or as typed; the exit code it leaves.
    uint8_t execute(const std::string& line);

    // The words of a command line: the command, then its arguments split at
    // blanks (a switch such as /B is a word of its own).
    struct Command {
        std::string name;                // upper case
        std::string rest;                // the text behind the name, as typed
        std::vector<std::string> words;  // the arguments
        std::string output;              // the file of "> FILE", or empty
        bool append = false;             // ">>"
    };
    static Command parse(const std::string& line);

    // One DIR line: name and extension padded to 8 and 3, the size or
    // <DIR>, date (mm-dd-yy) and time (12 hours, a or p).
    static std::string dir_line(const std::string& name, uint8_t attributes, uint32_t size,
                                uint16_t date, uint16_t time);

  private:
    struct Found {
        std::string name;
        uint8_t attributes = 0;
        uint32_t size = 0;
        uint16_t date = 0, time = 0;
    };

    uint8_t internal(const Command& c, bool& known);
    uint8_t dir(const Command& c);
    uint8_t type(const Command& c);
    uint8_t copy(const Command& c);
    uint8_t del(const Command& c);
    uint8_t ren(const Command& c);
    uint8_t md(const Command& c);
    uint8_t cd(const Command& c);
    uint8_t rd(const Command& c);
    uint8_t echo(const Command& c);
    uint8_t set(const Command& c);
    uint8_t cls();
    uint8_t date(const Command& c);
    uint8_t time(const Command& c);
    uint8_t external(const Command& c);

    // DOS services on the shell's buffers.
    Regs dos(Regs r);
    FarPtr buffer(uint16_t offset) const { return FarPtr(psp_, offset); }
    FarPtr put(uint16_t offset, const std::string& text);
    void print(const std::string& text);
    void print_line(const std::string& text) { print(text + "\r\n"); }
    std::vector<Found> find(const std::string& pattern, uint8_t attributes);
    std::optional<uint8_t> attributes_of(const std::string& path);
    std::string current_folder(uint8_t drive);  // "C:\SUB", 0 = default drive
    std::string read_line();
    std::string find_program(const std::string& name);
    uint16_t environment() const;
    std::vector<std::string> variables() const;
    bool write_variables(const std::vector<std::string>& vars);
    std::string variable(const std::string& name) const;
    // Moves handle 1 to the file of "> FILE" for one command, and back.
    bool redirect(const Command& c, uint8_t& saved);
    void restore_output(uint8_t saved);

    DosKernel& dos_;
    Memory& memory_;
    Interrupts& interrupts_;
    uint16_t psp_;
    bool echo_on_ = true;
    bool exit_requested_ = false;
};

}  // namespace zin::pc
