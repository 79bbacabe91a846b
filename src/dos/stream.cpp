#include "dos/stream.h"

#include <algorithm>
#include <vector>

#include "dos/channels.h"
#include "loader/far_memory.h"
#include "pc/dos_calls.h"

namespace zin::dos {

namespace {

// The largest piece moved by one DOS call.
constexpr uint32_t kLargestTransfer = 0x8000;

// The far address `delta` bytes on, normalised so that its offset stays small.
pc::FarPtr advance(pc::FarPtr p, uint32_t delta) {
    const uint32_t linear = p.linear() + delta;
    return pc::FarPtr(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15));
}

void copy_memory(interp::Machine& m, pc::FarPtr to, pc::FarPtr from, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    m.mem.read_block(from.linear(), bytes);
    m.mem.write_block(to.linear(), bytes);
}

}  // namespace

bool Stream::attach(interp::Machine& m, uint16_t handle, StreamMode mode, uint16_t buffer_bytes) {
    *this = Stream{};
    handle_ = handle;
    mode_ = mode;
    if (!set_buffering(m, buffer_bytes)) return false;
    open_ = true;
    return true;
}

bool Stream::set_buffering(interp::Machine& m, uint16_t bytes) {
    if (transferred_) return false;
    const uint16_t wanted = std::max<uint16_t>(bytes, 1);
    const pc::FarPtr block = loader::far_alloc(m, wanted);
    if (block.is_null()) return false;
    loader::far_free(m, buffer_);
    buffer_ = block;
    capacity_ = wanted;
    unbuffered_ = bytes == 0;
    return true;
}

bool Stream::fill(interp::Machine& m) {
    const auto got = pc::dos::read_file(m.pc, handle_, buffer_, capacity_);
    next_ = count_ = 0;
    if (!got.ok()) {
        error_ = got.error;
        return false;
    }
    count_ = got.value;
    handle_position_ += got.value;
    return got.value > 0;
}

// Moves the DOS handle back to the byte after the last one taken.
bool Stream::drop_read_ahead(interp::Machine& m) {
    const uint16_t ahead = buffered();
    next_ = count_ = 0;
    reading_ = true;
    if (ahead == 0) return true;
    const auto moved = pc::dos::seek_file(m.pc, handle_, handle_position_ - ahead, 0);
    if (!moved.ok()) {
        error_ = moved.error;
        return false;
    }
    handle_position_ = moved.value;
    return true;
}

int Stream::get(interp::Machine& m) {
    transferred_ = true;
    if (!mode_.read) return -1;
    if (!reading_ && !flush(m)) return -1;
    if (next_ == count_ && !fill(m)) return -1;
    return m.mem.read8(at(next_++));
}

void Stream::unget(interp::Machine& m, uint8_t byte) {
    if (!reading_) flush(m);
    if (next_ == 0) {
        if (count_ != 0) return;  // only one byte goes back in front of a full buffer
        count_ = 1;
    } else {
        --next_;
    }
    m.mem.write8(at(next_), byte);
}

bool Stream::write(interp::Machine& m, std::span<const uint8_t> bytes) {
    transferred_ = true;
    if (!mode_.write) {
        error_ = pc::kDosAccessDenied;
        return false;
    }
    if (reading_) {
        if (!drop_read_ahead(m)) return false;
        reading_ = false;
    }
    for (const uint8_t byte : bytes) {
        m.mem.write8(at(count_++), byte);
        if ((count_ == capacity_ || unbuffered_) && !flush(m)) return false;
        reading_ = false;
    }
    return true;
}

bool Stream::flush(interp::Machine& m) {
    if (reading_) return drop_read_ahead(m);
    reading_ = true;
    const uint16_t pending = count_;
    next_ = count_ = 0;
    if (pending == 0) return true;
    if (mode_.append) {
        const auto end = pc::dos::seek_file(m.pc, handle_, 0, 2);
        if (end.ok()) handle_position_ = end.value;
    }
    const auto written = pc::dos::write_file(m.pc, handle_, buffer_, pending);
    if (!written.ok()) {
        error_ = written.error;
        return false;
    }
    handle_position_ += written.value;
    if (written.value < pending) {
        error_ = kDosDiskFull;
        return false;
    }
    return true;
}

uint32_t Stream::read_to(interp::Machine& m, pc::FarPtr to, uint32_t count) {
    transferred_ = true;
    if (!mode_.read) return 0;
    if (!reading_ && !flush(m)) return 0;
    uint32_t done = 0;
    while (done < count) {
        if (next_ < count_) {
            const uint32_t piece = std::min<uint32_t>(count - done, buffered());
            copy_memory(m, advance(to, done), at(next_), piece);
            next_ = static_cast<uint16_t>(next_ + piece);
            done += piece;
            continue;
        }
        const uint32_t rest = count - done;
        if (rest >= capacity_) {
            // Large reads go straight to memory.
            const auto piece = static_cast<uint16_t>(std::min(rest, kLargestTransfer));
            const auto got = pc::dos::read_file(m.pc, handle_, advance(to, done), piece);
            if (!got.ok()) error_ = got.error;
            if (!got.ok() || got.value == 0) break;
            handle_position_ += got.value;
            done += got.value;
            continue;
        }
        if (!fill(m)) break;
    }
    return done;
}

uint32_t Stream::write_from(interp::Machine& m, pc::FarPtr from, uint32_t count) {
    transferred_ = true;
    if (count < capacity_ && !unbuffered_) {
        std::vector<uint8_t> bytes(count);
        m.mem.read_block(from.linear(), bytes);
        return write(m, bytes) ? count : 0;
    }
    return write_direct(m, from, count, mode_.append);
}

uint32_t Stream::write_at_position(interp::Machine& m, pc::FarPtr from, uint32_t count) {
    transferred_ = true;
    return write_direct(m, from, count, false);
}

uint32_t Stream::write_direct(interp::Machine& m, pc::FarPtr from, uint32_t count, bool append) {
    if (!mode_.write) {
        error_ = pc::kDosAccessDenied;
        return 0;
    }
    if (!flush(m)) return 0;
    uint32_t done = 0;
    while (done < count) {
        if (append) {
            const auto end = pc::dos::seek_file(m.pc, handle_, 0, 2);
            if (end.ok()) handle_position_ = end.value;
        }
        const auto piece = static_cast<uint16_t>(std::min(count - done, kLargestTransfer));
        const auto written = pc::dos::write_file(m.pc, handle_, advance(from, done), piece);
        if (!written.ok()) {
            error_ = written.error;
            break;
        }
        handle_position_ += written.value;
        done += written.value;
        if (written.value < piece) {
            error_ = kDosDiskFull;
            break;
        }
    }
    return done;
}

bool Stream::seek(interp::Machine& m, int32_t distance, uint8_t whence) {
    if (whence == 1) {
        distance += tell();
        whence = 0;
    }
    if (!flush(m)) return false;
    if (whence == 0 && distance < 0) {
        error_ = pc::kDosInvalidFunction;
        return false;
    }
    const auto moved = pc::dos::seek_file(m.pc, handle_, static_cast<uint32_t>(distance), whence);
    if (!moved.ok()) {
        error_ = moved.error;
        return false;
    }
    handle_position_ = moved.value;
    return true;
}

int32_t Stream::tell() const {
    if (reading_) return static_cast<int32_t>(handle_position_ - buffered());
    return static_cast<int32_t>(handle_position_ + count_);
}

bool Stream::close(interp::Machine& m) {
    bool ok = flush(m);
    const pc::dos::Status closed = pc::dos::close_file(m.pc, handle_);
    if (!closed.ok()) {
        error_ = closed.error;
        ok = false;
    }
    loader::far_free(m, buffer_);
    buffer_ = {};
    open_ = false;
    return ok;
}

}  // namespace zin::dos
