// Compiled programs run through EXEC as nested runs: what the parent finds
// of the virtual PC once its child has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/child_runs.h"
#include "interp/core/data_segment.h"
#include "pc/dos_calls.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"
#include "tools/assembler.h"
#include "tools/image_file.h"

namespace zin::app {
namespace {

namespace fs = std::filesystem;
using pc::FarPtr;
using pc::Regs;

// Starts a small compiled program through DOS EXEC from a parent machine and checks that the
// parent's DOS settings, vectors, stack and process are as it left them. SetUp builds the virtual
// PC and the parent, attaches the child runner and writes this source, assembled, as CHILD.EXE to
// the folder mounted as drive C. exec_child lays out the EXEC operands in the parent's data
// segment and raises interrupt 21h. The child shows that it ran by its text on the echoed screen
// and by the 4 it ends with.
constexpr char kChild[] = R"(
    statement
    print_text "child"
    push_word_const 4
    op955
    end_program
)";

class ChildRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zinrun-child-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        pc::PcConfig config;
        config.clock = pc::ClockMode::Virtual;
        config.drives.emplace_back(2, dir_);
        pc_ = std::make_unique<pc::VirtualPc>(config);
        echo_ = pc_->attach_screen_echo([this](uint8_t b) { screen_ += static_cast<char>(b); });
        const uint16_t psp = pc_->dos().create_process(
            "C:\\PROG.EXE", "", {"COMSPEC=C:\\COMMAND.COM"}, interp::dseg::kParagraphs);
        parent_ = std::make_unique<interp::Machine>(*pc_, psp, runtime::subsystems());
        // The runner shares this atomic pointer with the fixture, so it has to name the parent
        // before a child is started.
        current_.store(parent_.get());
        runner_ = attach_child_runner(*pc_, current_);
        const tools::AsmResult assembled = tools::assemble_source(kChild, "child.zasm");
        ASSERT_TRUE(assembled.errors.empty());
        const std::vector<uint8_t> bytes = tools::write_image(assembled.image);
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // EXEC opens it.
        std::ofstream(dir_ / "CHILD.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override {
        // Torn down from the user to the used: the runner, then the parent, then the PC that both
        // were built on.
        runner_.reset();
        parent_.reset();
        pc_.reset();
        fs::remove_all(dir_);
    }

    // EXEC of CHILD.EXE with the parameter block in the parent's data
    // segment, as the parent's opcode builds it.
    Regs exec_child() {
        pc::Memory& mem = pc_->memory();
        const uint16_t ds = parent_->ds_segment;
        const std::string name = "CHILD.EXE";
        for (size_t i = 0; i < name.size(); ++i)
            mem.write8(FarPtr(ds, static_cast<uint16_t>(0x8000 + i)), name[i]);
        // DOS takes the file name as a zero-terminated string.
        mem.write8(FarPtr(ds, static_cast<uint16_t>(0x8000 + name.size())), 0);
        // An empty command tail: length byte 0, then the carriage return that ends it.
        mem.write8(FarPtr(ds, 0x8100), 0);
        mem.write8(FarPtr(ds, 0x8101), 0x0D);
        // The parameter block: environment segment 0 gives the child a copy of the parent's, then
        // come far pointers to the command tail at offset 2 and to the two file control blocks at
        // 6 and 0Ah.
        mem.write16(FarPtr(ds, 0x8200), 0);
        mem.write_far(FarPtr(ds, 0x8202), FarPtr(ds, 0x8100));
        mem.write_far(FarPtr(ds, 0x8206), FarPtr(ds, 0x8300));
        mem.write_far(FarPtr(ds, 0x820A), FarPtr(ds, 0x8300));
        Regs r;
        // Function 4B00h loads and executes; DS:DX points to the name, ES:BX to the parameter
        // block.
        r.ax = 0x4B00;
        r.ds = r.es = ds;
        r.dx = 0x8000;
        r.bx = 0x8200;
        pc_->int86(0x21, r);
        return r;
    }

    fs::path dir_;
    std::unique_ptr<pc::VirtualPc> pc_;
    std::unique_ptr<interp::Machine> parent_;
    std::atomic<interp::Machine*> current_{nullptr};
    pc::Subscription runner_;
    pc::Subscription echo_;
    std::string screen_;
};

TEST_F(ChildRunTest, TheParentsSettingsOutliveItsChild) {
    // The parent as a running program has set them: best fit from upper
    // memory, break checking on, its own vectors.
    ASSERT_TRUE(pc::dos::set_allocation_strategy(*pc_, pc::dos::Strategy::BestFit).ok());
    static_cast<void>(pc::dos::exchange_break_checking(*pc_, 1));
    // The addresses are mere markers, distinct so that swapped or reset vectors show.
    pc::dos::set_vector(*pc_, 0x1B, FarPtr(0x1234, 0x0010));
    pc::dos::set_vector(*pc_, 0x24, FarPtr(0x1234, 0x0020));
    const FarPtr processor_stack = pc_->processor_stack();
    const uint16_t psp = pc_->dos().current_psp();

    const Regs r = exec_child();
    ASSERT_FALSE(r.carry()) << r.ax;
    EXPECT_NE(screen_.find("child"), std::string::npos);
    Regs code;
    // Function 4Dh returns the exit code in AL and the kind of ending in AH, so a whole AX of 4
    // also means that the child ended normally.
    code.ax = 0x4D00;
    pc_->int86(0x21, code);
    EXPECT_EQ(code.ax, 4);

    EXPECT_EQ(pc_->processor_stack(), processor_stack);
    Regs strategy;
    strategy.ax = 0x5800;
    pc_->int86(0x21, strategy);
    EXPECT_EQ(strategy.ax, static_cast<uint16_t>(pc::dos::Strategy::BestFit));
    // The exchange returns the setting it replaces, so 1 here means that checking was still on.
    EXPECT_EQ(pc::dos::exchange_break_checking(*pc_, 1), 1);
    EXPECT_EQ(pc::dos::vector(*pc_, 0x1B), FarPtr(0x1234, 0x0010));
    EXPECT_EQ(pc::dos::vector(*pc_, 0x24), FarPtr(0x1234, 0x0020));
    EXPECT_EQ(pc_->dos().current_psp(), psp);
    EXPECT_EQ(pc_->dos().nested_processes(), 0u);
    // The pointer must lead back to the parent, as the child's machine is gone by now.
    EXPECT_EQ(current_.load(), parent_.get());
}

}  // namespace
}  // namespace zin::app
