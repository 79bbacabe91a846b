/*
 * Turns the data of one record into a flat run of bytes and back, choosing the form by the item's
 * type code. data_size walks the same pieces, strings and strips as put_data, so with the same pad
 * its total is what put_data writes. put_data leaves the item as it was, and move_out empties it
 * afterwards. get_data reads the bytes in the order they were put and needs the same pad, or it
 * loses its place after the first string of odd length.
 */
#include "ems/record_data.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/arrays.h"
#include "data/string_heap.h"
#include "graphics/bit_blocks.h"
#include "graphics/state.h"

namespace zin::ems {

using data::ArrayKind;
using interp::Machine;
using pc::FarPtr;

namespace {

// Indexed by type codes 0 to 4, the ones below kTypeString, so the order must follow the codes.
constexpr uint32_t kVariableBytes[] = {8, 4, 1, 2, 1};
// Memory blocks move through a host buffer in pieces, so a block that lies
// in the page frame itself is read before any page is mapped for it.
constexpr uint32_t kBlockPiece = 32768;

// Holds only for types 6 to 11: type 6 becomes kind 0 and type 11 kind 5.
ArrayKind kind_of(int type) {
    return static_cast<ArrayKind>(type - kFirstArrayType);
}

// Calls f(address, bytes) for each 64 KB piece of the array's elements.
template <class F>
void for_each_piece(Machine& m, FarPtr descriptor, ArrayKind kind, F&& f) {
    const data::ArrayLayout layout = data::array_layout(m, descriptor, kind);
    for (uint64_t offset = 0; offset < layout.bytes; offset += data::kArrayChunkBytes) {
        const auto bytes = static_cast<uint32_t>(
            std::min<uint64_t>(data::kArrayChunkBytes, layout.bytes - offset));
        // Turns the byte offset into an element number. Booleans lie eight to a byte, so offset
        // 65536 is element 524288; with 4-byte elements, a shift of 2, it is element 16384.
        const auto element = static_cast<uint32_t>(
            kind == ArrayKind::Boolean ? offset * 8 : offset >> data::array_element_shift(kind));
        f(data::array_element_address(m, descriptor, kind, element), bytes);
    }
}

// Must agree with put_string: two length bytes, the text, and one more byte when padding an odd
// length. Five characters take 8 bytes padded and 7 unpadded; an empty string takes 2.
uint32_t string_bytes(uint16_t length, bool pad) {
    return 2u + length + (pad ? (length & 1u) : 0u);
}

void put_string(Machine& m, FarPtr descriptor, bool pad, ByteSink& sink) {
    const data::StringView view = data::string_view(m, descriptor);
    // The length goes low byte first, as get_string puts it together again.
    const uint8_t length[2] = {static_cast<uint8_t>(view.length),
                               static_cast<uint8_t>(view.length >> 8)};
    sink.put(length, 2);
    sink.put(view.data, view.length);
    if (pad && (view.length & 1)) {
        const uint8_t zero = 0;
        sink.put(&zero, 1);
    }
}

void get_string(Machine& m, FarPtr descriptor, bool pad, ByteSource& source) {
    uint8_t length_bytes[2];
    source.get(length_bytes, 2);
    const uint16_t length = static_cast<uint16_t>(length_bytes[0] | (length_bytes[1] << 8));
    // The length is set before the view is taken, so the text is read into the string's new
    // storage.
    data::string_set_length(m, descriptor, length);
    if (length != 0) source.get(data::string_view(m, descriptor).data, length);
    if (pad && (length & 1)) {
        // The padding byte is read and dropped, so that the source stands at the next item.
        uint8_t spare;
        source.get(&spare, 1);
    }
}

// Screen rectangles are strips of whole rows, each a 16-bit length and a
// bit block, ended by a 16-bit 0. A strip's block fits in an
// expanded-memory page less a 12-byte header, or in a file record.
constexpr uint32_t kPageStripBytes = 16384 - 12;
constexpr uint32_t kFileStripBytes = 4084;

// Calls `f` with each strip of the item's rectangle (program coordinates).
template <class F>
void for_each_strip(Machine& m, const RecordItem& item, bool pad, F&& f) {
    const graphics::ScreenModel& s = graphics::state(m).model;
    // The origin is added and the sum cut to 16 bits, so 32767 + 1 becomes -32768.
    const auto at = [](int v, int origin) { return int(int16_t(v + origin)); };
    graphics::save_screen_strips(m, at(item.x1, s.origin_x), at(item.y1, s.origin_y),
                                 at(item.x2, s.origin_x), at(item.y2, s.origin_y),
                                 pad ? kPageStripBytes : kFileStripBytes,
                                 [&](std::span<const uint8_t> strip) { f(strip); });
}

// Runs the whole strip walk just to count. The first 2 bytes are the ending 0: strips of 100 and
// 60 bytes give 2 + 102 + 62 = 166.
uint32_t screen_bytes(Machine& m, const RecordItem& item, bool pad) {
    uint32_t bytes = 2;
    for_each_strip(m, item, pad,
                   [&](std::span<const uint8_t> strip) { bytes += 2 + uint32_t(strip.size()); });
    return bytes;
}

void put_screen(Machine& m, const RecordItem& item, bool pad, ByteSink& sink) {
    for_each_strip(m, item, pad, [&](std::span<const uint8_t> strip) {
        const uint8_t length[2] = {uint8_t(strip.size()), uint8_t(strip.size() >> 8)};
        sink.put(length, 2);
        sink.put(strip.data(), uint32_t(strip.size()));
    });
    const uint8_t end[2] = {0, 0};
    sink.put(end, 2);
}

// The strips are drawn in replace mode from the target position down.
void get_screen(Machine& m, const RecordItem& item, ByteSource& source) {
    const graphics::ScreenModel& s = graphics::state(m).model;
    // Each call of the function hands over the next strip from the source; the ending 0 comes out
    // as an empty one. No pad is needed, because each strip carries its own length.
    graphics::restore_screen_strips(m, int16_t(item.x1 + s.origin_x), int16_t(item.y1 + s.origin_y),
                                    [&]() {
                                        uint8_t length[2];
                                        source.get(length, 2);
                                        std::vector<uint8_t> strip(length[0] | (length[1] << 8));
                                        source.get(strip.data(), uint32_t(strip.size()));
                                        return strip;
                                    });
}

// A descriptor whose first byte is 0 belongs to an array without dimensions.
void require_dimensioned(Machine& m, FarPtr descriptor) {
    if (m.mem.read8(descriptor) == 0) interp::raise_error(m, interp::kErrorArrayNotDimensioned);
}

}  // namespace

uint32_t data_size(Machine& m, const RecordItem& item, bool pad) {
    if (item.type < kTypeString) return kVariableBytes[item.type];
    if (item.type == kTypeString) return string_bytes(data::string_length(m, item.address), pad);
    if (item.type == kTypeBlock) return item.length;
    if (item.type == kTypeScreen) return screen_bytes(m, item, pad);
    require_dimensioned(m, item.address);
    const ArrayKind kind = kind_of(item.type);
    // The descriptor is counted first, because put_data writes it ahead of the elements.
    uint32_t bytes = data::kArrayDescriptorBytes;
    for_each_piece(m, item.address, kind, [&](FarPtr piece, uint32_t count) {
        if (kind != ArrayKind::String) {
            bytes += count;
            return;
        }
        // The piece holds 4-byte string descriptors; what counts is the text each refers to, not
        // the descriptor itself.
        for (uint32_t at = 0; at + 4 <= count; at += 4)
            bytes += string_bytes(data::string_length(m, piece + static_cast<uint16_t>(at)), pad);
    });
    return bytes;
}

void put_data(Machine& m, const RecordItem& item, bool pad, ByteSink& sink) {
    if (item.type < kTypeString) {
        sink.put(m.mem.raw(item.address), kVariableBytes[item.type]);
    } else if (item.type == kTypeString) {
        put_string(m, item.address, pad, sink);
    } else if (item.type == kTypeBlock) {
        std::vector<uint8_t> piece;
        // A block of 70000 bytes goes out as 32768, 32768 and 4464.
        for (uint32_t done = 0; done < item.length; done += kBlockPiece) {
            piece.resize(std::min(kBlockPiece, item.length - done));
            m.mem.read_block(item.address.linear() + done, piece);
            sink.put(piece.data(), static_cast<uint32_t>(piece.size()));
        }
    } else if (item.type == kTypeScreen) {
        put_screen(m, item, pad, sink);
    } else {
        require_dimensioned(m, item.address);
        const ArrayKind kind = kind_of(item.type);
        std::array<uint8_t, data::kArrayDescriptorBytes> descriptor;
        // The descriptor is stored as it stands, since get_data takes the dimensions from it.
        m.mem.read_block(item.address.linear(), descriptor);
        sink.put(descriptor.data(), data::kArrayDescriptorBytes);
        for_each_piece(m, item.address, kind, [&](FarPtr piece, uint32_t count) {
            if (kind != ArrayKind::String) return sink.put(m.mem.raw(piece), count);
            for (uint32_t at = 0; at + 4 <= count; at += 4)
                put_string(m, piece + static_cast<uint16_t>(at), pad, sink);
        });
    }
}

// Belongs after put_data, which still needs the contents. Plain variables, memory blocks and
// screen rectangles stay unchanged.
void move_out(Machine& m, const RecordItem& item) {
    if (item.type == kTypeString) data::string_free(m, item.address);
    if (item.type >= kFirstArrayType && item.type <= kLastArrayType)
        data::array_erase(m, item.address, kind_of(item.type));
}

void get_data(Machine& m, const RecordItem& item, bool pad, ByteSource& source) {
    // The raw writes are reported to the code watch: an item's address may
    // be anything a program made up.
    if (item.type < kTypeString) {
        source.get(m.mem.raw(item.address), kVariableBytes[item.type]);
        m.mem.note_write(item.address.linear(), kVariableBytes[item.type]);
    } else if (item.type == kTypeString) {
        get_string(m, item.address, pad, source);
    } else if (item.type == kTypeBlock) {
        std::vector<uint8_t> piece;
        for (uint32_t done = 0; done < item.length; done += kBlockPiece) {
            piece.resize(std::min(kBlockPiece, item.length - done));
            // The host buffer is filled before memory is written, so the source has finished with
            // its own memory by then.
            source.get(piece.data(), static_cast<uint32_t>(piece.size()));
            m.mem.write_block(item.address.linear() + done, piece);
        }
    } else if (item.type == kTypeScreen) {
        get_screen(m, item, source);
    } else {
        const ArrayKind kind = kind_of(item.type);
        std::array<uint8_t, data::kArrayDescriptorBytes> model;
        // The stored descriptor is read before the old array is erased, which also leaves the
        // source at the first element.
        source.get(model.data(), data::kArrayDescriptorBytes);
        data::array_erase(m, item.address, kind);
        data::array_dimension_as(m, item.address, kind, model);
        // The pieces follow the array just dimensioned, so their sizes match those written from an
        // array of the same shape.
        for_each_piece(m, item.address, kind, [&](FarPtr piece, uint32_t count) {
            if (kind != ArrayKind::String) {
                source.get(m.mem.raw(piece), count);
                return m.mem.note_write(piece.linear(), count);
            }
            for (uint32_t at = 0; at + 4 <= count; at += 4)
                get_string(m, piece + static_cast<uint16_t>(at), pad, source);
        });
    }
}

}  // namespace zin::ems
