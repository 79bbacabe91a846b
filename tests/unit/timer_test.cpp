// Time on the virtual PC: the timer chip's counters and read-back, the
// timer interrupt with the BIOS tick count and INT 1Ch, the speaker gate,
// the virtual clock; and the clock, wait, tone and division-fault opcodes.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "devices/state.h"
#include "devices/timer_opcodes.h"
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "math/fpu.h"
#include "pc/bios.h"
#include "pc/virtual_pc.h"
#include "runtime/subsystems.h"

namespace zin {
namespace {

using pc::FarPtr;

constexpr uint64_t kTickUs = 54925;  // one timer interrupt, rounded down

pc::PcConfig virtual_clock() {
    pc::PcConfig config;
    config.clock = pc::ClockMode::Virtual;
    return config;
}

uint32_t ticks(pc::VirtualPc& pc) {
    return pc.bda().tick_count();
}

struct CounterReading {
    uint8_t status;
    uint16_t count;
};
CounterReading read_back_counter0(pc::VirtualPc& pc) {
    auto& ports = pc.ports();
    ports.write8(0x43, 0xC2);
    const uint8_t status = ports.read8(0x40);
    const uint8_t low = ports.read8(0x40);
    const uint8_t high = ports.read8(0x40);
    return {status, static_cast<uint16_t>(low | (high << 8))};
}

TEST(Timer, CounterZeroRunsTwiceDownPerTickWithItsOutputPin) {
    pc::VirtualPc pc(virtual_clock());
    // Counter 0 at power-on: mode 3, low then high byte, divisor 65536.
    struct Case {
        uint64_t at_us;
        bool out;
        uint16_t count_at_least, count_at_most;
    } cases[] = {
        {5000, true, 53500, 53700},    // 5966 clocks in: 65536 - 2 x 5966
        {30000, false, 59400, 59560},  // second half, 3027 clocks in: output low
    };
    for (const Case& c : cases) {
        pc.clock().wait_until(c.at_us);
        const CounterReading r = read_back_counter0(pc);
        EXPECT_EQ((r.status & 0x80) != 0, c.out) << c.at_us;
        EXPECT_EQ(r.status & 0x3F, 0x36) << "access low/high, mode 3";
        EXPECT_GE(r.count, c.count_at_least) << c.at_us;
        EXPECT_LE(r.count, c.count_at_most) << c.at_us;
    }
}

TEST(Timer, CountNeverRunsPastATickNotYetDelivered) {
    pc::VirtualPc pc(virtual_clock());
    pc.clock().wait_until(3 * kTickUs);
    // Three ticks are due but none was delivered: the counter holds at the
    // end of the first period, as close to the tick as it can be.
    const CounterReading late = read_back_counter0(pc);
    EXPECT_FALSE(late.status & 0x80);
    EXPECT_LE(late.count, 2);
    pc.timer().deliver_due_ticks();
    EXPECT_EQ(ticks(pc), 3u);
}

TEST(Timer, LatchedCountIsReadLowThenHighAndStays) {
    pc::VirtualPc pc(virtual_clock());
    auto& ports = pc.ports();
    ports.write8(0x43, 0xB6);  // counter 2, low then high, mode 3
    ports.write8(0x42, 0x34);
    ports.write8(0x42, 0x12);
    ports.write8(0x61, 0x01);  // open the gate
    ports.write8(0x43, 0x80);  // latch counter 2
    pc.clock().wait_until(pc.clock().now_us() + 1000);
    const uint8_t low = ports.read8(0x42);
    const uint8_t high = ports.read8(0x42);
    const uint16_t latched = static_cast<uint16_t>(low | (high << 8));
    EXPECT_LE(latched, 0x1234);
    EXPECT_GE(latched, 0x1234 - 40);
    // After the latch was read the count runs on.
    const uint8_t low2 = ports.read8(0x42);
    const uint8_t high2 = ports.read8(0x42);
    EXPECT_NE(static_cast<uint16_t>(low2 | (high2 << 8)), latched);
    // Ports without a device read FFh; the control register is write-only.
    EXPECT_EQ(ports.read8(0x43), 0xFF);
    EXPECT_EQ(ports.read8(0x2F0), 0xFF);
}

TEST(Timer, TickRunsInt1cAndWrapsAtMidnight) {
    pc::VirtualPc pc(virtual_clock());
    int hook_calls = 0;
    const pc::Subscription hook =
        pc.interrupts().install_service(0x1C, "test hook", [&](pc::Regs&) { ++hook_calls; });
    pc.bda().set_tick_count(pc::Timer::kTicksPerDay - 2);
    pc.clock().wait_until(3 * kTickUs + 100);
    pc.timer().deliver_due_ticks();
    EXPECT_EQ(hook_calls, 3);
    EXPECT_EQ(ticks(pc), 1u);
    EXPECT_EQ(pc.bda().midnight(), 1);
    // INT 1Ah function 00h reports the rollover once.
    pc::Regs r;
    pc.int86(0x1A, r);
    EXPECT_EQ(r.al(), 1);
    EXPECT_EQ(r.dx, 1);
    pc.int86(0x1A, r);
    EXPECT_EQ(r.al(), 0);
}

TEST(Timer, VirtualIdleJumpsToTheNextTick) {
    pc::VirtualPc pc(virtual_clock());
    for (int i = 0; i < 18; ++i) pc.idle();
    pc.service();
    EXPECT_EQ(ticks(pc), 18u);
    EXPECT_GE(pc.clock().now_ms(), 18 * 54u);
    EXPECT_LE(pc.clock().now_ms(), 18 * 55u + 1);
}

TEST(Timer, SpeakerFollowsGateDataAndCounterTwo) {
    pc::VirtualPc pc(virtual_clock());
    std::vector<pc::SpeakerOutput> changes;
    const pc::Subscription listener = pc.timer().add_speaker_listener(
        [&](uint64_t, const pc::SpeakerOutput& out) { changes.push_back(out); });
    auto& ports = pc.ports();
    ports.write8(0x43, 0xB6);
    ports.write8(0x42, 0x97);  // 0A97h = 2711: 440 Hz
    ports.write8(0x42, 0x0A);
    ports.write8(0x61, 0x03);
    ports.write8(0x61, 0x02);  // gate closed, speaker connected: held
    ports.write8(0x61, 0x00);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, pc::SpeakerOutput::Kind::Tone);
    EXPECT_NEAR(changes[0].frequency_hz, 440.0, 0.2);
    EXPECT_EQ(changes[1].kind, pc::SpeakerOutput::Kind::High);
    EXPECT_EQ(changes[2].kind, pc::SpeakerOutput::Kind::Silent);
}

// ---- opcodes ----

class TimerOpcodeTest : public ::testing::Test {
  protected:
    explicit TimerOpcodeTest(pc::PcConfig config = virtual_clock())
        : pc_(config),
          m(pc_, pc_.dos().create_process("C:\\T.EXE", "", {}, interp::dseg::kParagraphs),
            runtime::subsystems()) {
        m.sp = interp::dseg::kEvalStackBase;
    }
    void run(interp::Op op) { m.handlers[m.handler_table[static_cast<uint16_t>(op)]].load()(m); }
    int32_t milliseconds() {
        run(interp::Op::milliseconds);
        return interp::pop_int(m);
    }

    pc::VirtualPc pc_;
    interp::Machine m;
};

TEST_F(TimerOpcodeTest, MillisecondClockFollowsTheTicksAndThePhase) {
    pc_.bda().set_tick_count(1000);
    const int32_t start = milliseconds();
    EXPECT_NEAR(start, 54925, 2);  // 1000 ticks of 54.9254 ms
    int32_t last = start;
    // Readings across several ticks never go back and follow the clock.
    for (int step = 1; step <= 40; ++step) {
        pc_.clock().wait_until(pc_.clock().now_us() + 7000);
        pc_.service();
        const int32_t now = milliseconds();
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_NEAR(last - start, 280, 3);
    EXPECT_EQ(devices::state(m).last_clock_ms, static_cast<uint32_t>(last));
}

TEST_F(TimerOpcodeTest, MillisecondClockWrapsAtMidnight) {
    pc_.bda().set_tick_count(pc::Timer::kTicksPerDay - 1);
    EXPECT_GT(milliseconds(), 86399000);
    pc_.clock().wait_until(kTickUs + 500);
    pc_.service();
    EXPECT_LT(milliseconds(), 55);
}

TEST_F(TimerOpcodeTest, WaitTakesNPlusOneTicksAndNoRealTime) {
    struct Case {
        int32_t n;
        uint32_t ticks;
    } cases[] = {{18, 19}, {0, 1}, {-5, 1}, {1, 2}};
    for (const Case& c : cases) {
        const uint32_t before = ticks(pc_);
        const auto real_start = std::chrono::steady_clock::now();
        interp::push_int(m, c.n);
        run(interp::Op::wait_ticks);
        EXPECT_EQ(ticks(pc_) - before, c.ticks) << "n = " << c.n;
        EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(500));
    }
}

TEST_F(TimerOpcodeTest, BreakEndsTheWait) {
    // A Ctrl-Break during the wait: the run time's INT 1Bh sets the break
    // bit at the next tick, which the wait sees.
    const pc::Subscription hook =
        pc_.interrupts().install_service(0x1C, "break key", [&](pc::Regs&) {
            if (ticks(pc_) == 3) m.request_attention(interp::kEventBreak);
        });
    interp::push_int(m, 1000);
    run(interp::Op::wait_ticks);
    EXPECT_EQ(ticks(pc_), 3u);
}

TEST_F(TimerOpcodeTest, ToneSoundsForDurationPlusOneTicks) {
    std::vector<std::pair<uint64_t, pc::SpeakerOutput>> changes;
    const pc::Subscription listener = pc_.timer().add_speaker_listener(
        [&](uint64_t at, const pc::SpeakerOutput& out) { changes.emplace_back(at, out); });
    pc_.ports().write8(0x61, 0x8C);  // bits other than the speaker's
    interp::push_int(m, 440);
    interp::push_int(m, 9);
    run(interp::Op::tone);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].second.kind, pc::SpeakerOutput::Kind::Tone);
    EXPECT_NEAR(changes[0].second.frequency_hz, 440.0, 0.5);
    const double seconds = (changes[1].first - changes[0].first) / 1e6;
    EXPECT_GT(seconds, 0.49);
    EXPECT_LT(seconds, 0.56);
    EXPECT_EQ(pc_.ports().read8(0x61) & 0x8F, 0x8C);

    // Below 20 Hz: nothing, at once.
    const uint64_t before = pc_.clock().now_us();
    interp::push_int(m, 19);
    interp::push_int(m, 100);
    run(interp::Op::tone);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_LT(pc_.clock().now_us() - before, 1000u);
    EXPECT_EQ(m.sp, interp::dseg::kEvalStackBase);
}

TEST_F(TimerOpcodeTest, OpcodesWithoutServiceAreDivisionFaults) {
    for (interp::Op op : {interp::Op::sound_op578, interp::Op::sound_op579, interp::Op::sound_op885,
                          interp::Op::sound_op886}) {
        try {
            run(op);
            ADD_FAILURE() << "no error from opcode " << static_cast<int>(op);
        } catch (const interp::RuntimeError& e) {
            EXPECT_EQ(e.code, interp::kErrorArithmeticFault);
        }
    }
}

class RealClockTimerTest : public TimerOpcodeTest {
  protected:
    RealClockTimerTest() : TimerOpcodeTest(pc::PcConfig{}) {}
};

TEST_F(RealClockTimerTest, WaitOfEighteenTakesAboutOneSecond) {
    const auto start = std::chrono::steady_clock::now();
    interp::push_int(m, 18);
    run(interp::Op::wait_ticks);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GE(ms, 900);
    EXPECT_LE(ms, 1600);
}

}  // namespace
}  // namespace zin
