// Bit blocks on the machine's own video BIOS and VGA: the string lengths
// per layout, blocks put back at every bit offset in each mode, strings
// that are no block, blocks cut by the clip rectangle and the screen, and
// the area saved under a dialog.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "data/string_heap.h"
#include "graphics/bit_blocks.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "pc/dos_calls.h"
#include "pc/ems_calls.h"
#include "support/handler_fixture.h"

namespace zin::graphics {
namespace {

using interp::Op;

// Runs the bit block opcodes and the driver's area saving on a virtual PC and judges them by the
// pixels read back. The helpers push operands, run one opcode and hand a block over as an ordinary
// C++ string, so a test can set a mode, paint a picture with scatter, take a block with get, write
// it elsewhere with put and compare two lists from pixels. Mode, drawing colour and saved area
// live in the machine's one graphics state, so the mode has to be set before a pixel is drawn or
// read. The saved area tests call the driver directly instead of going through opcodes.
class BitBlockTest : public testing::HandlerTest {
  protected:
    BitBlockTest() {
        detect_adapter(m);
        load_rom_fonts(m);
    }
    State& st() { return graphics::state(m); }
    void mode(int number) { set_screen_mode(m, static_cast<uint8_t>(number)); }
    int pixel(int x, int y) { return st().driver.read_pixel(m, x, y); }
    // The colour reaches the driver through the shared model state, not as an argument, and stays
    // set after the call.
    void plot(int x, int y, int colour) {
        st().model.colour = static_cast<uint8_t>(colour);
        st().driver.plot_pixel(m, x, y);
    }
    // Values go on the stack in list order, so the last one lies on top when the opcode runs.
    void op(Op code, std::initializer_list<int32_t> values) {
        for (int32_t v : values) interp::push_int(m, v);
        run(code);
    }
    // Opcode 611 into the string variable at kVar.
    std::string get(int x1, int y1, int x2, int y2) {
        const pc::FarPtr variable(m.ds_segment, kVar);
        // The descriptor is emptied first, so that an opcode which stores nothing reads back as ""
        // and not as what lay at kVar before.
        data::fill_empty_descriptors(m, variable, 1);
        for (int32_t v : {x1, y1, x2, y2}) interp::push_int(m, v);
        interp::push_far(m, variable);
        run(Op::get_block);
        return data::string_copy(m, variable);
    }
    void put(int x, int y, const std::string& block, int put_mode) {
        interp::push_int(m, x);
        interp::push_int(m, y);
        // The string operand sits between the position and the put mode, which goes on top.
        interp::push_far(m, data::make_temp_string(m, block));
        interp::push_int(m, put_mode);
        run(Op::put_block);
    }
    // A pseudo-random picture of every colour of the mode.
    void scatter(int x0, int y0, int width, int rows, unsigned seed) {
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + width; ++x) {
                // The step wraps at 32 bits, so the same seed and size give the same picture
                // again, which the tests use to repaint a background. The colour comes from bit 16
                // upwards because the low bits of such a generator repeat in short cycles. Seed 7
                // becomes 3429651764, whose upper half is 52332; with 16 colours the first pixel
                // gets 52332 mod 16 = 12.
                seed = seed * 1103515245u + 12345u;
                plot(x, y, static_cast<int>((seed >> 16) % st().model.colours));
            }
    }
    // Pixels are listed row by row, so x,y stands at index (y - y0) * width + (x - x0); the
    // comparisons by index depend on this order.
    std::vector<int> pixels(int x0, int y0, int width, int rows) {
        std::vector<int> out;
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + width; ++x) out.push_back(pixel(x, y));
        return out;
    }
};

// ---- lengths ----

struct LengthCase {
    const char* name;
    int mode;
    // Both corners belong to the rectangle: 0 to 7 is eight pixels. They may lie off the screen or
    // be reversed.
    int x1, y1, x2, y2;
    uint32_t length;  // opcode 939 and the string of opcode 611
};

class BlockLengths : public BitBlockTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BlockLengths, FromTheHeaderOfEachLayout) {
    const LengthCase& c = GetParam();
    mode(c.mode);
    op(Op::block_size, {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(top_int(), static_cast<int32_t>(c.length));
    // The size is taken off the stack before get pushes its own operands.
    interp::drop(m);
    const std::string block = get(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(block.size(), c.length);
    // An empty block has no header, so the reads below would run past its end.
    if (block.empty()) return;
    // Header words are stored low byte first. The casts to uint8_t keep bytes from 0x80 up from
    // being sign-extended into the upper half.
    const auto word = [&](size_t at) {
        return static_cast<uint8_t>(block[at]) | (static_cast<uint8_t>(block[at + 1]) << 8);
    };
    EXPECT_EQ(word(4), st().model.planes);
    // The first two header words alone must let the driver work out the data length again: for
    // eight pixels in mode 12h it returns 8, and the 6 header bytes make 14.
    EXPECT_EQ(kBlockHeaderBytes + st().driver.block_size(m, word(0), word(2)), c.length);
}

// Lengths are 6 header bytes plus bytes a row times rows times planes. Planar0DhTwoRows spans x 3
// to 12, ten pixels: 10 div 8 + 1 = 2 bytes, times 2 rows and 4 planes, gives 22 in all.
// CutAtTheRightAndBottom keeps x 310 to 319 and y 190 to 199, so 6 + 100.
INSTANTIATE_TEST_SUITE_P(Layouts, BlockLengths,
                         ::testing::Values(
                             // 8 pixels and the column to their right: 2 bytes a row a plane.
                             LengthCase{"Planar12hEightPixels", 0x12, 0, 0, 7, 0, 14},
                             LengthCase{"Planar0DhTwoRows", 0x0D, 3, 5, 12, 6, 6 + 2 * 2 * 4},
                             LengthCase{"SinglePlane11h", 0x11, 0, 0, 7, 0, 8},
                             LengthCase{"Mono6", 6, 0, 0, 15, 3, 6 + 3 * 4},
                             // Two bits a pixel: (2W div 8) + 1 bytes.
                             LengthCase{"Cga4EightPixels", 4, 0, 0, 7, 0, 6 + 3},
                             LengthCase{"Cga4ThreePixels", 4, 10, 0, 12, 1, 6 + 2 * 1},
                             // One byte a pixel and no extra column.
                             LengthCase{"Vga256EightPixels", 0x13, 0, 0, 7, 0, 14},
                             LengthCase{"CutAtTheRightAndBottom", 0x13, 310, 190, 400, 300,
                                        6 + 10 * 10},
                             LengthCase{"CutAtTheLeftAndTop", 0x12, -100, -3, 9, 0, 6 + 2 * 1 * 4},
                             LengthCase{"WhollyOff", 0x12, 640, 0, 700, 10, 0},
                             LengthCase{"CornersReversed", 0x12, 9, 9, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitBlockTest, CopyLargerThan64KbRaises13) {
    mode(0x12);
    op(Op::block_size, {0, 0, 639, 479});
    // 640 pixels take 640 div 8 + 1 = 81 bytes a row a plane, 155526 bytes in all. The size opcode
    // still reports this number; taking the block is what fails below.
    EXPECT_EQ(top_int(), 6 + 81 * 480 * 4);
    interp::drop(m);
    const pc::FarPtr variable(m.ds_segment, kVar);
    data::fill_empty_descriptors(m, variable, 1);
    for (int32_t v : {0, 0, 639, 479}) interp::push_int(m, v);
    interp::push_far(m, variable);
    EXPECT_EQ(error_of(Op::get_block), 13);
}

TEST_F(BitBlockTest, TextModesHaveNoBlocks) {
    mode(3);
    EXPECT_EQ(get(0, 0, 7, 7), "");
    op(Op::block_size, {0, 0, 7, 7});
    EXPECT_EQ(top_int(), 0);
}

// ---- put back ----

struct RoundTripCase {
    int mode;
    int extra;  // pixels stored beyond the rectangle: 1, 0 in mode 13h
};

class RoundTrip : public BitBlockTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Taken at every bit offset and put at every other one: the pixels come
// back and the neighbours keep theirs.
TEST_P(RoundTrip, AtEveryBitOffset) {
    const RoundTripCase& c = GetParam();
    mode(c.mode);
    // Thirteen pixels are no whole number of bytes, so the right edge of the block falls inside a
    // byte as well.
    const int width = 13, rows = 3;
    for (int from = 0; from < 8; from += 3) {
        // The extra column is painted and recorded too, because the layouts that store it also put
        // it back.
        scatter(40 + from, 20, width + c.extra, rows, 7u + unsigned(from));
        const std::vector<int> expected = pixels(40 + from, 20, width + c.extra, rows);
        const std::string block = get(40 + from, 20, 40 + from + width - 1, 20 + rows - 1);
        for (int to = 0; to < 8; ++to) {
            // The same seed repaints the target each time, wiping out the block of the previous
            // offset.
            scatter(100, 50, 40, rows + 2, 99u);
            // The strip covers the pixels from x 100 up to the block's left edge and also one row
            // above and one below it. For to = 3 that is x 100 to 106, with the block starting at
            // 107.
            const std::vector<int> left = pixels(100, 50, 4 + to, rows + 2);
            put(104 + to, 51, block, 1);
            EXPECT_EQ(pixels(104 + to, 51, width + c.extra, rows), expected) << from << " " << to;
            EXPECT_EQ(pixels(100, 50, 4 + to, rows + 2), left) << "left of the block";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Values(RoundTripCase{4, 1}, RoundTripCase{6, 1},
                                           RoundTripCase{0x0D, 1}, RoundTripCase{0x11, 1},
                                           RoundTripCase{0x12, 1}, RoundTripCase{0x13, 0}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

class PutModes : public BitBlockTest, public ::testing::WithParamInterface<int> {};

// Exclusive or twice restores the screen; and/or combine pixel by pixel
// with what is there, in the colours the mode has.
TEST_P(PutModes, CombineWithTheScreen) {
    mode(GetParam());
    // Twenty columns are painted for a block of nineteen, so that the extra column holds picture
    // data too.
    scatter(10, 10, 20, 4, 3u);
    const std::string block = get(10, 10, 28, 13);
    const std::vector<int> source = pixels(10, 10, 19, 4);
    scatter(60, 30, 19, 4, 5u);
    const std::vector<int> under = pixels(60, 30, 19, 4);
    put(60, 30, block, 3);
    put(60, 30, block, 3);
    EXPECT_EQ(pixels(60, 30, 19, 4), under);
    for (const int put_mode : {2, 4, 7}) {  // 7 is 3 after subtracting 1 and taking modulo 4
        // Seed 5 brings back the very pixels recorded in under, so each put mode starts from the
        // same screen.
        scatter(60, 30, 19, 4, 5u);
        put(60, 30, block, put_mode);
        const std::vector<int> after = pixels(60, 30, 19, 4);
        for (size_t i = 0; i < after.size(); ++i) {
            // Colours are combined as plain numbers: 5 on the screen and 3 in the block give 7 for
            // or, 1 for and, 6 for exclusive or.
            const int want = put_mode == 2   ? (under[i] | source[i])
                             : put_mode == 4 ? (under[i] & source[i])
                                             : (under[i] ^ source[i]);
            EXPECT_EQ(after[i], want) << put_mode << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PutModes, ::testing::Values(4, 6, 0x0D, 0x12, 0x13));

struct BadBlockCase {
    const char* name;
    std::string text;
};

class NoBlock : public BitBlockTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(NoBlock, DrawsNothing) {
    // One mode for each way of storing pixels: packed two bits, four planes and a byte a pixel.
    // The same string is measured by a different length rule in each.
    for (const int number : {4, 0x12, 0x13}) {
        mode(number);
        scatter(0, 0, 40, 20, 1u);
        const std::vector<int> before = pixels(0, 0, 40, 20);
        // The modes run one after another without a repaint, so a change made by any of them would
        // have to be undone by a later one to go unnoticed.
        for (const int put_mode : {1, 2, 3, 4}) put(0, 0, GetParam().text, put_mode);
        EXPECT_EQ(pixels(0, 0, 40, 20), before) << number;
    }
}

// The explicit length 6 is needed because the headers contain zero bytes, at which a string built
// from the bare literal would end. The huge header claims 0xFFFF in both size words with no data
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Strings, NoBlock,
    ::testing::Values(BadBlockCase{"Empty", ""}, BadBlockCase{"ShorterThanAHeader", "\x08"},
                      BadBlockCase{"HeaderOnlyOfAHugeBlock",
                                   std::string("\xFF\xFF\xFF\xFF\x04\x00", 6)},
                      BadBlockCase{"ZeroRows", std::string("\x08\x00\x00\x00\x04\x00", 6)},
                      BadBlockCase{"OneByteShort", std::string("\x07\x00\x01\x00\x04\x00", 6) +
                                                       std::string(6, '\xFF')},
                      BadBlockCase{"OneByteLong", std::string("\x07\x00\x01\x00\x04\x00", 6) +
                                                      std::string(100, '\xFF')}),
    [](const auto& info) { return std::string(info.param.name); });

// A block put across the clip rectangle and across every screen edge
// writes only inside.
TEST_F(BitBlockTest, PutIsCutAtTheClipRectangleAndTheScreen) {
    for (const int number : {4, 6, 0x12, 0x13}) {
        mode(number);
        scatter(0, 0, 30, 10, 11u);
        const std::string block = get(0, 0, 29, 9);
        st().driver.plot_pixel(m, 0, 0);
        op(Op::clear_screen, {});
        op(Op::set_clip, {50, 50, 60, 55});
        // The block covers x 45 to 74 and y 48 to 57 and so sticks out of the clip rectangle on
        // all four sides.
        put(45, 48, block, 1);
        int drawn = 0;
        for (int y = 40; y < 70; ++y)
            for (int x = 40; x < 80; ++x) {
                // The clip rectangle includes both its corners, so x 60 and y 55 may still be
                // drawn.
                const bool inside = x >= 50 && x <= 60 && y >= 50 && y <= 55;
                if (!inside) {
                    EXPECT_EQ(pixel(x, y), 0) << number << " " << x << "," << y;
                }
                // Some picture pixels have colour 0, so the count is only required to be above
                // zero; it catches a put that draws nothing at all.
                drawn += inside && pixel(x, y) != 0;
            }
        EXPECT_GT(drawn, 0) << number;
        op(Op::reset_clip, {});
        const int w = st().model.width, h = st().model.lines;
        // Each position crosses one screen edge, and the last two are the limits of a signed
        // 16-bit coordinate, where adding the block's 30 columns passes 32767. No pixels are
        // compared here; the puts must return and leave the stack empty.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {-20, 5}, {w - 7, 5}, {5, -6}, {5, h - 3}, {-32768, -32768}, {32767, 32767}})
            put(x, y, block, 3);
        EXPECT_EQ(depth(), 0);
    }
}

// ---- the saved area ----

struct AreaCase {
    int mode;
    SavedArea::Storage storage;
};

class SavedAreas : public BitBlockTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(SavedAreas, ComeBackOnceAndReleaseTheirStorage) {
    const AreaCase& c = GetParam();
    mode(c.mode);
    scatter(0, 0, 120, 60, 21u);
    const std::vector<int> before = pixels(0, 0, 120, 60);
    st().driver.save_area(m, 17, 11, 90, 40);
    EXPECT_EQ(st().saved_area.storage, c.storage);
    // A second picture overwrites the first, so restored pixels can be told from untouched ones.
    scatter(0, 0, 120, 60, 22u);
    const std::vector<int> other = pixels(0, 0, 120, 60);
    st().driver.restore_area(m);
    EXPECT_EQ(st().saved_area.storage, SavedArea::Storage::None);
    const std::vector<int> after = pixels(0, 0, 120, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const size_t i = size_t(y) * 120 + size_t(x);
            // Rows 10 to 41 and whole bytes around x 17 to 90 come back.
            if (y >= 10 && y <= 41 && x >= 24 && x < 88) {
                EXPECT_EQ(after[i], before[i]) << x << "," << y;
            }
            if (y < 10 || y > 41) {
                EXPECT_EQ(after[i], other[i]) << x << "," << y;
            }
        }
    // The first restore has set the storage to None, so a second one must leave the screen alone.
    st().driver.restore_area(m);
    EXPECT_EQ(pixels(0, 0, 120, 60), after);
}

INSTANTIATE_TEST_SUITE_P(Modes, SavedAreas,
                         ::testing::Values(AreaCase{0x12, SavedArea::Storage::DisplayMemory},
                                           AreaCase{0x0D, SavedArea::Storage::DisplayMemory},
                                           AreaCase{0x11, SavedArea::Storage::Conventional},
                                           AreaCase{4, SavedArea::Storage::Conventional},
                                           AreaCase{0x13, SavedArea::Storage::Conventional}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// A whole 12h screen does not fit in the spare display memory: it goes to
// conventional memory, and the DOS blocks are returned by the restore.
TEST_F(BitBlockTest, AWholeScreenAreaFallsBackToConventionalMemory) {
    mode(0x12);
    scatter(0, 0, 640, 4, 5u);
    const std::vector<int> before = pixels(0, 0, 640, 4);
    // Mode 12h shows 80 * 480 = 38400 bytes of each 65536-byte plane. The 27136 left over cannot
    // hold a second screen.
    st().driver.save_area(m, 0, 0, 639, 479);
    EXPECT_EQ(st().saved_area.storage, SavedArea::Storage::Conventional);
    op(Op::clear_screen, {});
    st().driver.restore_area(m);
    EXPECT_EQ(pixels(0, 0, 640, 4), before);
    // Zeroed segment entries show that the blocks were given up and that a later restore has
    // nothing to release twice.
    EXPECT_EQ(st().saved_area.segments, (std::array<uint16_t, 4>{}));
}

// Without conventional memory left the area goes to expanded memory, and
// without free pages there to a temporary file; each comes back and its
// storage is returned, and the record store's mapping of the page frame is
// what it was.
TEST_F(BitBlockTest, AreasFallBackToExpandedMemoryThenToAFile) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zin_area_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(pc_.dos().drives().mount(2, folder));
    // The temporary file is looked for in this folder, so its drive has to be the current one
    // before an area is saved.
    ASSERT_TRUE(pc_.dos().drives().set_current_drive(2));
    const std::filesystem::path file = folder / "ZINAREA.$$$";
    mode(0x13);
    std::vector<uint16_t> taken;
    // Uses up conventional memory block by block. A request for 0xFFFF paragraphs, nearly 1 MB, is
    // expected to fail and then reports the largest free block, which is taken next; the loop ends
    // when that size is 0. Merely taking the largest block once would leave smaller holes.
    for (;;) {
        const pc::dos::Result<uint16_t> probe = pc::dos::allocate(pc_, 0xFFFF);
        if (probe.ok()) {
            taken.push_back(probe.value);
            continue;
        }
        if (probe.value == 0) break;
        const pc::dos::Result<uint16_t> rest = pc::dos::allocate(pc_, probe.value);
        ASSERT_TRUE(rest.ok());
        taken.push_back(rest.value);
    }
    const uint16_t frame = pc::ems::page_frame(pc_).value;
    const pc::FarPtr frame_byte(frame, 0x10);
    const uint16_t store = pc::ems::allocate(pc_, 1).value;
    ASSERT_TRUE(pc::ems::map(pc_, 0, 0, store).ok());
    // This byte marks the page mapped for the record store. If saving or restoring leaves another
    // page in the frame, reading it back no longer gives 0x5A.
    m.mem.write8(frame_byte, 0x5A);
    // Counted after the store's page was taken, so this is exactly what must be allocated later to
    // leave none free.
    const uint16_t free_pages = pc::ems::unallocated_pages(pc_).value;

    for (const auto storage : {SavedArea::Storage::Expanded, SavedArea::Storage::File}) {
        scatter(0, 0, 200, 100, 31u);
        const std::vector<int> before = pixels(0, 0, 200, 100);
        const uint16_t pages_before = pc::ems::unallocated_pages(pc_).value;
        // The area ends at y 98, yet row 99 is compared as well: saving reaches one row further,
        // as 11 to 40 became 10 to 41 above.
        st().driver.save_area(m, 0, 0, 199, 98);
        ASSERT_EQ(st().saved_area.storage, storage);
        if (storage == SavedArea::Storage::File) {
            EXPECT_TRUE(std::filesystem::exists(file));
        }
        op(Op::clear_screen, {});
        st().driver.restore_area(m);
        EXPECT_EQ(pixels(0, 0, 200, 100), before);
        EXPECT_EQ(m.mem.read8(frame_byte), 0x5A);
        EXPECT_EQ(pc::ems::unallocated_pages(pc_).value, pages_before);
        EXPECT_FALSE(std::filesystem::exists(file));
        // Then no expanded memory is left either.
        if (storage == SavedArea::Storage::Expanded) {
            // Taking the remaining pages makes the second round find neither kind of memory, which
            // leaves the file.
            ASSERT_TRUE(pc::ems::allocate(pc_, free_pages).ok());
        }
    }
    for (const uint16_t segment : taken) (void)pc::dos::release(pc_, segment);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zin::graphics
