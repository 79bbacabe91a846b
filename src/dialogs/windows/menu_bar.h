// The menu bar of the graphics window system: menus defined from a string
// array (a title, its items, an empty element; then the next menu), drawn
// across the top of the screen, and operated with the mouse or the keys
// through drop-down menus.
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/windows/state.h"

namespace zin::dialogs::windows {

// The bar's height (L + 2) while a menu is defined, else 0.
int menu_bar_height(interp::Machine& m);
void draw_menu_bar(interp::Machine& m);
// Frees every menu; the bar goes.
void remove_menus(interp::Machine& m);

// A choice: menu and item numbers from 1, and the item's array index.
struct MenuChoice {
    int16_t menu = 0;
    int16_t item = 0;
    int16_t index = 0;
};
// Runs the bar: from the title under the mouse at x, or (keyboard entry)
// from the first menu when x is negative. Nothing when cancelled.
std::optional<MenuChoice> run_menu_bar(interp::Machine& m, int x);

void register_menu_opcodes(interp::Machine& m);

}  // namespace zin::dialogs::windows
