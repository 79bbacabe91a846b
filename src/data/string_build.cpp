// Building strings: literals, characters, repetition, bytes from memory, and
// numbers packed into strings in their binary forms and unpacked again.
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "data/detail/string_ops.h"
#include "data/real_formats.h"
#include "data/string_heap.h"

namespace zin::data::detail {

namespace {

using interp::Machine;
using interp::Op;
using pc::FarPtr;

// Counts and lengths are the low 16 bits of their integer.
uint16_t count_of(Machine& m, int depth) {
    return static_cast<uint16_t>(interp::slot_int(m, depth));
}

// The `operands` slots of an operation are replaced by a new temporary
// holding `bytes` (which lie outside the heap).
void result_bytes(Machine& m, int operands, std::span<const uint8_t> bytes) {
    const FarPtr result = make_temp_string(m, bytes);
    interp::drop(m, operands - 1);
    set_slot_string(m, 0, result);
}

// The inline text is a count word n, then n bytes padded to even.
void op_string_literal(Machine& m) {
    const uint16_t length = interp::operand(m, 0);
    const auto start = static_cast<uint16_t>(m.ip + 2);
    const FarPtr result = string_alloc_temp(m, length);
    uint8_t* out = string_view(m, result).data;
    if (uint32_t{start} + length <= 0x10000) {
        std::memcpy(out, m.code + start, length);
    } else {
        // A text that runs past the end of the module segment wraps to its
        // start, as the offset does.
        for (uint16_t i = 0; i < length; ++i) out[i] = m.code[static_cast<uint16_t>(start + i)];
    }
    m.ip = static_cast<uint16_t>(start + length + (length & 1));
    push_string(m, result);
}

void op_chr(Machine& m) {
    const auto byte = static_cast<uint8_t>(interp::slot_int(m));
    result_bytes(m, 1, std::span(&byte, 1));
}

// A string of n copies of one byte, in the slot of the first of `operands`.
void repeated_byte(Machine& m, int operands, uint16_t n, uint8_t byte) {
    const FarPtr result = string_alloc_temp(m, n);
    std::memset(string_view(m, result).data, byte, n);
    interp::drop(m, operands - 1);
    set_slot_string(m, 0, result);
}

void op_repeat_char(Machine& m) {
    repeated_byte(m, 2, count_of(m, 1), static_cast<uint8_t>(interp::slot_int(m)));
}

void op_spaces(Machine& m) {
    repeated_byte(m, 1, count_of(m, 0), ' ');
}

// The count must fit in 16 bits and the total, computed in 16 bits, must
// neither overflow nor reach 32768; else error 13.
void op_repeat_string(Machine& m) {
    const FarPtr s = slot_string(m);
    const auto count = static_cast<uint32_t>(interp::slot_int(m, 1));
    const uint16_t length = string_length(m, s);
    const uint32_t total = count * length;
    if (count > 0xFFFF || total >= 0x8000) interp::raise_error(m, interp::kErrorStringTooLong);
    const FarPtr result = string_alloc_temp(m, total);
    if (total > 0) {
        uint8_t* out = string_view(m, result).data;
        std::memcpy(out, string_view(m, s).data, length);
        // Doubling: each copy takes what is already there.
        for (uint32_t done = length; done < total;) {
            const uint32_t chunk = std::min(done, total - done);
            std::memcpy(out + done, out, chunk);
            done += chunk;
        }
    }
    string_release_temp(m, s);
    interp::drop(m);
    set_slot_string(m, 0, result);
}

// The `n` bytes at `address`, the offset wrapping within its segment. They
// are read before the result is allocated: the address may name the bytes
// of a string that the allocation moves.
std::vector<uint8_t> read_memory(Machine& m, FarPtr address, uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = m.mem.read8(address + static_cast<uint16_t>(i));
    return bytes;
}

void op_string_from_memory(Machine& m) {
    const FarPtr address = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m, 1)));
    result_bytes(m, 2, read_memory(m, address, count_of(m, 0)));
}

// The search stops one byte past the longest string, which then raises
// error 13.
void op_string_from_asciiz(Machine& m) {
    const FarPtr address = FarPtr::unpack(static_cast<uint32_t>(interp::slot_int(m)));
    uint32_t n = 0;
    while (n <= kMaxStringLength && m.mem.read8(address + static_cast<uint16_t>(n)) != 0) ++n;
    if (n > kMaxStringLength) interp::raise_error(m, interp::kErrorStringTooLong);
    result_bytes(m, 1, read_memory(m, address, n));
}

// ---- numbers packed into strings ----

template <size_t N>
void result_little_endian(Machine& m, uint64_t value) {
    std::array<uint8_t, N> bytes;
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    result_bytes(m, 1, bytes);
}

void op_pack_word(Machine& m) {
    result_little_endian<2>(m, static_cast<uint32_t>(interp::slot_int(m)));
}

void op_pack_long(Machine& m) {
    result_little_endian<4>(m, static_cast<uint32_t>(interp::slot_int(m)));
}

void op_pack_real(Machine& m) {
    result_little_endian<8>(m, std::bit_cast<uint64_t>(interp::slot_real(m)));
}

// Error 5 when r is too large for single precision.
void op_pack_single(Machine& m) {
    result_little_endian<4>(m, real_to_single(m, interp::slot_real(m)));
}

void op_pack_old_real(Machine& m) {
    result_little_endian<8>(m, real_to_older(interp::slot_real(m)));
}

void op_pack_old_single(Machine& m) {
    result_little_endian<4>(m, real_to_older(interp::slot_real(m)) >> 32);
}

// ---- strings unpacked into numbers ----

// The first `n` bytes of the string on top, least significant first, and
// whether it has that many; the string is released.
struct Unpacked {
    uint64_t value = 0;
    bool complete = false;
};
Unpacked unpack_top(Machine& m, uint16_t n) {
    const FarPtr s = slot_string(m);
    const StringView bytes = string_view(m, s);
    Unpacked result;
    const uint16_t available = std::min(bytes.length, n);
    for (uint16_t i = available; i > 0; --i) result.value = (result.value << 8) | bytes.data[i - 1];
    result.complete = available == n;
    string_release_temp(m, s);
    return result;
}

// 0 when s is shorter than two bytes.
void op_unpack_word(Machine& m) {
    const Unpacked u = unpack_top(m, 2);
    interp::set_slot_int(m, 0, u.complete ? static_cast<int32_t>(u.value) : 0);
}

// 0 when s is shorter than four bytes.
void op_unpack_long(Machine& m) {
    const Unpacked u = unpack_top(m, 4);
    interp::set_slot_int(m, 0, u.complete ? static_cast<int32_t>(u.value) : 0);
}

// A shorter s gives its bytes with the missing upper bytes 0.
void op_unpack_long_partial(Machine& m) {
    interp::set_slot_int(m, 0, static_cast<int32_t>(unpack_top(m, 4).value));
}

// 0.0 when s is shorter than four bytes.
void op_unpack_single(Machine& m) {
    const Unpacked u = unpack_top(m, 4);
    interp::set_slot_real(m, 0, u.complete ? single_to_real(static_cast<uint32_t>(u.value)) : 0.0);
}

// 0.0 when s is shorter than eight bytes.
void op_unpack_real(Machine& m) {
    const Unpacked u = unpack_top(m, 8);
    interp::set_slot_real(m, 0, u.complete ? std::bit_cast<double>(u.value) : 0.0);
}

// The four bytes are the upper half of an older-format double, the lower half
// 0; 0.0 when s is shorter.
void op_unpack_old_single(Machine& m) {
    const Unpacked u = unpack_top(m, 4);
    interp::set_slot_real(m, 0, u.complete ? older_to_real(u.value << 32) : 0.0);
}

// 0.0 when s is shorter than eight bytes.
void op_unpack_old_real(Machine& m) {
    const Unpacked u = unpack_top(m, 8);
    interp::set_slot_real(m, 0, u.complete ? older_to_real(u.value) : 0.0);
}

}  // namespace

void register_string_build_opcodes(Machine& m) {
    m.set_handler<op_string_literal>(Op::string_literal);
    m.set_handler<op_chr>(Op::chr);
    m.set_handler<op_repeat_char>(Op::repeat_char);
    m.set_handler<op_spaces>(Op::spaces);
    m.set_handler<op_repeat_string>(Op::repeat_string);
    m.set_handler<op_string_from_memory>(Op::string_from_memory);
    m.set_handler<op_string_from_asciiz>(Op::string_from_asciiz);
    m.set_handler<op_pack_word>(Op::pack_word);
    m.set_handler<op_pack_long>(Op::pack_long);
    m.set_handler<op_pack_real>(Op::pack_real);
    m.set_handler<op_pack_single>(Op::pack_single);
    m.set_handler<op_pack_old_real>(Op::pack_old_real);
    m.set_handler<op_pack_old_single>(Op::pack_old_single);
    m.set_handler<op_unpack_word>(Op::unpack_word);
    m.set_handler<op_unpack_long>(Op::unpack_long);
    m.set_handler<op_unpack_long_partial>(Op::unpack_long_partial);
    m.set_handler<op_unpack_single>(Op::unpack_single);
    m.set_handler<op_unpack_real>(Op::unpack_real);
    m.set_handler<op_unpack_old_single>(Op::unpack_old_single);
    m.set_handler<op_unpack_old_real>(Op::unpack_old_real);
}

}  // namespace zin::data::detail
