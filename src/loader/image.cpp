/*
 * Loads a program image into far memory, links it, runs it, and replaces or repeats it on request.
 * load_program_image drives everything: read_program_image checks the file and fills the module
 * and area tables, then run_program calls link_program, which works on the module code in place,
 * and starts the interpreter at module 0. Those tables live in the machine's data segment, while
 * the loader state keeps module sizes and an untouched copy of the code for restarts. Chaining and
 * restarting are exceptions that unwind the current run back to load_program_image. Area counts
 * and far blocks are separate: a changed count takes effect only at the next resize_far_areas.
 */
#include "loader/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/core/dispatch.h"
#include "loader/far_memory.h"
#include "loader/layout.h"
#include "loader/startup.h"
#include "loader/state.h"
#include "loader/structure_pass.h"
#include "loader/threading_pass.h"
#include "pc/dos_calls.h"
#include "pc/halt.h"

namespace zin::loader {

using interp::Machine;
using pc::FarPtr;
using pc::Regs;

namespace {

constexpr uint16_t kLabelMarker = 0x240A;
constexpr uint16_t kMagic1 = 0x3EEA;
constexpr uint16_t kMagic2 = 0x38D5;
constexpr uint16_t kChunkMarker = 0x5250;
// Byte positions in the image file. The two magic words fill 412 to 415, so the area size table
// follows them directly at 416.
constexpr uint32_t kLabelOffset = 166;
constexpr uint32_t kMagicOffset = 412;
constexpr uint32_t kAreaSizesOffset = 416;

[[noreturn]] void malformed(const std::string& what) {
    throw HaltError(HaltStatus::MalformedImage, "malformed program image: " + what);
}

FarPtr ds_ptr(const Machine& m, uint16_t offset) {
    return FarPtr(m.ds_segment, offset);
}

// The image file, read through DOS handles. Reading past the end gives the
// end-of-file value FFh for each missing byte, as the byte reads of the
// file library do; `short_read` records that it happened.
class ImageReader {
  public:
    explicit ImageReader(Machine& m) : m_(m) {}
    ~ImageReader() { close(); }

    bool open(FarPtr path) {
        const auto file = pc::dos::open_file(m_.pc, path, 0x00);
        if (!file.ok()) return false;
        handle_ = file.value;
        return true;
    }
    // Does nothing once the handle is -1, so the destructor may run after an explicit close, and
    // also after an open that failed.
    void close() {
        if (handle_ < 0) return;
        // The image is only read: nothing is lost when DOS refuses the close.
        static_cast<void>(pc::dos::close_file(m_.pc, static_cast<uint16_t>(handle_)));
        handle_ = -1;
    }
    // A refused seek leaves the position where it was; the reads that
    // follow then come up short, which the reader reports.
    void seek(uint32_t position, uint8_t whence = 0) {
        static_cast<void>(
            pc::dos::seek_file(m_.pc, static_cast<uint16_t>(handle_), position, whence));
    }
    // Reads `count` bytes to segment:offset; returns the number read.
    uint16_t read(FarPtr to, uint16_t count) {
        const auto got = pc::dos::read_file(m_.pc, static_cast<uint16_t>(handle_), to, count);
        // A DOS error counts as 0 bytes read, so callers detect every failure by comparing the
        // result with the count they asked for.
        return got.ok() ? got.value : 0;
    }
    uint8_t read_byte() {
        // The last byte of the message buffer serves as the one-byte buffer.
        const FarPtr scratch = ds_ptr(m_, dseg::kMessageBuffer + dseg::kMessageBufferSize - 1);
        if (read(scratch, 1) != 1) {
            short_read = true;
            return 0xFF;
        }
        return m_.mem.read8(scratch);
    }
    uint16_t read_word() {
        // The low byte comes first, so the two reads must stay separate statements in this order:
        // bytes EAh, 3Eh give 3EEAh.
        const uint8_t lo = read_byte();
        const uint8_t hi = read_byte();
        return static_cast<uint16_t>(lo | (hi << 8));
    }

    // Set by read_byte and never reset, so one test after a series of reads covers them all. A
    // short block read does not set it; there the returned count tells.
    bool short_read = false;

  private:
    Machine& m_;
    int handle_ = -1;
};

// Thrown to leave the running program for another (chaining) or for a new
// run of itself; caught by load_program_image, below every run.
struct ChainRequest {
    // Only the address is carried, so the path text must stay intact in machine memory until
    // load_program_image opens the file again.
    FarPtr path;
};
// Needs no data: the code to run again is in the loader state's module_code.
struct RestartRequest {};

bool has_magic_words(ImageReader& file) {
    file.seek(kMagicOffset);
    const uint16_t magic1 = file.read_word();
    const uint16_t magic2 = file.read_word();
    return magic1 == kMagic1 && magic2 == kMagic2;
}

// Gives 0 for an index that has no recorded size.
uint16_t module_size_of(const Machine& m, int index) {
    return loader::state(m).module_sizes.size() > static_cast<size_t>(index)
               ? loader::state(m).module_sizes[index]
               : 0;
}

}  // namespace

uint16_t module_count(const Machine& m) {
    return m.mem.read16(ds_ptr(m, dseg::kModuleCount));
}
uint16_t module_segment(const Machine& m, int index) {
    return m.mem.read16(ds_ptr(m, static_cast<uint16_t>(dseg::kModuleTable + 2 * index)));
}
uint16_t area_size(const Machine& m, int area) {
    return m.mem.read16(ds_ptr(m, static_cast<uint16_t>(dseg::kAreaSizeTable + 2 * area)));
}
// Changes the count only. The block of a far area keeps its old length until resize_far_areas
// runs.
void set_area_size(Machine& m, int area, uint16_t count) {
    m.mem.write16(ds_ptr(m, static_cast<uint16_t>(dseg::kAreaSizeTable + 2 * area)), count);
}
FarPtr far_area(const Machine& m, int area) {
    return m.mem.read_far(ds_ptr(m, static_cast<uint16_t>(dseg::kFarAreaTable + 4 * area)));
}

// Reallocates each far area to the count in the size table, keeping the common prefix and zeroing
// the rest. With 8-byte elements, growing from 3 to 5 allocates 40 zeroed bytes and copies the
// first 24. An area of nonzero size moves even when its count is unchanged, so far addresses into
// it do not survive this call.
void resize_far_areas(Machine& m) {
    for (int k = dseg::kFirstFarArea; k < dseg::kAreaCount; ++k) {
        const FarPtr current_ptr =
            ds_ptr(m, static_cast<uint16_t>(dseg::kFarAreaCurrentSizes + 2 * k));
        const FarPtr table_ptr = ds_ptr(m, static_cast<uint16_t>(dseg::kFarAreaTable + 4 * k));
        const uint32_t size = dseg::kAreaElementSizeTable[k];
        // The byte size is a 16-bit product, as the far areas are at most
        // one segment long.
        const auto old_bytes = static_cast<uint16_t>(m.mem.read16(current_ptr) * size);
        const auto new_bytes = static_cast<uint16_t>(area_size(m, k) * size);
        const FarPtr old_block = m.mem.read_far(table_ptr);
        FarPtr new_block;
        if (new_bytes != 0) {
            // The new block is obtained before the old one is freed, because the contents are
            // copied across; both exist for a moment. A refusal throws here, with this area's
            // table entry and recorded size still describing the old block.
            new_block = far_alloc_or_fail(m, new_bytes);
            m.mem.fill(new_block.linear(), new_bytes, 0);
            const uint16_t keep = std::min(old_bytes, new_bytes);
            if (!old_block.is_null() && keep) {
                std::memmove(m.mem.raw(new_block), m.mem.raw(old_block), keep);
            }
        }
        far_free(m, old_block);
        m.mem.write_far(table_ptr, new_block);
        m.mem.write16(current_ptr, area_size(m, k));
    }
}

void release_program(Machine& m) {
    const uint16_t count = module_count(m);
    // The bound includes index count on purpose: read_program_image enters a module's segment
    // before it raises the count, so a load that failed in between leaves one more block to free.
    for (int i = 0; i <= count && i < dseg::kModuleTableEntries; ++i) {
        const uint16_t seg = module_segment(m, i);
        if (seg) far_free(m, FarPtr(seg, 0));
    }
    m.mem.fill(ds_ptr(m, dseg::kModuleTable).linear(), 2 * dseg::kModuleTableEntries, 0);
    loader::state(m).module_sizes.clear();
    loader::state(m).module_code.clear();
    // This first resize brings the blocks in line with the counts in the table before the data is
    // cleared. The second, with the far counts at 0, frees the blocks and leaves null pointers in
    // the table.
    resize_far_areas(m);
    interp::clear_program_data(m);
    for (int k = dseg::kFirstFarArea; k < dseg::kAreaCount; ++k) set_area_size(m, k, 0);
    resize_far_areas(m);
    m.mem.write16(ds_ptr(m, dseg::kModuleCount), 0);
}

void link_program(Machine& m) {
    resize_far_areas(m);
    const FarPtr head = ds_ptr(m, dseg::kDataChainHead);
    m.mem.write_far(head, FarPtr());
    // The chain starts empty, so its tail is the address of the head cell itself.
    m.mem.write_far(ds_ptr(m, dseg::kDataChainTail), head);
    auto zero_area = [&](int area) {
        const FarPtr table = far_area(m, area);
        if (!table.is_null())
            m.mem.fill(
                table.linear(),
                static_cast<uint16_t>(area_size(m, area) * dseg::kAreaElementSizeTable[area]), 0);
    };
    zero_area(dseg::kProcedureArea);
    zero_area(dseg::kNumericFunctionArea);
    zero_area(dseg::kStringFunctionArea);
    zero_area(dseg::kLabelArea);
    const FarPtr block_stack = far_alloc_or_fail(m, 10000);
    m.mem.write_far(ds_ptr(m, dseg::kBlockStackBuffer), block_stack);
    // The bases must be known before the loop, since threading_pass adds them to the near variable
    // operands.
    compute_near_area_bases(m);
    for (int i = 0; i < dseg::kModuleTableEntries; ++i) {
        const uint16_t seg = module_segment(m, i);
        if (!seg) break;
        // Each module is validated before the other two passes walk it, and threading comes last
        // because it rewrites the operands.
        validate_module(m, i, seg, module_size_of(m, i));
        if (const int error = structure_pass(m, seg)) {
            // The program still links and runs, as it always has; the
            // message tells why a jump may go astray.
            if (loader::state(m).warn)
                loader::state(m).warn("module " + std::to_string(i) + ": block structure error " +
                                      std::to_string(error));
        }
        threading_pass(m, seg);
    }
    far_free(m, block_stack);
    m.mem.write_far(ds_ptr(m, dseg::kBlockStackBuffer), FarPtr());
}

void run_program(Machine& m) {
    link_program(m);
    interp::clear_program_data(m);
    interp::start_interpreter(m, module_segment(m, 0), 0);
    interp::close_all_channels(m);
}

bool holds_program_image(Machine& m, FarPtr path) {
    ImageReader file(m);
    return file.open(path) && has_magic_words(file);
}

bool has_program_image_magic(std::span<const uint8_t> header) {
    // The second magic word ends at byte 415, so at least 416 bytes are needed; a shorter header
    // is simply not an image.
    if (header.size() < kMagicOffset + 4) return false;
    const auto word = [&](uint32_t at) {
        return static_cast<uint16_t>(header[at] | (header[at + 1] << 8));
    };
    return word(kMagicOffset) == kMagic1 && word(kMagicOffset + 2) == kMagic2;
}

bool read_program_image(Machine& m) {
    return read_program_image(m, ds_ptr(m, dseg::kMessageBuffer));
}

bool read_program_image(Machine& m, FarPtr path) {
    ImageReader file(m);
    // Failing here leaves the loaded program untouched, as nothing is released until the magic
    // words have matched.
    if (!file.open(path) || !has_magic_words(file)) {
        loader::state(m).no_program = true;
        return false;
    }
    file.seek(kLabelOffset);
    if (file.read_word() == kLabelMarker) {
        // Four words fill bytes 2 to 9 of the label, and the zero at byte 10 ends it.
        for (int i = 0; i < 4; ++i) {
            const uint16_t w = file.read_word();
            m.mem.write16(ds_ptr(m, static_cast<uint16_t>(dseg::kCancelLabel + 2 + 2 * i)), w);
        }
        m.mem.write8(ds_ptr(m, dseg::kCancelLabel + 10), 0);
    }
    file.seek(kAreaSizesOffset);
    // Must precede the loop below: it works with the old program's tables and sets the far counts
    // to 0, which would wipe out the new ones.
    release_program(m);
    for (int k = 0; k < dseg::kAreaCount; ++k) set_area_size(m, k, file.read_word());
    if (file.short_read) malformed("the file ends inside the area size table");
    // The near areas must fit their region and each far area one segment.
    uint32_t near_bytes = 0;
    for (int k = 0; k < dseg::kFirstFarArea; ++k)
        near_bytes += uint32_t{area_size(m, k)} * dseg::kAreaElementSizeTable[k];
    near_bytes += area_size(m, 2) & 1;  // the 16-bit area starts even
    if (near_bytes > dseg::kNearVariablesMax)
        malformed("near variable areas of " + std::to_string(near_bytes) + " bytes exceed 10000");
    for (int k = dseg::kFirstFarArea; k < dseg::kAreaCount; ++k) {
        // Widened to 32 bits so that the test sees the true product; passing it means the 16-bit
        // product in resize_far_areas loses nothing. With 8-byte elements, 8191 (65528 bytes)
        // passes and 8192 (65536) does not.
        if (uint32_t{area_size(m, k)} * dseg::kAreaElementSizeTable[k] > 0xFFFF)
            malformed("variable area " + std::to_string(k) + " exceeds 65535 bytes");
    }
    resize_far_areas(m);

    uint16_t count = 0;
    m.mem.write16(ds_ptr(m, dseg::kModuleCount), 0);
    for (;;) {
        // A word other than the marker ends the list. The plain end of the file reads as FFFFh, so
        // it ends the loop without an error.
        if (file.read_word() != kChunkMarker || file.short_read) break;
        const uint16_t skip = file.read_word();
        const uint16_t size = file.read_word();
        if (file.short_read)
            malformed("the file ends inside the header of module " + std::to_string(count));
        if (count >= dseg::kMaxModules) malformed("more than 339 modules");
        const FarPtr block = far_alloc(m, size);
        if (block.is_null()) fatal_out_of_memory(m);
        m.mem.write16(ds_ptr(m, static_cast<uint16_t>(dseg::kModuleTable + 2 * count)),
                      block.segment);
        loader::state(m).module_sizes.push_back(size);
        if (file.read(block, size) != size)
            malformed("module " + std::to_string(count) + " is truncated");
        const uint8_t* code = m.mem.raw(block);
        // Copied before linking changes the block; a restart writes this copy back.
        loader::state(m).module_code.emplace_back(code, code + size);
        // The skipped part is counted in words plus one more: a skip of 3 moves 8 bytes on, while
        // a skip of 0 moves nothing.
        if (skip != 0) file.seek(2u * skip + 2u, 1);
        ++count;
        m.mem.write16(ds_ptr(m, dseg::kModuleCount), count);
    }
    file.close();
    if (count == 0) malformed("the image holds no module");
    return true;
}

void chain_program(Machine& m, FarPtr path) {
    // Returns normally when the file is not a program image, and the calling program carries on.
    if (holds_program_image(m, path)) throw ChainRequest{path};
}

void restart_program(Machine&) {
    throw RestartRequest{};
}

// Every run starts here, so that chaining and restarting leave the run they
// come from instead of nesting a new one inside it.
void load_program_image(Machine& m) {
    if (!read_program_image(m)) return;
    bool restarted = false;
    for (;;) {
        try {
            run_program(m);
            // A restarted run that reaches its end leaves through the recovery point, not through
            // the shutdown below. Neither handler here catches this exception, so it passes on to
            // the caller.
            if (restarted) throw interp::RecoveryReturn{interp::kErrorNoProgram};
            break;
        } catch (const ChainRequest& chain) {
            interp::close_all_channels(m);
            restarted = false;
            // The file was checked a moment ago; should it have changed
            // since, the process ends as when it starts without a program.
            if (!read_program_image(m, chain.path)) return;
        } catch (const RestartRequest&) {
            interp::close_all_channels(m);
            restarted = true;
            // Linking the already threaded code again would add the area bases twice, so each
            // module gets its unlinked bytes back, in the block it already occupies.
            const auto& code = loader::state(m).module_code;
            for (size_t i = 0; i < code.size(); ++i)
                m.mem.write_block(FarPtr(module_segment(m, static_cast<int>(i)), 0).linear(),
                                  code[i]);
        }
    }
    // Reached only when a run that was not restarted ends by itself.
    shutdown_and_exit(m, 0);
}

}  // namespace zin::loader
