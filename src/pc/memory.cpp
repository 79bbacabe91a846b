/*
 * Block operations go one byte at a time through read8 and write8, so each byte gets its own
 * address wrap, window and ROM check; write_rom keeps only the wrap.
 */
#include "pc/memory.h"

namespace zin::pc {

// The trailing parentheses zero the array, slack included.
Memory::Memory() : bytes_(new uint8_t[kMemorySize + kMemorySlack]()) {}

void Memory::read_block(uint32_t linear, std::span<uint8_t> out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = read8(linear + static_cast<uint32_t>(i));
}

void Memory::write_block(uint32_t linear, std::span<const uint8_t> in) {
    for (size_t i = 0; i < in.size(); ++i) write8(linear + static_cast<uint32_t>(i), in[i]);
}

void Memory::fill(uint32_t linear, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) write8(linear + i, value);
}

void Memory::write_rom(uint32_t linear, std::span<const uint8_t> in) {
    for (size_t i = 0; i < in.size(); ++i) bytes_[clamp(linear + static_cast<uint32_t>(i))] = in[i];
}

}  // namespace zin::pc
