/*
 * Turns the raw bytes a terminal sends into key, break, stop and mouse events appended to a
 * vector. One loop looks at the byte at its position and picks a branch: control byte, escape
 * sequence, UTF-8 character or plain character. Helpers translate final letters, numbers and
 * modifier parameters into named keys, which the keymap functions then turn into key words. No
 * state is kept between calls: an unfinished sequence stays unused, and the caller learns from the
 * returned count which bytes to offer again with more behind them.
 */
#include "host/terminal_input.h"

#include <optional>

#include "host/keymap.h"
#include "pc/cp437.h"

namespace zin::host {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlBackslash = 0x1C;

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
unsigned modifiers_of(int parameter) {
    // A missing parameter arrives here as 0 and an explicit "no modifiers" as 1, so both give
    // none. For example 6 gives bits 5, which is Shift with Ctrl.
    if (parameter < 2) return 0;
    const int bits = parameter - 1;
    unsigned m = 0;
    if (bits & 1) m |= mod::kShift;
    if (bits & 2) m |= mod::kAlt;
    if (bits & 4) m |= mod::kCtrl;
    return m;
}

// Serves both the ESC [ and ESC O forms, since the caller treats their final letters alike. A
// letter not listed gives no key, and the sequence is then dropped.
std::optional<NamedKey> letter_key(char final) {
    switch (final) {
        case 'A':
            return NamedKey::Up;
        case 'B':
            return NamedKey::Down;
        case 'C':
            return NamedKey::Right;
        case 'D':
            return NamedKey::Left;
        case 'H':
            return NamedKey::Home;
        case 'F':
            return NamedKey::End;
        case 'P':
            return NamedKey::F1;
        case 'Q':
            return NamedKey::F2;
        case 'R':
            return NamedKey::F3;
        case 'S':
            return NamedKey::F4;
        case 'M':
            return NamedKey::KeypadEnter;
        default:
            return std::nullopt;
    }
}

// The numbering has gaps (16 and 22, for instance), so the function keys cannot be computed from
// F1 by adding.
std::optional<NamedKey> tilde_key(int number) {
    switch (number) {
        case 1:
        case 7:
            return NamedKey::Home;
        case 2:
            return NamedKey::Insert;
        case 3:
            return NamedKey::Delete;
        case 4:
        case 8:
            return NamedKey::End;
        case 5:
            return NamedKey::PageUp;
        case 6:
            return NamedKey::PageDown;
        case 11:
            return NamedKey::F1;
        case 12:
            return NamedKey::F2;
        case 13:
            return NamedKey::F3;
        case 14:
            return NamedKey::F4;
        case 15:
            return NamedKey::F5;
        case 17:
            return NamedKey::F6;
        case 18:
            return NamedKey::F7;
        case 19:
            return NamedKey::F8;
        case 20:
            return NamedKey::F9;
        case 21:
            return NamedKey::F10;
        case 23:
            return NamedKey::F11;
        case 24:
            return NamedKey::F12;
        default:
            return std::nullopt;
    }
}

// An empty key means the keymap has no key word for the combination; nothing is queued then.
void add_key(std::vector<TerminalInput>& out, std::optional<uint16_t> key) {
    if (key) out.push_back({TerminalInput::Kind::Key, *key});
}

// The CP437 byte of a code point; 0 when the code page lacks it.
uint8_t cp437_of(char32_t c) {
    // Starts at 1 because 0 is the result for "not found".
    for (int b = 1; b < 256; ++b)
        if (pc::kCp437[b] == c) return static_cast<uint8_t>(b);
    return 0;
}

// One UTF-8 sequence at `at`: its length (0 while incomplete, -1 malformed).
int utf8_length(std::string_view bytes, size_t at, char32_t& c) {
    const auto b = static_cast<uint8_t>(bytes[at]);
    // The count of leading one bits gives the length; a stray continuation byte or an impossible
    // lead byte gives -1.
    const int length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : -1;
    if (length < 0) return -1;
    if (at + length > bytes.size()) return 0;
    // Keeps the payload bits of the lead byte. For C3 A9 the length is 2, the mask 1Fh leaves 3,
    // and the loop makes (3 << 6) | 29h = E9h.
    c = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return -1;
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

// ESC [ < b ; column ; row followed by M or m, at the start of `bytes`:
// how many bytes it takes (0 while incomplete). Wheel reports and reports
// that do not parse are used up and dropped.
size_t decode_sgr_mouse(std::string_view bytes, bool complete, std::vector<TerminalInput>& out) {
    // Bounds the scan, so that an endless run of digits is given up instead of being waited for.
    constexpr size_t kLongest = 32;
    int params[3] = {0, 0, 0};
    int count = 0;
    size_t end = 3;
    bool overflow = false;
    while (end < bytes.size() && end < kLongest) {
        const char c = bytes[end];
        if (c >= '0' && c <= '9') {
            // Fields past the third are not stored; the test of count below then rejects the
            // report.
            if (count < 3) {
                params[count] = params[count] * 10 + (c - '0');
                if (params[count] > 0xFFFF) overflow = true;
            }
        } else if (c == ';') {
            ++count;
        } else {
            break;
        }
        ++end;
    }
    // The bytes ran out before a final byte: wait for more, unless nothing more comes or the limit
    // is reached.
    if (end >= bytes.size()) return complete || end >= kLongest ? end : 0;
    const char final = bytes[end];
    if ((final != 'M' && final != 'm') || count != 2 || overflow || params[1] < 1 || params[2] < 1)
        return end + 1;
    const int code = params[0];
    if (code & 64) return end + 1;  // the wheel
    TerminalInput e;
    e.kind = TerminalInput::Kind::Mouse;
    // Reports count cells from 1, events from 0; that is why a column or row below 1 was refused
    // above.
    e.column = params[1] - 1;
    e.row = params[2] - 1;
    // The low two bits follow the order of Button, with 3 as None. Code 35 is 32 + 3: a move with
    // no button held.
    e.button = static_cast<TerminalInput::Button>(code & 3);
    e.moved = (code & 32) != 0;
    e.pressed = final == 'M' && !e.moved;
    out.push_back(e);
    return end + 1;
}

}  // namespace

// Each pass either advances `at` or leaves the loop. With `complete` set no branch leaves early,
// so all bytes are used.
size_t decode_terminal_input(std::string_view bytes, bool complete,
                             std::vector<TerminalInput>& out) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[at]);
        if (b == kCtrlC) {
            out.push_back({TerminalInput::Kind::Break, 0});
            ++at;
        } else if (b == kCtrlBackslash) {
            out.push_back({TerminalInput::Kind::Stop, 0});
            ++at;
        } else if (b == kEscape) {
            if (at + 1 >= bytes.size()) {
                // A lone ESC may be the Esc key or the start of a sequence; only `complete`
                // settles it.
                if (!complete) break;
                add_key(out, key_for_character(kEscape));
                ++at;
                continue;
            }
            const char kind = bytes[at + 1];
            if (kind == '[' && at + 2 < bytes.size() && bytes[at + 2] == '<') {
                const size_t used = decode_sgr_mouse(bytes.substr(at), complete, out);
                if (used == 0) break;
                at += used;
            } else if (kind == '[' && at + 2 >= bytes.size() && !complete) {
                // The next byte decides between a mouse report and a key sequence, so wait for it.
                break;
            } else if (kind == '[' || kind == 'O') {
                // Parameters (digits and ';') up to a final byte.
                size_t end = at + 2;
                while (end < bytes.size() &&
                       ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
                    ++end;
                if (end >= bytes.size()) {
                    if (!complete) break;
                    at = end;  // a cut sequence
                    continue;
                }
                // Absent parameters stay 0, which means no modifiers. ESC [ 1 ; 5 C gives {1, 5}:
                // Right with Ctrl.
                int params[2] = {0, 0};
                int count = 0;
                for (size_t i = at + 2; i < end; ++i) {
                    if (bytes[i] == ';') {
                        // Stops before a third parameter could be written past the array.
                        if (++count >= 2) break;
                    } else {
                        params[count] = params[count] * 10 + (bytes[i] - '0');
                    }
                }
                const char final = bytes[end];
                // Moves past the sequence before it is looked up, so an unknown one is used up
                // without an event.
                at = end + 1;
                if (final == 'Z') {
                    add_key(out, 0x0F00);  // Shift-Tab
                } else if (final == '~') {
                    if (const auto key = tilde_key(params[0]))
                        add_key(out, key_for_named(*key, modifiers_of(params[1])));
                } else if (const auto key = letter_key(final)) {
                    add_key(out, key_for_named(*key, modifiers_of(params[1])));
                }
            } else {
                // ESC and a key: the key with Alt.
                const auto ch = static_cast<uint8_t>(kind);
                const uint16_t plain = key_for_character(ch);
                // With a second ESC, or a character without a scan code, the first ESC is the Esc
                // key. Only that one byte is used, so the second may still open a sequence of its
                // own.
                if (ch == kEscape || (plain >> 8) == 0) {
                    add_key(out, key_for_character(kEscape));
                    ++at;
                    continue;
                }
                // The high byte of a key word is its scan code; the lookup is repeated by scan
                // code because Alt changes the word.
                add_key(out, key_for_scan_code(static_cast<uint8_t>(plain >> 8), mod::kAlt));
                at += 2;
            }
        } else if (b >= 0x80) {
            char32_t c = 0;
            const int length = utf8_length(bytes, at, c);
            if (length == 0) {
                if (!complete) break;
                at = bytes.size();
                continue;
            }
            if (length < 0) {
                // Skips one byte only, so decoding picks up again at the next possible character.
                ++at;
                continue;
            }
            // A character outside the code page yields no key, but its whole sequence is still
            // used up.
            if (const uint8_t cp = cp437_of(c)) add_key(out, key_for_character(cp));
            at += static_cast<size_t>(length);
        } else {
            add_key(out, key_for_character(b));
            ++at;
        }
    }
    return at;
}

}  // namespace zin::host
