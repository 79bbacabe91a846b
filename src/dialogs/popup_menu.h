// The pop-up menu of the graphics modes: a title line (optional), entries
// separated by "|", separators ("~" first), dimmed entries ("-" first),
// checked entries (byte FFh first) and hot keys (an underscore before the
// character); chosen with the cursor keys, Return, a hot key or the mouse.
// The screen under the menu is saved through the driver and put back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zin::interp {
struct Machine;
}

namespace zin::dialogs {

// The results besides an entry number (1 to n).
inline constexpr int16_t kMenuLeft = 0;          // Esc, Del or the right button
inline constexpr int16_t kMenuNotShown = -1;     // text mode, or too large for the screen
inline constexpr int16_t kMenuNoEntries = -2;    // fewer than two entries, or a click outside
inline constexpr int16_t kMenuCursorLeft = -3;   // placement 3 only
inline constexpr int16_t kMenuCursorRight = -4;  // placement 3 only

enum class MenuEntryKind : uint8_t { Plain, Separator, Dimmed, Checked };

struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Plain;
    std::string text;     // as shown: markers, underscores and escapes removed
    int hot_index = -1;   // the underlined character, or -1
    uint8_t hot_key = 0;  // AND DFh; 0 for none
};

struct MenuText {
    std::string title;
    std::vector<MenuEntry> entries;
    size_t widest = 0;  // in characters, the title included
};
MenuText parse_menu(std::string_view text);

// Placement: 0 and 3 (x, y) the top left corner, 1 centred on (x, y), 2
// centred on the screen; with 3 cursor left and right end the menu.
int16_t show_popup_menu(interp::Machine& m, std::string_view text, int x, int y, int placement);

void register_popup_menu(interp::Machine& m);

}  // namespace zin::dialogs
