/*
 * Lets the user pick a file from a directory listing, in text and graphics modes alike, and hands
 * the chosen path back to the program as a string. The operation copies its strings off the stack,
 * and run_file_selector borrows a DOS block, saves the screen and runs a Selector. Its loop sends
 * keys to key() and presses to click(); both end in activate() or take_entry(), and an Outcome
 * other than None closes the dialog. Path, mask, entries and focus are shared by these methods,
 * and layout() must come first because drawing and hit tests use its rectangles.
 */
#include "dialogs/file_selector.h"

#include <algorithm>
#include <optional>

#include "console/keyboard_input.h"
#include "console/screen_writer.h"
#include "console/state.h"
#include "data/string_heap.h"
#include "dialogs/dialog_screen.h"
#include "dialogs/text_screen.h"
#include "graphics/drawing.h"
#include "graphics/state.h"
#include "interp/core/dispatch.h"
#include "interp/core/error_codes.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"
#include "loader/layout.h"
#include "pc/dos_calls.h"
#include "pc/virtual_pc.h"

namespace zin::dialogs {

namespace {

using interp::Machine;

// One DOS block holds three parts in a row: the listing at 0, the transfer area at 8000 and the
// search path at 8128, 8388 bytes together. With 16 bytes an entry the listing ends at 500
// entries.
constexpr uint32_t kDirectoryBytes = 8000;
constexpr size_t kMaxEntries = kDirectoryBytes / 16;
constexpr uint32_t kTransferAreaBytes = 128;
constexpr uint16_t kPathBytes = 260;
constexpr size_t kPathArgument = 200;
constexpr size_t kMaskLength = 20;
// With 36 characters the title still gets (38 - 36) / 2 = 1 cell of space on its left.
constexpr size_t kTitleLength = 36;
constexpr size_t kNameLength = 12;
// The list box is 12 cells high, and its frame takes two of them.
constexpr int kRows = 10;
constexpr int kFieldCells = 12;
// A field is eight name characters, the dot at index 8, then three extension characters at 9 to
// 11.
constexpr int kDotPosition = 8;
// Offsets in the record that DOS leaves in the transfer area after a find call: the zero-ended
// name, and the attribute byte.
constexpr uint16_t kFoundName = 0x1E;
constexpr uint16_t kFoundAttribute = 0x15;
constexpr uint8_t kDirectoryAttribute = 0x10;
constexpr int kSelectorPair = 3;
constexpr int kLabelPair = 5;
constexpr int kFramePair = 4;
constexpr std::string_view kDefaultTitle = " Fileselect ";

// The values index kLayout and rects_, and their order is also the Tab order and the order of the
// hit test. Box and PathLine come before DriveSwitch because they take neither focus nor clicks;
// keep them there when adding an element.
enum Element : int {
    Box = 0,
    PathLine = 1,
    DriveSwitch = 2,
    Root = 3,
    Parent = 4,
    MaskField = 5,
    List = 6,
    NameField = 7,
    Ok = 8,
    Cancel = 9,
};

// Counted in character cells from the box's top left corner, for both kinds of mode; layout()
// turns them into pixels or screen cells.
struct Cells {
    int column, row, width, height;
};
constexpr std::array<Cells, 10> kLayout = {{{0, 0, 41, 22},
                                            {1, 2, 39, 3},
                                            {1, 6, 7, 3},
                                            {8, 6, 7, 3},
                                            {15, 6, 7, 3},
                                            {23, 6, 17, 3},
                                            {1, 9, 21, 12},
                                            {23, 12, 17, 3},
                                            {23, 15, 17, 3},
                                            {23, 18, 17, 3}}};

// Scan codes and characters.
constexpr uint8_t kScanEscape = 0x01, kScanReturn = 0x1C, kScanBackspace = 0x0E, kScanTab = 0x0F;
constexpr uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPageUp = 0x49, kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50, kScanPageDown = 0x51;
constexpr uint8_t kScanDelete = 0x53;

// Both edges belong to the rectangle: left 3 and right 5 cover three columns.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// None keeps the loop of run() going; the other two end it.
enum class Outcome { None, Accept, Cancel };

// The Cancel button's label from the run time's data: "  Cancel", or the
// eight characters a program image carries in its place.
std::string cancel_label(Machine& m) {
    std::string label;
    // A zero ends the label early, and a zero in the first byte selects the built-in text below.
    for (uint16_t i = 0; i < 11; ++i) {
        const uint8_t c = m.mem.read8(pc::FarPtr(m.ds_segment, loader::dseg::kCancelLabel + i));
        if (c == 0) break;
        label.push_back(static_cast<char>(c));
    }
    return label.empty() ? std::string("  Cancel") : label;
}

// The selected entry is entries_[top_ + cursor_], where top_ is the first entry shown and cursor_
// a row from 0 to 9. path_ holds no backslash at its end, so a root is just "C:". name_ and
// mask_field_ are kept in the 12-character form of field_form, while mask_ is the squeezed form
// that DOS searches with.
class Selector {
  public:
    Selector(Machine& m, std::string title, PreparedPath prepared, std::string name,
             pc::FarPtr buffer)
        : m_(m),
          title_(std::move(title)),
          path_(std::move(prepared.path)),
          mask_(std::move(prepared.mask)),
          name_(field_form(name)),
          mask_field_(field_form(mask_)),
          buffer_(buffer),
          graphics_(graphics_mode(m)) {}

    // Runs the dialog; the chosen path, or nothing after Cancel.
    std::optional<std::string> run();

  private:
    // ---- layout and drawing ----
    void layout();
    Rect rect(int element) const { return rects_[static_cast<size_t>(element)]; }
    void draw_all();
    void draw_element(int element);
    void draw_path();
    void draw_list();
    void draw_focus(int element, bool on);
    void put_text(int x, int y, std::string_view text);  // text: cells; graphics: pixels
    void text_cell(int column, int row, uint8_t character, uint8_t attribute);
    void text_frame(const Rect& r, bool double_line);
    void invert_cells(int column, int row, int count);
    std::string label(int element) const;
    Rect scroll_up_box() const;
    Rect scroll_down_box() const;
    Rect scroll_track() const;
    int list_row_top(int row) const;

    // ---- the listing ----
    void read_directory();
    void read_drives();
    void reload();
    int count() const { return static_cast<int>(entries_.size()); }

    // ---- actions ----
    void set_focus(int element);
    Outcome activate(int element);
    Outcome take_entry();
    void move_in_list(uint8_t scan_code);
    void line_up();
    void line_down();
    void page_up();
    void page_down();
    void drag_slider(int grab, int travel);
    Outcome key(uint16_t code);
    Outcome click(int x, int y);
    std::optional<int> element_at(int x, int y) const;
    // Editing a field; what ended it.
    struct EditEnd {
        enum Kind { Return, Tab, ShiftTab, Click } kind;
        int x = 0, y = 0;
    };
    EditEnd edit(int element);
    void show_field_cursor(int element, int position);
    // A reference, so edit() changes the field in place and there is no old value to go back to.
    std::string& field(int element) { return element == MaskField ? mask_field_ : name_; }

    Machine& m_;
    std::string title_;
    std::string path_;
    // Must stay declared before mask_field_, which the constructor builds from it.
    std::string mask_;
    std::string name_;
    std::string mask_field_;
    pc::FarPtr buffer_;
    bool graphics_;
    // Which listing is shown; reload() reads the same kind again.
    bool drives_ = false;
    std::vector<DirectoryEntry> entries_;
    int top_ = 0, cursor_ = 0;
    int focus_ = NameField;
    std::array<Rect, 10> rects_{};
    int h_ = 8;
    uint8_t attribute_ = 0x07;
    // Set by layout() in graphics modes; text modes draw with attribute_ instead.
    uint8_t fill_ = 0, light_ = 0, dark_ = 0, labels_ = 0, strip_ = 0;
};

// ---- layout and drawing ----

void Selector::layout() {
    if (graphics_) {
        h_ = font_height(m_);
        const int mx = max_x(m_), my = max_y(m_);
        for (size_t i = 0; i < kLayout.size(); ++i) {
            const Cells& c = kLayout[i];
            Rect& r = rects_[i];
            // On a 640-pixel screen the box starts at (639 - 328) / 2 + 6 = 161 and ends at 161 +
            // 328 - 12 = 477. The 6 and 12 pixels pull each element in from its cells, which
            // leaves room between neighbours for the focus frame. On 320 pixels the same sums give
            // 2 to 318, so the box still fits.
            r.left = c.column * 8 + (mx - 328) / 2 + 6;
            r.right = r.left + c.width * 8 - 12;
            // With a 16-line font on 480 lines the box runs from 63 + 12 = 75 to 75 + 352 - 24 =
            // 403. The inset follows the font height, so small fonts keep their proportions.
            r.top = c.row * h_ + (my - 22 * h_) / 2 + 3 * (h_ / 4);
            r.bottom = r.top + c.height * h_ - 6 * (h_ / 4);
        }
        fill_ = pair_high(m_, kSelectorPair);
        strip_ = pair_low(m_, kSelectorPair);
        labels_ = pair_low(m_, kLabelPair);
        light_ = pair_low(m_, kFramePair);
        dark_ = pair_high(m_, kFramePair);
        return;
    }
    const console::TextWindow& w = console::state(m_).window;
    attribute_ = w.attribute;
    for (size_t i = 0; i < kLayout.size(); ++i) {
        const Cells& c = kLayout[i];
        Rect& r = rects_[i];
        // These two give up a column so that frames do not touch: the drive switch covers columns
        // 1 to 6 and the root button starts at 8.
        const int narrower = (i == DriveSwitch || i == Root) ? 1 : 0;
        // On 80 by 25 the box covers columns 20 to 60 and rows 2 to 23. On 40 columns it starts at
        // 0 and its last column, 40, is off the screen.
        r.left = c.column + (w.screen_columns - 40) / 2;
        r.top = c.row + (w.screen_rows - 20) / 2;
        r.right = r.left + c.width - 1 - narrower;
        r.bottom = r.top + c.height - 1;
    }
}

void Selector::text_cell(int column, int row, uint8_t character, uint8_t attribute) {
    const console::TextWindow& w = console::state(m_).window;
    // Cells off the screen are dropped, since a column past the end would otherwise land at the
    // start of the next row.
    if (column < 0 || row < 0 || column >= w.screen_columns || row >= w.screen_rows) return;
    // Stored low byte first, so the character comes before its attribute as text memory wants it.
    m_.mem.write16(
        pc::FarPtr(w.video_segment, static_cast<uint16_t>(row * w.bytes_per_row + column * 2)),
        static_cast<uint16_t>((attribute << 8) | character));
}

void Selector::invert_cells(int column, int row, int count) {
    const console::TextWindow& w = console::state(m_).window;
    for (int c = column; c < column + count; ++c) {
        if (c < 0 || row < 0 || c >= w.screen_columns || row >= w.screen_rows) continue;
        const pc::FarPtr at(w.video_segment,
                            static_cast<uint16_t>(row * w.bytes_per_row + c * 2 + 1));
        const uint8_t a = m_.mem.read8(at);
        // Swapping the two halves exchanges text and background colour, 0x1F becoming 0xF1, and a
        // second swap undoes the first. Each cell must therefore be inverted once per redraw.
        m_.mem.write8(at, static_cast<uint8_t>((a << 4) | (a >> 4)));
    }
}

void Selector::text_frame(const Rect& r, bool double_line) {
    // Line characters of the PC character set. The double line marks the element with the focus;
    // just the border is written, so a frame can change without redrawing what it holds.
    const uint8_t horizontal = double_line ? 0xCD : 0xC4, vertical = double_line ? 0xBA : 0xB3;
    for (int c = r.left + 1; c < r.right; ++c) {
        text_cell(c, r.top, horizontal, attribute_);
        text_cell(c, r.bottom, horizontal, attribute_);
    }
    for (int row = r.top + 1; row < r.bottom; ++row) {
        text_cell(r.left, row, vertical, attribute_);
        text_cell(r.right, row, vertical, attribute_);
    }
    text_cell(r.left, r.top, double_line ? 0xC9 : 0xDA, attribute_);
    text_cell(r.right, r.top, double_line ? 0xBB : 0xBF, attribute_);
    text_cell(r.left, r.bottom, double_line ? 0xC8 : 0xC0, attribute_);
    text_cell(r.right, r.bottom, double_line ? 0xBC : 0xD9, attribute_);
}

void Selector::put_text(int x, int y, std::string_view text) {
    if (graphics_) {
        // For graphics text y is the bottom pixel row of the characters, not the top one.
        draw_text(m_, text, x, y, labels_, fill_);
        return;
    }
    for (size_t i = 0; i < text.size(); ++i)
        text_cell(x + static_cast<int>(i), y, static_cast<uint8_t>(text[i]), attribute_);
}

std::string Selector::label(int element) const {
    switch (element) {
        case DriveSwitch:
            return "#";
        case Root:
            return "\\";
        case Parent:
            return "..";
        case MaskField:
            return mask_field_;
        case NameField:
            return name_;
        case Ok:
            return "    Ok";
        case Cancel:
            return cancel_label(m_);
        default:
            return "";
    }
}

// The drive letter and colon, then the rest of the path in a field of 32
// characters: padded, or its last 32 characters.
void Selector::draw_path() {
    const Rect r = rect(PathLine);
    std::string rest = path_.size() > 2 ? path_.substr(2) : "";
    // At a root path_ is only the drive and colon, so the backslash is added for display.
    if (rest.empty()) rest = "\\";
    // The end is kept because the deepest folder tells most; the drive in front is shown in any
    // case.
    if (rest.size() > 32) rest = rest.substr(rest.size() - 32);
    rest.resize(32, ' ');
    const std::string text = path_.substr(0, 2) + rest;
    if (graphics_) {
        fill_box(m_, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, fill_);
        put_text(r.left + 18, r.bottom - h_ / 3, text);
    } else {
        put_text(r.left + 3, r.top + 1, text);
    }
}

int Selector::list_row_top(int row) const {
    // Used in graphics modes only; text modes count rows from the frame's top plus one.
    return rect(List).top + 4 + row * h_;
}

Rect Selector::scroll_up_box() const {
    const Rect r = rect(List);
    return {r.right - 20, r.top + 4, r.right - 4, r.top + 4 + h_ - 1};
}

Rect Selector::scroll_down_box() const {
    const Rect r = rect(List);
    return {r.right - 20, r.bottom - 4 - h_ + 1, r.right - 4, r.bottom - 4};
}

Rect Selector::scroll_track() const {
    const Rect up = scroll_up_box(), down = scroll_down_box();
    // Whatever lies between the two arrow boxes, so the three never overlap and a click falls in
    // just one of them.
    return {up.left, up.bottom + 1, up.right, down.top - 1};
}

void Selector::draw_list() {
    const Rect r = rect(List);
    const int n = count();
    if (graphics_) {
        // Stops two pixels short of the scroll bar, which is painted on its own further down.
        fill_box(m_, r.left + 2, r.top + 2, r.right - 22, r.bottom - 2, fill_);
        for (int row = 0; row < kRows; ++row) {
            const int index = top_ + row;
            if (index >= n) break;
            const DirectoryEntry& e = entries_[static_cast<size_t>(index)];
            // The 14 characters are the type, a space and the name; the two zero bytes after them
            // are not shown.
            put_text(r.left + 8, list_row_top(row) + h_ - 1,
                     std::string_view(reinterpret_cast<const char*>(e.data()), 14));
        }
        // The bar is an exclusive-or over freshly painted text, so the list has to be filled and
        // written first; over an old bar it would cancel out. It is 128 pixels wide and starts 4
        // pixels left of the text. An empty list gets no bar.
        if (cursor_ < n)
            xor_box(m_, r.left + 4, list_row_top(cursor_), r.left + 4 + 127,
                    list_row_top(cursor_) + h_ - 1, 15);
        // The scroll bar: arrow boxes and the track with its slider.
        const Rect up = scroll_up_box(), down = scroll_down_box(), track = scroll_track();
        for (const Rect& box : {up, down}) {
            fill_box(m_, box.left, box.top, box.right, box.bottom, fill_);
            outline(m_, box.left, box.top, box.right, box.bottom, labels_);
        }
        put_text(up.left + 5, up.bottom, "\x1E");
        put_text(down.left + 5, down.bottom, "\x1F");
        fill_box(m_, track.left, track.top, track.right, track.bottom, strip_);
        const int length = track.bottom - track.top + 1;
        // With a 16-line font the track is 129 pixels long. For 30 entries the slider is 129 * 9 /
        // 30 = 38 pixels, which leaves 129 - 38 - 2 = 89 pixels to move over; top_ 10 puts it at
        // 44 and the last position, 20, at 89. An empty list takes the whole track, which also
        // avoids dividing by zero.
        int slider = n > 0 ? length * 9 / n : length - 2;
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires.
        slider = std::clamp(slider, h_ - 2, std::max(h_ - 2, length - 2));
        const int offset = n > kRows ? (length - slider - 2) * top_ / (n - kRows) : 0;
        const int slider_top = track.top + 1 + offset;
        fill_box(m_, track.left + 1, slider_top, track.right - 1, slider_top + slider - 1, fill_);
        outline(m_, track.left + 1, slider_top, track.right - 1, slider_top + slider - 1, labels_);
        return;
    }
    for (int row = 0; row < kRows; ++row) {
        const int index = top_ + row;
        // Rows past the end are written as blanks, which wipes what a longer listing left there.
        std::string text(15, ' ');
        if (index < n) {
            const DirectoryEntry& e = entries_[static_cast<size_t>(index)];
            std::copy(e.begin(), e.begin() + 14, text.begin());
        }
        put_text(r.left + 2, r.top + 1 + row, text);
        if (index == top_ + cursor_ && index < n) invert_cells(r.left + 2, r.top + 1 + row, 15);
    }
    const int scroll = r.left + 18;
    for (int row = 0; row < kRows; ++row) {
        // The bar uses eight of the ten rows: an arrow at 0, shading on 1 to 6, an arrow at 7.
        // click() tests the same eight rows, so the two must change together.
        uint8_t glyph = 0xB0;
        if (row == 0) glyph = 0x18;
        if (row == 7) glyph = 0x19;
        if (row > 7) glyph = ' ';
        text_cell(scroll, r.top + 1 + row, glyph, attribute_);
    }
}

void Selector::draw_element(int element) {
    const Rect r = rect(element);
    if (element == List && !graphics_) {
        text_frame(r, focus_ == List);
        draw_list();
        return;
    }
    if (graphics_) {
        // Paints just the element's own box; the focus frame lies two pixels outside it and stays
        // as it was.
        fill_box(m_, r.left, r.top, r.right, r.bottom, fill_);
        draw_raised_frame(m_, r.left, r.top, r.right, r.bottom, light_, dark_);
        if (element == PathLine) return draw_path();
        if (element == List) return draw_list();
        // Both starts centre the short labels in a box 44 pixels wide: one character at 18 and two
        // at 14 have their middle at 22.
        put_text(r.left + (element == Parent ? 14 : 18), r.bottom - h_ / 3, label(element));
        return;
    }
    text_frame(r, focus_ == element);
    if (element == PathLine) return draw_path();
    put_text(r.left + 3, r.top + 1, label(element));
}

void Selector::draw_focus(int element, bool on) {
    if (graphics_) {
        const Rect r = rect(element);
        // The frame goes around the element's own frame, so taking it away does not damage the
        // element.
        if (on)
            draw_raised_frame(m_, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2, light_, dark_);
        else
            clear_outer_frame(m_, r.left, r.top, r.right, r.bottom, fill_);
        return;
    }
    text_frame(rect(element), on);
}

void Selector::draw_all() {
    const Rect box = rect(Box);
    if (graphics_) {
        // The box goes first, because its fill would cover the elements.
        fill_box(m_, box.left, box.top, box.right, box.bottom, fill_);
        draw_raised_frame(m_, box.left, box.top, box.right, box.bottom, light_, dark_);
        graphics::ScreenModel& s = graphics::state(m_).model;
        const std::array<uint8_t, 8> pattern = s.fill_pattern;
        s.fill_pattern = graphics::kFillPatterns[2];
        set_colours(m_, strip_, fill_);
        // The right edge is one past the last pixel, so the strip stops at box.right - 2, just
        // inside the two-pixel frame.
        graphics::fill_rectangle(m_, box.left + 2, box.top + 2, box.right - 1,
                                 box.top + 2 + h_ + 6);
        s.fill_pattern = pattern;
        const int length = static_cast<int>(title_.size());
        // A title of 12 characters starts (38 - 12) / 2 = 13 cells in. One longer than 38 starts
        // at the left edge rather than outside the box.
        const int x = box.left + 4 + std::max(0, (38 - length) / 2) * 8;
        put_text(x, box.top + 2 + h_ + 2, title_);
    } else {
        // A 40-column screen has no room for the frame: a blank box 40 wide.
        const bool narrow = console::state(m_).window.screen_columns <= 40;
        const int right = narrow ? box.left + 39 : box.right;
        for (int row = box.top; row <= box.bottom; ++row)
            for (int c = box.left; c <= right; ++c) text_cell(c, row, ' ', attribute_);
        if (!narrow) text_frame(box, true);
        const int start = (38 - static_cast<int>(title_.size())) / 2;
        put_text(box.left + 2 + std::max(start, 0), box.top + 1, title_);
    }
    for (int element = PathLine; element <= Cancel; ++element) draw_element(element);
    draw_focus(focus_, true);
}

// ---- the listing ----

void Selector::read_directory() {
    drives_ = false;
    entries_.clear();
    // The old position may lie past the end of the new listing, so both go back to the first
    // entry.
    top_ = cursor_ = 0;
    const pc::FarPtr transfer = buffer_ + static_cast<uint16_t>(kDirectoryBytes);
    const pc::FarPtr search_path = transfer + static_cast<uint16_t>(kTransferAreaBytes);
    // DOS writes each find result to the transfer area, so it must be set before the first search.
    pc::dos::set_transfer_area(m_.pc, transfer);
    const auto search = [&](const std::string& pattern, uint16_t attributes, bool folders) {
        // Cut to 259 characters, so that the closing zero still fits in the 260-byte part.
        const std::string cut = pattern.substr(0, kPathBytes - 1);
        for (size_t i = 0; i < cut.size(); ++i)
            m_.mem.write8(search_path + static_cast<uint16_t>(i), static_cast<uint8_t>(cut[i]));
        m_.mem.write8(search_path + static_cast<uint16_t>(cut.size()), 0);
        // Folders are searched first, so when the 500 places run out it is files that are left
        // off.
        for (auto found = pc::dos::find_first(m_.pc, search_path, attributes);
             !found.failed && entries_.size() < kMaxEntries; found = pc::dos::find_next(m_.pc)) {
            std::string name;
            for (uint16_t i = 0; i < 13; ++i) {
                const uint8_t c = m_.mem.read8(transfer + static_cast<uint16_t>(kFoundName + i));
                if (c == 0) break;
                name.push_back(static_cast<char>(c));
            }
            // Leaves out the "." and ".." entries; the parent button does the work of the second.
            if (name.empty() || name[0] == '.') continue;
            const bool folder = m_.mem.read8(transfer + kFoundAttribute) & kDirectoryAttribute;
            // Asking DOS for folders returns ordinary files as well, so the folder pass has to
            // drop them itself.
            if (folders && !folder) continue;
            entries_.push_back(make_entry(folders ? '\\' : ' ', name));
        }
    };
    // Folders are looked up with *.* and only files with the mask, so a mask such as *.TXT does
    // not hide the way into subfolders.
    search(path_ + "\\*.*", 0x11, true);
    search(path_ + "\\" + mask_, 0x01, false);
    sort_entries(entries_);
    // The DOS block gets the same 16-byte entries, in sorted order, from its start.
    for (size_t i = 0; i < entries_.size(); ++i)
        for (size_t b = 0; b < 16; ++b)
            m_.mem.write8(buffer_ + static_cast<uint16_t>(i * 16 + b), entries_[i][b]);
}

void Selector::read_drives() {
    drives_ = true;
    entries_.clear();
    top_ = cursor_ = 0;
    const pc::FarPtr scratch = buffer_ + static_cast<uint16_t>(kDirectoryBytes);
    for (uint8_t drive = 1; drive <= 26; ++drive) {
        // Drives 1 and 2, A and B, are listed without being asked; a later one is listed when DOS
        // can name its current folder. The answer goes to the transfer area's part of the block,
        // which is free between searches.
        if (drive > 2 && !pc::dos::current_folder(m_.pc, drive, scratch).ok()) continue;
        DirectoryEntry e{};
        std::fill(e.begin(), e.begin() + 14, ' ');
        e[0] = '#';
        // The letter stands where a name would start, so 3 gives 'C' at index 2, where
        // take_entry() reads it.
        e[2] = static_cast<uint8_t>('A' + drive - 1);
        e[14] = e[15] = 0;
        entries_.push_back(e);
    }
}

void Selector::reload() {
    // For use after the path or mask has changed. While drives are listed they stay listed, and
    // the new path shows in the path line alone.
    if (drives_)
        read_drives();
    else
        read_directory();
    draw_path();
    draw_list();
}

// ---- actions ----

void Selector::set_focus(int element) {
    if (element == focus_) return;
    // The old frame is taken away while focus_ still names its element.
    draw_focus(focus_, false);
    focus_ = element;
    draw_focus(focus_, true);
}

Outcome Selector::take_entry() {
    // An empty listing has nothing to take.
    if (cursor_ + top_ >= count()) return Outcome::None;
    const DirectoryEntry& e = entries_[static_cast<size_t>(top_ + cursor_)];
    if (e[0] == '#') {
        // The entry is a reference into entries_, which the next call clears, so the letter is
        // read out first and the entry is not used again.
        path_ = std::string(1, static_cast<char>(e[2])) + ":";
        read_directory();
        draw_path();
        draw_list();
        return Outcome::None;
    }
    std::string name;
    // Squeezes the padding out: "README  .TXT" becomes "README.TXT". The copy also outlives the
    // entry, which reload() destroys.
    for (size_t i = 2; i < 14; ++i)
        if (e[i] != ' ') name.push_back(static_cast<char>(e[i]));
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (e[0] == '\\') {
        // A folder that would make the path longer than 200 characters is not entered; the present
        // one is read again.
        if (path_.size() + 1 + name.size() <= kPathArgument) path_ += "\\" + name;
        reload();
        return Outcome::None;
    }
    const std::string form = field_form(name);
    // The first choice puts the name in the field and a second choice of the same file accepts it,
    // so a double click or Return twice on a row closes the dialog.
    if (form == name_) return Outcome::Accept;
    name_ = form;
    draw_element(NameField);
    if (focus_ == NameField) draw_focus(NameField, true);
    return Outcome::None;
}

// Does what Return, a short-cut key or a click means for an element. The fields and the list take
// the focus here; for the three path buttons the caller has already set it.
Outcome Selector::activate(int element) {
    switch (element) {
        case DriveSwitch:
            if (drives_)
                read_directory();
            else
                read_drives();
            draw_path();
            draw_list();
            return Outcome::None;
        case Root:
            // Keeps the drive and colon, which is how a root is written in path_.
            path_ = path_.substr(0, 2);
            reload();
            return Outcome::None;
        case Parent: {
            const size_t cut = path_.rfind('\\');
            // "C:\DOS\SUB" becomes "C:\DOS", that becomes "C:", and "C:" stays as it is; the limit
            // of 2 protects the drive.
            path_ = path_.substr(0, std::max<size_t>(cut == std::string::npos ? 2 : cut, 2));
            reload();
            return Outcome::None;
        }
        case MaskField: {
            set_focus(MaskField);
            const EditEnd end = edit(MaskField);
            std::string mask;
            // The padded field turns back into a search mask: "*       .*  " gives "*.*", and
            // "README  .   " gives "README" once its last dot is gone. An empty field means every
            // file.
            for (char c : mask_field_)
                if (c != ' ') mask.push_back(c);
            if (!mask.empty() && mask.back() == '.') mask.pop_back();
            mask_ = mask.empty() ? "*.*" : mask.substr(0, kMaskLength);
            // A new mask makes sense for files only, so it leads back from the drive list to the
            // directory.
            if (drives_) drives_ = false;
            reload();
            if (end.kind == EditEnd::Tab) set_focus(List);
            if (end.kind == EditEnd::ShiftTab) set_focus(Parent);
            // edit() has already read the press that ended it, so the press is passed on here to
            // the element it hit.
            if (end.kind == EditEnd::Click) return click(end.x, end.y);
            return Outcome::None;
        }
        case List:
            set_focus(List);
            return take_entry();
        case NameField: {
            set_focus(NameField);
            const EditEnd end = edit(NameField);
            switch (end.kind) {
                case EditEnd::Return:
                    // Return accepts a field with something besides spaces and dots and with a
                    // character in its first place, so "        .TXT" does not count as a name.
                    // Otherwise the dialog stays open with the focus on the field.
                    if (name_.find_first_not_of(" .") != std::string::npos && name_[0] != ' ')
                        return Outcome::Accept;
                    return Outcome::None;
                case EditEnd::Tab:
                    set_focus(Ok);
                    return Outcome::None;
                case EditEnd::ShiftTab:
                    set_focus(List);
                    return Outcome::None;
                case EditEnd::Click:
                    return click(end.x, end.y);
            }
            return Outcome::None;
        }
        case Ok:
            return Outcome::Accept;
        case Cancel:
            return Outcome::Cancel;
        default:
            return Outcome::None;
    }
}

void Selector::line_up() {
    // The bar moves up inside the window first, and the listing scrolls only once the bar is on
    // the top row.
    if (cursor_ > 0)
        --cursor_;
    else if (top_ > 0)
        --top_;
}

void Selector::line_down() {
    const int n = count();
    // A short list never scrolls, and the bar stops at its last entry; with no entries n - 1 is -1
    // and nothing moves.
    if (n <= kRows) {
        if (cursor_ < n - 1) ++cursor_;
        return;
    }
    if (cursor_ < kRows - 1)
        ++cursor_;
    else if (top_ < n - kRows)
        ++top_;
}

void Selector::page_up() {
    // The first press takes the bar to the top row, and later ones scroll by 9, so one entry of
    // the old page stays in view.
    if (cursor_ > 0)
        cursor_ = 0;
    else
        top_ = std::max(0, top_ - 9);
}

void Selector::page_down() {
    const int n = count();
    if (n <= kRows) {
        top_ = 0;
        cursor_ = std::max(0, std::min(n - 1, kRows - 1));
        return;
    }
    // The bar keeps its row while the listing scrolls. With 30 entries, top_ 18 goes to 20 and not
    // 27, so the last page is always full.
    top_ = std::min(top_ + 9, n - kRows);
}

void Selector::move_in_list(uint8_t scan_code) {
    set_focus(List);
    const int n = count();
    switch (scan_code) {
        case kScanHome:
            top_ = cursor_ = 0;
            break;
        case kScanUp:
            line_up();
            break;
        case kScanDown:
            line_down();
            break;
        case kScanPageUp:
            page_up();
            break;
        case kScanPageDown:
            page_down();
            break;
        case kScanEnd:
            // The last entry goes on the last row shown: for 30 entries top_ is 20 and cursor_ 9.
            if (n <= kRows) {
                top_ = 0;
                cursor_ = std::max(0, n - 1);
            } else {
                top_ = n - kRows;
                cursor_ = kRows - 1;
            }
            break;
        default:
            break;
    }
    draw_list();
}

Outcome Selector::key(uint16_t code) {
    // The high byte is the scan code and the low byte the character. Scan codes are tested first,
    // since cursor keys have no character of their own; the letters and signs follow.
    const uint8_t scan_code = static_cast<uint8_t>(code >> 8);
    const uint8_t character = static_cast<uint8_t>(code);
    switch (scan_code) {
        case kScanEscape:
            return Outcome::Cancel;
        case kScanReturn:
            if (focus_ == Ok) return Outcome::Accept;
            if (focus_ == Cancel) return Outcome::Cancel;
            return activate(focus_);
        case kScanBackspace:
            // Backspace outside a field starts a new name: the field is emptied and opened for
            // editing.
            name_ = field_form("");
            draw_element(NameField);
            return activate(NameField);
        case kScanTab:
            // Shift+Tab arrives with character 0. Both directions run in a ring from DriveSwitch
            // to Cancel and skip the box and the path line.
            if (character == 0)
                set_focus(focus_ <= DriveSwitch ? Cancel : focus_ - 1);
            else
                set_focus(focus_ >= Cancel ? DriveSwitch : focus_ + 1);
            return Outcome::None;
        case kScanHome:
        case kScanUp:
        case kScanPageUp:
        case kScanEnd:
        case kScanDown:
        case kScanPageDown:
            move_in_list(scan_code);
            return Outcome::None;
        default:
            break;
    }
    // A Return with another scan code, such as the keypad's Enter, is sent round once more as the
    // main one. The case above returns at once, so this cannot repeat.
    if (character == 0x0D) return key(static_cast<uint16_t>(kScanReturn << 8 | 0x0D));
    const uint8_t upper = character >= 'a' && character <= 'z' ? character - 32 : character;
    switch (upper) {
        case ' ':
            set_focus(List);
            return Outcome::None;
        case '#':
            set_focus(DriveSwitch);
            return activate(DriveSwitch);
        case '*':
            return activate(MaskField);
        case '.':
            set_focus(Parent);
            return activate(Parent);
        case '/':
        case '\\':
            set_focus(Root);
            return activate(Root);
        case 'A':
        case 'C':
            set_focus(Cancel);
            return Outcome::Cancel;
        case 'F':
        case 'N':
            return activate(NameField);
        case 'O':
            set_focus(Ok);
            return Outcome::Accept;
        default:
            return Outcome::None;
    }
}

std::optional<int> Selector::element_at(int x, int y) const {
    if (!graphics_) {
        const int columns = m_.pc.bda().columns();
        // In text modes the mouse counts 8 units per cell both ways, or 16 across on 40 columns: x
        // 176 and y 72 on 80 columns are column 22, row 9.
        x /= columns < 80 ? 16 : 8;
        y /= 8;
    }
    for (int element = DriveSwitch; element <= Cancel; ++element)
        if (rect(element).contains(x, y)) return element;
    return std::nullopt;
}

Outcome Selector::click(int x, int y) {
    const std::optional<int> element = element_at(x, y);
    if (!element) return Outcome::None;
    if (*element == Ok) {
        set_focus(Ok);
        return Outcome::Accept;
    }
    if (*element == Cancel) {
        set_focus(Cancel);
        return Outcome::Cancel;
    }
    if (*element != List) {
        set_focus(*element);
        return activate(*element);
    }
    set_focus(List);
    // The scroll bar: arrows by one entry, the track by pages, repeated
    // while the button stays down.
    int action = 0;  // 1 line up, 2 page up, 3 page down, 4 line down
    // Tick changes to wait between two repeats.
    int ticks = 1;
    if (graphics_) {
        const Rect track = scroll_track();
        if (scroll_up_box().contains(x, y)) action = 1;
        if (scroll_down_box().contains(x, y)) action = 4;
        if (track.contains(x, y)) {
            const int length = track.bottom - track.top + 1;
            const int n = count();
            // The same sums as in draw_list(), and they have to stay the same, or a click would be
            // judged against a slider that is not where it is drawn.
            int slider = n > 0 ? length * 9 / n : length - 2;
            slider = std::clamp(slider, h_ - 2, std::max(h_ - 2, length - 2));
            const int offset = n > kRows ? (length - slider - 2) * top_ / (n - kRows) : 0;
            const int slider_top = track.top + 1 + offset;
            if (y < slider_top) action = 2;
            if (y >= slider_top + slider) action = 3;
            ticks = 2;
            // Neither above nor below means on the slider itself. Dragging needs more than ten
            // entries, which also keeps n - kRows above zero.
            if (action == 0 && n > kRows) {
                drag_slider(y - slider_top, length - slider - 2);
                return Outcome::None;
            }
        }
    } else {
        const int cell_column = x / (m_.pc.bda().columns() < 80 ? 16 : 8);
        const int cell_row = y / 8 - (rect(List).top + 1);
        if (cell_column == rect(List).left + 18 && cell_row >= 0 && cell_row <= 7) {
            // One entry for each of the eight rows that draw_list() draws. The ends move by a line
            // at every tick, the shaded rows beside them by pages at a slower pace.
            constexpr std::array<int, 8> kActions = {1, 2, 2, 0, 0, 3, 3, 4};
            constexpr std::array<int, 8> kTicks = {1, 3, 2, 1, 1, 2, 3, 1};
            action = kActions[static_cast<size_t>(cell_row)];
            ticks = kTicks[static_cast<size_t>(cell_row)];
        }
    }
    if (action != 0) {
        // Acts before it looks at the button, so even a short click moves once.
        for (;;) {
            if (action == 1) line_up();
            if (action == 2) page_up();
            if (action == 3) page_down();
            if (action == 4) line_down();
            draw_list();
            wait_ticks(m_, ticks);
            // Anything but the left button alone ends the repeat, a second button pressed with it
            // too.
            if (read_mouse(m_).buttons != 1) break;
        }
        return Outcome::None;
    }
    // A row of the list: taken once the button is released.
    wait_buttons_released(m_);
    int row = 0;
    if (graphics_) {
        // Needed before the division, which rounds towards zero: 3 pixels above the first row
        // would give -3 / 16 = 0 and pick that row.
        if (y < list_row_top(0)) return Outcome::None;
        row = (y - list_row_top(0)) / h_;
    } else {
        row = y / 8 - (rect(List).top + 1);
    }
    // Also turns away the frame, which gives row -1 in text modes, and the blank rows below a
    // short listing.
    if (row < 0 || row >= kRows || top_ + row >= count()) return Outcome::None;
    cursor_ = row;
    draw_list();
    return take_entry();
}

// While the button stays down the slider follows the pointer, `grab`
// pixels below its top, and the top entry follows the slider.
void Selector::drag_slider(int grab, int travel) {
    const Rect track = scroll_track();
    const int n = count();
    for (;;) {
        const interp::MouseReading mouse = read_mouse(m_);
        if (mouse.buttons != 1) return;
        // Turns the sums of draw_list() round. With 30 entries and 89 pixels of travel, offset 44
        // gives 44 * 20 / 89 = 9 and offset 89 gives 20, the last page. The clamp holds the slider
        // on its track when the pointer leaves it.
        const int offset = std::clamp(mouse.y - grab - track.top - 1, 0, std::max(travel, 0));
        const int top = travel > 0 ? offset * (n - kRows) / travel : 0;
        // Many pointer positions give the same top entry, so the list is redrawn only when that
        // changes.
        if (top != top_) {
            top_ = top;
            draw_list();
        }
        idle(m_);
    }
}

void Selector::show_field_cursor(int element, int position) {
    const Rect r = rect(element);
    if (graphics_) {
        // The same start that draw_element() gives the field's text, 8 pixels per character, so
        // the cursor covers one character exactly.
        const int x = r.left + 18 + position * 8;
        xor_box(m_, x, r.bottom - h_ / 3 - h_ + 1, x + 7, r.bottom - h_ / 3, 15);
    } else {
        invert_cells(r.left + 3 + position, r.top + 1, 1);
    }
}

// Types over a 12-character field in place until Return, Tab or a press on another element ends
// it. The position runs from 0 to 11 and steps over 8, where the dot stands, so the dot is not
// overwritten. Escape empties the field and goes on editing instead of closing the dialog.
Selector::EditEnd Selector::edit(int element) {
    std::string& text = field(element);
    const bool wildcards = element == MaskField;
    int position = 0;
    const auto redraw = [&] {
        // The field is painted anew before the cursor is inverted, so the old cursor is gone and
        // the new one is inverted just once.
        draw_element(element);
        draw_focus(element, true);
        show_field_cursor(element, position);
    };
    // The rest of the name part (or of the extension) moves left by one.
    const auto close_up = [&](int at) {
        // Each part closes up by itself and the dot stays in place: deleting at 0 in "README
        // .TXT" gives "EADME   .TXT", and deleting at 9 gives "README  .XT ".
        const int end = at < kDotPosition ? kDotPosition : kFieldCells;
        for (int i = at; i < end - 1; ++i)
            text[static_cast<size_t>(i)] = text[static_cast<size_t>(i + 1)];
        text[static_cast<size_t>(end - 1)] = ' ';
    };
    redraw();
    MouseWatch watch(m_);
    for (;;) {
        const std::optional<uint16_t> code = console::poll_key(m_);
        if (!code) {
            const interp::MouseReading mouse = watch.read();
            if (mouse.buttons == 1) {
                const std::optional<int> at = element_at(mouse.x, mouse.y);
                // A press on this same field, perhaps the one that opened it and is still held,
                // does not end the edit; nor does one outside the elements.
                if (at && *at != element) {
                    // Redrawn without the cursor before leaving, as is done below for the keys.
                    draw_element(element);
                    draw_focus(element, true);
                    return {EditEnd::Click, mouse.x, mouse.y};
                }
            }
            if (!watch.changed()) idle(m_);
            continue;
        }
        const uint8_t scan_code = static_cast<uint8_t>(*code >> 8);
        const uint8_t character = static_cast<uint8_t>(*code);
        EditEnd end{EditEnd::Return};
        bool ends = true;
        if (scan_code == kScanReturn || character == 0x0D) {
            end.kind = EditEnd::Return;
        } else if (scan_code == kScanTab) {
            end.kind = character == 0 ? EditEnd::ShiftTab : EditEnd::Tab;
        } else {
            ends = false;
            if (scan_code == kScanEscape) {
                text = field_form("");
                position = 0;
            } else if (scan_code == kScanBackspace) {
                if (position > 0) {
                    --position;
                    // From the first extension place, 9, one step back lands on the dot and goes
                    // on to 7, so Backspace there removes the last place of the name part.
                    if (position == kDotPosition) --position;
                    close_up(position);
                }
            } else if (scan_code == kScanDelete) {
                close_up(position);
            } else if (scan_code == kScanLeft) {
                if (position > 0) --position;
                if (position == kDotPosition) --position;
            } else if (scan_code == kScanRight) {
                if (position < kFieldCells - 1) ++position;
                if (position == kDotPosition) ++position;
            } else if (character == '.') {
                // The dot is not typed in; it jumps to the extension and leaves the rest of the
                // name as it stands.
                position = kDotPosition + 1;
            } else if (character > ' ' && character < 0x7F &&
                       (wildcards || (character != '*' && character != '?'))) {
                // Replaces the character under the cursor and does not push the others along.
                // After the eighth name character the cursor goes on to 9, and at 11 it stays, so
                // further typing replaces the last place.
                text[static_cast<size_t>(position)] = static_cast<char>(character);
                if (position < kFieldCells - 1) ++position;
                if (position == kDotPosition) ++position;
            }
        }
        if (ends) {
            draw_element(element);
            draw_focus(element, true);
            return end;
        }
        redraw();
    }
}

std::optional<std::string> Selector::run() {
    layout();
    if (graphics_) {
        const Rect box = rect(Box);
        // Taken before anything is drawn, with one pixel to spare on each side.
        save_screen_area(m_, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);
    }
    // Must come before draw_all(), which draws the listing.
    read_directory();
    draw_all();
    MouseWatch watch(m_);
    Outcome outcome = Outcome::None;
    while (outcome == Outcome::None) {
        if (const std::optional<uint16_t> code = console::poll_key(m_)) {
            outcome = key(*code);
            continue;
        }
        const interp::MouseReading mouse = watch.read();
        // Asking for a change makes a button that is held still count once and not again at every
        // turn.
        if (mouse.buttons == 1 && watch.changed()) {
            outcome = click(mouse.x, mouse.y);
            continue;
        }
        if (!watch.changed()) idle(m_);
    }
    // The pointer is hidden before the screen goes back, so its image does not mix with the
    // restored pixels.
    hide_mouse(m_);
    if (graphics_) restore_screen_area(m_);
    // The press that closed the dialog is over before the program goes on, so the program does not
    // see it as a click of its own.
    wait_buttons_released(m_);
    if (outcome == Outcome::Cancel) return std::nullopt;
    return selection_result(path_, name_);
}

std::string cut_at_zero(std::string text, size_t limit) {
    // find gives the largest size_t when there is no zero, so the smallest of the three is always
    // a valid length.
    text.resize(std::min({text.size(), text.find('\0'), limit}));
    return text;
}

// ( [s_title] s_path s_name a -- )
template <bool Titled>
void op_file_select(Machine& m) {
    // Slot 0 is the string variable that gets the result; the name, the path and, for the titled
    // form, the title lie below it.
    const pc::FarPtr result = data::slot_string(m, 0);
    const pc::FarPtr name = data::slot_string(m, 1);
    const pc::FarPtr path = data::slot_string(m, 2);
    std::string title(kDefaultTitle);
    if constexpr (Titled) {
        const pc::FarPtr t = data::slot_string(m, 3);
        title = cut_at_zero(data::string_copy(m, t), kTitleLength);
    }
    // The texts are copied before the temporaries are released, and the slots are read before they
    // are dropped.
    const std::string path_text = cut_at_zero(data::string_copy(m, path), 240);
    const std::string name_text = cut_at_zero(data::string_copy(m, name), kNameLength);
    data::string_release_temp(m, name);
    data::string_release_temp(m, path);
    if constexpr (Titled) data::string_release_temp(m, data::slot_string(m, 3));
    interp::drop(m, Titled ? 4 : 3);
    const std::string chosen = run_file_selector(m, title, path_text, name_text);
    // After Cancel this is the empty string, which is how the program tells it from a choice.
    data::push_temp_string(m, chosen);
    data::string_assign(m, result);
}

}  // namespace

DirectoryEntry make_entry(uint8_t type, std::string_view dos_name) {
    // The 16 bytes are the type, a space, eight name places, the dot, three extension places and
    // two zeros. "README.TXT" of type ' ' reads "  README  .TXT"; a name without a dot keeps a
    // blank at index 10.
    DirectoryEntry e{};
    std::fill(e.begin(), e.begin() + 14, ' ');
    e[0] = type;
    const size_t dot = dos_name.find('.');
    const std::string_view base = dos_name.substr(0, std::min<size_t>(dot, 8));
    std::copy(base.begin(), base.end(), e.begin() + 2);
    if (dot != std::string_view::npos) {
        e[10] = '.';
        const std::string_view extension = dos_name.substr(dot + 1, 3);
        std::copy(extension.begin(), extension.end(), e.begin() + 11);
    }
    e[14] = e[15] = 0;
    return e;
}

void sort_entries(std::vector<DirectoryEntry>& entries) {
    const auto before = [](const DirectoryEntry& a, const DirectoryEntry& b) {
        // The larger type character goes first, and '\' is larger than ' ', so folders stand above
        // files; names decide within a type.
        if (a[0] != b[0]) return a[0] > b[0];
        return std::lexicographical_compare(a.begin() + 2, a.end(), b.begin() + 2, b.end());
    };
    const int n = static_cast<int>(entries.size());
    // A Shell sort: 30 entries use the gaps 14, 7, 3 and 1. The last gap has to be 1 for a sorted
    // result, and (2 - 1) / 2 would be 0, so two entries get their gap directly. With none or one
    // the loop does not run.
    for (int gap = n == 2 ? 1 : (n - 1) / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && before(entries[static_cast<size_t>(j + gap)],
                                                   entries[static_cast<size_t>(j)]);
                 j -= gap)
                std::swap(entries[static_cast<size_t>(j)], entries[static_cast<size_t>(j + gap)]);
}

PreparedPath prepare_path(Machine& m, std::string_view argument) {
    const auto current = [&m]() {
        const uint8_t drive = pc::dos::current_drive(m.pc);
        std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\";
        const pc::FarPtr scratch =
            m.screen_save_buffer.is_null() ? screen_save_buffer(m) : m.screen_save_buffer;
        // DOS counts the current drive from 0 but the drive asked about from 1. The folder comes
        // back without drive or first backslash, so "DOS" completes "C:\". If the call fails the
        // root stands.
        if (pc::dos::current_folder(m.pc, static_cast<uint8_t>(drive + 1), scratch).ok())
            for (uint16_t i = 0; i < 64; ++i) {
                const uint8_t c = m.mem.read8(scratch + i);
                if (c == 0) break;
                text.push_back(static_cast<char>(c));
            }
        return text;
    };
    argument = argument.substr(0, kPathArgument);
    std::string full;
    // Without a drive the argument continues the current folder: "*.TXT" in C:\DOS becomes
    // "C:\DOS\*.TXT".
    if (argument.size() < 2 || argument[1] != ':') full = current() + "\\";
    for (size_t i = 0; i < argument.size(); ++i) {
        full.push_back(argument[i]);
        // "D:*.PAS" becomes "D:\*.PAS", so there is a backslash to split at.
        if (argument[i] == ':' && (i + 1 >= argument.size() || argument[i + 1] != '\\'))
            full.push_back('\\');
    }
    // Doubled separators (the root's own backslash) count once.
    std::string joined;
    for (char c : full)
        if (!(c == '\\' && !joined.empty() && joined.back() == '\\')) joined.push_back(c);
    PreparedPath p;
    const size_t last = joined.rfind('\\');
    if (last == std::string::npos) {
        p.mask = joined;
        joined.clear();
    } else {
        // What follows the last backslash is the mask, even when it names a folder: "C:\DOS" gives
        // the path "C:" and the mask "DOS", while "C:\DOS\" gives "C:\DOS" and "*.*".
        p.mask = joined.substr(last + 1);
        joined.resize(last);
    }
    p.mask = p.mask.substr(0, kMaskLength);
    if (p.mask.empty()) p.mask = "*.*";
    // A path that still does not start with a drive is replaced by the current folder, with a
    // root's backslash taken off as path_ needs it.
    if (joined.size() < 2 || joined[1] != ':') {
        joined = current();
        if (joined.back() == '\\') joined.pop_back();
    }
    p.path = joined;
    return p;
}

std::string field_form(std::string_view name) {
    // Always 12 characters, so the editor can index any place: "README.TXT" becomes "README
    // .TXT". Longer parts are cut to eight and three, and a missing dot counts as an empty
    // extension.
    std::string form = "        .   ";
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, std::min<size_t>(dot, 8));
    std::copy(base.begin(), base.end(), form.begin());
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1, 3);
        std::copy(extension.begin(), extension.end(), form.begin() + 9);
    }
    return form;
}

std::string selection_result(std::string_view path, std::string_view field) {
    std::string name;
    for (char c : field) {
        // Undoes the padding and raises the letters a to z: "readme  .txt" under "C:\DOS" gives
        // "C:\DOS\README.TXT". An empty field leaves only a dot, which is dropped, so the result
        // is then the path with a backslash at its end.
        if (c == ' ') continue;
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::string result(path);
    if (!result.empty()) result.push_back('\\');
    return result + name;
}

std::string run_file_selector(Machine& m, std::string_view title, std::string_view path,
                              std::string_view name) {
    // The buffer goes back to DOS, and the program's transfer area is put
    // back, on every way out.
    struct Buffer {
        Machine& m;
        pc::FarPtr block;
        pc::FarPtr program_transfer;
        ~Buffer() {
            // The transfer area goes back first, so DOS never points into a block that has been
            // freed.
            pc::dos::set_transfer_area(m.pc, program_transfer);
            loader::far_free(m, block);
        }
    };
    const pc::FarPtr block =
        loader::far_alloc(m, kDirectoryBytes + kTransferAreaBytes + kPathBytes);
    if (block.is_null()) interp::raise_error(m, interp::kErrorOutOfMemory);
    // The program's transfer area is read here, before the first search of the Selector replaces
    // it.
    const Buffer buffer{m, block, pc::dos::transfer_area(m.pc)};
    const SavedConsole saved = save_text_screen(m);
    console::state(m).echo_muted = true;
    std::optional<std::string> chosen;
    {
        // The inner block ends the Selector and then the scope, so the drawing state is back
        // before the text screen is restored.
        std::optional<GraphicsDialogScope> scope;
        if (graphics_mode(m)) scope.emplace(m);
        hide_mouse(m);
        Selector selector(m, std::string(title), prepare_path(m, path), std::string(name),
                          buffer.block);
        chosen = selector.run();
    }
    restore_text_screen(m, saved);
    return chosen.value_or("");
}

void register_file_selector(Machine& m) {
    // One template serves both operations; the titled one takes one string more from the stack.
    m.set_handler<op_file_select<false>>(interp::Op::file_select);
    m.set_handler<op_file_select<true>>(interp::Op::file_select_titled);
}

}  // namespace zin::dialogs
