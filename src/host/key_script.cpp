/*
 * Turns key script text into items (keys, Ctrl-Break, waits, screenshots, mouse events) and feeds
 * them to the virtual PC as the program asks for input. KeyScriptParser takes text in pieces and
 * keeps an unfinished tail for the next one. KeyScript queues the items, tops the queue up from a
 * stream when it runs empty, and hands them out through the callbacks that attach() gives to the
 * keyboard and mouse. The callbacks share one queue, so keys and mouse events keep the script's
 * order; settle() first clears waits and screenshots from its front.
 */
#include "host/key_script.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "pc/cp437.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::host {

namespace {

// Scan codes of the US keyboard's character keys, by ASCII character (the
// shifted characters share the key of their unshifted ones); 0 = no key.
constexpr std::array<uint8_t, 128> kScanOfAscii = [] {
    std::array<uint8_t, 128> scan{};
    // Keys side by side have consecutive scan codes, so a string lists a row from its first code
    // on: with "a" at 1Eh, "s" is 1Fh.
    const auto row = [&scan](const char* keys, uint8_t first) {
        for (int i = 0; keys[i]; ++i) scan[static_cast<uint8_t>(keys[i])] = first + i;
    };
    row("1234567890-=", 0x02);
    row("!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", 0x10);
    row("QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", 0x1E);
    row("ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", 0x2B);
    row("|ZXCVBNM<>?", 0x2B);
    scan[' '] = 0x39;
    return scan;
}();

constexpr uint16_t key(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>((scan << 8) | character);
}

constexpr uint16_t kEnter = key(0x1C, 0x0D);
constexpr uint16_t kEsc = key(0x01, 0x1B);
constexpr uint16_t kTab = key(0x0F, 0x09);
constexpr uint16_t kBackspace = key(0x0E, 0x08);

struct NamedKey {
    std::string_view name;
    uint16_t key;
};

// Keys without a character, and the Ctrl, Shift and Alt forms that a PC
// keyboard gives them.
constexpr NamedKey kNamedKeys[] = {
    {"enter", kEnter},
    {"esc", kEsc},
    {"tab", kTab},
    {"bksp", kBackspace},
    {"space", key(0x39, 0x20)},
    {"del", key(0x53, 0)},
    {"ins", key(0x52, 0)},
    {"home", key(0x47, 0)},
    {"end", key(0x4F, 0)},
    {"up", key(0x48, 0)},
    {"down", key(0x50, 0)},
    {"left", key(0x4B, 0)},
    {"right", key(0x4D, 0)},
    {"pgup", key(0x49, 0)},
    {"pgdn", key(0x51, 0)},
    {"f11", key(0x85, 0)},
    {"f12", key(0x86, 0)},
    {"shift-tab", key(0x0F, 0)},
    {"shift-f11", key(0x87, 0)},
    {"shift-f12", key(0x88, 0)},
    {"ctrl-enter", key(0x1C, 0x0A)},
    {"ctrl-bksp", key(0x0E, 0x7F)},
    {"ctrl-left", key(0x73, 0)},
    {"ctrl-right", key(0x74, 0)},
    {"ctrl-end", key(0x75, 0)},
    {"ctrl-pgdn", key(0x76, 0)},
    {"ctrl-home", key(0x77, 0)},
    {"ctrl-pgup", key(0x84, 0)},
    {"ctrl-f11", key(0x89, 0)},
    {"ctrl-f12", key(0x8A, 0)},
    {"alt-f11", key(0x8B, 0)},
    {"alt-f12", key(0x8C, 0)},
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// F1 to F10 are scan codes 3Bh-44h; their Shift, Ctrl and Alt forms follow
// in runs of ten.
int function_key(std::string_view name) {
    uint8_t base = 0x3B;
    if (starts_with(name, "shift-")) {
        base = 0x54;
        name.remove_prefix(6);
    } else if (starts_with(name, "ctrl-")) {
        base = 0x5E;
        name.remove_prefix(5);
    } else if (starts_with(name, "alt-")) {
        base = 0x68;
        name.remove_prefix(4);
    }
    if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return -1;
    int n = 0;
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    // The rest has to be a number as a whole, so f1x is refused, as are f0 and f11; f11 and f12
    // stand in kNamedKeys.
    if (error != std::errc() || end != name.data() + name.size() || n < 1 || n > 10) return -1;
    // For shift-f3, 54h + 3 - 1 gives scan code 56h, and the key 5600h.
    return key(static_cast<uint8_t>(base + n - 1), 0);
}

// A key of a character typed by itself: ASCII on its key, control bytes as
// the keys that give them, anything else as its code page 437 byte.
uint16_t key_of_character(char32_t c) {
    if (c == '\n' || c == '\r') return kEnter;
    if (c == '\t') return kTab;
    if (c == 0x1B) return kEsc;
    if (c == 0x08) return kBackspace;
    if (c == 0x7F) return key(0x0E, 0x7F);
    if (c == 0) return key(0x03, 0);  // Ctrl-2
    // Bytes 1 to 1Ah belong to Ctrl with a letter: 1 finds the key of "a" and gives 1E01h. The
    // index stays inside the table, as 1Fh gives 7Fh.
    if (c < 0x20) return key(kScanOfAscii['a' + c - 1], static_cast<uint8_t>(c));
    if (c < 0x80) return key(kScanOfAscii[c], static_cast<uint8_t>(c));
    for (int byte = 1; byte < 256; ++byte)
        if (pc::kCp437[byte] == c && (byte < 0x20 || byte >= 0x7F))
            return key(0, static_cast<uint8_t>(byte));
    char text[64];
    std::snprintf(text, sizeof text, "no key types U+%04X", static_cast<unsigned>(c));
    throw KeyScriptError(text);
}

// The length of the UTF-8 sequence that starts with `lead`, or 0 when
// `lead` cannot start one.
int utf8_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    // C0h and C1h could only start overlong forms, F5h and above lie beyond Unicode, and 80h to
    // BFh are continuation bytes; all of them give 0.
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

// "X,Y": two coordinates of the driver's screen.
bool parse_point(std::string_view text, MouseMove& point) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    const auto number = [](std::string_view digits, int& value) {
        const char* last = digits.data() + digits.size();
        const auto [end, error] = std::from_chars(digits.data(), last, value);
        // from_chars accepts a minus sign, hence the lower bound; end == last refuses trailing
        // text, so the second part of 1,2,3 fails.
        return !digits.empty() && error == std::errc() && end == last && value >= 0 &&
               value <= 0x7FFF;
    };
    return number(text.substr(0, comma), point.x) && number(text.substr(comma + 1), point.y);
}

// The mouse events in braces (`name` in lower case); false for any other
// name.
bool parse_mouse_item(const std::string& name, std::vector<KeyItem>& out) {
    // A false result leaves the caller free to try the text as a key name. Once the verb is
    // recognised, a bad argument throws instead.
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    const std::string_view verb = std::string_view(name).substr(0, colon);
    const std::string_view rest = std::string_view(name).substr(colon + 1);
    if (verb == "press" || verb == "release") {
        if (rest != "l" && rest != "r")
            throw KeyScriptError("{" + name + "}: the button is L or R");
        out.emplace_back(MouseButtonChange{
            rest == "l" ? pc::MouseButton::Left : pc::MouseButton::Right, verb == "press"});
        return true;
    }
    if (verb != "move" && verb != "click" && verb != "rclick") return false;
    MouseMove point{};
    if (!parse_point(rest, point))
        throw KeyScriptError("{" + name + "}: the position is X,Y (0 to 32767)");
    out.emplace_back(point);
    if (verb == "move") return true;
    const pc::MouseButton button = verb == "click" ? pc::MouseButton::Left : pc::MouseButton::Right;
    // A click becomes three items, move, press and release. Since mouse_step() applies one item
    // per query, a polling program can see the button down in between.
    out.emplace_back(MouseButtonChange{button, true});
    out.emplace_back(MouseButtonChange{button, false});
    return true;
}

// Names are short; a shot may name a path.
constexpr size_t kLongestBraces = 4096;

}  // namespace

// Gives the key word, or -1, which lies outside the 16-bit key words. Fixed names are tried first,
// then function keys, then Ctrl or Alt with one character: ctrl-c is 2E03h, alt-a 1E00h and alt-1
// 7800h.
int key_of_name(std::string_view name_text) {
    const std::string name = lower(name_text);
    for (const NamedKey& k : kNamedKeys)
        if (k.name == name) return k.key;
    if (const int f = function_key(name); f >= 0) return f;
    // Ctrl and Alt with a letter; Alt with a digit (scan codes 78h-81h).
    if (name.size() == 6 && starts_with(name, "ctrl-") && std::isalpha(name[5]))
        return key(kScanOfAscii[name[5]], static_cast<uint8_t>(name[5] - 'a' + 1));
    if (name.size() == 5 && starts_with(name, "alt-")) {
        const char c = name[4];
        if (std::isalpha(c)) return key(kScanOfAscii[c], 0);
        if (c >= '1' && c <= '9') return key(static_cast<uint8_t>(0x78 + c - '1'), 0);
        if (c == '0') return key(0x81, 0);
    }
    return -1;
}

// Text may be cut at any byte: {ent in one call and er} in the next give one Enter, because
// parse() leaves the tail in pending_.
void KeyScriptParser::feed(std::string_view text, std::vector<KeyItem>& out) {
    pending_.append(text);
    parse(false, out);
}

void KeyScriptParser::finish(std::vector<KeyItem>& out) {
    parse(true, out);
}

// Unless final, stops at a sequence that more text could still change. i stands at the first byte
// not yet consumed, so a break leaves the whole sequence for the next call.
void KeyScriptParser::parse(bool final, std::vector<KeyItem>& out) {
    size_t i = 0;
    const std::string& p = pending_;
    while (i < p.size()) {
        const uint8_t c = static_cast<uint8_t>(p[i]);
        if (c == '\\') {
            if (i + 1 >= p.size() && !final) break;
            const char next = i + 1 < p.size() ? p[i + 1] : '\0';
            if (next == 'r') {
                out.emplace_back(KeyPress{kEnter});
                i += 2;
            } else if (next == '\\') {
                out.emplace_back(KeyPress{key_of_character('\\')});
                i += 2;
            } else {
                // Only the backslash is consumed, so the byte after it is read as ordinary text:
                // \x types a backslash and an x.
                out.emplace_back(KeyPress{key_of_character('\\')});
                i += 1;
            }
        } else if (c == '\r') {
            // CR LF is one Enter.
            if (i + 1 >= p.size() && !final) break;
            out.emplace_back(KeyPress{kEnter});
            i += i + 1 < p.size() && p[i + 1] == '\n' ? 2 : 1;
        } else if (c == '{') {
            if (i + 1 >= p.size() && !final) break;
            if (i + 1 < p.size() && p[i + 1] == '{') {
                out.emplace_back(KeyPress{key_of_character('{')});
                i += 2;
                continue;
            }
            const size_t close = p.find('}', i + 1);
            if (close == std::string::npos) {
                // An open brace is held until 4096 bytes are pending from it, which bounds how
                // much a missing } can pile up.
                if (!final && p.size() - i < kLongestBraces) break;
                throw KeyScriptError("a \"{\" without its \"}\" (write {{ for the character)");
            }
            const std::string_view inside(p.data() + i + 1, close - i - 1);
            const std::string name = lower(inside);
            if (name == "ctrl-break") {
                out.emplace_back(CtrlBreak{});
            } else if (starts_with(name, "wait:")) {
                uint32_t ms = 0;
                const char* first = inside.data() + 5;
                const char* last = inside.data() + inside.size();
                // The number has to fill the rest and fit 32 unsigned bits: {wait:250} passes,
                // {wait:250ms} and {wait:-1} throw.
                const auto [end, error] = std::from_chars(first, last, ms);
                if (first == last || error != std::errc() || end != last)
                    throw KeyScriptError("{" + std::string(inside) +
                                         "}: the wait wants milliseconds");
                out.emplace_back(KeyWait{ms});
            } else if (starts_with(name, "shot:")) {
                if (inside.size() == 5)
                    throw KeyScriptError("{shot:}: the screenshot wants a name");
                out.emplace_back(Screenshot{std::string(inside.substr(5))});
            } else if (parse_mouse_item(name, out)) {
            } else if (const int k = key_of_name(inside); k >= 0) {
                out.emplace_back(KeyPress{static_cast<uint16_t>(k)});
            } else {
                throw KeyScriptError("unknown key {" + std::string(inside) + "}");
            }
            i = close + 1;
        } else {
            const int length = utf8_length(c);
            if (length == 0) throw KeyScriptError("the keys are not UTF-8 text");
            if (i + length > p.size()) {
                if (!final) break;
                throw KeyScriptError("the keys end inside a UTF-8 character");
            }
            // The shift leaves the lead byte's payload bits: 1Fh for length 2, 0Fh for 3, 07h for
            // 4. For C3h A9h that is 3, then 3 << 6 | 29h = E9h.
            char32_t code = length == 1 ? c : c & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                const uint8_t more = static_cast<uint8_t>(p[i + k]);
                if ((more & 0xC0) != 0x80) throw KeyScriptError("the keys are not UTF-8 text");
                code = (code << 6) | (more & 0x3F);
            }
            out.emplace_back(KeyPress{key_of_character(code)});
            i += length;
        }
    }
    pending_.erase(0, i);
}

std::vector<KeyItem> parse_key_script(std::string_view text) {
    KeyScriptParser parser;
    std::vector<KeyItem> items;
    parser.feed(text, items);
    parser.finish(items);
    return items;
}

// ---- the keys of a run ----

KeyScript::KeyScript(std::vector<KeyItem> items, int stream_fd)
    : items_(items.begin(), items.end()), stream_fd_(stream_fd), stream_ended_(stream_fd < 0) {}

// The callbacks keep this and a reference to pc, so both have to stay in place while the feeds are
// attached. The mouse feed is set up only if the PC has a mouse driver at this time.
void KeyScript::attach(pc::VirtualPc& pc) {
    feed_ = pc.keyboard().attach_feed({
        [this, &pc] { refill(pc); },
        [this] { return exhausted(); },
        [this, &pc] { unprompted(pc); },
    });
    if (pc::MouseDriver* mouse = pc.mouse())
        mouse_feed_ = mouse->attach_feed([this, &pc] { mouse_step(pc); });
}

void KeyScript::read_stream() {
    if (stream_ended_) return;
    pollfd ready{stream_fd_, POLLIN, 0};
    // The zero timeout keeps the run from stopping for input; with nothing to read, the queue
    // stays as it is.
    if (::poll(&ready, 1, 0) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::read(stream_fd_, buffer, sizeof buffer);
    // These two errors are passing ones, so a later call tries again; end of input and other read
    // errors end the stream below.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    std::vector<KeyItem> parsed;
    try {
        if (n > 0) {
            parser_.feed(std::string_view(buffer, static_cast<size_t>(n)), parsed);
        } else {
            stream_ended_ = true;
            parser_.finish(parsed);
        }
    } catch (const KeyScriptError& e) {
        throw HaltError(HaltStatus::Usage, std::string("keys on standard input: ") + e.what());
    }
    items_.insert(items_.end(), parsed.begin(), parsed.end());
}

// Works off the screenshots and waits at the front. True means that a key, Ctrl-Break or mouse
// event is next or that the queue is empty, so callers check for empty too; false means a wait is
// still running, or a screenshot stands there and take_shots is false.
bool KeyScript::settle(pc::VirtualPc& pc, bool take_shots) {
    for (;;) {
        if (items_.empty()) read_stream();
        if (items_.empty()) return true;
        KeyItem& front = items_.front();
        if (const auto* shot = std::get_if<Screenshot>(&front)) {
            if (!take_shots) return false;
            if (!on_shot)
                throw HaltError(HaltStatus::Unsupported,
                                "{shot:" + shot->name + "}: no screenshots in this front end");
            // The name is copied because shot points into the item that pop_front destroys.
            const std::string name = shot->name;
            items_.pop_front();
            on_shot(name);
        } else if (const auto* wait = std::get_if<KeyWait>(&front)) {
            const uint32_t now = pc.clock().now_ms();
            if (!waiting_) {
                waiting_ = true;
                // The time counts from when the wait is first met at the front, not from when it
                // was read.
                wait_until_ms_ = now + wait->ms;
            }
            // The signed difference holds across the 32-bit wrap: from FFFFFFF0h a wait of 32 ends
            // at 10h, and now minus that is -32, still waiting.
            if (static_cast<int32_t>(now - wait_until_ms_) < 0) return false;
            waiting_ = false;
            items_.pop_front();
        } else {
            return true;
        }
    }
}

void KeyScript::refill(pc::VirtualPc& pc) {
    // Nothing is handed over while the buffer still holds a key, so scripted keys do not pile up
    // ahead of the program.
    if (!pc.keyboard().buffer_empty() || !settle(pc, true) || items_.empty()) return;
    if (is_mouse_item(items_.front())) {
        // Mouse events are the mouse driver's to take, one at each of its
        // queries. A program that looks at the keyboard without asking the
        // mouse in between idles at its key loop: the event is applied
        // here then, so that the keys behind it still come. A machine
        // without a mouse drops them.
        if (pc.mouse()) {
            // exchange clears the flag, so a mouse query puts off the event for one refill; a
            // second refill with no query in between applies it.
            if (std::exchange(mouse_queried_, false)) return;
            apply_mouse_item(pc);
            return;
        }
        // settle() runs after each drop, because a wait or screenshot may stand between two mouse
        // events.
        while (!items_.empty() && is_mouse_item(items_.front())) {
            items_.pop_front();
            if (!settle(pc, true)) return;
        }
        if (items_.empty()) return;
    }
    // Waits, screenshots and mouse events are gone from the front by now, so what is not a
    // KeyPress is taken as Ctrl-Break.
    if (const auto* press = std::get_if<KeyPress>(&items_.front())) {
        const uint16_t k = press->key;
        items_.pop_front();
        pc.keyboard().press(k);
    } else {
        items_.pop_front();
        pc.press_ctrl_break();
    }
}

// Delivers a Ctrl-Break at the front without the program asking for a key; keys and mouse events
// stay for refill() and mouse_step(). Waits start and run out here too, but a screenshot holds the
// queue until one of those takes it.
void KeyScript::unprompted(pc::VirtualPc& pc) {
    if (!pc.keyboard().buffer_empty() || !settle(pc, false) || items_.empty()) return;
    if (std::holds_alternative<CtrlBreak>(items_.front())) {
        items_.pop_front();
        pc.press_ctrl_break();
    }
}

void KeyScript::mouse_step(pc::VirtualPc& pc) {
    // Set even when no mouse event is due, as refill() needs to know that the program asked.
    mouse_queried_ = true;
    apply_mouse_item(pc);
}

void KeyScript::apply_mouse_item(pc::VirtualPc& pc) {
    pc::MouseDriver* mouse = pc.mouse();
    if (!mouse || !settle(pc, true) || items_.empty() || !is_mouse_item(items_.front())) return;
    const KeyItem item = items_.front();
    items_.pop_front();
    if (const auto* move = std::get_if<MouseMove>(&item)) {
        mouse->move_to(move->x, move->y);
    } else if (const auto* change = std::get_if<MouseButtonChange>(&item)) {
        mouse->set_button(change->button, change->pressed);
    }
}

// Reads the stream before answering, since an empty queue may only mean that nothing was fetched
// yet. Without a stream, stream_ended_ is true from the start. A set hand_over keeps the answer
// false.
bool KeyScript::exhausted() {
    if (items_.empty()) read_stream();
    return !hand_over && items_.empty() && stream_ended_;
}

}  // namespace zin::host
