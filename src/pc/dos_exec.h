// Running a program from a program: what the DOS kernel's EXEC (INT 21h
// 4B00h) hands to a runner, and how a run ends. The kernel itself loads
// DOS .COM and .EXE files onto the processor bridge and runs the command
// interpreter that COMSPEC names; a compiled program image is run by the
// run time above the virtual PC, which attaches a runner for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace zin::pc {

// The command interpreter the environment names; EXEC of this path always
// starts the kernel's own command shell, whatever the drive holds.
inline constexpr char kShellPath[] = "C:\\COMMAND.COM";

// DOS's error for an executable whose header it refuses.
inline constexpr uint16_t kDosBadFormat = 0x0B;

// How a child ended, as 4Dh reports it: AH the type, AL the exit code.
enum class Termination : uint8_t {
    Normal = 0,
    CtrlC = 1,
    CriticalError = 2,
    Resident = 3,
};

struct ChildEnd {
    uint8_t code = 0;
    Termination type = Termination::Normal;
};

// A program EXEC starts: its file, and the process DOS made for it (its
// PSP with the command tail, the environment copy whose end names the
// program, the caller as parent). The process is current while the runner
// runs; the kernel ends it afterwards, whatever the runner left open.
struct ChildProgram {
    std::string dos_path;
    std::filesystem::path host_path;
    uint16_t psp = 0;
};

// A runner of the layer above: `claims` sees the first bytes of the file
// (up to 512) and says whether the runner runs it; `run` runs it to its end.
struct ProgramRunner {
    std::function<bool(std::span<const uint8_t> header)> claims;
    std::function<ChildEnd(const ChildProgram&)> run;
};

// Thrown by the termination services (INT 21h 4Ch and 00h, INT 20h) of a
// program running on the processor bridge; the EXEC that started it
// catches it. It never leaves the kernel.
struct ProgramTerminated {
    ChildEnd end;
};

}  // namespace zin::pc
