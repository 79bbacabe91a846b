/*
 * Sets up a machine over a virtual PC and passes control from core code to the subsystems.
 * Construction gives the opcodes their handlers and then lets each subsystem attach; the phase and
 * console functions here later call whatever hooks are installed. Errors leave a handler as an
 * exception. In the opcode-count build, destruction also prints the collected statistics.
 */
#include "interp/core/machine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"

namespace zin::interp {

// The data segment starts 0x10 paragraphs (256 bytes) above the PSP: for psp 0x1000, ds_segment is
// 0x1010 and ds points at linear address 0x10100.
Machine::Machine(pc::VirtualPc& pc_in, uint16_t psp, std::span<const Subsystem> subsystems)
    : pc(pc_in),
      mem(pc_in.memory()),
      psp_segment(psp),
      ds_segment(static_cast<uint16_t>(psp + 0x10)),
      ds(pc_in.memory().raw(uint32_t{static_cast<uint16_t>(psp + 0x10)} << 4)),
      handlers(new std::atomic<Handler>[kHandlerSlots]),
      class_tags(new HandlerClassTag[kHandlerSlots]),
      serving_handlers(new std::atomic<Handler>[kHandlerSlots]),
      dispatch_table(handlers.get()) {
    register_all_opcodes(*this);
    for (const Subsystem& subsystem : subsystems) subsystem.attach(*this);
}

#ifdef ZIN_OPCOUNT
namespace {

// The most frequent opcodes and pairs of consecutive opcodes, to standard
// error, for a machine that executed anything.
void print_counts(const Machine& m) {
    std::vector<std::pair<uint64_t, uint32_t>> singles;
    std::vector<std::pair<uint64_t, uint32_t>> pairs;
    uint64_t total = 0;
    for (uint32_t r = 0; r < kHandlerSlots; ++r) {
        const uint16_t op = m.opcode_of_reference(static_cast<uint16_t>(r));
        // References that map to no opcode are left out of the total too, so the percentages
        // relate to real opcodes.
        if (m.executed[r] == 0 || op >= kOpcodeCount) continue;
        singles.emplace_back(m.executed[r], op);
        total += m.executed[r];
    }
    if (total == 0) return;
    // The index packs a pair as first * kOpcodeCount + second, so 2133 is opcode 2 followed by
    // opcode 5; the division and remainder below undo it.
    for (uint32_t i = 0; i < kOpcodeCount * kOpcodeCount; ++i)
        if (m.executed_pairs[i]) pairs.emplace_back(m.executed_pairs[i], i);
    std::sort(singles.rbegin(), singles.rend());
    std::sort(pairs.rbegin(), pairs.rend());
    auto name = [](uint32_t op) {
        const std::string_view n = op_info(static_cast<uint16_t>(op)).mnemonic;
        return std::string(n);
    };
    std::fprintf(stderr, "opcode counts: %llu instructions\n",
                 static_cast<unsigned long long>(total));
    for (size_t i = 0; i < singles.size() && i < 40; ++i)
        std::fprintf(stderr, "%12llu %5.1f%%  %s\n",
                     static_cast<unsigned long long>(singles[i].first),
                     100.0 * static_cast<double>(singles[i].first) / static_cast<double>(total),
                     name(singles[i].second).c_str());
    std::fprintf(stderr, "pairs:\n");
    for (size_t i = 0; i < pairs.size() && i < 40; ++i)
        std::fprintf(stderr, "%12llu %5.1f%%  %s %s\n",
                     static_cast<unsigned long long>(pairs[i].first),
                     100.0 * static_cast<double>(pairs[i].first) / static_cast<double>(total),
                     name(pairs[i].second / kOpcodeCount).c_str(),
                     name(pairs[i].second % kOpcodeCount).c_str());
}

}  // namespace

// The body runs before the members are destroyed, so the counters are still readable.
Machine::~Machine() {
    print_counts(*this);
}
#else
Machine::~Machine() = default;
#endif

[[noreturn]] void raise_error(Machine&, ErrorCode code) {
    throw RuntimeError{code};
}

// Steps run in the order they are stored; one that throws keeps the later ones from running.
void run_phase(Machine& m, Phase phase) {
    for (const Step step : m.hooks.steps[static_cast<size_t>(phase)]) step(m);
}

void clear_program_data(Machine& m) {
    run_phase(m, Phase::ClearProgramData);
}

void close_all_channels(Machine& m) {
    run_phase(m, Phase::CloseChannels);
}

// Without a console hook the bytes are dropped silently.
void print_bytes(Machine& m, std::span<const uint8_t> bytes) {
    if (m.hooks.console_output) m.hooks.console_output(m, bytes);
}

}  // namespace zin::interp
