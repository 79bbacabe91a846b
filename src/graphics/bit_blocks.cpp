// Bit blocks per memory organisation, the block strings of the opcodes and
// the screen strips of the expanded-memory store.
//
// A row of a bitwise block (planar, Hercules, CGA) is a bit string with the
// block's first pixel in bit 7 of its first byte; it holds W + 1 pixels
// (the rectangle and the column to its right) in (W * bits div 8) + 1
// bytes. Drawing cuts an 8-bit window out of the source row at the bit
// offset of each target byte (the 16-bit shift of two source bytes) and
// combines it into the pixels of the target byte that are visible.
#include "graphics/bit_blocks.h"

#include <algorithm>
#include <array>

#include "interp/core/data_segment.h"
#include "interp/core/error_codes.h"
#include "pc/dos_calls.h"
#include "pc/ems_calls.h"

namespace zin::graphics {

namespace {

using interp::Machine;

// Index ports of the VGA sequencer and graphics controller. The data port of each lies one above
// its index port, so a register is set by two byte writes: number first, value second.
constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kControllerIndex = 0x3CE;
constexpr uint8_t kMapMask = 2;
enum class Gc : uint8_t { EnableSetReset = 1, Function = 3, ReadMap = 4, Mode = 5, BitMask = 8 };
// Graphics-controller function values by put mode: replace, or, xor, and.
constexpr std::array<uint8_t, 4> kPutFunctions = {0x00, 0x10, 0x18, 0x08};

// The index has to go out before the value, because the data port reaches whichever register was
// selected last. Each call selects anew, so callers may set registers in any order.
void gc(Machine& m, Gc index, uint8_t value) {
    m.pc.ports().write8(kControllerIndex, static_cast<uint8_t>(index));
    m.pc.ports().write8(kControllerIndex + 1, value);
}

void map_mask(Machine& m, uint8_t planes) {
    m.pc.ports().write8(kSequencerIndex, kMapMask);
    m.pc.ports().write8(kSequencerIndex + 1, planes);
}

// The adapter as the rest of the run time expects it.
void planar_defaults(Machine& m) {
    // Write mode 0, plain replace, set/reset off, all eight bits writable, reads from plane 0 and
    // writes to all four planes. Every routine here that reprograms the adapter for drawing ends
    // with this call; leaving early without it would distort the next plain memory write.
    gc(m, Gc::Mode, 0);
    gc(m, Gc::Function, 0);
    gc(m, Gc::EnableSetReset, 0);
    gc(m, Gc::ReadMap, 0);
    gc(m, Gc::BitMask, 0xFF);
    map_mask(m, 0x0F);
}

// One plane's map mask; a single-plane mode writes all four alike.
uint8_t plane_mask(int planes, int plane) {
    // With four planes, plane 2 gives 0x04; with one plane the answer is 0x0F whatever the plane
    // number.
    return planes == 1 ? 0x0F : static_cast<uint8_t>(1 << plane);
}

uint32_t frame(const State& st) {
    return uint32_t{st.model.frame_segment} << 4;
}

// Linear rows (planar, 0Fh, 11h, 13h) or the row table (interleaved).
bool linear_rows(const State& st) {
    // Besides choosing the address formula, this decides in the saved-area code whether the
    // graphics controller is programmed at all.
    return st.model.frame_segment == kPlanarSegment;
}

// y is not checked: it must be a row of the current mode, since the interleaved case uses it as an
// index into the row table.
uint32_t row_address(const State& st, int y) {
    if (linear_rows(st)) return frame(st) + uint32_t(y) * st.model.bytes_per_line;
    return frame(st) + st.row_offsets[static_cast<size_t>(y)];
}

// A row lies inside the 64 KB window of its frame segment.
bool row_in_window(const State& st, int y) {
    const uint32_t start = row_address(st, y) - frame(st);
    // With 80 bytes per line, linear row 818 starts at 65440 and ends at 65520, so it fits; row
    // 819 would end at 65600 and is refused.
    return start + st.model.bytes_per_line <= 0x10000;
}

// Software counterpart of the adapter's function unit, with the modes in the same order as
// kPutFunctions. Bits outside the mask keep their old value: old 0xF0, src 0xFF, mask 0x0F under
// xor gives 0x0F for the low half and leaves the high half, so 0xFF.
uint8_t combine(int mode, uint8_t old, uint8_t src, uint8_t mask) {
    uint8_t result = src;
    switch (mode & 3) {
        case 1:
            result = static_cast<uint8_t>(old | src);
            break;
        case 2:
            result = static_cast<uint8_t>(old ^ src);
            break;
        case 3:
            result = static_cast<uint8_t>(old & src);
            break;
        default:
            break;
    }
    return static_cast<uint8_t>((old & ~mask) | (result & mask));
}

// The 8 bits of `row` from bit `at` on (bit 0 the top bit of byte 0), with
// every bit outside [0, end) and outside the row 0.
uint8_t bits_at(std::span<const uint8_t> row, long at, long end) {
    end = std::min<long>(end, static_cast<long>(row.size()) * 8);
    // Nothing overlaps when the window starts at or after the end, or lies wholly before bit 0.
    if (at >= end || at <= -8) return 0;
    const auto byte = [&](long i) -> unsigned {
        return i >= 0 && i < long(row.size()) ? row[size_t(i)] : 0u;
    };
    // A negative offset means the block begins inside the target byte. For at = -3 the index is -1
    // and the shift 5; byte -1 reads as 0, so the result is row[0] moved right by three pixels.
    const long index = at >= 0 ? at >> 3 : -1;
    const long shift = at - index * 8;
    const unsigned window = (byte(index) << 8) | byte(index + 1);
    // The shift is 0 to 7, so two neighbouring bytes hold the whole window. For at = 11 it takes
    // the low five bits of byte 1 and the top three of byte 2.
    uint8_t bits = static_cast<uint8_t>((window << shift) >> 8);
    if (at < 0) bits &= static_cast<uint8_t>(0xFF >> -at);
    // Clears the bits from `end` on: at = 8 and end = 13 shift 0xFF left by 3, and 0xF8 keeps the
    // five valid bits.
    if (at + 8 > end) bits &= static_cast<uint8_t>(0xFF << (at + 8 - end));
    return bits;
}

// The part of the block's target rectangle inside the clip rectangle (and
// the screen): pixels left..right and rows top..bottom, inclusive.
struct Visible {
    // Both ends are inclusive, so a single pixel has left equal to right, and emptiness needs a
    // strict comparison.
    int left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
};

// Only the target is cut; the block's origin stays at x, y. Callers must therefore work out their
// source position from the difference, such as v.top - y, or a block cut at the left or top would
// be drawn from its wrong pixels.
Visible visible_part(const ScreenModel& s, int x, int y, int pixels, int rows) {
    const Rect& c = s.clip;
    const Rect& e = s.screen;
    return Visible{std::max({x, int(c.left), int(e.left)}), std::max({y, int(c.top), int(e.top)}),
                   std::min({x + pixels - 1, int(c.right), int(e.right)}),
                   std::min({y + rows - 1, int(c.bottom), int(e.bottom)})};
}

// The bits of a frame row that hold pixels of the screen.
long frame_row_bits(const ScreenModel& s, int bits) {
    // The smaller of the two limits counts, so padding bits after the last pixel are not taken for
    // pixels and nothing past the row's bytes is used.
    return std::min<long>(long(s.width) * bits, long(s.bytes_per_line) * 8);
}

// Draws the visible part of bitwise block rows; `write` stores one target
// byte under a mask.
template <class Write>
void put_bit_rows(const ScreenModel& s, int bits, int x, int y, int width, int rows,
                  std::span<const uint8_t> data, Write write) {
    // One pixel more than the width, because a bitwise row also carries the column to the right of
    // the rectangle.
    const Visible v = visible_part(s, x, y, width + 1, rows);
    if (v.empty()) return;
    // A width of 8 at one bit per pixel gives 2 bytes, as the ninth pixel needs a byte of its own.
    // `data` must hold `rows` such rows, or the subspan below would reach outside it.
    const size_t row_bytes = size_t(width) * size_t(bits) / 8 + 1;
    const long block_bits = long(width + 1) * bits;
    // from and to are a half-open bit range within the frame row, counted from its left edge.
    const long from = long(v.left) * bits;
    const long to = long(v.right + 1) * bits;
    for (int ty = v.top; ty <= v.bottom; ++ty) {
        const std::span<const uint8_t> src = data.subspan(size_t(ty - y) * row_bytes, row_bytes);
        for (long b = from >> 3; b <= (to - 1) >> 3; ++b) {
            // The first and last byte may be partly covered. Pixels 3 to 12 at one bit give from =
            // 3 and to = 13: byte 0 gets mask 0x1F and byte 1 gets 0xF8. When both ends fall in
            // one byte, the two masks are combined.
            uint8_t mask = 0xFF;
            if (b == from >> 3) mask &= static_cast<uint8_t>(0xFF >> (from & 7));
            // With to a multiple of 8 the last byte is covered to its end and needs no cut.
            if (b == (to - 1) >> 3 && (to & 7))
                mask &= static_cast<uint8_t>(0xFF << (8 - (to & 7)));
            // The third argument turns the target byte's position into a bit offset within the
            // block row; it is negative for a block that begins inside the byte, which bits_at
            // allows for.
            write(ty, int(b), bits_at(src, b * 8 - long(x) * bits, block_bits), mask);
        }
    }
}

// Copies frame rows into bitwise block rows; `row` is the frame row as
// bytes.
void get_bit_row(const ScreenModel& s, int bits, int x, int width, std::span<const uint8_t> row,
                 std::span<uint8_t> out) {
    // Pixels past the right edge of the frame come out as 0. For x = 5, width 10 and one bit, the
    // range is bits 5 to 15, which is eleven pixels; the second output byte holds bits 13 to 15
    // and five zeros.
    const long start = long(x) * bits;
    const long end = std::min(frame_row_bits(s, bits), long(x + width + 1) * bits);
    for (size_t k = 0; k < out.size(); ++k) out[k] = bits_at(row, start + long(k) * 8, end);
}

// A size of 0 stands for no block. The product is formed in 64 bits and capped, so an oversized
// block shows up as a huge size instead of wrapping to a small one. Width 16, 10 rows, one bit and
// 4 planes give (2 + 1) * 10 * 4 = 120 bytes.
uint32_t bitwise_size(int width, int rows, int bits, int planes) {
    if (width <= 0 || rows <= 0) return 0;
    const uint64_t n =
        (uint64_t(width) * uint64_t(bits) / 8 + 1) * uint64_t(rows) * uint64_t(planes);
    return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

// ---- saved areas ----

using Storage = SavedArea::Storage;

// The frame bytes of one plane of the area, row after row.
std::vector<uint8_t> read_area_plane(Machine& m, const SavedArea& a, int plane) {
    // The area must have been cut by begin_area in the current mode, since neither rows nor bytes
    // are checked here.
    State& st = graphics::state(m);
    std::vector<uint8_t> bytes(size_t(a.bytes_per_row) * size_t(a.rows));
    if (a.planes > 1 || linear_rows(st)) gc(m, Gc::ReadMap, static_cast<uint8_t>(plane));
    for (int r = 0; r < a.rows; ++r) {
        const uint32_t at = row_address(st, a.first_row + r) + uint32_t(a.first_byte);
        for (int b = 0; b < a.bytes_per_row; ++b)
            bytes[size_t(r) * size_t(a.bytes_per_row) + size_t(b)] = m.mem.read8(at + uint32_t(b));
    }
    // Back to plane 0, as planar_defaults leaves it.
    if (linear_rows(st)) gc(m, Gc::ReadMap, 0);
    return bytes;
}

// Writes a plane back, cut to the current screen should the mode have
// changed since.
void write_area_plane(Machine& m, const SavedArea& a, int plane, std::span<const uint8_t> bytes) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    if (linear_rows(st)) {
        // Write mode 0 with plain replace and a full bit mask stores the saved bytes unchanged,
        // and the map mask confines them to the one plane.
        gc(m, Gc::Mode, 0);
        gc(m, Gc::Function, 0);
        gc(m, Gc::EnableSetReset, 0);
        gc(m, Gc::BitMask, 0xFF);
        map_mask(m, plane_mask(a.planes, plane));
    }
    for (int r = 0; r < a.rows; ++r) {
        const int y = a.first_row + r;
        if (y >= s.lines || !row_in_window(st, y)) break;
        const uint32_t at = row_address(st, y) + uint32_t(a.first_byte);
        // A row narrower than at saving time is cut at its right edge; the source index uses the
        // saved row length, so the following rows stay aligned.
        for (int b = 0; b < a.bytes_per_row && a.first_byte + b < s.bytes_per_line; ++b)
            m.mem.write8(at + uint32_t(b), bytes[size_t(r) * size_t(a.bytes_per_row) + size_t(b)]);
    }
    if (linear_rows(st)) planar_defaults(m);
}

// The temporary file of a saved area: its name and a transfer buffer in
// the graphics part of the data segment.
constexpr uint16_t kAreaFileName = interp::dseg::kGraphicsBegin + 0x0400;
// The name takes 12 bytes with its terminating zero, so the 16 reserved before the buffer are
// enough.
constexpr uint16_t kAreaFileBuffer = kAreaFileName + 0x10;
constexpr uint16_t kAreaFileBufferBytes = 0x200;
constexpr char kAreaFile[] = "ZINAREA.$$$";
constexpr uint32_t kEmsPageBytes = 16384;

pc::FarPtr area_file_name(Machine& m) {
    const pc::FarPtr name(m.ds_segment, kAreaFileName);
    // sizeof counts the terminating zero, which DOS needs at the end of a file name. The name is
    // written anew at each use, so it need not survive in the data segment between calls.
    for (size_t i = 0; i < sizeof kAreaFile; ++i)
        m.mem.write8(name + static_cast<uint16_t>(i), static_cast<uint8_t>(kAreaFile[i]));
    return name;
}

// Gives back whatever the area holds and marks it None, so a repeated call does nothing. Spare
// display memory needs no release. Errors are ignored, and the area counts as empty afterwards.
void release_storage(Machine& m, SavedArea& a) {
    if (a.storage == Storage::Conventional)
        for (uint16_t& segment : a.segments)
            if (segment) {
                (void)pc::dos::release(m.pc, segment);
                // Zero means that no block is held for this plane; keep_in_conventional_memory
                // relies on that when only some planes got one.
                segment = 0;
            }
    if (a.storage == Storage::Expanded) (void)pc::ems::release(m.pc, a.handle);
    if (a.storage == Storage::File) (void)pc::dos::delete_file(m.pc, area_file_name(m));
    a.storage = Storage::None;
}

uint32_t area_bytes(const SavedArea& a) {
    return uint32_t(a.bytes_per_row) * uint32_t(a.rows);
}

// An expanded-memory manager answers behind INT 67h.
bool ems_present(Machine& m) {
    // The manager's device name stands at offset 0x0A of the segment its interrupt vector points
    // to. Reading it needs no INT 67h call, which could not be made before a manager is known to
    // be there.
    const pc::FarPtr vector = pc::dos::vector(m.pc, 0x67);
    static constexpr char kName[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i)
        if (m.mem.read8(pc::FarPtr(vector.segment, static_cast<uint16_t>(0x0A + i))) !=
            static_cast<uint8_t>(kName[i]))
            return false;
    return true;
}

// The planes one after the other, through physical page 0 of the frame;
// the mapping in force (the record store's) is kept and brought back.
template <class Copy>
bool through_ems_pages(Machine& m, uint16_t handle, uint32_t bytes, Copy copy) {
    const pc::ems::Result<uint16_t> frame = pc::ems::page_frame(m.pc);
    // Saving the mapping is the last step that can fail before pages are mapped, so returning here
    // leaves nothing to undo. Past this point the restore below runs even if a page could not be
    // mapped.
    if (!frame.ok() || !pc::ems::save_mapping(m.pc, handle).ok()) return false;
    bool ok = true;
    // Each logical page in turn appears in the same physical page. For 40000 bytes the pieces are
    // 16384, 16384 and 7232 bytes, from logical pages 0, 1 and 2.
    for (uint32_t done = 0; done < bytes && ok; done += kEmsPageBytes) {
        ok = pc::ems::map(m.pc, 0, static_cast<uint16_t>(done / kEmsPageBytes), handle).ok();
        if (ok) copy(uint32_t{frame.value} << 4, done, std::min(kEmsPageBytes, bytes - done));
    }
    (void)pc::ems::restore_mapping(m.pc, handle);
    return ok;
}

bool keep_in_expanded_memory(Machine& m, SavedArea& a) {
    if (!ems_present(m)) return false;
    const uint32_t plane = area_bytes(a);
    const uint32_t bytes = plane * uint32_t(a.planes);
    // Rounded up to whole pages: 40000 bytes need 3.
    const auto pages = static_cast<uint16_t>((bytes + kEmsPageBytes - 1) / kEmsPageBytes);
    const pc::ems::Result<uint16_t> free_pages = pc::ems::unallocated_pages(m.pc);
    if (!free_pages.ok() || free_pages.value < pages) return false;
    const pc::ems::Result<uint16_t> handle = pc::ems::allocate(m.pc, pages);
    if (!handle.ok()) return false;
    // The planes are joined first, because a page-sized piece can begin in one plane and end in
    // the next.
    std::vector<uint8_t> all;
    for (int p = 0; p < a.planes; ++p) {
        const std::vector<uint8_t> one = read_area_plane(m, a, p);
        all.insert(all.end(), one.begin(), one.end());
    }
    const bool ok =
        through_ems_pages(m, handle.value, bytes, [&](uint32_t at, uint32_t done, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) m.mem.write8(at + i, all[done + i]);
        });
    // The handle is not yet recorded in the area, so it has to be released here or its pages would
    // stay allocated. The storage stays None and keep_area goes on to the file.
    if (!ok) {
        (void)pc::ems::release(m.pc, handle.value);
        return false;
    }
    a.handle = handle.value;
    a.storage = Storage::Expanded;
    return true;
}

void restore_from_expanded_memory(Machine& m, const SavedArea& a) {
    const uint32_t plane = area_bytes(a);
    std::vector<uint8_t> all(plane * uint32_t(a.planes));
    // All pages are read before the first plane is drawn, so a mapping error leaves the screen as
    // it is.
    if (!through_ems_pages(m, a.handle, uint32_t(all.size()),
                           [&](uint32_t at, uint32_t done, uint32_t n) {
                               for (uint32_t i = 0; i < n; ++i) all[done + i] = m.mem.read8(at + i);
                           }))
        return;
    for (int p = 0; p < a.planes; ++p)
        write_area_plane(m, a, p, std::span(all).subspan(size_t(p) * plane, plane));
}

// The last resort: a file in the current folder, written and read through
// the buffer in pieces.
bool keep_in_file(Machine& m, SavedArea& a) {
    const pc::dos::Result<uint16_t> file = pc::dos::create_file(m.pc, area_file_name(m));
    if (!file.ok()) return false;
    const pc::FarPtr buffer(m.ds_segment, kAreaFileBuffer);
    bool ok = true;
    for (int p = 0; p < a.planes && ok; ++p) {
        const std::vector<uint8_t> plane = read_area_plane(m, a, p);
        // A plane of 1300 bytes goes out as 512, 512 and 276. The planes follow each other without
        // any header; restore_from_file has to read them in the same order and lengths.
        for (size_t done = 0; done < plane.size() && ok; done += kAreaFileBufferBytes) {
            const auto n =
                static_cast<uint16_t>(std::min<size_t>(kAreaFileBufferBytes, plane.size() - done));
            m.mem.write_block(buffer.linear(), std::span(plane).subspan(done, n));
            const pc::dos::Result<uint16_t> written =
                pc::dos::write_file(m.pc, file.value, buffer, n);
            // DOS reports a full disk as success with a smaller count, so the count must be
            // compared too.
            ok = written.ok() && written.value == n;
        }
    }
    // The close stands first in the expression so that it also runs after a failed write;
    // otherwise the file handle would stay open.
    ok = pc::dos::close_file(m.pc, file.value).ok() && ok;
    // An incomplete file is deleted, and the area stays without storage.
    if (!ok) {
        (void)pc::dos::delete_file(m.pc, area_file_name(m));
        return false;
    }
    a.storage = Storage::File;
    return true;
}

void restore_from_file(Machine& m, const SavedArea& a) {
    const pc::dos::Result<uint16_t> file = pc::dos::open_file(m.pc, area_file_name(m), 0);
    if (!file.ok()) return;
    const pc::FarPtr buffer(m.ds_segment, kAreaFileBuffer);
    std::vector<uint8_t> plane(area_bytes(a));
    for (int p = 0; p < a.planes; ++p) {
        size_t done = 0;
        while (done < plane.size()) {
            const auto n =
                static_cast<uint16_t>(std::min<size_t>(kAreaFileBufferBytes, plane.size() - done));
            const pc::dos::Result<uint16_t> got = pc::dos::read_file(m.pc, file.value, buffer, n);
            // An error or a short read ends the plane. Planes already read in full have been drawn
            // by then; the incomplete one is not.
            if (!got.ok() || got.value != n) break;
            m.mem.read_block(buffer.linear(), std::span(plane).subspan(done, n));
            done += n;
        }
        if (done < plane.size()) break;
        write_area_plane(m, a, p, plane);
    }
    (void)pc::dos::close_file(m.pc, file.value);
}

// Spare display memory after the visible screen, below the last 512 bytes
// of the plane window, copied through the latches (write mode 1).
bool keep_in_display_memory(Machine& m, SavedArea& a) {
    State& st = graphics::state(m);
    // At 80 bytes and 350 lines the screen takes 28000 bytes per plane, which leaves 65024 - 28000
    // = 37024 for the area. The need is counted for one plane only, as all four lie at the same
    // addresses.
    const uint32_t visible = uint32_t(st.model.bytes_per_line) * st.model.lines;
    const uint32_t need = uint32_t(a.bytes_per_row) * uint32_t(a.rows);
    if (visible + need > 0x10000 - 512) return false;
    a.spare_offset = static_cast<uint16_t>(visible);
    map_mask(m, 0x0F);
    // In write mode 1 a read loads the latches from all four planes and the next write stores
    // them, whatever value is written. Each read must therefore come directly before its write,
    // and the 0 below never reaches memory.
    gc(m, Gc::Mode, 1);
    // The saved rows are packed without gaps, bytes_per_row apart rather than a screen line apart.
    uint32_t to = frame(st) + visible;
    for (int r = 0; r < a.rows; ++r) {
        const uint32_t from = row_address(st, a.first_row + r) + uint32_t(a.first_byte);
        for (int b = 0; b < a.bytes_per_row; ++b, ++to) {
            (void)m.mem.read8(from + uint32_t(b));
            m.mem.write8(to, 0);
        }
    }
    planar_defaults(m);
    return true;
}

void restore_from_display_memory(Machine& m, const SavedArea& a) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    map_mask(m, 0x0F);
    gc(m, Gc::Mode, 1);
    for (int r = 0; r < a.rows; ++r) {
        const int y = a.first_row + r;
        if (y >= s.lines || !row_in_window(st, y)) break;
        // The source is worked out anew for each row; a running address would slip when the inner
        // loop cuts a row at the right edge.
        const uint32_t from = frame(st) + a.spare_offset + uint32_t(r) * uint32_t(a.bytes_per_row);
        const uint32_t to = row_address(st, y) + uint32_t(a.first_byte);
        for (int b = 0; b < a.bytes_per_row && a.first_byte + b < s.bytes_per_line; ++b) {
            (void)m.mem.read8(from + uint32_t(b));
            m.mem.write8(to + uint32_t(b), 0);
        }
    }
    planar_defaults(m);
}

// One DOS block per plane; when one is refused the others are returned.
bool keep_in_conventional_memory(Machine& m, SavedArea& a) {
    const uint32_t bytes = uint32_t(a.bytes_per_row) * uint32_t(a.rows);
    // DOS allocates in paragraphs of 16 bytes, rounded up here: 100 bytes take 7.
    const uint16_t paragraphs = static_cast<uint16_t>((bytes + 15) / 16);
    // Cleared first, so that after a refusal release_storage can tell the blocks obtained from
    // those that were not.
    a.segments = {};
    for (int p = 0; p < a.planes; ++p) {
        const pc::dos::Result<uint16_t> block = pc::dos::allocate(m.pc, paragraphs);
        if (!block.ok()) {
            // release_storage frees segments only for this storage kind, so it is set for the call
            // and is None again when the call returns.
            a.storage = Storage::Conventional;
            release_storage(m, a);
            return false;
        }
        a.segments[size_t(p)] = block.value;
    }
    for (int p = 0; p < a.planes; ++p) {
        const std::vector<uint8_t> plane = read_area_plane(m, a, p);
        const uint32_t at = uint32_t(a.segments[size_t(p)]) << 4;
        for (size_t i = 0; i < plane.size(); ++i) m.mem.write8(at + uint32_t(i), plane[i]);
    }
    a.storage = Storage::Conventional;
    return true;
}

void restore_from_conventional_memory(Machine& m, const SavedArea& a) {
    const size_t bytes = size_t(a.bytes_per_row) * size_t(a.rows);
    for (int p = 0; p < a.planes; ++p) {
        std::vector<uint8_t> plane(bytes);
        const uint32_t at = uint32_t(a.segments[size_t(p)]) << 4;
        for (size_t i = 0; i < bytes; ++i) plane[i] = m.mem.read8(at + uint32_t(i));
        write_area_plane(m, a, p, plane);
    }
}

// Rows y1 - 1 to y2 + 1 and the frame bytes first..last of them, cut to
// the screen; the earlier area is dropped first.
bool begin_area(Machine& m, int first, int last, int y1, int y2, int planes, SavedArea& a) {
    // The old area goes before a new one is kept: its memory becomes available again, and as the
    // temporary file has one fixed name, a later release would delete the new area's file. If this
    // function then returns false, no area is held.
    State& st = graphics::state(m);
    release_storage(m, st.saved_area);
    const ScreenModel& s = st.model;
    if (s.text_mode != 0) return false;
    first = std::max(first, 0);
    last = std::min(last, s.bytes_per_line - 1);
    // One row more on each side, where the screen has one: y1 = 0 and y2 = 10 keep rows 0 to 11,
    // twelve in all.
    const int top = std::max(y1 - 1, 0);
    int bottom = std::min(y2 + 1, s.lines - 1);
    while (bottom >= top && !row_in_window(st, bottom)) --bottom;
    if (first > last || top > bottom) return false;
    a.first_byte = first;
    a.bytes_per_row = last - first + 1;
    a.first_row = top;
    a.rows = bottom - top + 1;
    a.planes = planes;
    return true;
}

// Tries spare display memory if allowed, then DOS memory, then expanded memory, then the file. If
// all refuse, the storage stays None and a later restore draws nothing. The display-memory routine
// leaves the storage kind to be set here; the others set it themselves.
void keep_area(Machine& m, SavedArea& a, bool display_memory) {
    if (display_memory && keep_in_display_memory(m, a)) {
        a.storage = Storage::DisplayMemory;
        return;
    }
    if (keep_in_conventional_memory(m, a) || keep_in_expanded_memory(m, a)) return;
    keep_in_file(m, a);
}

}  // namespace

// ---- planar ----

void planar_put_block(Machine& m, int x, int y, int width, int rows, std::span<const uint8_t> data,
                      int mode) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    const int planes = s.planes;
    // The planes share the data equally. The lower bound of 1 avoids a division by zero in a model
    // without planes.
    const size_t plane_bytes = data.size() / size_t(std::max(planes, 1));
    gc(m, Gc::Mode, 0);
    gc(m, Gc::EnableSetReset, 0);
    // The adapter itself combines the written byte with the latches, so replace, or, xor and and
    // all use the same loop.
    gc(m, Gc::Function, kPutFunctions[size_t(mode & 3)]);
    // Block data starts with the highest plane, so with four planes, plane 3 is taken from offset
    // 0 and plane 0 from the last quarter. planar_get_block stores them in the same order.
    for (int plane = planes - 1; plane >= 0; --plane) {
        map_mask(m, plane_mask(planes, plane));
        const std::span<const uint8_t> source =
            data.subspan(size_t(planes - 1 - plane) * plane_bytes, plane_bytes);
        // No byte mask equals -1, so the first byte sets the register. After that the port is
        // written only when the mask changes, which for a wide row means chiefly at its edges.
        int loaded = -1;
        put_bit_rows(s, 1, x, y, width, rows, source,
                     [&](int ty, int b, uint8_t bits, uint8_t mask) {
                         if (mask != loaded) {
                             gc(m, Gc::BitMask, mask);
                             loaded = mask;
                         }
                         // The read below fills the latches with the old pixels. They supply the
                         // bits that the mask protects and the second operand of or, xor and and;
                         // without it, bytes from an earlier access would be written back.
                         const uint32_t at = row_address(st, ty) + uint32_t(b);
                         (void)m.mem.read8(at);
                         m.mem.write8(at, bits);
                     });
    }
    planar_defaults(m);
}

void planar_get_block(Machine& m, int x, int y, int width, int rows, std::span<uint8_t> data) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    const int planes = s.planes;
    const size_t row_bytes = size_t(width) / 8 + 1;
    std::array<uint8_t, kMaxBytesPerLine> line{};
    size_t out = 0;
    for (int plane = planes - 1; plane >= 0; --plane) {
        gc(m, Gc::ReadMap, static_cast<uint8_t>(plane));
        for (int r = 0; r < rows; ++r, out += row_bytes) {
            const std::span<uint8_t> row(line.data(), s.bytes_per_line);
            // A row that runs past the 64 KB window is taken as zeros instead of reading memory
            // beyond it.
            const bool readable = row_in_window(st, y + r);
            const uint32_t at = row_address(st, y + r);
            for (size_t b = 0; b < row.size(); ++b)
                row[b] = readable ? m.mem.read8(at + uint32_t(b)) : 0;
            get_bit_row(s, 1, x, width, row, data.subspan(out, row_bytes));
        }
    }
    planar_defaults(m);
}

uint32_t planar_block_size(Machine& m, int width, int rows) {
    return bitwise_size(width, rows, 1, graphics::state(m).model.planes);
}

void planar_save_area(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    SavedArea a;
    // A mode with more than one plane always has all four saved, whatever number the model gives;
    // this matches the latch copy, which moves four at once.
    const int planes = st.model.planes > 1 ? 4 : 1;
    // The last byte is rounded up, so the column to the right of x2 is covered as well: x2 = 23
    // gives byte 3, which holds pixel 24.
    if (!begin_area(m, x1 >> 3, (x2 + 7) >> 3, y1, y2, planes, a)) return;
    keep_area(m, a, planes > 1);
    st.saved_area = a;
}

// ---- packed ----

template <int Bits>
void packed_put_block(Machine& m, int x, int y, int width, int rows, std::span<const uint8_t> data,
                      int mode) {
    State& st = graphics::state(m);
    // There are no latches to rely on here, so the old byte is read and combined in software. A
    // pixel's bits lie side by side in one plane.
    put_bit_rows(st.model, Bits, x, y, width, rows, data,
                 [&](int ty, int b, uint8_t bits, uint8_t mask) {
                     const uint32_t at = row_address(st, ty) + uint32_t(b);
                     m.mem.write8(at, combine(mode, m.mem.read8(at), bits, mask));
                 });
}

template <int Bits>
void packed_get_block(Machine& m, int x, int y, int width, int rows, std::span<uint8_t> data) {
    State& st = graphics::state(m);
    const ScreenModel& s = st.model;
    // Width 10 at two bits gives 20 / 8 + 1 = 3 bytes, room for the 22 bits of eleven pixels.
    const size_t row_bytes = size_t(width) * Bits / 8 + 1;
    std::array<uint8_t, kMaxBytesPerLine> line{};
    for (int r = 0; r < rows; ++r) {
        const std::span<uint8_t> row(line.data(), s.bytes_per_line);
        const uint32_t at = row_address(st, y + r);
        for (size_t b = 0; b < row.size(); ++b) row[b] = m.mem.read8(at + uint32_t(b));
        get_bit_row(s, Bits, x, width, row, data.subspan(size_t(r) * row_bytes, row_bytes));
    }
}

template <int Bits>
uint32_t packed_block_size(Machine&, int width, int rows) {
    return bitwise_size(width, rows, Bits, 1);
}

template <int Bits>
void packed_save_area(Machine& m, int x1, int y1, int x2, int y2) {
    // Pixels per byte, 8 or 4 for the two instantiations, used to turn columns into frame bytes
    // with the last one rounded up.
    constexpr int kPixels = 8 / Bits;
    SavedArea a;
    if (!begin_area(m, x1 / kPixels, (x2 + kPixels - 1) / kPixels, y1, y2, 1, a)) return;
    keep_area(m, a, false);
    graphics::state(m).saved_area = a;
}

// The template bodies stand in this file only, so other files can link just to the instantiations
// listed here. Another pixel size needs its own four lines.
template void packed_put_block<1>(Machine&, int, int, int, int, std::span<const uint8_t>, int);
template void packed_put_block<2>(Machine&, int, int, int, int, std::span<const uint8_t>, int);
template void packed_get_block<1>(Machine&, int, int, int, int, std::span<uint8_t>);
template void packed_get_block<2>(Machine&, int, int, int, int, std::span<uint8_t>);
template uint32_t packed_block_size<1>(Machine&, int, int);
template uint32_t packed_block_size<2>(Machine&, int, int);
template void packed_save_area<1>(Machine&, int, int, int, int);
template void packed_save_area<2>(Machine&, int, int, int, int);

// ---- mode 13h ----

void vga256_put_block(Machine& m, int x, int y, int width, int rows, std::span<const uint8_t> data,
                      int mode) {
    State& st = graphics::state(m);
    // The plain width, not width + 1: blocks of this mode carry no extra column and use one byte
    // per pixel.
    const Visible v = visible_part(st.model, x, y, width, rows);
    if (v.empty()) return;
    for (int ty = v.top; ty <= v.bottom; ++ty) {
        // Skips the rows and pixels cut off at the top and left. A block 10 wide drawn at x = -4
        // starts with its fifth byte.
        const size_t src = size_t(ty - y) * size_t(width) + size_t(v.left - x);
        const uint32_t at = row_address(st, ty) + uint32_t(v.left);
        for (int i = 0; i <= v.right - v.left; ++i)
            m.mem.write8(at + uint32_t(i),
                         combine(mode, m.mem.read8(at + uint32_t(i)), data[src + size_t(i)], 0xFF));
    }
}

// The rectangle is not cut here; take_block has already limited it to the screen before it calls
// the driver.
void vga256_get_block(Machine& m, int x, int y, int width, int rows, std::span<uint8_t> data) {
    State& st = graphics::state(m);
    for (int r = 0; r < rows; ++r) {
        const uint32_t at = row_address(st, y + r) + uint32_t(x);
        for (int i = 0; i < width; ++i)
            data[size_t(r) * size_t(width) + size_t(i)] = m.mem.read8(at + uint32_t(i));
    }
}

uint32_t vga256_block_size(Machine&, int width, int rows) {
    if (width <= 0 || rows <= 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(width) * uint64_t(rows), 0xFFFFFFFFu));
}

void vga256_save_area(Machine& m, int x1, int y1, int x2, int y2) {
    SavedArea a;
    // With one byte per pixel, the columns serve directly as frame byte numbers.
    if (!begin_area(m, x1, x2, y1, y2, 1, a)) return;
    keep_area(m, a, false);
    graphics::state(m).saved_area = a;
}

// ---- every driver ----

void restore_saved_area(Machine& m) {
    // The area is used up by the call: its storage is released whether or not it was drawn, so a
    // second call does nothing. In a text mode it is dropped without drawing. The storage kind
    // does not change before the release, so one of the four branches at most applies.
    SavedArea& a = graphics::state(m).saved_area;
    if (graphics::state(m).model.text_mode == 0) {
        if (a.storage == Storage::DisplayMemory) restore_from_display_memory(m, a);
        if (a.storage == Storage::Conventional) restore_from_conventional_memory(m, a);
        if (a.storage == Storage::Expanded) restore_from_expanded_memory(m, a);
        if (a.storage == Storage::File) restore_from_file(m, a);
    }
    release_storage(m, a);
}

void release_saved_area(Machine& m) {
    release_storage(m, graphics::state(m).saved_area);
}

// These do nothing in a text mode. text_save_area neither keeps a new area nor drops an earlier
// one.
void text_put_block(Machine&, int, int, int, int, std::span<const uint8_t>, int) {}
void text_get_block(Machine&, int, int, int, int, std::span<uint8_t>) {}
uint32_t text_block_size(Machine&, int, int) {
    return 0;
}
void text_save_area(Machine&, int, int, int, int) {}

// ---- block strings ----

namespace {

// The rectangle (x1, y1) to (x2 + 1, y2 + 1), half-open, cut to the screen.
struct Taken {
    int x, y, width, rows;
};
bool taken_rectangle(const ScreenModel& s, int x1, int y1, int x2, int y2, Taken& t) {
    if (s.text_mode != 0) return false;
    // The corners are inclusive, so 10 to 20 gives a width of 11. Corners in reverse order or
    // wholly off the screen leave left >= right or top >= bottom, and the function returns false
    // without touching t.
    const int left = std::max(x1, int(s.screen.left));
    const int top = std::max(y1, int(s.screen.top));
    const int right = std::min(x2 + 1, s.screen.right + 1);
    const int bottom = std::min(y2 + 1, s.screen.bottom + 1);
    if (left >= right || top >= bottom) return false;
    t = Taken{left, top, right - left, bottom - top};
    return true;
}

// Low byte first; at + 1 must already lie inside the vector.
void put16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

int get16(std::span<const uint8_t> in, size_t at) {
    return in[at] | (in[at + 1] << 8);
}

}  // namespace

namespace {

// A visible mouse pointer would be copied or drawn over.
void hide_pointer(Machine& m) {
    // The hook may be unset, in which case nothing is hidden. Nothing here shows the pointer
    // again.
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
}

}  // namespace

std::vector<uint8_t> take_block(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    Taken t{};
    if (!taken_rectangle(st.model, x1, y1, x2, y2, t)) return {};
    hide_pointer(m);
    const uint32_t size = st.driver.block_size(m, t.width, t.rows);
    // Checked before the buffer is allocated, because the size function can return anything up to
    // 0xFFFFFFFF.
    if (size > kMaxBlockData) interp::raise_error(m, interp::kErrorStringTooLong);
    std::vector<uint8_t> block(kBlockHeaderBytes + size);
    // The header begins with three words: width, rows and planes. draw_block reads back the first
    // two only.
    put16(block, 0, t.width);
    put16(block, 2, t.rows);
    put16(block, 4, st.model.planes);
    st.driver.get_block(m, t.x, t.y, t.width, t.rows, std::span(block).subspan(kBlockHeaderBytes));
    return block;
}

// Finds the length from the rectangle alone, without touching the screen or the pointer. It is 0
// where take_block would return an empty string, and take_block's size limit is not applied.
uint32_t block_string_length(Machine& m, int x1, int y1, int x2, int y2) {
    State& st = graphics::state(m);
    Taken t{};
    if (!taken_rectangle(st.model, x1, y1, x2, y2, t)) return 0;
    return kBlockHeaderBytes + st.driver.block_size(m, t.width, t.rows);
}

void draw_block(Machine& m, int x, int y, std::span<const uint8_t> block, int mode) {
    State& st = graphics::state(m);
    if (st.model.text_mode != 0 || block.size() < kBlockHeaderBytes) return;
    const int width = get16(block, 0);
    const int rows = get16(block, 2);
    // The size is worked out again for the current mode. A string whose length does not match
    // exactly, such as one taken in a mode with another pixel layout, is ignored without an error;
    // the drivers count on this match when they cut the data into rows.
    const uint32_t size = st.driver.block_size(m, width, rows);
    if (size == 0 || block.size() != kBlockHeaderBytes + size) return;
    hide_pointer(m);
    // Modes 1 to 4 become 0 to 3: replace, or, xor, and. The mask wraps other values, so 0 acts as
    // 4 and 5 as 1.
    st.driver.put_block(m, x, y, width, rows, block.subspan(kBlockHeaderBytes), (mode - 1) & 3);
}

bool save_screen_strips(Machine& m, int x1, int y1, int x2, int y2, uint32_t record_bytes,
                        const std::function<void(std::span<const uint8_t>)>& sink) {
    State& st = graphics::state(m);
    Taken t{};
    if (!taken_rectangle(st.model, x1, y1, x2, y2, t)) return false;
    const uint32_t row_size = std::max<uint32_t>(st.driver.block_size(m, t.width, 1), 1);
    // At least one row goes into a strip, even if it is larger than a record. 640 pixels in four
    // planes take (80 + 1) * 4 = 324 bytes a row, so 4000 bytes hold 12 rows.
    const int per_strip = static_cast<int>(std::max<uint32_t>(record_bytes / row_size, 1));
    for (int top = t.y; top < t.y + t.rows; top += per_strip) {
        // take_block expects inclusive corners, hence the - 1 here and for the right column. The
        // last strip may have fewer rows.
        const int bottom = std::min(top + per_strip, t.y + t.rows) - 1;
        const std::vector<uint8_t> strip = take_block(m, t.x, top, t.x + t.width - 1, bottom);
        // The strip is destroyed at the end of this pass, so the sink must copy what it wants to
        // keep.
        sink(strip);
    }
    return true;
}

void restore_screen_strips(Machine& m, int x, int y,
                           const std::function<std::vector<uint8_t>()>& source) {
    // Ends at the first string too short for a header, so the source has to return an empty one
    // after the last strip.
    for (;;) {
        const std::vector<uint8_t> strip = source();
        if (strip.size() < kBlockHeaderBytes) return;
        draw_block(m, x, y, strip, 1);
        // Each strip carries its own row count, so the strips must come back top to bottom as they
        // were saved. y moves on even if draw_block ignored the strip.
        y += get16(strip, 2);
    }
}

}  // namespace zin::graphics
