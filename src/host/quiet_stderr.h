// Keeps host libraries from writing to the user's terminal: while a
// QuietStderr lives, the process's standard error goes to /dev/null. Used
// around the calls into SDL that load display and sound back ends (X11,
// Wayland, ALSA), which print their own complaints on a host without a
// display or a sound device; zinrun says what matters itself. Only for the
// interpreter's thread, at moments when zinrun writes nothing to standard
// error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zin::host {

class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace zin::host
