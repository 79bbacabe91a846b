// The keyboard: the BIOS ring buffer and INT 16h, Ctrl-Break, the key
// script's syntax and the way a script hands its keys to the BIOS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/key_script.h"
#include "pc/bios.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin {
namespace {

using host::CtrlBreak;
using host::KeyItem;
using host::KeyPress;
using host::KeyWait;
using host::MouseButtonChange;
using host::MouseMove;
using host::Screenshot;
using pc::MouseButton;

// What an INT 16h call leaves behind. The peek services report an empty buffer through the zero
// flag, and ax is a key word only when that flag is clear.
struct Int16 {
    uint16_t ax;
    bool zero;
};

// Calls the BIOS as a program would, through the interrupt. Only the store service 05h uses cx,
// the key word to put in the buffer. With a script attached, such a call can also move the script
// forward, so even a peek may have effects.
Int16 int16(pc::VirtualPc& pc, uint8_t service, uint16_t cx = 0) {
    pc::Regs r;
    r.set_ah(service);
    r.cx = cx;
    pc.int86(0x16, r);
    return {r.ax, r.zero()};
}

// ---- the BIOS ----

TEST(BiosKeyboard, KeysComeOutInOrderAndPeekingLeavesThem) {
    pc::VirtualPc pc;
    EXPECT_TRUE(int16(pc, 0x01).zero);
    // A key word has the scan code in its high byte and the character in its low byte: 0x1E61 is
    // key 1Eh with 'a' (61h). A function key such as 0x3B00 has no character, so its low byte is
    // 0.
    pc.keyboard().press(0x1E61);
    pc.keyboard().press(0x3B00);
    EXPECT_EQ(int16(pc, 0x01).ax, 0x1E61);
    EXPECT_FALSE(int16(pc, 0x01).zero);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    // Services 10h and 11h are the enhanced forms of 00h and 01h and work on the same buffer, so
    // the two sets can be mixed.
    EXPECT_EQ(int16(pc, 0x10).ax, 0x3B00);
    EXPECT_TRUE(int16(pc, 0x11).zero);
}

// The ring has 16 slots but one stays free, because equal head and tail pointers mean empty. Each
// round moves the pointers on by 15 slots, so the second and third rounds must cross the end of
// the buffer.
TEST(BiosKeyboard, RingBufferHoldsFifteenKeysAndWraps) {
    pc::VirtualPc pc;
    for (int round = 0; round < 3; ++round) {
        for (uint16_t k = 1; k <= 16; ++k) pc.keyboard().press(k);  // the 16th is lost
        for (uint16_t k = 1; k <= 15; ++k) EXPECT_EQ(int16(pc, 0x00).ax, k);
        EXPECT_TRUE(int16(pc, 0x01).zero);
        // The pointers stay inside the 16 words at 0040:001E.
        EXPECT_GE(pc.bda().key_buffer_head(), pc::BiosDataArea::kDefaultKeyBufferStart);
        // The end is exclusive: a head equal to it must already have wrapped to the start.
        EXPECT_LT(pc.bda().key_buffer_head(), pc::BiosDataArea::kDefaultKeyBufferEnd);
    }
}

// Service 05h answers in AL: 0 for a stored key, 1 for a full buffer. Nothing takes keys out here,
// so the 16th store is the first to fail.
TEST(BiosKeyboard, StoreServiceReportsAFullBuffer) {
    pc::VirtualPc pc;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(int16(pc, 0x05, 0x1E61).ax & 0xFF, 0);
    EXPECT_EQ(int16(pc, 0x05, 0x1E61).ax & 0xFF, 1);
}

// The E0h low byte marks a grey key. It is turned into 0 when services 00h and 01h read the key,
// not when it is stored: after the 01h peek, 11h still sees 0x48E0.
TEST(BiosKeyboard, OlderServicesShowGreyKeysAsPlainExtendedKeys) {
    pc::VirtualPc pc;
    pc.keyboard().press(0x48E0);  // the grey cursor-up key
    EXPECT_EQ(int16(pc, 0x01).ax, 0x4800);
    EXPECT_EQ(int16(pc, 0x11).ax, 0x48E0);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x4800);
}

TEST(BiosKeyboard, InsertKeyTogglesTheInsertFlag) {
    pc::VirtualPc pc;
    pc.keyboard().set_shift_flags(pc::shift::kNumLock);
    pc.keyboard().press(0x5200);
    // Service 02h returns the shift flags in AL. The first Insert turned its flag on and left Num
    // Lock alone.
    EXPECT_EQ(int16(pc, 0x02).ax & 0xFF, pc::shift::kNumLock | pc::shift::kInsert);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x5200);  // the key is stored as well
    pc.keyboard().press(0x5230);            // keypad 0 with Num Lock: no toggle
    // The grey Insert key toggles too, so this second toggle clears the flag that the first one
    // set.
    pc.keyboard().press(0x52E0);
    EXPECT_EQ(pc.keyboard().shift_flags(), pc::shift::kNumLock);
    // Programs also read the flags straight from 0040:0017, so that byte must agree with the
    // keyboard object.
    EXPECT_EQ(pc.memory().read8(pc::FarPtr(0x40, 0x17)), pc::shift::kNumLock);
}

TEST(BiosKeyboard, PointersAProgramBrokeDoNotLeaveTheBuffer) {
    pc::VirtualPc pc;
    pc.bda().set_key_buffer_tail(0x0300);
    // The start now lies behind the default end of the buffer, so neither the bounds nor the tail
    // set above can be used as they stand.
    pc.bda().set_key_buffer_start(0x0050);  // reversed bounds
    pc.keyboard().press(0x1C0D);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1C0D);
    // A store through the broken tail would have put 0x1C0D here.
    EXPECT_EQ(pc.memory().read16(pc::FarPtr(0x40, 0x0300)), 0);
}

TEST(BiosKeyboard, WaitingWithoutKeysLeftIsOutOfKeys) {
    pc::VirtualPc pc;
    int refills = 0;
    // A feed that supplies nothing: it counts the requests for more keys and answers true in its
    // second callback. The wait must then end with an error, since blocking would hang the run for
    // good.
    const pc::Subscription feed =
        pc.keyboard().attach_feed({[&] { ++refills; }, [] { return true; }, {}});
    try {
        int16(pc, 0x00);
        FAIL() << "the wait returned";
    } catch (const HaltError& e) {
        EXPECT_EQ(e.status(), HaltStatus::OutOfKeys);
        EXPECT_STREQ(e.what(), "out of keys");
    }
    // The wait asked the feed for keys before it gave up.
    EXPECT_GT(refills, 0);
}

TEST(BiosKeyboard, CtrlBreakEmptiesTheBufferAndEndsAWait) {
    pc::VirtualPc pc;
    int breaks = 0;
    // The subscription needs a name: a temporary would be destroyed at the end of this statement,
    // before the break is pressed.
    const pc::Subscription hook =
        pc.interrupts().install_service(0x1B, "test break", [&](pc::Regs&) { ++breaks; });
    pc.keyboard().press(0x1E61);
    pc.press_ctrl_break();
    EXPECT_EQ(breaks, 1);
    // Bit 7 of the break flag is how the BIOS tells a program that Ctrl-Break was pressed.
    EXPECT_EQ(pc.bda().break_flag() & 0x80, 0x80);
    // The break replaces the buffer's contents with one zero key word, which gives a program
    // waiting in service 00h something to return with.
    EXPECT_EQ(int16(pc, 0x00).ax, 0x0000);  // the typed key is gone
    EXPECT_TRUE(int16(pc, 0x01).zero);
}

// ---- the key script's syntax ----

struct ScriptCase {
    // Also becomes the test's name, so it must stay unique after the name generator below has
    // replaced spaces with underscores.
    const char* name;
    std::string text;
    std::vector<KeyItem> items;
};

// Wraps plain key words as script items. Cases with waits, mouse events or other actions have to
// list their items directly.
std::vector<KeyItem> keys(std::initializer_list<uint16_t> words) {
    std::vector<KeyItem> items;
    for (uint16_t w : words) items.emplace_back(KeyPress{w});
    return items;
}

class ScriptSyntax : public ::testing::TestWithParam<ScriptCase> {};

// Runs each case through both ways of reading a script, so the whole-text function and the
// incremental parser cannot drift apart.
TEST_P(ScriptSyntax, Parses) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(host::parse_key_script(c.text), c.items);
    // Read piece by piece (a stream), one byte at a time: the same items.
    host::KeyScriptParser parser;
    std::vector<KeyItem> items;
    // Single bytes split names such as {Enter}, backslash escapes, CR LF pairs and UTF-8
    // characters, so the parser has to carry unfinished input from one call to the next.
    for (char ch : c.text) parser.feed(std::string_view(&ch, 1), items);
    // Tells the parser that no more bytes follow, so input it still holds back is either turned
    // into items or reported.
    parser.finish(items);
    EXPECT_EQ(items, c.items);
}

// In the enter case, the text after the names is LF, CR LF, CR: three Enter keys, since a CR LF
// pair counts once. In the escapes case {{ gives one brace and a doubled backslash gives one,
// while a backslash before x is kept as a key of its own. Characters beyond ASCII become their
// code page 437 byte with scan code 0. A click is no item of its own but expands to a move, a
// press and a release.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScriptSyntax,
    ::testing::Values(ScriptCase{"characters", "aZ1!", keys({0x1E61, 0x2C5A, 0x0231, 0x0221})},
                      ScriptCase{"punctuation", " -=[];'`\\,./",
                                 keys({0x3920, 0x0C2D, 0x0D3D, 0x1A5B, 0x1B5D, 0x273B, 0x2827,
                                       0x2960, 0x2B5C, 0x332C, 0x342E, 0x352F})},
                      ScriptCase{"enter", "\\r{Enter}{enter}\n\r\n\r",
                                 keys({0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D})},
                      ScriptCase{"escapes", "{{\\\\\\x", keys({0x1A7B, 0x2B5C, 0x2B5C, 0x2D78})},
                      ScriptCase{"editing keys", "{Esc}{Tab}{Bksp}{Del}{Ins}{Home}{End}",
                                 keys({0x011B, 0x0F09, 0x0E08, 0x5300, 0x5200, 0x4700, 0x4F00})},
                      ScriptCase{"cursor keys", "{Up}{Down}{Left}{Right}{PgUp}{PgDn}",
                                 keys({0x4800, 0x5000, 0x4B00, 0x4D00, 0x4900, 0x5100})},
                      ScriptCase{"function keys", "{F1}{F10}{F11}{F12}{Shift-F1}{Ctrl-F2}{Alt-F10}",
                                 keys({0x3B00, 0x4400, 0x8500, 0x8600, 0x5400, 0x5F00, 0x7100})},
                      ScriptCase{"ctrl and alt", "{Ctrl-C}{ctrl-z}{Alt-X}{Alt-1}{Alt-0}{Shift-Tab}",
                                 keys({0x2E03, 0x2C1A, 0x2D00, 0x7800, 0x8100, 0x0F00})},
                      ScriptCase{"control bytes", "\t\x1b\x01", keys({0x0F09, 0x011B, 0x1E01})},
                      ScriptCase{"code page 437", "\xC3\xA9\xE2\x95\x94\xE2\x86\x90",  // é, ╔, ←
                                 keys({0x0082, 0x00C9, 0x001B})},
                      ScriptCase{"actions",
                                 "a{Ctrl-Break}{wait:250}{shot:f.png}b",
                                 {KeyPress{0x1E61}, CtrlBreak{}, KeyWait{250}, Screenshot{"f.png"},
                                  KeyPress{0x3062}}},
                      ScriptCase{"mouse",
                                 "{move:10,20}{Press:L}{release:l}{press:R}{RELEASE:R}",
                                 {MouseMove{10, 20}, MouseButtonChange{MouseButton::Left, true},
                                  MouseButtonChange{MouseButton::Left, false},
                                  MouseButtonChange{MouseButton::Right, true},
                                  MouseButtonChange{MouseButton::Right, false}}},
                      ScriptCase{"clicks",
                                 "{click:1,2}x{rclick:639,479}",
                                 {MouseMove{1, 2}, MouseButtonChange{MouseButton::Left, true},
                                  MouseButtonChange{MouseButton::Left, false}, KeyPress{0x2D78},
                                  MouseMove{639, 479}, MouseButtonChange{MouseButton::Right, true},
                                  MouseButtonChange{MouseButton::Right, false}}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "ctrl and alt" becomes
        // "ctrl_and_alt".
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ScriptSyntax, MistakesAreReported) {
    // Besides unknown names and bad numbers, these cover input that ends too early (an open brace,
    // half a UTF-8 character), a byte that UTF-8 never uses, and the euro sign, which is valid
    // UTF-8 but has no place in code page 437.
    for (const char* text :
         {"{Foo}", "{F13}", "{Ctrl-1}", "{wait:}", "{wait:1x}", "{shot:}", "abc{Enter", "\xC3",
          "\xFF", "\xE2\x82\xAC", "{move:1}", "{move:1,}", "{move:-1,2}", "{move:1,2,3}",
          "{click:40000,1}", "{press:M}", "{release:}", "{rclick:a,b}"}) {
        EXPECT_THROW(host::parse_key_script(text), host::KeyScriptError) << text;
    }
}

// ---- a script feeding the BIOS ----

TEST(KeyScript, KeysGoOneAtATimeWhenTheBufferIsEmpty) {
    pc::VirtualPc pc;
    host::KeyScript script(host::parse_key_script("abc"));
    script.attach(pc);
    // The peek makes the script hand over its first key, and that key alone.
    EXPECT_EQ(int16(pc, 0x01).ax, 0x1E61);
    // A dialog that empties the buffer when it opens loses no typed key.
    pc.keyboard().flush();
    // The flush could drop only the a, which was already in the buffer; b and c were still with
    // the script.
    EXPECT_EQ(int16(pc, 0x00).ax, 0x3062);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x2E63);
    // True only now that the script has no items left and the buffer is empty.
    EXPECT_TRUE(pc.keyboard().out_of_keys());
    EXPECT_TRUE(int16(pc, 0x01).zero);
}

TEST(KeyScript, CtrlBreakComesAsSoonAsTheKeyBeforeIsTaken) {
    pc::VirtualPc pc;
    int breaks = 0;
    const pc::Subscription hook =
        pc.interrupts().install_service(0x1B, "test break", [&](pc::Regs&) { ++breaks; });
    host::KeyScript script(host::parse_key_script("a{Ctrl-Break}b"));
    script.attach(pc);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    // The break ran inside the call that took the a, with no further keyboard call needed. A
    // program that computes after reading a key is therefore interrupted as well.
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x0000);  // the BIOS's key word of the break
    EXPECT_EQ(int16(pc, 0x00).ax, 0x3062);
}

TEST(KeyScript, WaitHoldsTheNextKeyBackOnTheRunsClock) {
    // The virtual clock lets the test step to an exact millisecond instead of really sleeping.
    pc::VirtualPc pc(pc::PcConfig{{}, 0, pc::ClockMode::Virtual});
    host::KeyScript script(host::parse_key_script("a{wait:100}b"));
    script.attach(pc);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    const uint32_t start = pc.clock().now_ms();
    EXPECT_TRUE(int16(pc, 0x01).zero);
    // The b is still to come, so a program polling during the wait must not be treated as out of
    // keys.
    EXPECT_FALSE(pc.keyboard().out_of_keys());
    // The clock wants microseconds. The sum is widened to 64 bits before the multiplication,
    // because a 32-bit product would overflow after about 71 minutes. One millisecond before the
    // end the key is still held back.
    pc.clock().wait_until(uint64_t{start + 99} * 1000);
    EXPECT_TRUE(int16(pc, 0x01).zero);
    pc.clock().wait_until(uint64_t{start + 100} * 1000);
    EXPECT_EQ(int16(pc, 0x01).ax, 0x3062);
}

TEST(KeyScript, ScreenshotsAreTakenWhenTheKeysBeforeThemAreTaken) {
    pc::VirtualPc pc;
    host::KeyScript script(host::parse_key_script("a{shot:one.png}b"));
    std::vector<std::string> shots;
    script.on_shot = [&](const std::string& name) { shots.push_back(name); };
    script.attach(pc);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    // Unlike Ctrl-Break, a screenshot waits for the next keyboard request after the key before it,
    // which gives the program time to draw its reaction to the a.
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(int16(pc, 0x00).ax, 0x3062);
    EXPECT_EQ(shots, std::vector<std::string>{"one.png"});
}

// With no on_shot callback set, the script stops the run at the first keyboard request instead of
// silently skipping the picture.
TEST(KeyScript, ScreenshotWithoutAFrontEndEndsTheRun) {
    pc::VirtualPc pc;
    host::KeyScript script(host::parse_key_script("{shot:x.png}"));
    script.attach(pc);
    EXPECT_THROW(int16(pc, 0x01), HaltError);
}

TEST(KeyScript, StreamIsReadAsKeysAreNeeded) {
    pc::VirtualPc pc;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // No items are given up front; they come from the pipe's read end.
    host::KeyScript script({}, pipe_ends[0]);
    script.attach(pc);
    EXPECT_TRUE(int16(pc, 0x01).zero);  // nothing has arrived: no waiting
    // The write end is still open, so more keys may arrive and the script is not finished.
    EXPECT_FALSE(pc.keyboard().out_of_keys());
    ASSERT_EQ(::write(pipe_ends[1], "x{F", 3), 3);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x2D78);
    EXPECT_TRUE(int16(pc, 0x01).zero);  // half a name waits for the rest
    // Completes {F1} from the two writes together, and the newline adds an Enter. Closing the
    // write end afterwards gives the end of input, without which out_of_keys could not become
    // true.
    ASSERT_EQ(::write(pipe_ends[1], "1}\n", 3), 3);
    ::close(pipe_ends[1]);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x3B00);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1C0D);
    EXPECT_TRUE(pc.keyboard().out_of_keys());
    ::close(pipe_ends[0]);
}

TEST(KeyScript, MistakeOnTheStreamEndsTheRun) {
    pc::VirtualPc pc;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    host::KeyScript script({}, pipe_ends[0]);
    script.attach(pc);
    ASSERT_EQ(::write(pipe_ends[1], "{Nope}", 6), 6);
    try {
        // Even a peek reads the stream and so meets the mistake. It arrives as a HaltError with
        // the usage status, not as the KeyScriptError that parse_key_script throws.
        int16(pc, 0x01);
        FAIL() << "no error";
    } catch (const HaltError& e) {
        EXPECT_EQ(e.status(), HaltStatus::Usage);
    }
    ::close(pipe_ends[1]);
    ::close(pipe_ends[0]);
}

}  // namespace
}  // namespace zin

namespace zin {
namespace {

// ---- mouse events in the script ----

struct MouseQuery {
    // The results of INT 33h service 03h: BX, CX and DX in this order. In buttons, bit 0 is the
    // left button and bit 1 the right.
    uint16_t buttons, x, y;
    friend bool operator==(const MouseQuery&, const MouseQuery&) = default;
};
MouseQuery query(pc::VirtualPc& pc) {
    pc::Regs r;
    r.ax = 0x03;
    pc.int86(0x33, r);
    return {r.bx, r.cx, r.dx};
}

TEST(KeyScript, EachMouseQueryTakesOneMouseEventFromTheHead) {
    pc::VirtualPc pc;
    // The click becomes move, press and release, so the head of the script holds three mouse
    // events before the a, and three queries are needed to reach it.
    host::KeyScript script(host::parse_key_script("{click:16,24}a{move:8,8}"));
    script.attach(pc);
    EXPECT_EQ(query(pc), (MouseQuery{0, 16, 24}));
    // A mouse event at the head is not the keyboard's.
    EXPECT_TRUE(int16(pc, 0x01).zero);
    // The press was still waiting: the peek above, made after a mouse query, applied nothing.
    EXPECT_EQ(query(pc), (MouseQuery{1, 16, 24}));
    EXPECT_EQ(query(pc), (MouseQuery{0, 16, 24}));
    // A key at the head is not the mouse's.
    EXPECT_EQ(query(pc), (MouseQuery{0, 16, 24}));
    // Taking the a uncovers the move behind it, but leaves it for the next query to apply.
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    EXPECT_EQ(query(pc), (MouseQuery{0, 8, 8}));
    EXPECT_TRUE(pc.keyboard().out_of_keys());
}

TEST(KeyScript, AKeyLoopThatNeverAsksTheMouseStillGetsItsKeys) {
    pc::VirtualPc pc;
    host::KeyScript script(host::parse_key_script("{click:1,1}a"));
    script.attach(pc);
    // The button state after each peek: the move changes no button, the press sets bit 0, the
    // release clears it.
    const uint16_t buttons_seen[] = {0, 1, 0};
    for (const uint16_t buttons : buttons_seen) {
        EXPECT_TRUE(int16(pc, 0x01).zero);
        // Read from the mouse object, because an INT 33h query would itself take an event and tell
        // the script that the program uses the mouse.
        EXPECT_EQ(pc.mouse()->buttons(), buttons);
    }
    EXPECT_EQ(int16(pc, 0x01).ax, 0x1E61);
}

TEST(KeyScript, WaitingForAKeyAppliesTheMouseEventsBeforeIt) {
    pc::VirtualPc pc;
    host::KeyScript script(host::parse_key_script("{move:100,40}{press:R}b{release:R}"));
    script.attach(pc);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x3062);
    // Only the right button is down. The release stands behind the b and must not be applied
    // before that key is taken.
    EXPECT_EQ(pc.mouse()->buttons(), 2);
    EXPECT_EQ(pc.mouse()->x(), 100);
    // Only mouse events left: the wait applies them, then the keys are out.
    EXPECT_THROW(int16(pc, 0x00), HaltError);
    // The release was applied before the exception left the call.
    EXPECT_EQ(pc.mouse()->buttons(), 0);
}

TEST(KeyScript, WithoutAMouseMouseEventsAreDropped) {
    pc::PcConfig config;
    // With no mouse to apply them to, the events must not block the script: the a has to come
    // through on the first read, and the move at the end must not keep the last wait from ending.
    config.mouse = false;
    pc::VirtualPc pc(config);
    host::KeyScript script(host::parse_key_script("{click:1,1}a{move:2,2}"));
    script.attach(pc);
    EXPECT_EQ(int16(pc, 0x00).ax, 0x1E61);
    try {
        int16(pc, 0x00);
        FAIL() << "the wait returned";
    } catch (const HaltError& e) {
        EXPECT_EQ(e.status(), HaltStatus::OutOfKeys);
    }
}

}  // namespace
}  // namespace zin
