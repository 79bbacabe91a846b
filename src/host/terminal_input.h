// Decoding what a terminal sends for the keys typed into it: characters in
// UTF-8 (CP437 characters become their bytes), control characters, and the
// escape sequences of the cursor, editing and function keys (CSI and SS3
// forms, with the xterm modifier parameter for Shift, Alt and Ctrl); ESC
// before a key means Alt with it. Ctrl-C (03h) is the break key; Ctrl and
// backslash (1Ch) asks the run to end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zin::host {

struct TerminalInput {
    enum class Kind : uint8_t { Key, Break, Stop, Mouse };
    enum class Button : uint8_t { Left, Middle, Right, None };
    Kind kind = Kind::Key;
    uint16_t key = 0;  // the BIOS key word of Key
    // Mouse: the cell (from 0) and what happened there: a button pressed
    // or released, or a move (with `button` held, or None).
    int column = 0;
    int row = 0;
    Button button = Button::None;
    bool pressed = false;
    bool moved = false;
    friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// Decodes `bytes` into `out` and returns how many bytes it used. An
// incomplete sequence at the end is left for later unless `complete` says
// nothing more is on its way (then a lone ESC is the Esc key and a cut
// sequence is dropped). Sequences for keys the PC does not have are
// dropped.
size_t decode_terminal_input(std::string_view bytes, bool complete,
                             std::vector<TerminalInput>& out);

}  // namespace zin::host
