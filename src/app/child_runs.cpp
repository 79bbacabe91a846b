#include "app/child_runs.h"

#include <memory>

#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "loader/startup.h"
#include "loader/state.h"
#include "pc/dos_calls.h"
#include "runtime/subsystems.h"

namespace zin::app {

namespace {

// What a nested run changes of the virtual PC's settings beyond the vectors
// and the break state, which its own exit puts back: the allocation
// strategy and the upper-memory link, which the run time's exit leaves at
// first fit without the link whatever they were before, and the processor
// stack for interrupts into machine code, which each run time sets in its
// own data segment (the child's is gone once it ends).
struct ParentSettings {
    explicit ParentSettings(pc::VirtualPc& pc) : pc_(pc), processor_stack_(pc.processor_stack()) {
        pc::Regs r;
        r.ax = 0x5800;
        pc_.int86(0x21, r);
        strategy_ = r.ax;
        r = pc::Regs{};
        r.ax = 0x5802;
        pc_.int86(0x21, r);
        linked_ = r.al() != 0;
    }
    ~ParentSettings() {
        pc_.set_processor_stack(processor_stack_);
        pc::Regs r;
        r.ax = 0x5803;
        r.bx = linked_ ? 1 : 0;
        pc_.int86(0x21, r);
        r = pc::Regs{};
        r.ax = 0x5801;
        r.bx = strategy_;
        pc_.int86(0x21, r);
    }
    ParentSettings(const ParentSettings&) = delete;
    ParentSettings& operator=(const ParentSettings&) = delete;

  private:
    pc::VirtualPc& pc_;
    pc::FarPtr processor_stack_;
    uint16_t strategy_ = 0;
    bool linked_ = false;
};

// The exit code of a run that could not get its process: the run time's
// own code for memory that is short.
constexpr uint8_t kNoMemoryExit = 0xF8;

pc::ChildEnd run_child(pc::VirtualPc& pc, std::atomic<interp::Machine*>& current) {
    // The file EXEC started is the program's own loader; it starts the run
    // time as its process, which finds the program's path in the loader's
    // environment.
    const ParentSettings settings(pc);
    const uint16_t psp = pc.dos().start_subprocess(16 + interp::dseg::kParagraphs);
    if (psp == 0) return {kNoMemoryExit};
    interp::Machine* parent = current.load();
    auto machine = std::make_unique<interp::Machine>(pc, psp, runtime::subsystems());
    if (parent) loader::state(*machine).warn = loader::state(*parent).warn;
    struct Current {
        std::atomic<interp::Machine*>& slot;
        interp::Machine* parent;
        ~Current() { slot.store(parent); }
    } restore{current, parent};
    current.store(machine.get());
    try {
        return {static_cast<uint8_t>(loader::run_process(*machine))};
    } catch (...) {
        // The run did not end in order (the host stops the whole session):
        // what its channels hold still reaches its files.
        interp::run_phase(*machine, interp::Phase::CloseStreams);
        pc.dos().close_process_files();
        throw;
    }
}

}  // namespace

pc::Subscription attach_child_runner(pc::VirtualPc& pc, std::atomic<interp::Machine*>& current) {
    pc::ProgramRunner runner;
    runner.claims = [](std::span<const uint8_t> header) {
        return loader::has_program_image_magic(header);
    };
    runner.run = [&pc, &current](const pc::ChildProgram&) { return run_child(pc, current); };
    return pc.dos().attach_program_runner(std::move(runner));
}

}  // namespace zin::app
