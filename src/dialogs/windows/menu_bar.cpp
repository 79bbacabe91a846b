/*
 * Turns a string array into the menus kept in the shared State, draws their titles across the top
 * of the screen and runs them as a modal loop. Defining and removing both empty the old list and
 * then lay the desktop out again, so that its work area begins below the bar. While the bar runs,
 * one drop-down is open at a time: the screen under it is saved, the box drawn, and the screen put
 * back before the loop returns. Highlights are exclusive-or bars, so drawing one a second time
 * takes it away.
 */
#include "dialogs/windows/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "console/keyboard_input.h"
#include "data/arrays.h"
#include "data/string_heap.h"
#include "dialogs/dialog_screen.h"
#include "dialogs/windows/frames.h"
#include "dialogs/windows/window_system.h"
#include "graphics/drawing.h"
#include "graphics/state.h"
#include "graphics/text.h"
#include "interp/core/dispatch.h"
#include "interp/core/error_codes.h"
#include "loader/far_memory.h"

namespace zin::dialogs::windows {

using interp::Machine;

namespace {

constexpr int kBarPair = 0;
constexpr int kDropDownPair = 1;
constexpr int kFramePair = 4;
constexpr uint8_t kUnderscore = 0x5F;
constexpr uint8_t kBackslash = 0x5C;

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanDel = 0x53;

graphics::ScreenModel& model(Machine& m) {
    return graphics::state(m).model;
}

// At least 1, so that the row height, this plus 2, can serve as a divisor in run_menu_bar even
// without a font height.
int char_height(Machine& m) {
    return std::max<int>(model(m).font.height, 1);
}

// The characters of a title or item that take a column: an underscore,
// and a backslash that ends the text or comes before an underscore, mark
// the next character and take none.
std::string shown_text(const std::string& text, size_t* marked = nullptr) {
    // `marked` receives a position in the shown text, not in the raw one: "Save _As" becomes "Save
    // As" with 5. The position can equal the shown length, as for an underscore followed by a
    // closing backslash, so callers must compare it with the size before using it.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == kUnderscore) {
            if (marked && i + 1 < text.size()) *marked = out.size();
            continue;
        }
        // The backslash does not protect the underscore after it: the next turn drops that one too
        // and marks the character that follows.
        if (c == kBackslash && (i + 1 == text.size() || text[i + 1] == '_')) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The character a hot key names, 0 when none.
char hot_key(const std::string& text) {
    size_t marked = std::string::npos;
    const std::string shown = shown_text(text, &marked);
    return marked < shown.size() ? static_cast<char>(std::tolower(shown[marked])) : 0;
}

// Drawing in screen pixels with the whole screen as the clip rectangle;
// the program's drawing state comes back afterwards.
class BarDrawing {
  public:
    explicit BarDrawing(Machine& m) : m_(m) {
        graphics::save_drawing_state(m);
        graphics::ScreenModel& s = model(m);
        ox_ = s.origin_x;
        oy_ = s.origin_y;
        s.origin_x = s.origin_y = 0;
        graphics::reset_clip(s);
    }
    ~BarDrawing() {
        graphics::ScreenModel& s = model(m_);
        s.origin_x = ox_;
        s.origin_y = oy_;
        graphics::restore_drawing_state(m_);
    }
    BarDrawing(const BarDrawing&) = delete;
    BarDrawing& operator=(const BarDrawing&) = delete;

    void fill(int x, int y, int w, int h, int pattern, int pair) {
        graphics::ScreenModel& s = model(m_);
        s.colour = dialogs::pair_low(m_, pair);
        s.background = dialogs::pair_high(m_, pair);
        graphics::select_fill_pattern(s, pattern);
        graphics::fill_rectangle(m_, x, y, x + w, y + h);
    }
    // An exclusive-or bar in colour 15.
    void invert(int x, int y, int w, int h) {
        graphics::ScreenModel& s = model(m_);
        graphics::set_write_mode(m_, 3);
        s.colour = 15;
        graphics::select_fill_pattern(s, 8);
        graphics::fill_rectangle(m_, x, y, x + w, y + h);
        graphics::set_write_mode(m_, 1);
    }
    void line(int x1, int y1, int x2, int y2, uint8_t colour) {
        model(m_).colour = colour;
        graphics::draw_line(m_, x1, y1, x2, y2);
    }
    // The raised frame of every dialog, in the frame pair.
    void raised(int x, int y, int w, int h) {
        dialogs::draw_raised_frame(m_, x, y, x + w - 1, y + h - 1,
                                   dialogs::pair_low(m_, kFramePair),
                                   dialogs::pair_high(m_, kFramePair));
    }
    // The text with the marked character underlined.
    void text(const std::string& raw, int x, int bottom, int pair) {
        size_t marked = std::string::npos;
        const std::string shown = shown_text(raw, &marked);
        graphics::ScreenModel& s = model(m_);
        const uint8_t colour = dialogs::pair_low(m_, pair);
        s.colour = colour;
        graphics::draw_text_at(
            m_, std::span(reinterpret_cast<const uint8_t*>(shown.data()), shown.size()), x, bottom);
        // A column is 8 pixels wide. With x 16 and marked 5, the line runs from 56 to 63, one row
        // below the text; npos, or a mark past the end, draws none.
        if (marked < shown.size())
            line(x + 8 * static_cast<int>(marked), bottom + 1, x + 8 * static_cast<int>(marked) + 7,
                 bottom + 1, colour);
    }

  private:
    Machine& m_;
    int16_t ox_ = 0, oy_ = 0;
};

std::string element_text(Machine& m, const data::ArrayReference& array, uint32_t i) {
    const pc::FarPtr descriptor = data::array_element_address(m, array.descriptor, array.kind, i);
    return std::string(data::string_view(m, descriptor).text());
}

// The drop-down of menu k: where it lies and how high an item is.
Box drop_down_box(Machine& m, const Menu& menu) {
    const int l = char_height(m) + 2;
    size_t widest = 0;
    // Markers take no column, so items are measured as drawn. With a character height of 16, three
    // items and a widest of 10, the box is (10 + 2) * 8 = 96 wide and 3 * 18 + 4 = 58 high. Its
    // top, 20, is the first row under the bar.
    for (const std::string& item : menu.items) widest = std::max(widest, shown_text(item).size());
    // Held to 16-bit sizes, however long or many the items.
    const size_t width = std::min<size_t>((widest + 2) * 8, 0x7FFF);
    const size_t height = std::min<size_t>(menu.items.size() * static_cast<size_t>(l) + 4, 0x7FFF);
    return Box{static_cast<int16_t>(std::min(menu.start_column * 8, 0x7FFF)),
               static_cast<int16_t>(l + 2), static_cast<int16_t>(width),
               static_cast<int16_t>(height)};
}

void highlight_title(Machine& m, const Menu& menu) {
    BarDrawing d(m);
    const int l = char_height(m) + 2;
    d.invert(menu.start_column * 8, 2, (menu.end_column - menu.start_column) * 8, l - 2);
}

void highlight_item(Machine& m, const Box& box, int item) {
    // Item 0 stands for no highlight, which lets move_item call this for the old item without a
    // test.
    if (item < 1) return;
    BarDrawing d(m);
    const int l = char_height(m) + 2;
    d.invert(box.x + 2, box.y + 2 + (item - 1) * l, box.w - 4, l);
}

void draw_drop_down(Machine& m, const Menu& menu, const Box& box) {
    BarDrawing d(m);
    const int h = char_height(m);
    const int l = h + 2;
    d.fill(box.x, box.y, box.w, box.h, 0, kDropDownPair);
    d.raised(box.x, box.y, box.w, box.h);
    for (size_t i = 0; i < menu.items.size(); ++i)
        d.text(menu.items[i], box.x + 8, box.y + 2 + static_cast<int>(i) * l + h, kDropDownPair);
}

int title_at(const State& st, int x) {
    // The end column is exclusive and one column lies between titles, so a click in the gap finds
    // no title.
    for (size_t k = 0; k < st.menus.size(); ++k)
        if (x >= st.menus[k].start_column * 8 && x < st.menus[k].end_column * 8)
            return static_cast<int>(k);
    return -1;
}

interp::MouseReading read_mouse(Machine& m) {
    return m.hooks.poll_mouse ? m.hooks.poll_mouse(m) : interp::MouseReading{};
}

// ---- opcodes ----

void op_define_menu_bar(Machine& m) {
    const data::ArrayReference array = data::slot_array(m);
    interp::pop_int(m);
    if (model(m).text_mode != 0) return;
    if (!array.present() || array.kind != data::ArrayKind::String)
        interp::raise_error(m, interp::kErrorNotOneDimension);
    const data::ArrayLayout layout = data::array_layout(m, array.descriptor, array.kind);
    if (layout.dimensions != 1) interp::raise_error(m, interp::kErrorNotOneDimension);
    if (layout.chunks != 0) interp::raise_error(m, interp::kErrorNotVector);
    // The count is tested first, so element 0 is read just when it exists. The checks stand before
    // remove_menus, so that an error raised here leaves the old menus in place.
    if (layout.count == 0 || element_text(m, array, 0).empty())
        interp::raise_error(m, interp::kErrorArgument);
    remove_menus(m);
    State& st = state(m);
    int column = 1;
    uint32_t i = 0;
    while (i < layout.count) {
        // One turn reads one menu. {"File", "Open", "Quit", "", "Edit", "Copy"} gives File with
        // title_index 0 and two items, then Edit with title_index 4 and one item. An empty element
        // where a title is due ends the bar, and the end of the array closes a menu as an empty
        // element does.
        Menu menu;
        menu.title = element_text(m, array, i);
        if (menu.title.empty()) break;
        menu.title_index = static_cast<uint16_t>(i);
        ++i;
        while (i < layout.count) {
            std::string item = element_text(m, array, i++);
            if (item.empty()) break;
            menu.items.push_back(std::move(item));
        }
        // Columns beyond any screen are held where pixel x stays in 16 bits.
        constexpr int kLastColumn = 0x7FFF / 8;
        // The bar begins at column 1: "File" takes 1 to 4 with end column 5, and the next title
        // starts at 6. At the limit of 4095 the pixel is 32760, still within int16_t.
        menu.start_column = static_cast<int16_t>(column);
        column = std::min(column + static_cast<int>(shown_text(menu.title).size()), kLastColumn);
        menu.end_column = static_cast<int16_t>(column);
        column = std::min(column + 1, kLastColumn);
        // The block: the title and the item texts, each zero-terminated.
        uint32_t bytes = static_cast<uint32_t>(menu.title.size() + 2);
        // The 2 above is for the title's own zero and the empty text put after it; File with Open
        // and Quit takes 6 + 5 + 5 = 16 bytes. The put calls below must write exactly this many.
        for (const std::string& item : menu.items) bytes += static_cast<uint32_t>(item.size() + 1);
        menu.block = loader::far_alloc_or_fail(m, bytes);
        uint32_t at = 0;
        auto put = [&](const std::string& text) {
            for (const char c : text)
                m.mem.write8(menu.block + static_cast<uint16_t>(at++), static_cast<uint8_t>(c));
            m.mem.write8(menu.block + static_cast<uint16_t>(at++), 0);
        };
        put(menu.title);
        put("");
        for (const std::string& item : menu.items) put(item);
        st.menus.push_back(std::move(menu));
    }
    // The menus must be listed first, since the bar height that this layout reads is 0 while the
    // list is empty.
    desktop_follows_menu_bar(m);
    draw_menu_bar(m);
}

void op_remove_menu_bar(Machine& m) {
    const bool had = !state(m).menus.empty();
    remove_menus(m);
    if (!had) return;
    desktop_follows_menu_bar(m);
    if (model(m).text_mode == 0) {
        // Worked out here because menu_bar_height already returns 0.
        const int height = char_height(m) + 4;
        fill_desktop(m,
                     Box{0, 0, static_cast<int16_t>(model(m).width), static_cast<int16_t>(height)});
    }
}

}  // namespace

int menu_bar_height(Machine& m) {
    return state(m).menus.empty() ? 0 : char_height(m) + 4;
}

void draw_menu_bar(Machine& m) {
    State& st = state(m);
    if (st.menus.empty() || model(m).text_mode != 0) return;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    BarDrawing d(m);
    const int h = char_height(m);
    const int width = model(m).width;
    d.fill(0, 0, width, h + 4, 0, kBarPair);
    d.raised(0, 0, width, h + 4);
    for (const Menu& menu : st.menus) d.text(menu.title, menu.start_column * 8, h + 1, kBarPair);
}

void remove_menus(Machine& m) {
    State& st = state(m);
    // Just the blocks and the list go here; the caller must then lay the desktop out again, as
    // both opcodes do.
    for (Menu& menu : st.menus) loader::far_free(m, menu.block);
    st.menus.clear();
}

std::optional<MenuChoice> run_menu_bar(Machine& m, int x) {
    State& st = state(m);
    if (st.menus.empty()) return std::nullopt;
    int open = x < 0 ? 0 : title_at(st, x);
    if (open < 0) return std::nullopt;
    if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
    int item = 0;
    Box box{};
    // Each show must be followed by one hide before the next show or a return: hide restores the
    // area saved here and inverts the same title back.
    auto show = [&](int k) {
        open = k;
        item = 0;
        highlight_title(m, st.menus[static_cast<size_t>(k)]);
        box = drop_down_box(m, st.menus[static_cast<size_t>(k)]);
        // The screen under the drop-down is kept by the driver (only what
        // lies on the screen) and goes back when it closes.
        graphics::state(m).driver.save_area(m, box.x, box.y, box.x + box.w - 1, box.y + box.h - 1);
        draw_drop_down(m, st.menus[static_cast<size_t>(k)], box);
        // As in the pop-up menu, the first item starts highlighted.
        if (!st.menus[static_cast<size_t>(k)].items.empty()) {
            item = 1;
            highlight_item(m, box, item);
        }
    };
    auto hide = [&]() {
        // Works on `open`, so it must run before show changes that. The item highlight needs no
        // undoing, as the restored area replaces the whole box.
        if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
        graphics::state(m).driver.restore_area(m);
        highlight_title(m, st.menus[static_cast<size_t>(open)]);
    };
    auto move_item = [&](int to) {
        if (m.hooks.hide_pointer) m.hooks.hide_pointer(m);
        highlight_item(m, box, item);
        item = to;
        highlight_item(m, box, item);
    };
    auto choose = [&](int k, int it) -> std::optional<MenuChoice> {
        hide();
        const Menu& menu = st.menus[static_cast<size_t>(k)];
        // Items follow their title in the array, so the index is the title's plus the item number:
        // with the title at 4, item 1 is element 5.
        return MenuChoice{static_cast<int16_t>(k + 1), static_cast<int16_t>(it),
                          static_cast<int16_t>(menu.title_index + it)};
    };
    show(open);
    const int bar = char_height(m) + 4;
    const int l = char_height(m) + 2;
    interp::MouseReading last = read_mouse(m);
    // The button that opened the bar may still be down; taking it as held keeps it from counting
    // as a choice or a cancel.
    uint16_t held = last.buttons;
    for (;;) {
        const int count = static_cast<int>(st.menus[static_cast<size_t>(open)].items.size());
        if (const std::optional<uint16_t> key = console::poll_key(m)) {
            const uint8_t scan = static_cast<uint8_t>(*key >> 8);
            const char c = static_cast<char>(std::tolower(*key & 0xFF));
            const int menus = static_cast<int>(st.menus.size());
            if (scan == kScanLeft || scan == kScanRight) {
                hide();
                // Adding menus - 1 steps left without a negative remainder: with three menus, left
                // from 0 gives 2 and right from 2 gives 0.
                show((open + (scan == kScanLeft ? menus - 1 : 1)) % menus);
            } else if (scan == kScanDown || scan == kScanUp) {
                // A menu without items closes on Up or Down, which also keeps count from being a
                // zero divisor below.
                if (count == 0) {
                    hide();
                    return std::nullopt;
                }
                // Items count from 1 and wrap: with three, Down from 3 gives 3 % 3 + 1 = 1, and Up
                // from 1 gives 2 % 3 + 1 = 3.
                move_item(scan == kScanDown ? item % count + 1 : (item + count - 2) % count + 1);
            } else if (scan == kScanEsc || scan == kScanDel) {
                hide();
                return std::nullopt;
            } else if (scan == kScanEnter || c == '\r') {
                // item is 0 just in a menu without items, where Enter does nothing and the menu
                // stays open.
                if (item > 0) return choose(open, item);
            } else {
                // The first item with a matching hot key is taken. Keys without a character give
                // 0, the same value as an item without a hot key, so 0 is excluded.
                for (int i = 0; i < count; ++i)
                    if (c != 0 &&
                        hot_key(
                            st.menus[static_cast<size_t>(open)].items[static_cast<size_t>(i)]) == c)
                        return choose(open, i + 1);
            }
            last = read_mouse(m);
            continue;
        }
        const interp::MouseReading r = read_mouse(m);
        const bool pressed = (r.buttons & 1) && !(held & 1);
        held = r.buttons;
        // On the bar, moving over another title switches menus without a press, while a press
        // beside the titles cancels. A press on the title already open does nothing.
        if (r.y < bar) {
            const int k = title_at(st, r.x);
            if (k >= 0 && k != open) {
                hide();
                show(k);
            } else if (pressed && k < 0) {
                hide();
                return std::nullopt;
            }
        } else if (r.x >= box.x && r.x < box.x + box.w && r.y >= box.y + 2 &&
                   r.y < box.y + 2 + count * l) {
            // With the box at row 20 and rows of 18, y 58 gives 36 / 18 + 1 = 3. The bounds above
            // keep this between 1 and count.
            const int over = (r.y - box.y - 2) / l + 1;
            if (over != item) move_item(over);
            if (pressed) return choose(open, over);
        } else if (pressed) {
            // A press on the top or bottom edge rows of the box lands here too and cancels as one
            // outside does.
            hide();
            return std::nullopt;
        }
        mouse_wait_step(m, r, last);
    }
}

void register_menu_opcodes(Machine& m) {
    m.set_handler<op_define_menu_bar>(interp::Op::define_menu_bar);
    m.set_handler<op_remove_menu_bar>(interp::Op::remove_menu_bar);
}

}  // namespace zin::dialogs::windows
