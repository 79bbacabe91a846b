// A seeded random driver for the turtle command texts and the bit blocks.
//
// Each round picks an adapter and a graphics mode, then runs turtle texts
// of random bytes (weighted towards command letters, digits, signs and
// separators) with random extra numbers, puts random strings as blocks
// (headers of any width and height, lengths that match their header or
// not) at any position in every put mode under a random clip rectangle,
// takes blocks of random rectangles and puts them back, and saves and
// restores random areas. A run-time error is a defined outcome; a crash or
// a sanitizer report is the fault this driver looks for.
//
// usage: graphics_fuzz [--seconds N] [--rounds N] [--seed N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/string_heap.h"
#include "graphics/bit_blocks.h"
#include "graphics/drawing.h"
#include "graphics/screen_mode.h"
#include "graphics/state.h"
#include "graphics/turtle.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"

namespace zin {
namespace {

using Random = std::mt19937_64;

// Drives the graphics code with random input, one independent round at a time. main picks a screen
// and a seed for each round, and round_on builds a new virtual PC and machine, sets the mode and
// runs 60 random steps on it. Screen, turtle and saved-area state carries over from step to step,
// so later steps meet whatever earlier ones left. The small generators all draw from the round's
// single random engine, so adding or removing one draw changes everything after it in that round.
struct Screen {
    pc::AdapterKind adapter;
    uint8_t mode;
};

// main walks this table in order and starts over at its end, so 13 rounds in a row cover every
// entry once. Adding or moving an entry changes which screen a given round number gets.
constexpr Screen kScreens[] = {
    {pc::AdapterKind::Vga, 0x04},   {pc::AdapterKind::Vga, 0x06},      {pc::AdapterKind::Vga, 0x0D},
    {pc::AdapterKind::Vga, 0x0E},   {pc::AdapterKind::Vga, 0x0F},      {pc::AdapterKind::Vga, 0x10},
    {pc::AdapterKind::Vga, 0x11},   {pc::AdapterKind::Vga, 0x12},      {pc::AdapterKind::Vga, 0x13},
    {pc::AdapterKind::Ega64, 0x10}, {pc::AdapterKind::Hercules, 0x7F}, {pc::AdapterKind::Cga, 0x05},
    {pc::AdapterKind::Vga, 0x03},
};

// Both ends are included, and lo must not be above hi. The standard leaves the distribution's
// algorithm to the library, so a seed may give other values with another standard library.
int pick(Random& r, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(r);
}

// Coordinates near the screen, at its edges and anywhere in 16 bits.
int coordinate(Random& r) {
    switch (pick(r, 0, 3)) {
        case 0:
            return pick(r, -32768, 32767);
        case 1:
            // Lands within 20 of 0 half the time, and of 320 or 640 a quarter of the time each.
            return pick(r, -20, 20) + (pick(r, 0, 1) ? 0 : pick(r, 0, 1) ? 320 : 640);
        default:
            return pick(r, -50, 700);
    }
}

// One draw in eight is NaN, one is infinity or a huge negative value, and one is a signed power of
// two, from the smallest subnormal, 2^-1074, up to 2^1023. The rest are quarter steps from -100 to
// 100, so most texts get ordinary numbers.
double number(Random& r) {
    switch (pick(r, 0, 7)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return pick(r, 0, 1) ? std::numeric_limits<double>::infinity() : -1e300;
        case 2:
            return std::ldexp(1.0, pick(r, -1074, 1023)) * (pick(r, 0, 1) ? 1 : -1);
        default:
            return pick(r, -400, 400) / 4.0;
    }
}

std::string turtle_text(Random& r) {
    static constexpr std::string_view kPieces[] = {
        "FD", "BK", "RT", "LT", "TT", "MA", "DA", "MR", "DR", "SX", "SY", "CO", "PU", "PD",
        "fd", "pd", " ",  ",",  ";",  "-",  ".",  "E",  "D",  "&H", "$",  "%",  "1e9"};
    std::string text;
    const int pieces = pick(r, 0, 40);
    for (int i = 0; i < pieces; ++i) {
        // A quarter of the pieces are raw bytes, a quarter are integers and half come from the
        // table. No separator is added, so neighbours can run together: "FD" and "12" give "FD12".
        switch (pick(r, 0, 3)) {
            case 0:
                text += static_cast<char>(pick(r, 0, 255));
                break;
            case 1:
                text += std::to_string(pick(r, -9999, 9999));
                break;
            default:
                text += kPieces[static_cast<size_t>(pick(r, 0, std::size(kPieces) - 1))];
        }
    }
    return text;
}

// Builds a block whose header states a width and a row count, with data that may or may not fit
// them. The size comes from the driver of the current mode, so the mode must be set before the
// call.
std::vector<uint8_t> block_string(interp::Machine& m, Random& r) {
    graphics::State& st = graphics::state(m);
    const int width = pick(r, 0, 3) ? pick(r, 0, 80) : pick(r, 0, 65535);
    const int rows = pick(r, 0, 3) ? pick(r, 0, 40) : pick(r, 0, 65535);
    uint64_t size = st.driver.block_size(m, width, rows);
    // Sizes above 40000 are replaced by a small random one, which leaves a large header over
    // little data.
    if (pick(r, 0, 3) == 0 || size > 40000) size = static_cast<uint64_t>(pick(r, 0, 64));
    if (pick(r, 0, 5) == 0) size += static_cast<uint64_t>(pick(r, -2, 2));
    // The size is unsigned, so 1 with -2 added wraps to a huge value; the minimum brings that down
    // to 40000 data bytes.
    std::vector<uint8_t> block(graphics::kBlockHeaderBytes + std::min<uint64_t>(size, 40000));
    for (uint8_t& b : block) b = static_cast<uint8_t>(pick(r, 0, 255));
    // The header goes in after the random fill, low byte first: a width of 300 (0x012C) is stored
    // as 2C 01.
    block[0] = static_cast<uint8_t>(width);
    block[1] = static_cast<uint8_t>(width >> 8);
    block[2] = static_cast<uint8_t>(rows);
    block[3] = static_cast<uint8_t>(rows >> 8);
    // Comes last because the header bytes above need their places in the vector. One block in
    // eight ends up 0 to 8 bytes long, which can cut into the header itself.
    if (pick(r, 0, 7) == 0) block.resize(static_cast<size_t>(pick(r, 0, 8)));
    return block;
}

void round_on(const Screen& screen, Random& r, long& errors) {
    pc::PcConfig config;
    config.adapter = screen.adapter;
    pc::VirtualPc pc(config);
    const uint16_t psp = pc.dos().create_process("C:\\F.EXE", "", {}, interp::dseg::kParagraphs);
    interp::Machine m(pc, psp, runtime::subsystems());
    m.sp = interp::dseg::kEvalStackBase;
    data::string_heap_init(m);
    graphics::detect_adapter(m);
    graphics::load_rom_fonts(m);
    graphics::set_screen_mode(m, screen.mode);
    graphics::ScreenModel& s = graphics::state(m).model;
    for (int step = 0; step < 60; ++step) {
        // The try block is inside the loop, so an error ends one step and the next goes on with
        // the machine as the error left it. Exceptions other than the two kinds caught below leave
        // round_on, and main does not catch them, so they end the process.
        try {
            switch (pick(r, 0, 5)) {
                case 0:
                case 1:
                    graphics::run_turtle_commands(m, turtle_text(r), number(r), number(r));
                    break;
                case 2: {
                    graphics::set_clip(s, coordinate(r), coordinate(r), coordinate(r),
                                       coordinate(r));
                    const std::vector<uint8_t> block = block_string(m, r);
                    // The put mode runs from -3 to 9 here, while the block taken from the screen
                    // below is put back with 1 to 4.
                    graphics::draw_block(m, coordinate(r), coordinate(r), block, pick(r, -3, 9));
                    graphics::reset_clip(s);
                    break;
                }
                case 3: {
                    const int x = coordinate(r), y = coordinate(r);
                    // The second corner can lie up to 5 before the first, so reversed rectangles
                    // occur as well.
                    const std::vector<uint8_t> block =
                        graphics::take_block(m, x, y, x + pick(r, -5, 120), y + pick(r, -5, 60));
                    graphics::draw_block(m, coordinate(r), coordinate(r), block, pick(r, 1, 4));
                    break;
                }
                case 4: {
                    const int x = coordinate(r), y = coordinate(r);
                    graphics::state(m).driver.save_area(m, x, y, x + pick(r, -5, 700),
                                                        y + pick(r, -5, 500));
                    // Draws between save and restore, so that the screen can differ from what was
                    // saved. One time in four the mode is also set again, and the restore then
                    // runs after a mode set.
                    graphics::run_turtle_commands(m, "MA 0,0 DA 639,479", 0, 0);
                    if (pick(r, 0, 3) == 0) graphics::set_screen_mode(m, screen.mode);
                    graphics::state(m).driver.restore_area(m);
                    break;
                }
                default:
                    graphics::set_turtle(m, number(r), number(r), number(r));
            }
        } catch (const interp::RuntimeError&) {
            ++errors;
        } catch (const interp::RecoveryReturn&) {
            ++errors;
        }
    }
}

}  // namespace
}  // namespace zin

int main(int argc, char** argv) {
    double seconds = 5;
    long rounds = -1;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::atol(argv[i + 1]);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: graphics_fuzz [--seconds N] [--rounds N] [--seed N]\n");
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    long done = 0, errors = 0;
    for (;; ++done) {
        // A round count, when given, decides alone and the time limit is ignored; 0 runs no round.
        // The limit is tested between rounds, so the last one may run past it.
        if (rounds >= 0 && done >= rounds) break;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (rounds < 0 && spent.count() >= seconds) break;
        // The seed grows with the round number while the screen follows the number alone. With
        // seed 1, round 20 uses seed 21 on entry 7, so starting again with --seed 21 gives the
        // same numbers on entry 0 instead. To repeat a round, keep the seed and let the count
        // reach it.
        zin::Random r(seed + static_cast<uint64_t>(done));
        const auto& screen = zin::kScreens[static_cast<size_t>(done) % std::size(zin::kScreens)];
        zin::round_on(screen, r, errors);
    }
    std::printf("graphics_fuzz: %ld rounds from seed %llu, %ld run-time errors\n", done,
                static_cast<unsigned long long>(seed), errors);
    return 0;
}
