// Host keys as the PC's BIOS stores them: key words with the scan code of a
// US-layout keyboard in the high byte and the character in the low byte
// (0 for an extended key, E0h for a grey key of the enhanced keyboard),
// in the normal, Shift, Ctrl and Alt forms of the BIOS's tables.
#pragma once

#include <cstdint>
#include <optional>

namespace zin::host {

// Modifier keys held with a key.
namespace mod {
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kCtrl = 2;
inline constexpr unsigned kAlt = 4;
inline constexpr unsigned kCapsLock = 8;  // the lock, not a held key
inline constexpr unsigned kNumLock = 16;
}  // namespace mod

// Keys outside the typewriter block, by what they do.
enum class NamedKey : uint8_t {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Home,
    Up,
    PageUp,
    Left,
    Right,
    End,
    Down,
    PageDown,
    Insert,
    Delete,
    Keypad0,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadDot,
    KeypadMinus,
    KeypadPlus,
    KeypadStar,
    KeypadSlash,
    KeypadEnter,
};

// A key of the typewriter block by its scan code (01h Esc to 39h the space
// bar), with the modifiers held; nothing for a combination that the BIOS
// does not store (Ctrl with a digit other than 2 and 6, for instance).
std::optional<uint16_t> key_for_scan_code(uint8_t scan_code, unsigned modifiers);

// A key outside the typewriter block.
std::optional<uint16_t> key_for_named(NamedKey key, unsigned modifiers);

// The key that types the character `ch` (code page 437): a printable ASCII
// character on its key (shifted when it needs Shift), a control character
// as the Ctrl combination that gives it (0Dh Enter, 08h and 7Fh Backspace,
// 09h Tab, 1Bh Esc), any other character as typed on the numeric keypad
// with Alt held (scan code 0).
uint16_t key_for_character(uint8_t ch);

}  // namespace zin::host
