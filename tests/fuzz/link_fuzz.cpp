// A deterministic mutation driver for the loader and both link passes.
//
// The corpus is every end-to-end case under a folder (tests/programs),
// assembled in process. Each round takes a corpus image, applies a few seeded
// mutations (bit flips, opcode and random word replacements at instruction
// starts and anywhere, truncations, splices from another image, duplicated
// and removed words, damage to the header and area sizes) and reads, checks
// and links the result in a fresh virtual PC exactly as zinrun does before a
// run. Any outcome the run time defines (a link, a malformed-image halt, a
// fatal error through the recovery point) is fine; a crash or a sanitizer
// report is the fault this driver looks for, and kills the process with the
// image under test left in the work folder for --replay.
//
// usage: link_fuzz [--seconds N] [--rounds N] [--seed N] [--replay FILE...] CORPUS_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "interp/core/opcodes.h"
#include "loader/image.h"
#include "loader/layout.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char kProgramPath[] = "C:\\PROG.EXE";

// Reads, checks and links the image in `dir`/PROG.EXE as zinrun does before
// its run. Returns a short word for the outcome, for the summary.
std::string_view link_once(const fs::path& dir) {
    pc::PcConfig config;
    config.drives.emplace_back(2, dir);
    pc::VirtualPc pc(config);
    const uint16_t psp = pc.dos().create_process(kProgramPath, "", {}, interp::dseg::kParagraphs);
    interp::Machine m(pc, psp, runtime::subsystems());
    m.mem.write_block(
        pc::FarPtr(m.ds_segment, loader::dseg::kMessageBuffer).linear(),
        std::span(reinterpret_cast<const uint8_t*>(kProgramPath), sizeof kProgramPath));
    try {
        if (!loader::read_program_image(m)) return "no program";
        loader::link_program(m);
        return "linked";
    } catch (const HaltError& e) {
        return e.status() == HaltStatus::MalformedImage ? "malformed" : "halted";
    } catch (const interp::RecoveryReturn&) {
        return "fatal error";
    }
}

void put16(Bytes& b, size_t at, uint16_t w) {
    b[at] = static_cast<uint8_t>(w);
    b[at + 1] = static_cast<uint8_t>(w >> 8);
}
uint16_t get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The offsets of the instructions of a module, walked by the operand
// lengths of the opcode table until the end opcode or a word it rejects.
std::vector<size_t> instruction_starts(const Bytes& code) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 2 <= code.size()) {
        starts.push_back(at);
        const uint16_t op = get16(code, at);
        if (op == 0) break;
        const auto size =
            interp::instruction_size(op, code.data() + at, static_cast<uint32_t>(code.size() - at));
        if (!size) break;
        at += *size;
    }
    return starts;
}

class Mutator {
  public:
    Mutator(const std::vector<tools::ImageFile>& corpus, uint64_t seed)
        : corpus_(corpus), rng_(seed) {}

    Bytes next() {
        tools::ImageFile image = corpus_[pick(corpus_.size())];
        const int mutations = 1 + static_cast<int>(pick(4));
        bool raw_damage = false;
        for (int i = 0; i < mutations; ++i) {
            if (pick(10) == 0) {
                raw_damage = true;
                continue;
            }
            if (image.modules.empty()) break;
            mutate_code(image.modules[pick(image.modules.size())].code);
        }
        if (pick(8) == 0) image.area_sizes[pick(image.area_sizes.size())] = random_word();
        Bytes bytes = tools::write_image(image);
        if (raw_damage) damage_file(bytes);
        return bytes;
    }

  private:
    size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
    uint16_t random_word() { return static_cast<uint16_t>(rng_()); }
    // Mostly a real opcode, often near the end of the table or a number
    // just past it, since those are the edges the passes must hold.
    uint16_t random_opcode() {
        switch (pick(8)) {
            case 0:
                return static_cast<uint16_t>(interp::kOpcodeCount + pick(4));
            case 1:
                return static_cast<uint16_t>(interp::kOpcodeCount - 1 - pick(4));
            default:
                return static_cast<uint16_t>(pick(interp::kOpcodeCount));
        }
    }

    void mutate_code(Bytes& code) {
        if (code.size() < 2) {
            code.assign({0, 0});
            return;
        }
        const size_t words = code.size() / 2;
        const std::vector<size_t> starts = instruction_starts(code);
        switch (pick(9)) {
            case 0:  // a bit flip anywhere
                code[pick(code.size())] ^= static_cast<uint8_t>(1u << pick(8));
                break;
            case 1:
            case 2:  // one instruction becomes another opcode, operands kept
                put16(code, starts[pick(starts.size())], random_opcode());
                break;
            case 3:  // any word becomes an opcode number
                put16(code, 2 * pick(words), random_opcode());
                break;
            case 4:  // any word becomes a random word
                put16(code, 2 * pick(words), random_word());
                break;
            case 5:  // the module is cut short, at an instruction or anywhere
                code.resize(pick(2) ? starts[pick(starts.size())] : pick(code.size()));
                break;
            case 6: {  // a run of words from another image is spliced in
                const tools::ImageFile& other = corpus_[pick(corpus_.size())];
                if (other.modules.empty()) break;
                const Bytes& from = other.modules[pick(other.modules.size())].code;
                if (from.size() < 2) break;
                const size_t first = 2 * pick(from.size() / 2);
                const size_t count =
                    2 * (1 + pick(std::min<size_t>(16, (from.size() - first) / 2)));
                const size_t at = 2 * pick(words + 1);
                code.insert(code.begin() + static_cast<std::ptrdiff_t>(at),
                            from.begin() + static_cast<std::ptrdiff_t>(first),
                            from.begin() +
                                static_cast<std::ptrdiff_t>(std::min(first + count, from.size())));
                break;
            }
            case 7: {  // a run of words is duplicated
                const size_t first = 2 * pick(words);
                const size_t count = 2 * (1 + pick(std::min<size_t>(8, words - first / 2)));
                const Bytes run(code.begin() + static_cast<std::ptrdiff_t>(first),
                                code.begin() + static_cast<std::ptrdiff_t>(first + count));
                code.insert(code.begin() + static_cast<std::ptrdiff_t>(first), run.begin(),
                            run.end());
                break;
            }
            default: {  // a run of words is removed
                const size_t first = 2 * pick(words);
                const size_t count = 2 * (1 + pick(std::min<size_t>(8, words - first / 2)));
                code.erase(code.begin() + static_cast<std::ptrdiff_t>(first),
                           code.begin() + static_cast<std::ptrdiff_t>(first + count));
                break;
            }
        }
    }

    // Damage to the file itself: the header, the area sizes, the chunk
    // markers and counts, or the length of the file.
    void damage_file(Bytes& bytes) {
        if (bytes.size() < 2) return;
        switch (pick(3)) {
            case 0:
                bytes.resize(pick(bytes.size()));
                break;
            case 1: {
                const size_t at = 400 + pick(std::min<size_t>(bytes.size(), 120));
                if (at + 2 <= bytes.size()) put16(bytes, at, random_word());
                break;
            }
            default:
                bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
                break;
        }
    }

    const std::vector<tools::ImageFile>& corpus_;
    std::mt19937_64 rng_;
};

std::vector<tools::ImageFile> load_corpus(const fs::path& dir) {
    std::vector<tools::ImageFile> corpus;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".zasm") continue;
        if (entry.path().string().find("/include/") != std::string::npos) continue;
        const tools::AsmResult result = tools::assemble_file(entry.path().string());
        if (result.ok()) corpus.push_back(result.image);
    }
    return corpus;
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int usage() {
    std::fprintf(stderr,
                 "usage: link_fuzz [--seconds N] [--rounds N] [--seed N] CORPUS_DIR\n"
                 "       link_fuzz --replay FILE...\n");
    return 2;
}

int run(int argc, char** argv) {
    double seconds = 10;
    uint64_t rounds = 0;  // 0: as many as the time allows
    uint64_t seed = 1;
    bool replay = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--seconds" || arg == "--rounds" || arg == "--seed") {
            const char* v = value();
            if (!v) return usage();
            if (arg == "--seconds") seconds = std::strtod(v, nullptr);
            if (arg == "--rounds") rounds = std::strtoull(v, nullptr, 10);
            if (arg == "--seed") seed = std::strtoull(v, nullptr, 10);
        } else if (arg == "--replay") {
            replay = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty() || (!replay && paths.size() != 1)) return usage();

    const fs::path work = fs::temp_directory_path() / ("link-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path image_path = work / "PROG.EXE";

    if (replay) {
        for (const std::string& path : paths) {
            write_file(image_path, read_file(path));
            const std::string_view outcome = link_once(work);
            std::printf("%s: %.*s\n", path.c_str(), static_cast<int>(outcome.size()),
                        outcome.data());
        }
        fs::remove_all(work);
        return 0;
    }

    const std::vector<tools::ImageFile> corpus = load_corpus(paths[0]);
    if (corpus.empty()) {
        std::fprintf(stderr, "link_fuzz: no image assembles under %s\n", paths[0].c_str());
        return 2;
    }
    std::printf("link_fuzz: %zu corpus images, seed %llu; the image under test is %s\n",
                corpus.size(), static_cast<unsigned long long>(seed), image_path.c_str());
    std::fflush(stdout);

    Mutator mutator(corpus, seed);
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    uint64_t linked = 0;
    uint64_t malformed = 0;
    for (; rounds == 0 || done < rounds; ++done) {
        if (rounds == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                seconds)
            break;
        write_file(image_path, mutator.next());
        const std::string_view outcome = link_once(work);
        linked += outcome == "linked";
        malformed += outcome == "malformed";
    }
    std::printf("link_fuzz: %llu images, %llu linked, %llu malformed, no crash\n",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(linked),
                static_cast<unsigned long long>(malformed));
    fs::remove_all(work);
    return 0;
}

}  // namespace
}  // namespace zin

int main(int argc, char** argv) {
    return zin::run(argc, argv);
}
