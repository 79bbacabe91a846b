// A run that cannot go on for a reason outside the program's own semantics
// (a malformed image, an opcode or service not built yet, machine code with
// no processor to run it, the keys of a headless run used up). zinrun ends
// with the message on standard error and the given exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace zin {

// zinrun's own exit statuses; a program's exit code is 0-255 as DOS gives it.
enum class HaltStatus : int {
    Usage = 2,           // bad option, missing program file
    OutOfKeys = 3,       // a headless run waited for a key that never came
    MalformedImage = 4,  // the program image breaks the format
    Unsupported = 5,     // an opcode or service that zinrun does not provide yet
    HostFailure = 6,     // the host refused something zinrun needs
    Interrupted = 130,   // the host asked the run to stop (Ctrl-C, window closed)
};

class HaltError : public std::runtime_error {
  public:
    HaltError(HaltStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    HaltStatus status() const { return status_; }

  private:
    HaltStatus status_;
};

}  // namespace zin
