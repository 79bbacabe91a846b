// The headless front end's view of the screen: every byte that is printed to
// the screen goes to standard output as text. A carriage return followed by
// a line feed becomes "\n"; bytes 80h-FFh become the UTF-8 of their CP437
// characters; other control bytes pass through as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zin::host {

class StdoutMirror {
  public:
    explicit StdoutMirror(std::FILE* out) : out_(out) {}
    ~StdoutMirror() { flush(); }

    void put(uint8_t byte);
    void flush();

  private:
    std::FILE* out_;
    std::string pending_;
    bool carriage_return_ = false;
};

}  // namespace zin::host
