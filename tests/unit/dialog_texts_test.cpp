// The texts of the file selector and the pop-up menu: the list entries and
// their order, the name field's fixed form and the path it gives back, and
// the menu's parts with their markers, hot keys and escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/file_selector.h"
#include "dialogs/popup_menu.h"

namespace zin::dialogs {
namespace {

// The first 14 bytes are the visible part: marker, blank, eight cells of name, then four for the
// dot and extension.
std::string shown(const DirectoryEntry& e) {
    return std::string(e.begin(), e.begin() + 14);
}

TEST(SelectorEntries, Layout) {
    EXPECT_EQ(shown(make_entry(' ', "A.TXT")), "  A       .TXT");
    // Without an extension the dot is left out too, so SUB is followed by nine blanks.
    EXPECT_EQ(shown(make_entry('\\', "SUB")), "\\ SUB         ");
    EXPECT_EQ(shown(make_entry(' ', "LONGNAME.C")), "  LONGNAME.C  ");
    const DirectoryEntry e = make_entry(' ', "X");
    // The two bytes behind the visible text start at zero; shown drops them, so they are tested
    // here.
    EXPECT_EQ(e[14], 0);
    EXPECT_EQ(e[15], 0);
}

TEST(SelectorEntries, FoldersFirstThenNames) {
    const std::vector<std::string> names = {"B.TXT",  "A.TXT", "ZED", "A",     "B.BAS", "C.TXT",
                                            "AB.TXT", "Q",     "A.A", "M.TXT", "K"};
    std::vector<DirectoryEntry> entries;
    for (const std::string& n : names) entries.push_back(make_entry(' ', n));
    entries.push_back(make_entry('\\', "SUB"));
    entries.push_back(make_entry('\\', "ALPHA"));
    sort_entries(entries);
    std::vector<std::string> order;
    for (const DirectoryEntry& e : entries) order.push_back(shown(e));
    // Folders lead although a backslash (5Ch) is above a blank (20h), so plainly comparing whole
    // entries would not give this order. Among names the padding decides: the blank after A sorts
    // below the B of AB, and a missing extension sorts below a dot.
    const std::vector<std::string> expected = {
        "\\ ALPHA       ", "\\ SUB         ", "  A           ", "  A       .A  ", "  A       .TXT",
        "  AB      .TXT",  "  B       .BAS",  "  B       .TXT", "  C       .TXT", "  K           ",
        "  M       .TXT",  "  Q           ",  "  ZED         "};
    EXPECT_EQ(order, expected);
    // Two entries, and none.
    std::vector<DirectoryEntry> two = {make_entry(' ', "B"), make_entry(' ', "A")};
    sort_entries(two);
    EXPECT_EQ(shown(two[0]), "  A           ");
    std::vector<DirectoryEntry> none;
    sort_entries(none);
    EXPECT_TRUE(none.empty());
}

TEST(SelectorName, FieldFormAndResult) {
    struct Case {
        std::string name, form, path, result;
    };
    // The form has eight cells, a dot and three cells, and surplus letters are dropped:
    // toolongname.text becomes toolongn.tex. The result is upper-cased and loses its blanks, and
    // the dot goes as well when no extension follows it.
    const std::vector<Case> cases = {
        {"", "        .   ", "D:", "D:\\"},
        {"prog", "prog    .   ", "C:\\Work", "C:\\Work\\PROG"},
        {"read.me", "read    .me ", "D:", "D:\\READ.ME"},
        {"toolongname.text", "toolongn.tex", "D:", "D:\\TOOLONGN.TEX"},
        {".x", "        .x  ", "D:", "D:\\.X"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field_form(c.name), c.form) << c.name;
        EXPECT_EQ(selection_result(c.path, field_form(c.name)), c.result) << c.name;
    }
    // An empty path puts no backslash before the name.
    EXPECT_EQ(selection_result("", "a       .b  "), "A.B");
}

TEST(MenuText, PartsMarkersAndHotKeys) {
    // The literal is split after \xFF because a hex escape takes in all hex digits that follow,
    // and the A of Auto is one.
    const MenuText menu = parse_menu(
        "File|_Open|~|-Print|\xFF"
        "Auto save|Sa\\|ve \\_as|_");
    EXPECT_EQ(menu.title, "File");
    ASSERT_EQ(menu.entries.size(), 6u);
    EXPECT_EQ(menu.entries[0].kind, MenuEntryKind::Plain);
    EXPECT_EQ(menu.entries[0].text, "Open");
    // The index counts in the shown text, from which the underscore is already gone.
    EXPECT_EQ(menu.entries[0].hot_index, 0);
    EXPECT_EQ(menu.entries[0].hot_key, 'O');
    EXPECT_EQ(menu.entries[1].kind, MenuEntryKind::Separator);
    EXPECT_EQ(menu.entries[1].text, "");
    EXPECT_EQ(menu.entries[2].kind, MenuEntryKind::Dimmed);
    EXPECT_EQ(menu.entries[2].text, "Print");
    EXPECT_EQ(menu.entries[2].hot_key, 0);
    EXPECT_EQ(menu.entries[3].kind, MenuEntryKind::Checked);
    EXPECT_EQ(menu.entries[3].text, " Auto save");  // the check mark's cell
    // Escaped bar and underscore are shown as they are.
    EXPECT_EQ(menu.entries[4].text, "Sa|ve _as");
    EXPECT_EQ(menu.entries[4].hot_key, 0);
    // An underscore at the end marks nothing and is not shown.
    EXPECT_EQ(menu.entries[5].text, "");
    EXPECT_EQ(menu.entries[5].hot_key, 0);
    // The widest entry is " Auto save": nine characters and the check mark's cell.
    EXPECT_EQ(menu.widest, 10u);
}

TEST(MenuText, EmptyTitleAndEscapedMarker) {
    // A leading bar ends an empty title. An escaped marker is plain text and leaves the entry's
    // kind alone.
    const MenuText menu = parse_menu("|\\~tilde|\\-dash|a_b");
    EXPECT_EQ(menu.title, "");
    ASSERT_EQ(menu.entries.size(), 3u);
    EXPECT_EQ(menu.entries[0].kind, MenuEntryKind::Plain);
    EXPECT_EQ(menu.entries[0].text, "~tilde");
    EXPECT_EQ(menu.entries[1].kind, MenuEntryKind::Plain);
    EXPECT_EQ(menu.entries[1].text, "-dash");
    EXPECT_EQ(menu.entries[2].text, "ab");
    EXPECT_EQ(menu.entries[2].hot_index, 1);
    // The hot key is stored in upper case, while the text keeps its small b.
    EXPECT_EQ(menu.entries[2].hot_key, 'B');
}

}  // namespace
}  // namespace zin::dialogs
