// The buffered file streams of the language library, over DOS handles: the
// run time's file channels hold them. A stream reads and writes through
// one buffer in DOS memory; bytes written wait there until the buffer is
// full, the stream is flushed, repositioned or closed. Append streams put
// every write at the end of the file. Streams are binary: no byte is
// translated.
#pragma once

#include <cstdint>
#include <span>

#include "interp/core/machine.h"

namespace zin::dos {

// What a stream may do, from its mode text ("r", "w", "a", "r+", "a+").
struct StreamMode {
    bool read = false;
    bool write = false;
    bool append = false;
};

// The library's buffer size for a stream whose buffering was not set.
inline constexpr uint16_t kDefaultStreamBuffer = 512;

class Stream {
  public:
    // Takes over an open DOS handle. Returns false when DOS memory holds no
    // buffer of even one byte (the handle is then not taken).
    bool attach(interp::Machine& m, uint16_t handle, StreamMode mode,
                uint16_t buffer_bytes = kDefaultStreamBuffer);
    bool open() const { return open_; }
    uint16_t handle() const { return handle_; }
    StreamMode mode() const { return mode_; }

    // Full buffering with a buffer of `bytes`, or none for 0. Only before
    // the first transfer. Returns false when the buffer cannot be had; the
    // stream then keeps its old one.
    bool set_buffering(interp::Machine& m, uint16_t bytes);

    // The next byte, or -1 at the end of the file or on a failed read.
    int get(interp::Machine& m);
    // Puts one byte back in front of the next read.
    void unget(interp::Machine& m, uint8_t byte);
    // Bytes read ahead and not yet taken.
    uint16_t buffered() const { return reading_ ? static_cast<uint16_t>(count_ - next_) : 0; }

    // Appends bytes; false when DOS refused them (error() tells why).
    bool write(interp::Machine& m, std::span<const uint8_t> bytes);
    // Block transfers between the stream and memory; the number of bytes moved.
    uint32_t read_to(interp::Machine& m, pc::FarPtr to, uint32_t count);
    uint32_t write_from(interp::Machine& m, pc::FarPtr from, uint32_t count);
    // Writes bytes from memory straight to DOS at the stream's position,
    // also on an append stream, after what is buffered.
    uint32_t write_at_position(interp::Machine& m, pc::FarPtr from, uint32_t count);

    // Writes what is buffered and forgets what was read ahead, so that the
    // DOS handle's position is the stream's position. False on a failed write.
    bool flush(interp::Machine& m);
    // From the start (0), the position (1) or the end (2). False when DOS
    // refuses the position.
    bool seek(interp::Machine& m, int32_t distance, uint8_t whence);
    int32_t tell() const;

    // Flushes, closes the handle and frees the buffer; false when the
    // flush or the close failed.
    bool close(interp::Machine& m);

    // The DOS error of the last failure; a write that DOS accepted only in
    // part counts as a full disk.
    uint16_t error() const { return error_; }

  private:
    bool fill(interp::Machine& m);
    uint32_t write_direct(interp::Machine& m, pc::FarPtr from, uint32_t count, bool append);
    bool drop_read_ahead(interp::Machine& m);
    pc::FarPtr at(uint16_t index) const {
        return pc::FarPtr(buffer_.segment, static_cast<uint16_t>(buffer_.offset + index));
    }

    bool open_ = false;
    uint16_t handle_ = 0;
    StreamMode mode_;
    pc::FarPtr buffer_;
    uint16_t capacity_ = 0;
    bool unbuffered_ = false;
    // The buffer holds read-ahead bytes [next_, count_) while reading_, or
    // count_ bytes waiting to be written while not.
    bool reading_ = true;
    uint16_t next_ = 0;
    uint16_t count_ = 0;
    // The DOS handle's position as the stream last left it.
    uint32_t handle_position_ = 0;
    uint16_t error_ = 0;
    bool transferred_ = false;
};

}  // namespace zin::dos
