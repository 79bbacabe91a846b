// The virtual PC: memory bounds, vectors and services, what attaches to it
// and detaches again, the BIOS data area, the DOS memory arena, drives and
// file handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::pc {
namespace {

namespace fs = std::filesystem;

TEST(Memory, EveryAddressStaysInside) {
    VirtualPc pc;
    auto& mem = pc.memory();
    mem.write32(FarPtr(0xFFFF, 0xFFFE), 0x11223344);
    EXPECT_EQ(mem.read32(FarPtr(0xFFFF, 0xFFFE)), 0x11223344u);
    mem.write8(0xFFFFFFFFu, 1);  // a made-up linear address wraps into the array
    EXPECT_EQ(FarPtr(0xFFFF, 0xFFFF).linear(), 0x10FFEFu);
    // The ROM ignores writes.
    const uint8_t before = mem.read8(FarPtr(0xF000, 0xFFFE));
    mem.write8(FarPtr(0xF000, 0xFFFE), before ^ 0xFF);
    EXPECT_EQ(mem.read8(FarPtr(0xF000, 0xFFFE)), before);
}

// Small writes report watched code exactly by paragraph, before, inside,
// between and after two watched spans and across the wrap of the array.
TEST(Memory, SmallWritesIntoWatchedCodeAreNoted) {
    Memory mem;
    EXPECT_FALSE(mem.note_small_write(0x20000, 8));
    mem.watch_code(0x20008, 0x20100);  // paragraphs 2000h to 200Fh
    mem.watch_code(0x30000, 0x30011);  // paragraphs 3000h and 3001h
    const struct {
        uint32_t linear;
        uint32_t count;
        bool noted;
    } writes[] = {
        {0x1FFF8, 8, false},
        {0x1FFF9, 8, true},
        {0x20000, 1, true},
        {0x200FF, 1, true},
        {0x20100, 16, false},
        {0x28000, 8, false},
        {0x2FFF0, 16, false},
        {0x2FFF1, 16, true},
        {0x3001F, 1, true},
        {0x30020, 8, false},
        {0x10FFFF, 1, false},
        // Past the end of the array the address wraps onto the watched span.
        {kMemorySize + 0x20010, 4, true},
        {kMemorySize + 0x21000, 4, false},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.linear);
        mem.clear_code_written();
        EXPECT_EQ(mem.note_small_write(w.linear, w.count), w.noted);
        EXPECT_EQ(mem.code_written(), w.noted);
    }
    mem.unwatch_code();
    EXPECT_FALSE(mem.note_small_write(0x20000, 8));
    EXPECT_FALSE(mem.note_small_write(kMemorySize + 0x20010, 4));
}

TEST(Interrupts, VectorsCanBeSavedReplacedAndChained) {
    VirtualPc pc;
    auto& ints = pc.interrupts();
    int calls = 0;
    const ServiceStub first = ints.register_service("first", [&](Regs& r) {
        ++calls;
        r.ax = 1;
    });
    ints.set_vector(0x60, first.address);
    const FarPtr saved = ints.vector(0x60);
    const ServiceStub second = ints.register_service("second", [&, saved](Regs& r) {
        r.bx = 2;
        ints.call_handler(saved, r);
    });
    ints.set_vector(0x60, second.address);
    Regs r;
    pc.int86(0x60, r);
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(calls, 1);
    // The vector table is memory: a program can point it at an IRET.
    pc.memory().write_far(FarPtr(0, 0x60 * 4), Interrupts::kIretStub);
    pc.int86(0x60, r);
    EXPECT_EQ(calls, 1);
    // Machine code without a processor bridge ends the run.
    pc.memory().write_far(FarPtr(0, 0x60 * 4), FarPtr(0x2000, 0));
    EXPECT_THROW(pc.int86(0x60, r), HaltError);
}

// ---- attachments ----

struct Probe : PortDevice, MemoryWindow, HostFrontEnd {
    int calls = 0;
    uint8_t read_port(uint16_t) override { return ++calls, 0x5A; }
    void write_port(uint16_t, uint8_t) override { ++calls; }
    uint8_t read(uint32_t) override { return ++calls, 0xA5; }
    void write(uint32_t, uint8_t) override { ++calls; }
    void service(VirtualPc&) override { ++calls; }
    void wait(VirtualPc&, uint32_t) override {}
    uint32_t frame_interval_us() const override { return 1000; }
};

// One subscription of each kind, in the order of `use_each`.
struct Attachments {
    static constexpr int kCount = 8;
    enum Kind { kPorts, kWindow, kFrontEnd, kService, kSpeaker, kFeed, kEcho, kMachineCode };

    Attachments(VirtualPc& pc, Probe& probe) {
        all[kPorts] = pc.ports().attach(0x300, 0x301, probe);
        all[kWindow] = pc.memory().attach_window(probe, 0xA0000, 0xB0000);
        all[kFrontEnd] = pc.attach_front_end(probe);
        all[kService] =
            pc.interrupts().install_service(0x60, "probe", [&](Regs&) { ++probe.calls; });
        all[kSpeaker] =
            pc.timer().add_speaker_listener([&](uint64_t, const SpeakerOutput&) { ++probe.calls; });
        all[kFeed] = pc.keyboard().attach_feed({[&] { ++probe.calls; }, {}, {}});
        all[kEcho] = pc.attach_screen_echo([&](uint8_t) { ++probe.calls; });
        all[kMachineCode] =
            pc.interrupts().attach_machine_code([&](FarPtr, Regs&) { ++probe.calls; });
    }

    std::array<Subscription, kCount> all;
};

// Each use reaches the probe exactly while its subscription is attached.
void use_each(VirtualPc& pc, std::array<int, Attachments::kCount>& reached, Probe& probe) {
    const std::function<void()> uses[Attachments::kCount] = {
        [&] { pc.ports().read8(0x300); },
        [&] { pc.memory().read8(0xA0010); },
        [&] { pc.service(); },
        [&] {
            Regs r;
            pc.int86(0x60, r);
        },
        [&] {
            pc.ports().write8(0x61, 0x03);  // the speaker on, then off
            pc.ports().write8(0x61, 0x00);
        },
        [&] { (void)pc.keyboard().peek(); },
        [&] { pc.echo_screen_text('x'); },
        [&] {
            Regs r;
            pc.interrupts().call_handler(FarPtr(0x2000, 0), r);
        },
    };
    for (int i = 0; i < Attachments::kCount; ++i) {
        const int before = probe.calls;
        try {
            uses[i]();
        } catch (const HaltError&) {
            // machine code without a bridge
        }
        reached[i] = probe.calls - before;
    }
}

TEST(Subscription, EachAttachmentLastsAsLongAsItsSubscription) {
    VirtualPc pc;
    Probe probe;
    Attachments attached(pc, probe);
    std::array<int, Attachments::kCount> reached{};
    use_each(pc, reached, probe);
    for (int i = 0; i < Attachments::kCount; ++i) {
        EXPECT_TRUE(attached.all[i].attached()) << i;
        EXPECT_GT(reached[i], 0) << "attachment " << i << " is not reached";
    }

    // A moved subscription carries the attachment; the emptied one is inert.
    Subscription moved = std::move(attached.all[Attachments::kService]);
    EXPECT_FALSE(attached.all[Attachments::kService].attached());
    attached.all[Attachments::kService].reset();
    const int before = probe.calls;
    Regs r;
    pc.int86(0x60, r);
    EXPECT_EQ(probe.calls, before + 1);

    moved.reset();
    for (int i = 0; i < Attachments::kCount; ++i) attached.all[i].reset();
    use_each(pc, reached, probe);
    for (int i = 0; i < Attachments::kCount; ++i)
        EXPECT_EQ(reached[i], 0) << "attachment " << i << " is still reached";
    // The detached service's stub is an IRET: the vector still pointing at it
    // does nothing, and its unused ports read as an empty bus.
    EXPECT_EQ(pc.memory().read8(pc.interrupts().vector(0x60)), 0xCF);
    EXPECT_EQ(pc.ports().read8(0x300), 0xFF);
}

// A later attachment to the same place replaces the earlier one; the earlier
// subscription's end then leaves the later attachment in place.
TEST(Subscription, EndingAReplacedAttachmentKeepsItsSuccessor) {
    VirtualPc pc;
    Probe first, second;
    Subscription old_window = pc.memory().attach_window(first, 0xA0000, 0xB0000);
    Subscription old_front_end = pc.attach_front_end(first);
    Subscription old_ports = pc.ports().attach(0x300, 0x300, first);
    const Subscription window = pc.memory().attach_window(second, 0xA0000, 0xB0000);
    const Subscription front_end = pc.attach_front_end(second);
    const Subscription ports = pc.ports().attach(0x300, 0x300, second);
    old_window.reset();
    old_front_end.reset();
    old_ports.reset();
    pc.memory().read8(0xA0000);
    pc.service();
    pc.ports().read8(0x300);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 3);
}

// Subscriptions that outlive their VirtualPc (a front end or fixture that
// is torn down after it) end without touching it.
TEST(Subscription, OutlivingTheVirtualPcIsSafe) {
    Probe probe;
    auto pc = std::make_unique<VirtualPc>();
    Attachments attached(*pc, probe);
    Subscription reassigned = pc->attach_front_end(probe);
    pc.reset();
    for (int i = 0; i < Attachments::kCount; ++i) EXPECT_FALSE(attached.all[i].attached()) << i;
    reassigned = Subscription();
    attached.all[Attachments::kPorts].reset();
}

TEST(Dos, VectorServicesAndBreakState) {
    VirtualPc pc;
    Regs r;
    r.ax = 0x2561;
    r.ds = 0x1234;
    r.dx = 0x5678;
    pc.int86(0x21, r);
    r = {};
    r.ax = 0x3561;
    pc.int86(0x21, r);
    EXPECT_EQ(r.es, 0x1234);
    EXPECT_EQ(r.bx, 0x5678);
    r = {};
    r.ax = 0x3302;
    r.set_dl(1);
    pc.int86(0x21, r);
    EXPECT_EQ(r.dl(), 0);
    r.ax = 0x3300;
    pc.int86(0x21, r);
    EXPECT_EQ(r.dl(), 1);
}

TEST(Dos, PrintStringGoesToTheScreen) {
    VirtualPc pc;
    std::string echoed;
    const Subscription echo =
        pc.attach_screen_echo([&](uint8_t b) { echoed += static_cast<char>(b); });
    const char text[] = "Hi\r\n$";
    pc.memory().write_block(FarPtr(0x2000, 0).linear(),
                            std::span(reinterpret_cast<const uint8_t*>(text), 5));
    Regs r;
    r.set_ah(0x09);
    r.ds = 0x2000;
    pc.int86(0x21, r);
    EXPECT_EQ(echoed, "Hi\r\n");
    EXPECT_EQ(pc.memory().read8(FarPtr(0xB800, 0)), 'H');
    EXPECT_EQ(pc.memory().read8(FarPtr(0xB800, 2)), 'i');
    EXPECT_EQ(pc.memory().read16(FarPtr(0x40, 0x50)), 0x0100);  // row 1, column 0
}

// The data area as a program PEEKs it: the power-on values at their linear
// addresses, the same through the view, and each field as wide as it is.
TEST(BiosDataArea, FieldsSitWhereProgramsLookForThem) {
    VirtualPc pc;
    const Memory& mem = pc.memory();
    const BiosDataArea bda = pc.bda();
    struct Case {
        uint32_t linear;
        int bytes;
        uint32_t at_power_on;
        uint32_t through_view;
    };
    const Case cases[] = {
        {0x410, 2, 0x0023, bda.equipment()},
        {0x413, 2, 640, bda.memory_size_kb()},
        {0x41A, 2, 0x001E, bda.key_buffer_head()},
        {0x41C, 2, 0x001E, bda.key_buffer_tail()},
        {0x480, 2, 0x001E, bda.key_buffer_start()},
        {0x482, 2, 0x003E, bda.key_buffer_end()},
        {0x449, 1, 3, bda.video_mode()},
        {0x44A, 2, 80, bda.columns()},
        {0x44C, 2, 4096, bda.page_size()},
        {0x460, 2, 0x0607, bda.cursor_shape()},
        {0x463, 2, 0x3D4, bda.crtc_base()},
        {0x465, 1, 0x29, bda.mode_control()},
        {0x484, 1, 24, bda.rows_minus_one()},
        {0x485, 2, 16, bda.char_height()},
    };
    for (const Case& c : cases) {
        const uint32_t raw = c.bytes == 1 ? mem.read8(c.linear) : mem.read16(c.linear);
        EXPECT_EQ(raw, c.at_power_on) << std::hex << c.linear;
        EXPECT_EQ(c.through_view, c.at_power_on) << std::hex << c.linear;
    }

    BiosDataArea view = pc.bda();
    view.set_tick_count(0x11223344);
    EXPECT_EQ(mem.read32(0x46C), 0x11223344u);
    view.set_keyboard_flags(0xFF);
    EXPECT_EQ(mem.read8(0x418), 0) << "the flags byte spilled into the next one";
    view.set_cursor_position(9, 0x0A0B);  // pages wrap at 8
    EXPECT_EQ(mem.read16(0x452), 0x0A0B);
    view.set_printer_port(1, 0x278);
    view.set_serial_port(3, 0x2E8);
    EXPECT_EQ(mem.read16(0x40A), 0x278);
    EXPECT_EQ(mem.read16(0x406), 0x2E8);
}

// A function number without an entry in its service's table gets that
// service's answer for unknown functions, and nothing else changes.
TEST(Services, UnknownFunctionsAnswerAsTheirServiceDoes) {
    struct Case {
        uint8_t interrupt;
        uint16_t ax;
        uint16_t ax_after;
        bool carry_after;
    };
    const Case cases[] = {
        {0x21, 0x0100, 0x0001, true},   // DOS: AL = 0, then invalid function
        {0x21, 0x3307, 0x33FF, false},  // DOS 33h: AL = FFh
        {0x21, 0x5807, 0x0001, true},   // DOS 58h: invalid function
        {0x10, 0x7F12, 0x7F12, false},  // the BIOS services leave it all
        {0x14, 0x7F12, 0x7F12, false}, {0x16, 0x7F12, 0x7F12, false}, {0x1A, 0x7F12, 0x7F12, false},
        {0x17, 0x7F12, 0x0812, false},  // the printer still reports its status
    };
    for (const Case& c : cases) {
        VirtualPc pc;
        Regs r;
        r.ax = c.ax;
        r.bx = 0x1234;
        r.cx = 0x5678;
        pc.int86(c.interrupt, r);
        EXPECT_EQ(r.ax, c.ax_after) << std::hex << int{c.interrupt} << " " << c.ax;
        EXPECT_EQ(r.carry(), c.carry_after) << std::hex << int{c.interrupt} << " " << c.ax;
        EXPECT_EQ(r.bx, 0x1234);
        EXPECT_EQ(r.cx, 0x5678);
    }
}

class Arena : public ::testing::Test {
  protected:
    Regs call(uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.es = es;
        pc.int86(0x21, r);
        return r;
    }
    uint16_t alloc(uint16_t paras) {
        const Regs r = call(0x4800, paras);
        EXPECT_FALSE(r.carry());
        return r.ax;
    }
    void SetUp() override {
        // The allocations below belong to a process, as they always do.
        Regs r;
        r.ax = 0x4800;
        r.bx = 1;
        pc.int86(0x21, r);
        first = r.ax;
        pc.dos().arena().free(first);
    }
    VirtualPc pc;
    uint16_t first = 0;
};

TEST_F(Arena, AllocateFreeAndResizeOnTheChain) {
    const uint16_t a = alloc(16);
    const uint16_t b = alloc(16);
    EXPECT_EQ(b, a + 17);
    EXPECT_EQ(pc.memory().read8(FarPtr(a - 1, 0)), 'M');
    EXPECT_FALSE(call(0x4900, 0, a).carry());
    // First fit finds the hole again.
    EXPECT_EQ(alloc(8), a);
    // Growing into a used neighbour fails and reports what fits.
    const Regs grow = call(0x4A00, 64, a);
    EXPECT_TRUE(grow.carry());
    EXPECT_EQ(grow.ax, 8);
    EXPECT_EQ(grow.bx, 16);  // its own 8, the free 7 behind it and that hole's MCB
    EXPECT_FALSE(call(0x4A00, 16, a).carry());
    EXPECT_EQ(pc.memory().read16(FarPtr(a - 1, 3)), 16);
    // Too much memory: error 8 and the largest block.
    const Regs huge = call(0x4800, 0xFFFF);
    EXPECT_TRUE(huge.carry());
    EXPECT_EQ(huge.ax, 8);
    EXPECT_GT(huge.bx, 0x9000);
    // A segment that is no block.
    EXPECT_EQ(call(0x4900, 0, 0x5000).ax, 9);
}

TEST_F(Arena, StrategiesAndUpperMemory) {
    EXPECT_EQ(call(0x5800).ax, 0);
    EXPECT_EQ(call(0x5802).al(), 0);
    // Last fit takes the top of conventional memory.
    EXPECT_FALSE(call(0x5801, 2).carry());
    const uint16_t top = alloc(16);
    EXPECT_EQ(top + 16, DosMemory::kLastConventionalMcb);
    // Upper memory first, once linked.
    EXPECT_FALSE(call(0x5803, 1).carry());
    EXPECT_FALSE(call(0x5801, 0x81).carry());
    EXPECT_EQ(call(0x5802).al(), 1);
    EXPECT_EQ(pc.memory().read8(FarPtr(DosMemory::kLastConventionalMcb, 0)), 'M');
    const uint16_t high = alloc(16);
    EXPECT_GT(high, DosMemory::kFirstUpperMcb);
    EXPECT_EQ(call(0x5800).ax, 0x81);
    // Unlinking hides upper memory again.
    EXPECT_FALSE(call(0x5803, 0).carry());
    EXPECT_FALSE(call(0x5801, 0).carry());
    EXPECT_EQ(pc.memory().read8(FarPtr(DosMemory::kLastConventionalMcb, 0)), 'Z');
    EXPECT_LT(alloc(16), DosMemory::kLastConventionalMcb);
    EXPECT_TRUE(call(0x5801, 7).carry());
    EXPECT_TRUE(call(0x5803, 2).carry());
}

// A freed block just below the free end of the chain merges with it while
// the next allocation walks the chain; the walk must then stop at the merged
// block, which has become the last one.
TEST_F(Arena, FreedBlockBeforeTheFreeEndMergesDuringTheWalk) {
    EXPECT_FALSE(call(0x5803, 1).carry());
    EXPECT_FALSE(call(0x5801, 0x81).carry());
    const uint16_t a = alloc(16);
    const uint16_t b = alloc(16);
    EXPECT_GT(a, DosMemory::kFirstUpperMcb);
    EXPECT_FALSE(call(0x4900, 0, b).carry());
    // Too big for upper memory: the walk goes past the merged block and on
    // to conventional memory.
    const Regs r = call(0x4800, 0x4000);
    EXPECT_FALSE(r.carry()) << "error " << r.ax;
    EXPECT_LT(r.ax, DosMemory::kLastConventionalMcb);
    EXPECT_EQ(alloc(16), b);
}

class DriveFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zinrun-pc-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "Sub");
        fs::create_directories(root / "outside");
        std::ofstream(root / "c" / "readme.txt") << "hello";
        std::ofstream(root / "c" / "A very long name.text") << "x";
        std::ofstream(root / "c" / "Sub" / "DATA.BIN") << "0123456789";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        fs::create_symlink(root / "outside", root / "c" / "link");
        PcConfig config;
        config.drives.emplace_back(2, root / "c");
        pc = std::make_unique<VirtualPc>(config);
        pc->dos().create_process("C:\\P.EXE", "", {}, 16);
    }
    void TearDown() override { fs::remove_all(root); }
    Regs dos(uint16_t ax, const std::string& name = "", uint16_t bx = 0, uint16_t cx = 0) {
        const std::string z = name + '\0';
        pc->memory().write_block(FarPtr(0x3000, 0).linear(),
                                 std::span(reinterpret_cast<const uint8_t*>(z.data()), z.size()));
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.ds = 0x3000;
        r.dx = 0;
        pc->int86(0x21, r);
        return r;
    }
    fs::path root;
    std::unique_ptr<VirtualPc> pc;
};

TEST_F(DriveFolder, NamesResolveCaseInsensitivelyAndNeverLeaveTheDrive) {
    const auto& drives = pc->dos().drives();
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"C:\\README.TXT", true},        {"readme.txt", true},         {"C:\\SUB\\data.bin", true},
        {"C:/sub/../README.TXT", true},  {"..\\..\\README.TXT", true}, {"AVERYL~1.TEX", true},
        {"C:\\LINK\\SECRET.TXT", false}, {"C:\\NOPE.TXT", false},      {"D:\\README.TXT", false}};
    for (const Case& c : cases) {
        auto r = drives.resolve(c.path, true);
        EXPECT_EQ(std::holds_alternative<ResolvedPath>(r), c.found) << c.path;
    }
    EXPECT_EQ(drives.dos_path_of(root / "c" / "Sub" / "DATA.BIN"), "C:\\SUB\\DATA.BIN");
    EXPECT_EQ(drives.dos_path_of(root / "outside" / "secret.txt"), std::nullopt);
}

TEST_F(DriveFolder, FileHandlesReadSeekWriteAndClose) {
    Regs r = dos(0x3D00, "SUB\\DATA.BIN");
    ASSERT_FALSE(r.carry());
    const uint16_t handle = r.ax;
    r = dos(0x4201, "", handle, 0);  // seek from the current position by CX:DX = 0:0
    Regs seek;
    seek.ax = 0x4200;
    seek.bx = handle;
    seek.dx = 4;
    pc->int86(0x21, seek);
    EXPECT_EQ(seek.ax, 4);
    Regs read;
    read.ax = 0x3F00;
    read.bx = handle;
    read.cx = 100;
    read.ds = 0x3100;
    pc->int86(0x21, read);
    EXPECT_EQ(read.ax, 6);
    EXPECT_EQ(pc->memory().read8(FarPtr(0x3100, 0)), '4');
    EXPECT_FALSE(dos(0x3E00, "", handle).carry());
    EXPECT_EQ(dos(0x3E00, "", handle).ax, kDosInvalidHandle);
    EXPECT_EQ(dos(0x3D00, "MISSING.TXT").ax, kDosFileNotFound);
    EXPECT_EQ(dos(0x3D00, "NODIR\\X.TXT").ax, kDosPathNotFound);
    // Creating writes an upper-case host file inside the drive.
    r = dos(0x3C00, "new.txt");
    ASSERT_FALSE(r.carry());
    const char data[] = "abc";
    pc->memory().write_block(FarPtr(0x3100, 0).linear(),
                             std::span(reinterpret_cast<const uint8_t*>(data), 3));
    Regs write;
    write.ax = 0x4000;
    write.bx = r.ax;
    write.cx = 3;
    write.ds = 0x3100;
    pc->int86(0x21, write);
    EXPECT_EQ(write.ax, 3);
    dos(0x3E00, "", r.ax);
    std::ifstream in(root / "c" / "NEW.TXT");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(dos(0x3C00, "LINK\\EVIL.TXT").carry());
    EXPECT_FALSE(fs::exists(root / "outside" / "EVIL.TXT"));
}

// ---- the expanded-memory manager ----

namespace ems_test {

Regs ems_call(VirtualPc& pc, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    pc.int86(0x67, r);
    return r;
}

// The device name at offset 0Ah of the INT 67h vector's segment.
std::string device_name(VirtualPc& pc) {
    const FarPtr vector = pc.interrupts().vector(0x67);
    std::string name;
    for (uint16_t i = 0; i < 8; ++i)
        name.push_back(static_cast<char>(pc.memory().read8(FarPtr(vector.segment, 0x0A + i))));
    return name;
}

PcConfig with_ems(uint32_t kb) {
    PcConfig config;
    config.ems_kb = kb;
    return config;
}

}  // namespace ems_test

TEST(Ems, FoundByItsDeviceNameOnlyWhenPresent) {
    using namespace ems_test;
    VirtualPc with(with_ems(2048));
    EXPECT_EQ(device_name(with), "EMMXXXX0");
    Regs r = ems_call(with, 0x4000);
    EXPECT_EQ(r.ah(), 0);
    r = ems_call(with, 0x4600);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 0x40);
    r = ems_call(with, 0x4100);
    EXPECT_EQ(r.bx, ems::kFrameSegment);
    r = ems_call(with, 0x4200);
    EXPECT_EQ(r.dx, 128);
    EXPECT_EQ(r.bx, 128);

    VirtualPc without(with_ems(0));
    EXPECT_NE(device_name(without), "EMMXXXX0");
    EXPECT_EQ(without.ems(), nullptr);
}

TEST(Ems, AllocateCountAndReleaseHandles) {
    using namespace ems_test;
    VirtualPc pc(with_ems(160));  // 10 pages
    struct Case {
        uint16_t pages;
        uint8_t result;
    };
    const Case cases[] = {
        {0, ems::kZeroPages}, {11, ems::kMoreThanTotal}, {8, ems::kOk}, {3, ems::kMoreThanFree},
        {2, ems::kOk},
    };
    std::vector<uint16_t> handles;
    for (const Case& c : cases) {
        const Regs r = ems_call(pc, 0x4300, c.pages);
        EXPECT_EQ(r.ah(), c.result) << c.pages;
        if (r.ah() == ems::kOk) handles.push_back(r.dx);
    }
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(ems_call(pc, 0x4200).bx, 0);
    EXPECT_EQ(ems_call(pc, 0x4B00).bx, 3);  // with the system handle
    EXPECT_EQ(ems_call(pc, 0x4C00, 0, handles[0]).bx, 8);

    pc.memory().fill(FarPtr(0x3000, 0).linear(), 16, 0xEE);
    Regs all;
    all.ax = 0x4D00;
    all.es = 0x3000;
    pc.int86(0x67, all);
    EXPECT_EQ(all.bx, 3);
    EXPECT_EQ(pc.memory().read16(FarPtr(0x3000, 4)), handles[0]);
    EXPECT_EQ(pc.memory().read16(FarPtr(0x3000, 6)), 8);

    EXPECT_EQ(ems_call(pc, 0x4500, 0, handles[0]).ah(), ems::kOk);
    EXPECT_EQ(ems_call(pc, 0x4500, 0, handles[0]).ah(), ems::kBadHandle);
    EXPECT_EQ(ems_call(pc, 0x4C00, 0, handles[0]).ah(), ems::kBadHandle);
    EXPECT_EQ(ems_call(pc, 0x4200).bx, 8);
    EXPECT_EQ(ems_call(pc, 0x4B00).bx, 2);
    EXPECT_EQ(ems_call(pc, 0x5A00).ah(), ems::kBadFunction);
}

TEST(Ems, MappingCopiesPagesInAndOutOfTheFrame) {
    using namespace ems_test;
    VirtualPc pc(with_ems(2048));
    auto& mem = pc.memory();
    const uint16_t a = ems_call(pc, 0x4300, 3).dx;
    const uint16_t b = ems_call(pc, 0x4300, 1).dx;
    const FarPtr page0(ems::kFrameSegment, 0);
    const FarPtr page1(ems::kFrameSegment, 0x4000);
    // Each logical page keeps what was written while it was mapped.
    for (uint16_t page = 0; page < 3; ++page) {
        ASSERT_EQ(ems_call(pc, 0x4400, page, a).ah(), ems::kOk);
        mem.write16(page0 + 0x3FFE, static_cast<uint16_t>(0x1000 + page));
    }
    ASSERT_EQ(ems_call(pc, 0x4401, 0, b).ah(), ems::kOk);
    mem.write16(page1, 0xBBBB);
    for (uint16_t page = 0; page < 3; ++page) {
        ASSERT_EQ(ems_call(pc, 0x4400, page, a).ah(), ems::kOk);
        EXPECT_EQ(mem.read16(page0 + 0x3FFE), 0x1000 + page);
    }
    // A page shown in two physical pages at once brings its newest bytes.
    ASSERT_EQ(ems_call(pc, 0x4402, 0, b).ah(), ems::kOk);
    EXPECT_EQ(mem.read16(FarPtr(ems::kFrameSegment, 0x8000)), 0xBBBB);
    // A new handle's pages start cleared.
    const uint16_t c = ems_call(pc, 0x4300, 1).dx;
    ASSERT_EQ(ems_call(pc, 0x4403, 0, c).ah(), ems::kOk);
    EXPECT_EQ(mem.read16(FarPtr(ems::kFrameSegment, 0xC000)), 0);

    struct Case {
        uint16_t ax, bx, dx;
        uint8_t result;
    };
    const Case errors[] = {
        {0x4404, 0, a, ems::kBadPhysicalPage},
        {0x4400, 3, a, ems::kBadLogicalPage},
        {0x4400, 0, 77, ems::kBadHandle},
        {0x4400, ems::kUnmap, a, ems::kOk},
    };
    for (const Case& e : errors)
        EXPECT_EQ(ems_call(pc, e.ax, e.bx, e.dx).ah(), e.result) << std::hex << e.ax << " " << e.bx;
}

TEST(Ems, SaveAndRestoreTheMapping) {
    using namespace ems_test;
    VirtualPc pc(with_ems(2048));
    auto& mem = pc.memory();
    const uint16_t h = ems_call(pc, 0x4300, 2).dx;
    const FarPtr page0(ems::kFrameSegment, 0);
    ASSERT_EQ(ems_call(pc, 0x4400, 0, h).ah(), ems::kOk);
    mem.write8(page0, 0xA0);
    EXPECT_EQ(ems_call(pc, 0x4800, 0, h).ah(), ems::kNothingSaved);
    EXPECT_EQ(ems_call(pc, 0x4700, 0, h).ah(), ems::kOk);
    EXPECT_EQ(ems_call(pc, 0x4700, 0, h).ah(), ems::kAlreadySaved);
    ASSERT_EQ(ems_call(pc, 0x4400, 1, h).ah(), ems::kOk);
    mem.write8(page0, 0xA1);
    // A handle with a saved mapping cannot be released.
    EXPECT_EQ(ems_call(pc, 0x4500, 0, h).ah(), ems::kMappingSaved);
    EXPECT_EQ(ems_call(pc, 0x4800, 0, h).ah(), ems::kOk);
    EXPECT_EQ(mem.read8(page0), 0xA0);
    ASSERT_EQ(ems_call(pc, 0x4400, 1, h).ah(), ems::kOk);
    EXPECT_EQ(mem.read8(page0), 0xA1);
    EXPECT_EQ(ems_call(pc, 0x4500, 0, h).ah(), ems::kOk);
}

}  // namespace
}  // namespace zin::pc
