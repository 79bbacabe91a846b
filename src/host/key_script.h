// Keys for runs without a keyboard: the text of --keys=TEXT and
// --keys-file=F, or what arrives on a piped standard input, turned into the
// key words of a US PC keyboard and handed to the virtual PC's keyboard one
// at a time, each when the program has taken the one before (so a dialog
// that empties the buffer when it opens loses none of the keys typed for it).
//
// Syntax: every character is its key (a UTF-8 character outside ASCII is
// its code page 437 byte, typed as on the numeric keypad); a line feed, a
// carriage return, a CR LF pair and the two characters \r are Enter; \\ is
// a backslash (a backslash before anything else is itself); {{ is a "{".
// Names in braces, with any capitalisation:
//   {Enter} {Esc} {Tab} {Bksp} {Del} {Ins} {Home} {End} {Up} {Down} {Left}
//   {Right} {PgUp} {PgDn} {Space} {F1} ... {F12}
//   {Ctrl-X} {Alt-X} for a letter or digit X, {Shift-Tab}, and the Shift-,
//   Ctrl- and Alt- forms of the function keys and of the cursor block as a
//   PC keyboard has them
//   {Ctrl-Break}   the break key: runs the BIOS's Ctrl-Break as soon as
//                  the keys before it have been taken
//   {wait:MS}      holds the next key back for MS milliseconds of the
//                  run's clock
//   {shot:NAME}    calls the front end's screenshot action with NAME
// Mouse events, in the same queue as the keys:
//   {move:X,Y}     moves the mouse to X,Y in the driver's coordinates
//   {press:L} {release:L} {press:R} {release:R}   a button goes down or up
//   {click:X,Y}    {move:X,Y}{press:L}{release:L}
//   {rclick:X,Y}   the same with the right button
// Each query of the mouse driver applies at most one mouse event that heads
// the queue; a key heading the queue is taken only by the keyboard; while
// the program waits (for a key, or idles), a mouse event at the head is
// applied then, as it is when the keyboard looks for a key with no query of
// the mouse since its last look (a key loop that never asks the mouse). On a machine without a
// mouse they are dropped when they reach the head.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/mouse_driver.h"
#include "pc/subscription.h"

namespace zin::pc {
class VirtualPc;
}

namespace zin::host {

struct KeyPress {
    uint16_t key;  // scan code high, character low
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};
struct CtrlBreak {
    friend bool operator==(const CtrlBreak&, const CtrlBreak&) = default;
};
struct KeyWait {
    uint32_t ms;
    friend bool operator==(const KeyWait&, const KeyWait&) = default;
};
struct Screenshot {
    std::string name;
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
struct MouseMove {
    int x;
    int y;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
};
struct MouseButtonChange {
    pc::MouseButton button;
    bool pressed;
    friend bool operator==(const MouseButtonChange&, const MouseButtonChange&) = default;
};
using KeyItem =
    std::variant<KeyPress, CtrlBreak, KeyWait, Screenshot, MouseMove, MouseButtonChange>;

inline bool is_mouse_item(const KeyItem& item) {
    return std::holds_alternative<MouseMove>(item) ||
           std::holds_alternative<MouseButtonChange>(item);
}

// A key script that cannot be read: an unknown name, a brace left open.
class KeyScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads key scripts piece by piece, so that a stream can be read as it
// arrives: a piece may end in the middle of a name or a CR LF pair.
class KeyScriptParser {
  public:
    // Adds the items that `text` completes.
    void feed(std::string_view text, std::vector<KeyItem>& out);
    // The end of the script: what is left must be complete.
    void finish(std::vector<KeyItem>& out);

  private:
    // Parses what is pending; with `final` false it stops before anything
    // that the next piece might complete.
    void parse(bool final, std::vector<KeyItem>& out);
    std::string pending_;
};

// Parses a whole script.
std::vector<KeyItem> parse_key_script(std::string_view text);

// The key word of a name inside braces ("Enter", "Ctrl-C", "F10"), or -1.
int key_of_name(std::string_view name);

// The keys of one run: the items given at the start, then (when given) a
// file descriptor read without blocking as keys are needed, such as a
// piped standard input.
class KeyScript {
  public:
    explicit KeyScript(std::vector<KeyItem> items, int stream_fd = -1);

    // Makes this script the keyboard's feed, until the script is destroyed.
    void attach(pc::VirtualPc& pc);

    // The front end's screenshot action for {shot:NAME}; a script that
    // asks for a screenshot without one ends the run.
    std::function<void(const std::string&)> on_shot;

    // Set for a run with a keyboard of its own (the window, the terminal):
    // the script then never runs out; once its keys are typed, the real
    // keyboard's keys follow.
    bool hand_over = false;

    // The keyboard's feed: hands over the next key (or runs a Ctrl-Break,
    // starts a wait, takes a screenshot) when the buffer is empty.
    void refill(pc::VirtualPc& pc);
    // When the program has taken the last key, and at every servicing
    // step: a Ctrl-Break whose keys before it have been taken is pressed
    // without waiting for the program to look.
    void unprompted(pc::VirtualPc& pc);
    // True when nothing is left: no item, no wait, the stream at its end;
    // never with `hand_over`.
    bool exhausted();
    // The mouse driver's feed, at each of its queries and while the
    // program waits: applies the mouse event at the head, if one is there.
    void mouse_step(pc::VirtualPc& pc);

  private:
    // Reads what the stream has now, without waiting.
    void read_stream();
    // Runs the items at the front that are not keys (waits that have
    // ended, and screenshots when `take_shots`); false while a wait, or a
    // screenshot that is not to be taken, holds the next key back.
    bool settle(pc::VirtualPc& pc, bool take_shots);

    std::deque<KeyItem> items_;
    int stream_fd_;
    bool stream_ended_ = true;
    KeyScriptParser parser_;
    // The end of the wait in progress (run time in ms), when one started.
    bool waiting_ = false;
    uint32_t wait_until_ms_ = 0;
    // Applies the mouse event at the head, if one is there.
    void apply_mouse_item(pc::VirtualPc& pc);
    // The mouse driver was queried since the keyboard last looked.
    bool mouse_queried_ = false;
    pc::Subscription feed_;
    pc::Subscription mouse_feed_;
};

}  // namespace zin::host
