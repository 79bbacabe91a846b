// The graphics window system's state: the desktop (window 0) and windows 1
// to 4 with their frames, the stacking order, the queue of rectangles that
// the program is asked to redraw, the list of visible rectangles and the
// event record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/core/machine.h"
#include "pc/memory.h"

namespace zin::dialogs::windows {

inline constexpr int kWindows = 5;  // the desktop and windows 1 to 4
inline constexpr int kStackEntries = 4;

// x, y, width, height in screen pixels.
struct Box {
    int16_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

// Kind flags: one bit per frame part.
enum KindBit : uint16_t {
    VerticalSlider = 0x01,
    VerticalArrows = 0x02,
    HorizontalSlider = 0x04,
    HorizontalArrows = 0x08,
    TitleBar = 0x10,
    CloseBox = 0x20,
    FullBox = 0x40,
    TopBox = 0x80,
    InfoLine = 0x100,
    SizeBox = 0x200,
};

struct WindowRecord {
    Box outer;
    Box work;
    Box vtrack, vknob, htrack, hknob;
    int16_t vpos = 0, vsize = 1000, hpos = 0, hsize = 1000;
    uint16_t kind = 0;
    uint16_t kind_subset = 0;
    pc::FarPtr title;
    pc::FarPtr info;
    // The text cursor inside the work area: x in pixels, y the bottom row
    // of the current text line.
    int16_t cursor_x = 0, cursor_y = 0;
};

// One drop-down menu: its block of texts in DOS memory, the array index
// of its title element and the columns its title takes in the bar.
struct Menu {
    pc::FarPtr block;
    uint16_t title_index = 0;
    int16_t start_column = 0, end_column = 0;
    std::string title;
    std::vector<std::string> items;
};

struct EventRecord {
    std::array<int16_t, 15> words{};
};

inline constexpr int kRedrawSlots = 8;

struct State : interp::SubsystemState {
    static constexpr interp::StateSlot kSlot = interp::StateSlot::Windows;

    std::array<WindowRecord, kWindows> records{};
    std::array<bool, kWindows> open{true, false, false, false, false};
    // Windows 1 to 4 from bottom to top, packed at the top end; 0 = none.
    std::array<uint8_t, kStackEntries> order{};
    uint8_t current = 0;
    uint8_t selected = 0;

    std::array<Box, kRedrawSlots> redraw{};
    uint8_t redraw_read = 0, redraw_write = 0;

    std::vector<Box> visible;
    size_t visible_read = 0;

    EventRecord event;
    std::vector<Menu> menus;
};

inline State& state(interp::Machine& m) {
    return m.state<State>();
}

}  // namespace zin::dialogs::windows
