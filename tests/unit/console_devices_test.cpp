// Printers and serial ports: the virtual PC's ports attached to host files
// (INT 17h, INT 14h), and console_output's printer and serial branches with
// their port numbers, columns, errors and the wait for a busy printer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/state.h"
#include "console/text_output.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "pc/bios.h"
#include "support/handler_fixture.h"

namespace zin::console {
namespace {

namespace fs = std::filesystem;

class DeviceTest : public testing::HandlerTest {
  protected:
    DeviceTest() {
        dir_ = fs::temp_directory_path() /
               ("zinrun-devices-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    ~DeviceTest() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }
    // The file's bytes so far (the ports' host files flushed first).
    std::string contents(const std::string& name) {
        pc_.printers().flush();
        pc_.serial_ports().flush();
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    interp::ErrorCode print_on(int16_t channel, std::string_view text) {
        console::state(m).output_channel = channel;
        try {
            console_output(m, text);
        } catch (const interp::RuntimeError& e) {
            return e.code;
        }
        return 0;
    }

    fs::path dir_;
};

uint8_t bios_status(pc::VirtualPc& pc, uint8_t interrupt, uint8_t service, uint16_t port,
                    uint8_t al = 0) {
    pc::Regs r;
    r.set_ah(service);
    r.set_al(al);
    r.dx = port;
    pc.int86(interrupt, r);
    return r.ah();
}

TEST_F(DeviceTest, PrinterPortsOfTheBios) {
    EXPECT_EQ(bios_status(pc_, 0x17, 0x02, 1), 0x08);  // nothing attached: not selected
    ASSERT_TRUE(pc_.printers().attach(1, file("lpt2.txt")));
    EXPECT_EQ(bios_status(pc_, 0x17, 0x02, 1), 0x90);  // selected, not busy
    EXPECT_EQ(bios_status(pc_, 0x17, 0x00, 1, 'A'), 0x90);
    EXPECT_EQ(contents("lpt2.txt"), "A");
    EXPECT_EQ(m.mem.read16(pc::FarPtr(0x40, 0x0A)), 0x278);  // LPT2's address
    EXPECT_EQ(m.pc.bda().equipment() >> 14, 1);              // one printer
    EXPECT_FALSE(pc_.printers().attach(0, dir_ / "no-such-folder" / "f"));
}

TEST_F(DeviceTest, SerialPortsOfTheBios) {
    EXPECT_EQ(bios_status(pc_, 0x14, 0x01, 0, 'x') & 0x80, 0x80);  // time-out
    ASSERT_TRUE(pc_.serial_ports().attach(0, file("com1.txt")));
    EXPECT_EQ(bios_status(pc_, 0x14, 0x01, 0, 'x'), 0x60);
    EXPECT_EQ(bios_status(pc_, 0x14, 0x02, 0) & 0x80, 0x80);  // nothing ever arrives
    EXPECT_EQ(m.mem.read16(pc::FarPtr(0x40, 0x00)), 0x3F8);
    EXPECT_EQ((m.pc.bda().equipment() >> 9) & 7, 1);
}

TEST_F(DeviceTest, DeviceCodesChooseTheirPorts) {
    for (int port = 0; port < 4; ++port) {
        ASSERT_TRUE(pc_.printers().attach(port, file("lpt" + std::to_string(port + 1))));
        ASSERT_TRUE(pc_.serial_ports().attach(port, file("com" + std::to_string(port + 1))));
    }
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(print_on(static_cast<int16_t>(-2 - n), "P" + std::to_string(n)), 0);
        EXPECT_EQ(print_on(static_cast<int16_t>(-6 - n), "S" + std::to_string(n)), 0);
    }
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(contents("lpt" + std::to_string(n)), "P" + std::to_string(n));
        EXPECT_EQ(contents("com" + std::to_string(n)), "S" + std::to_string(n));
    }
}

TEST_F(DeviceTest, PrinterKeepsAColumnAsFilesDo) {
    ASSERT_TRUE(pc_.printers().attach(0, file("prn")));
    EXPECT_EQ(print_on(kFirstPrinter, "abc\b\r\nxy\n"), 0);
    EXPECT_EQ(console::state(m).output_column, 2);  // CR set it to 0, LF left it
    EXPECT_EQ(contents("prn"), "abc\b\r\nxy\n");
}

TEST_F(DeviceTest, MissingDevicesFailBeforeTheFirstByte) {
    EXPECT_EQ(print_on(-4, "abc"), 57);  // LPT2: not selected
    EXPECT_EQ(console::state(m).output_column, 1);
    console::state(m).output_column = 0;
    EXPECT_EQ(print_on(-10, "abc"), 58);  // COM4: time-out
    EXPECT_EQ(console::state(m).output_column, 1);
}

TEST_F(DeviceTest, PrinterThatFailsLaterRaises57) {
    // A printer that runs out of paper after two bytes.
    int sent = 0;
    const pc::Subscription printer =
        pc_.interrupts().install_service(0x17, "test printer", [&](pc::Regs& r) {
            if (r.ah() == 0x00) ++sent;
            r.set_ah(sent < 2 ? 0x90 : 0xB0);
        });
    EXPECT_EQ(print_on(kFirstPrinter, "abcd"), 57);
    EXPECT_EQ(sent, 2);
}

TEST_F(DeviceTest, BusyPrinterIsWaitedForAndABreakDropsTheRest) {
    int polls = 0;
    int sent = 0;
    bool break_after_first = false;
    const pc::Subscription printer =
        pc_.interrupts().install_service(0x17, "test printer", [&](pc::Regs& r) {
            if (r.ah() == 0x00) {
                ++sent;
                if (break_after_first) m.request_attention(interp::kEventBreak);
            }
            // Busy at the first look at each byte.
            if (r.ah() == 0x02) r.set_ah(++polls % 2 == 0 ? 0x90 : 0x10);
        });
    EXPECT_EQ(print_on(kFirstPrinter, "ab"), 0);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(polls, 4);
    // A break while the printer is busy stops the output without an error.
    break_after_first = true;
    EXPECT_EQ(print_on(kFirstPrinter, "cde"), 0);
    EXPECT_EQ(sent, 3);
}

}  // namespace
}  // namespace zin::console
