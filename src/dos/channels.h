// The file channels 0 to 99: the ChannelTable with its streams and device
// codes, opening and closing, the byte-level read primitive and what the
// system functions need of them (sharing, region locks, flushing).
#pragma once

#include <cstdint>
#include <string>

#include "dos/state.h"
#include "interp/core/machine.h"

namespace zin::dos {

// A write that DOS accepted only in part: the disk is full.
inline constexpr uint16_t kDosDiskFull = 0x27;

// Opens `channel` on the file or device `name` (a device name, a letter mode
// or an extended mode, as the open opcode takes them).
void open_channel(interp::Machine& m, int32_t mode, uint32_t channel, const std::string& name,
                  int32_t size);
// Closes one channel (a number of 100 or more is ignored); raises the
// negated DOS error when the stream's close fails.
void close_channel(interp::Machine& m, uint32_t channel);
// Closes every channel and frees every random slot; never raises.
void close_all_channels(interp::Machine& m);

// The stream of an open file channel, or null for a closed channel or a
// device; error 21 for a number of 100 or more.
Stream* channel_stream(interp::Machine& m, uint32_t channel);
// The stream the OutputChannel refers to, or null for a device.
Stream* current_stream(interp::Machine& m);

// [[noreturn]] with the negated DOS error of a failed stream operation.
[[noreturn]] void raise_stream_error(interp::Machine& m, const Stream& stream);

// The zero-terminated copy of a name for DOS, cut to `limit` characters.
pc::FarPtr channel_path(interp::Machine& m, const std::string& name, size_t limit);

// Whether the file-sharing module is installed (asked once).
bool sharing_installed(interp::Machine& m);
// Locks (or unlocks) a byte region of a channel's file, after flushing its
// stream: 0 or the DOS error code; nothing for a device or a closed
// channel. Error -99 without file sharing.
uint16_t lock_channel_region(interp::Machine& m, uint32_t channel, uint32_t offset, uint32_t length,
                             bool unlock);
// lock_channel_region that raises: a lock violation as -98, a full sharing
// buffer as -97, any other DOS error k as -k.
void lock_channel_region_or_raise(interp::Machine& m, uint32_t channel, uint32_t offset,
                                  uint32_t length, bool unlock);
// Flushes a channel's stream; error 21 for a number of 100 or more.
void flush_channel(interp::Machine& m, uint32_t channel);

// Installs the channel state, the opcodes and the hooks.
void attach_channels(interp::Machine& m);

}  // namespace zin::dos
