/*
 * Collects printed bytes as text in a buffer, holding back a carriage return until the next byte
 * shows whether the two form a line end, and writes the buffer out past 4096 bytes or on flush.
 */
#include "host/stdout_mirror.h"

#include "pc/cp437.h"

namespace zin::host {

void StdoutMirror::put(uint8_t byte) {
    if (carriage_return_) {
        carriage_return_ = false;
        if (byte == 0x0A) {
            pending_.push_back('\n');
            if (pending_.size() > 4096) flush();
            return;
        }
        // The held return was not part of a line end: 0Dh 0Dh 0Ah gives a return and then a
        // newline.
        pending_.push_back('\r');
    }
    if (byte == 0x0D) {
        carriage_return_ = true;
    } else if (byte >= 0x80) {
        pc::append_cp437_utf8(pending_, byte);
    } else {
        pending_.push_back(static_cast<char>(byte));
    }
    if (pending_.size() > 4096) flush();
}

void StdoutMirror::flush() {
    if (carriage_return_) {
        pending_.push_back('\r');
        carriage_return_ = false;
    }
    if (!pending_.empty()) {
        std::fwrite(pending_.data(), 1, pending_.size(), out_);
        pending_.clear();
    }
    std::fflush(out_);
}

}  // namespace zin::host
