/*
 * Shows a modal pop-up menu in graphics mode and returns the number of the chosen entry, counted
 * from 1, or one of the kMenu codes. show_popup_menu parses the text, sizes and places the box,
 * draws it over a saved screen area, lets run_menu poll keys and mouse until something ends the
 * menu, and restores the area. The Menu record carries geometry and colours between these steps
 * and must be filled before draw. op_popup_menu wraps this for the interpreter's stack.
 */
#include "dialogs/popup_menu.h"

#include <algorithm>

#include "console/keyboard_input.h"
#include "data/string_heap.h"
#include "dialogs/dialog_screen.h"
#include "interp/core/dispatch.h"
#include "interp/core/machine.h"

namespace zin::dialogs {

namespace {

using interp::Machine;

constexpr uint8_t kCheckedMarker = 0xFF;
constexpr char kCheckGlyph = 8;
constexpr uint8_t kScanEscape = 0x01;
constexpr uint8_t kScanDelete = 0x53;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanReturn = 0x1C;
constexpr uint8_t kReturn = 0x0D;
constexpr int kMenuPair = 2;
constexpr int kLabelPair = 5;
constexpr int kFramePair = 4;
constexpr uint8_t kHighlightColour = 15;

// Layout in pixels, and colours, for one showing. The box spans left to left + width + 1 and top
// to top + height + 1, ends included. The text is borrowed and must outlive the record.
struct Menu {
    const MenuText* text = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    int line = 0;         // L: the font height + 2
    int entries_top = 0;  // the top row of entry 1
    int h = 0;
    uint8_t fill = 0, strip = 0, label = 0, dimmed = 0, light = 0, dark = 0;
};

int count(const Menu& menu) {
    return static_cast<int>(menu.text->entries.size());
}

const MenuEntry& entry(const Menu& menu, int number) {
    return menu.text->entries[static_cast<size_t>(number - 1)];
}

// Dimmed entries pass this test, so the highlight stops on them and their numbers can be returned.
// Numbers out of range are refused, which lets callers pass 0 or a row computed from the mouse.
bool selectable(const Menu& menu, int number) {
    return number >= 1 && number <= count(menu) &&
           entry(menu, number).kind != MenuEntryKind::Separator;
}

int entry_top(const Menu& menu, int number) {
    return menu.entries_top + (number - 1) * menu.line;
}

// The box is drawn by exclusive-or, so a second call for the same entry takes the highlight off
// again; move_to in run_menu relies on this.
void toggle_highlight(Machine& m, const Menu& menu, int number) {
    if (!selectable(menu, number)) return;
    const int y = entry_top(menu, number);
    hide_mouse(m);
    xor_box(m, menu.left + 5, y, menu.left + menu.width - 3, y + menu.line - 1, kHighlightColour);
}

void draw_entry(Machine& m, const Menu& menu, int number) {
    const MenuEntry& e = entry(menu, number);
    const int y = entry_top(menu, number);
    const int x = menu.left + 8;
    if (e.kind == MenuEntryKind::Separator) {
        solid_line(m, menu.left + 4, y + menu.line / 2, menu.left + menu.width - 3,
                   y + menu.line / 2, menu.label);
        return;
    }
    const uint8_t colour = e.kind == MenuEntryKind::Dimmed ? menu.dimmed : menu.label;
    const int base = y + menu.h;
    draw_text(m, e.text, x, base, colour, menu.fill);
    if (e.kind == MenuEntryKind::Checked)
        draw_text(m, std::string(1, kCheckGlyph), x, base, colour, menu.fill);
    // hot_index counts cells of the displayed text, including a checked entry's leading space;
    // index 2 underlines pixels x + 16 to x + 23.
    if (e.hot_index >= 0) {
        const int ux = x + e.hot_index * 8;
        solid_line(m, ux, base + 1, ux + 7, base + 1, colour);
    }
}

void draw(Machine& m, const Menu& menu) {
    const int right = menu.left + menu.width + 1;
    const int bottom = menu.top + menu.height + 1;
    // The area must be saved before the first fill, as show_popup_menu puts it back at the end.
    save_screen_area(m, menu.left - 1, menu.top - 1, right + 1, bottom + 1);
    fill_box(m, menu.left, menu.top, right, bottom, menu.fill);
    draw_raised_frame(m, menu.left, menu.top, right, bottom, menu.light, menu.dark);
    const std::string& title = menu.text->title;
    if (!title.empty()) {
        const int strip_top = menu.top + menu.line / 2;
        fill_box(m, menu.left + 2, strip_top, right - 2, strip_top + menu.line - 1, menu.strip);
        // The box is width + 2 pixels wide: with width 96 and a title of 4 characters, the title
        // starts (98 - 32) / 2 = 33 pixels in.
        const int tx = menu.left + (menu.width + 2 - static_cast<int>(title.size()) * 8) / 2;
        draw_text(m, title, tx, strip_top + menu.h, menu.fill, menu.strip);
    }
    for (int i = 1; i <= count(menu); ++i) draw_entry(m, menu, i);
}

// The entry after (step 1) or before (step -1) `from` that is not a
// separator, round the ends.
int step_entry(const Menu& menu, int from, int step) {
    // Starting from 0 with step 1 finds the first selectable entry. When there is none, n steps
    // run out and `from` comes back, which show_popup_menu recognises as 0.
    const int n = count(menu);
    int at = from;
    for (int i = 0; i < n; ++i) {
        at += step;
        if (at < 1) at = n;
        if (at > n) at = 1;
        if (selectable(menu, at)) return at;
    }
    return from;
}

bool inside_box(const Menu& menu, int px, int py) {
    return px >= menu.left && px <= menu.left + menu.width + 1 && py >= menu.top &&
           py <= menu.top + menu.height + 1;
}

// Keys go first: the mouse is read only when no key is waiting.
int16_t run_menu(Machine& m, const Menu& menu, int placement) {
    int highlighted = step_entry(menu, 0, 1);
    toggle_highlight(m, menu, highlighted);
    const auto move_to = [&](int number) {
        if (number == highlighted) return;
        toggle_highlight(m, menu, highlighted);
        highlighted = number;
        toggle_highlight(m, menu, highlighted);
    };
    MouseWatch watch(m);
    for (;;) {
        const std::optional<uint16_t> key = console::poll_key(m);
        if (key) {
            const uint8_t scan_code = static_cast<uint8_t>(*key >> 8);
            const uint8_t character = static_cast<uint8_t>(*key);
            if (scan_code == kScanEscape || scan_code == kScanDelete) return kMenuLeft;
            if (scan_code == kScanUp) {
                move_to(step_entry(menu, highlighted, -1));
            } else if (scan_code == kScanDown) {
                move_to(step_entry(menu, highlighted, 1));
            } else if (scan_code == kScanLeft || scan_code == kScanRight) {
                if (placement == 3)
                    return scan_code == kScanLeft ? kMenuCursorLeft : kMenuCursorRight;
            } else if (scan_code == kScanReturn || character == kReturn) {
                return static_cast<int16_t>(highlighted);
            } else if (character != 0) {
                // Clearing bit 5 folds case: 'q', 0x71, becomes 0x51. parse_menu masks hot_key
                // alike, so the digit '1' becomes 0x11 on both sides and still matches. When two
                // entries share a key, the first wins.
                for (int i = 1; i <= count(menu); ++i) {
                    const MenuEntry& e = entry(menu, i);
                    if (e.hot_key != 0 && e.hot_key == (character & 0xDF)) {
                        move_to(i);
                        return static_cast<int16_t>(i);
                    }
                }
            }
            continue;
        }
        const interp::MouseReading mouse = watch.read();
        if (watch.changed() || mouse.buttons != 0) {
            const int number = (mouse.y - menu.entries_top + menu.line) / menu.line;
            const bool within = mouse.x >= menu.left && mouse.x <= menu.left + menu.width + 1;
            if (mouse.y >= menu.entries_top && within && selectable(menu, number)) move_to(number);
            // The highlight has moved by now, so a click takes the entry under the pointer. On the
            // title or a separator it takes the entry that was already highlighted.
            if (mouse.buttons & 1)
                return inside_box(menu, mouse.x, mouse.y) ? static_cast<int16_t>(highlighted)
                                                          : kMenuNoEntries;
            if (mouse.buttons == 2) return kMenuLeft;
        }
        if (!watch.changed()) idle(m);
    }
}

// ( s x y k -- i )
void op_popup_menu(Machine& m) {
    const int placement = interp::slot_int(m, 0);
    const int y = interp::slot_int(m, 1);
    const int x = interp::slot_int(m, 2);
    const pc::FarPtr text = data::slot_string(m, 3);
    // The menu works on a copy, so the temporary string can be released before it runs.
    const std::string copy = data::string_copy(m, text);
    data::string_release_temp(m, text);
    const int16_t result = show_popup_menu(m, copy, x, y, placement);
    interp::drop(m, 3);
    interp::set_slot_int(m, 0, result);
    if (m.hooks.popup_menu_result) m.hooks.popup_menu_result(m, result);
}

}  // namespace

// Splits the text at each unescaped '|': "File|_Open|~|-Save" gives the title File, then Open with
// hot key 'O', a separator and a dimmed Save, and widest is 4.
MenuText parse_menu(std::string_view text) {
    MenuText menu;
    std::vector<std::string> parts(1);
    // One flag per character of parts, true after a backslash, so that an escaped '~', '-' or '_'
    // is plain text below. Both must grow together.
    std::vector<std::vector<bool>> literal(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 < text.size()) {
                parts.back().push_back(text[++i]);
                literal.back().push_back(true);
            }
        } else if (text[i] == '|') {
            parts.emplace_back();
            literal.emplace_back();
        } else {
            parts.back().push_back(text[i]);
            literal.back().push_back(false);
        }
    }
    menu.title = parts[0];
    menu.widest = menu.title.size();
    for (size_t p = 1; p < parts.size(); ++p) {
        const std::string& part = parts[p];
        const std::vector<bool>& escaped = literal[p];
        MenuEntry e;
        size_t i = 0;
        if (!part.empty() && !escaped[0]) {
            const auto first = static_cast<uint8_t>(part[0]);
            if (first == '~') e.kind = MenuEntryKind::Separator;
            if (first == '-') e.kind = MenuEntryKind::Dimmed;
            if (first == kCheckedMarker) e.kind = MenuEntryKind::Checked;
            if (e.kind != MenuEntryKind::Plain) i = 1;
        }
        // A checked entry shows a space where the check mark is drawn.
        if (e.kind == MenuEntryKind::Checked) e.text.push_back(' ');
        // An unescaped '_' is dropped and makes the next character the hot key; at the end of the
        // part it just vanishes.
        for (; i < part.size(); ++i) {
            if (part[i] == '_' && !escaped[i] && i + 1 < part.size()) {
                e.hot_index = static_cast<int>(e.text.size());
                e.hot_key = static_cast<uint8_t>(part[i + 1]) & 0xDF;
                e.text.push_back(part[++i]);
            } else if (!(part[i] == '_' && !escaped[i])) {
                e.text.push_back(part[i]);
            }
        }
        if (e.kind == MenuEntryKind::Separator) e.text.clear();
        menu.widest = std::max(menu.widest, e.text.size());
        menu.entries.push_back(std::move(e));
    }
    return menu;
}

int16_t show_popup_menu(Machine& m, std::string_view text, int x, int y, int placement) {
    if (!graphics_mode(m)) return kMenuNotShown;
    const MenuText parsed = parse_menu(text);
    if (parsed.entries.size() < 2) return kMenuNoEntries;
    Menu menu;
    menu.text = &parsed;
    // A menu of separators only has nothing to choose.
    if (step_entry(menu, 0, 1) == 0) return kMenuNoEntries;
    menu.h = font_height(m);
    menu.line = menu.h + 2;
    menu.width = static_cast<int>(parsed.widest) * 8 + 16;
    const int entries = count(menu);
    const bool titled = !parsed.title.empty();
    // Besides the entries there is half a line above, half below and one for a title. With a
    // 16-row font, 3 entries and a title, the height is 18 * 5 = 90.
    menu.height = menu.line * (entries + (titled ? 2 : 1));
    const int mx = max_x(m), my = max_y(m);
    if (menu.width > mx - 16 || menu.height > my - 2 * menu.line) return kMenuNotShown;
    // Placement 1 centres the box on x, y and 2 on the screen; other values take x, y as the top
    // left corner.
    switch (placement) {
        case 1:
            x -= menu.width / 2;
            y -= menu.height / 2;
            break;
        case 2:
            x = (mx - menu.width) / 2;
            y = (my - menu.height) / 2;
            break;
        default:
            break;
    }
    x = std::max(x, 8);
    // With mx 639 and width 96, x 600 becomes 539 and the right edge 636. The width test above
    // ensures that x stays at 12 or more here, so the left margin survives.
    if (x + menu.width + 1 > mx - 3) x = mx - 3 - menu.width - 1;
    if (y + menu.height + 1 > my - menu.line / 2) y = my - menu.line / 2 - menu.height - 1;
    y = std::max(y, 0);
    menu.left = x;
    menu.top = y;
    menu.entries_top = y + menu.line / 2 + (titled ? menu.line : 0);
    menu.fill = pair_low(m, kMenuPair);
    menu.strip = pair_high(m, kMenuPair);
    menu.dimmed = pair_high(m, kMenuPair);
    menu.label = pair_high(m, kLabelPair);
    menu.light = pair_low(m, kFramePair);
    menu.dark = pair_high(m, kFramePair);

    int16_t result = 0;
    {
        const GraphicsDialogScope scope(m);
        draw(m, menu);
        result = run_menu(m, menu, placement);
        hide_mouse(m);
        restore_screen_area(m);
    }
    show_mouse(m);
    // Waiting for the release keeps the click that ended the menu from being taken as a new one by
    // whatever reads the mouse next.
    wait_buttons_released(m);
    return result;
}

void register_popup_menu(Machine& m) {
    m.set_handler<op_popup_menu>(interp::Op::popup_menu);
}

}  // namespace zin::dialogs
