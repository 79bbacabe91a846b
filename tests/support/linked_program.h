// A program in zinasm source, assembled, loaded into a fresh Machine's DOS
// memory, linked by both link passes and run by the dispatch engine in
// process, without the start-up sequence around it. The test then sees how
// the run ended, what it printed and every variable and stack afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "data/string_heap.h"
#include "interp/core/data_segment.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "loader/layout.h"
#include "loader/startup.h"
#include "loader/state.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"
#include "tools/assembler.h"

namespace zin::testing {

struct Outcome {
    enum class Kind { Ended, Error, Exit };
    Kind kind = Kind::Ended;
    int code = 0;     // the ErrorCode (Error) or the exit code (Exit)
    std::string out;  // what reached the screen, CR LF as "\n"

    bool ended() const { return kind == Kind::Ended; }
    bool error(int n) const { return kind == Kind::Error && code == n; }
    bool exited(int n) const { return kind == Kind::Exit && code == n; }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    const char* kinds[] = {"ended", "error", "exit"};
    return os << kinds[static_cast<int>(o.kind)] << " " << o.code << " after output \"" << o.out
              << "\"";
}

class LinkedProgram {
  public:
    explicit LinkedProgram(std::string_view source)
        : psp_(pc_.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs)),
          machine_(std::make_unique<interp::Machine>(pc_, psp_, runtime::subsystems())),
          m(*machine_) {
        echo_ = pc_.attach_screen_echo([this](uint8_t b) {
            if (b != '\r') screen_ += static_cast<char>(b);
        });
        data::string_heap_init(m);
        const tools::AsmResult assembled = tools::assemble_source(source, "test.zasm");
        for (const auto& e : assembled.errors) ADD_FAILURE() << e.text();
        if (!assembled.ok()) return;
        const tools::ImageFile& image = assembled.image;
        for (int k = 0; k < loader::dseg::kAreaCount; ++k)
            loader::set_area_size(m, k, image.area_sizes[k]);
        loader::resize_far_areas(m);
        uint16_t count = 0;
        for (const auto& module : image.modules) {
            const pc::FarPtr block =
                loader::far_alloc(m, static_cast<uint32_t>(module.code.size()));
            m.mem.write_block(block.linear(), module.code);
            m.mem.write16(pc::FarPtr(m.ds_segment,
                                     static_cast<uint16_t>(loader::dseg::kModuleTable + 2 * count)),
                          block.segment);
            loader::state(m).module_sizes.push_back(static_cast<uint16_t>(module.code.size()));
            ++count;
        }
        m.mem.write16(pc::FarPtr(m.ds_segment, loader::dseg::kModuleCount), count);
        const pc::FarPtr stack = loader::far_alloc(m, 16384);
        m.interp_stack_segment = stack.segment;
        m.interp_stack_size = 16384;
        loader::link_program(m);
        interp::clear_program_data(m);
        linked_ = true;
    }

    Outcome run() {
        Outcome outcome;
        if (!linked_) {
            outcome.kind = Outcome::Kind::Error;
            outcome.code = -1000;
            return outcome;
        }
        try {
            interp::start_interpreter(m, loader::module_segment(m, 0), 0);
        } catch (const interp::RecoveryReturn& back) {
            outcome.kind = Outcome::Kind::Error;
            outcome.code = back.value;
        } catch (const interp::ProcessExit& exit) {
            outcome.kind = Outcome::Kind::Exit;
            outcome.code = exit.code & 0xFF;
        }
        outcome.out = screen_;
        return outcome;
    }

    // Data-segment offset of the element `index` of near area `area`
    // (variables are laid out in the order of their declarations).
    uint16_t near_var(int area, int index = 0) const {
        return static_cast<uint16_t>(loader::state(m).near_area_bases[area] +
                                     index * loader::dseg::kAreaElementSizeTable[area]);
    }
    int32_t long_var(int index) const {
        return static_cast<int32_t>(interp::ds_read32(m, near_var(1, index)));
    }
    // The bytes of global string variable `index`.
    std::string string_var(int index) {
        return data::string_copy(m, data::string_variable(m, static_cast<uint16_t>(4 * index)));
    }
    // Slots in use above the evaluation stack's base.
    int depth() const { return (m.sp - interp::dseg::kEvalStackBase) / 8; }

  private:
    pc::VirtualPc pc_;
    uint16_t psp_;
    std::unique_ptr<interp::Machine> machine_;
    std::string screen_;
    pc::Subscription echo_;
    bool linked_ = false;

  public:
    interp::Machine& m;
};

}  // namespace zin::testing
