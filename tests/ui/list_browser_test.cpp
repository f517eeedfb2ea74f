/*
 * Runs list browsers on an in-memory terminal and checks the item returned, the row and the drawn
 * cells. Keys and clicks are queued first, because Run does not return until one of them ends it,
 * except for an empty list. Items and rows count from 1, and a result of 0 means that nothing was
 * chosen. A browser keeps its position between runs, and its window stays drawn after Run, so a
 * test can read the screen then or go on from the same item.
 */
#include "ui/list_browser.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/headless/headless_terminal.h"
#include "ui/events.h"
#include "ui/golden_snapshot.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

struct ListFixture : ::testing::Test {
    platform::HeadlessTerminal term{25};
    void SetUp() override {
        AttachTerminal(&term);
        ResetEvents();
    }
    void TearDown() override {
        GiveBackScreen();
        AttachTerminal(nullptr);
    }
};

std::vector<std::string> Numbered(int n) {
    std::vector<std::string> items;
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Item %03d", i);
        items.emplace_back(buf);
    }
    return items;
}

// 100 items in 20 rows.
constexpr ListRect kRect{10, 3, 50, 23};

// A page is the 20 item rows of kRect. PgUp from item 25 in row 10 goes to 25 - 20 = 5, and as
// item 5 cannot lie below row 5, the row becomes 5 too. PgDn from item 90 stops at the last item,
// 100.
TEST_F(ListFixture, MovementKeys) {
    struct Case {
        uint32_t item;
        int row;
        KeyCode key;
        uint32_t wantItem;
        int wantRow;
    } cases[] = {
        {1, 1, kUp, 1, 1},       {100, 20, kDown, 100, 20}, {90, 5, kPgDn, 100, 11},
        {1, 1, kPgDn, 21, 1},    {15, 15, kPgUp, 1, 1},     {50, 10, kPgUp, 30, 10},
        {25, 10, kPgUp, 5, 5},   {50, 10, kEnd, 100, 20},   {50, 10, kHome, 1, 1},
        {20, 20, kDown, 21, 20}, {21, 1, kUp, 20, 1},       {7, 7, kDown, 8, 8},
    };
    for (const auto& c : cases) {
        ResetEvents();
        ListBrowser placed(kRect, "Numbers", nullptr);
        placed.SetItems(Numbered(100));
        placed.SetPosition(c.item, c.row);
        term.PushKeys({c.key, kEnter});
        EXPECT_EQ(placed.Run(), c.wantItem)
            << "from " << c.item << "/" << c.row << " key " << c.key;
        EXPECT_EQ(placed.CurrentRow(), c.wantRow)
            << "from " << c.item << "/" << c.row << " key " << c.key;
    }
}

TEST_F(ListFixture, DrawsTitleRowsAndScrollBar) {
    ListBrowser list({10, 3, 30, 8}, "Areas", nullptr);
    list.SetItems({"First", "Second", "Third", "Fourth", "Fifth", "Sixth"});
    term.PushKeys({kDown, kEsc});
    EXPECT_EQ(list.Run(), 0u);
    const auto& c = CurrentPalette().menuWin;
    // Title on row 3 from column 11, items from row 4 with the marker column at 10.
    EXPECT_EQ(term.RowText(3).substr(9, 21), " Areas               ");
    EXPECT_EQ(term.RowText(4).substr(9, 20), " First              ");
    EXPECT_EQ(term.RowText(5).substr(9, 20), " Second             ");
    char attr[3];
    std::snprintf(attr, sizeof attr, "%02X", c[3]);
    EXPECT_EQ(term.RowAttrs(5).substr(2 * 11, 2), attr);  // the current row
    std::snprintf(attr, sizeof attr, "%02X", c[2]);
    EXPECT_EQ(term.RowAttrs(4).substr(2 * 11, 2), attr);
    // The bar in column 30: arrows at both ends, the thumb below the top for item 2 of 6.
    EXPECT_EQ(term.RowText(4).substr(29, 3), "▲");
    EXPECT_EQ(term.RowText(8).substr(29, 3), "▼");
}

TEST_F(ListFixture, OlderLayoutFramesTheRows) {
    test::ChangeOptions([](Options& o) { o.oldWindowStyle = true; });
    ListBrowser list({10, 3, 30, 8}, "Areas", nullptr);
    // The style is read when the list is built, so the option can go back at once and the list
    // still draws its frame.
    test::ChangeOptions([](Options& o) { o.oldWindowStyle = false; });
    list.SetItems({"First", "Second", "Third", "Fourth", "Fifth", "Sixth"});
    EXPECT_EQ(list.Rows(), 4);
    term.PushKeys({kEnd, kEnter});
    EXPECT_EQ(list.Run(), 6u);
    EXPECT_EQ(list.CurrentRow(), 4);
    EXPECT_EQ(term.RowText(3).substr(9, 3), "┌");
    EXPECT_NE(term.RowText(3).find(" Areas "), std::string::npos);
    EXPECT_EQ(term.RowText(8).substr(9, 3), "└");
    EXPECT_EQ(term.RowText(4).substr(9, 3 + 1 + 5), "│ Third");  // marker column inside the frame
    EXPECT_EQ(term.RowText(7).substr(13, 5), "Sixth");
    // Offsets are in UTF-8 bytes: 9 cells before the box, 3 bytes for the left frame and 19
    // columns inside make 31, which is screen column 30.
    EXPECT_EQ(term.RowText(4).substr(9 + 3 + 19, 3), "▲");  // the bar in the frame's right side
}

TEST_F(ListFixture, GoldenScreenWithMarksAndScrollBar) {
    term.Grid().Fill({' ', 0x07});
    MarkSet marks;
    ListBrowser list({15, 4, 45, 12}, "Ready", &marks);
    list.SetItems(Numbered(30));
    test::IdleSnapshot snapshot(term, kEnter);
    // Ins marks the current item and steps down, so items 1 and 3 are marked and the bar ends on
    // 6. No closing key is listed, as the snapshot types Enter once these are used up.
    term.PushKeys({kIns, kDown, kIns, kDown, kDown});
    list.Run();
    ASSERT_TRUE(snapshot.taken);
    test::ExpectGoldenDump("list_browser_marks", snapshot.dump);
}

TEST(ScrollBar, ThumbFollowsThePosition) {
    // The arrows take rows 1 and 20, which leaves rows 2 to 19 for the thumb. An empty list, with
    // a total of 0, puts it in row 2.
    ScrollBar bar(1, 1, 20);
    struct Case {
        uint32_t total, position;
        int row;
    } cases[] = {{100, 1, 2}, {100, 0, 2}, {100, 100, 19}, {100, 50, 10}, {0, 0, 2}, {3, 2, 12}};
    for (const auto& c : cases) {
        bar.Set(c.total, c.position);
        EXPECT_EQ(bar.ThumbRow(), c.row) << c.total << "/" << c.position;
    }
}

TEST_F(ListFixture, MouseRows) {
    ListBrowser list(kRect, "Numbers", nullptr);
    list.SetItems(Numbered(5));
    term.Click(20, 6);  // row 3: moves there
    term.Click(20, 6);  // the highlighted row again: chooses it
    EXPECT_EQ(list.Run(), 3u);

    term.Click(20, 12);  // below the last item: nothing
    term.PushKey(kEnter);
    EXPECT_EQ(list.Run(), 3u);
}

TEST_F(ListFixture, LetterJumpIgnoresCaseInBothAlphabets) {
    ListBrowser list(kRect, "Fruit", nullptr);
    // "Дыня" and "бобы" in code page 866.
    list.SetItems({"apple", "Banana", "cherry", "\x84\xEB\xAD\xEF", "\xA1\xAE\xA1\xEB"});
    struct Case {
        const char* typed;
        uint32_t want;
    } cases[] = {{"b", 2}, {"C", 3}, {"z", 1}, {"\xA4", 4}, {"\x81", 5}, {"bz", 2}};
    for (const auto& c : cases) {
        term.Type(c.typed);
        term.PushKey(kEnter);
        // RunAt(1) starts each case at the first item, so "z", which matches nothing, gives 1. In
        // "bz" the z leaves the bar on Banana.
        EXPECT_EQ(list.RunAt(1), c.want) << c.typed;
    }
}

TEST_F(ListFixture, MarksOnlyWithAMarkSet) {
    {
        ListBrowser list(kRect, "No marks", nullptr);
        list.SetItems(Numbered(3));
        term.PushKeys({kIns, kEnter});
        EXPECT_EQ(list.Run(), 1u);
        EXPECT_FALSE(list.IsMarked(1));
    }
    MarkSet marks;
    ListBrowser list(kRect, "Marks", &marks);
    list.SetItems(Numbered(3));
    term.PushKeys({kIns, kIns, kEnter});
    EXPECT_EQ(list.Run(), 3u);
    EXPECT_TRUE(list.IsMarked(1));
    EXPECT_TRUE(list.IsMarked(2));
    EXPECT_FALSE(list.IsMarked(3));
    // One bit per item, with item 1 in the lowest: items 1 and 2 give 0x01 + 0x02 = 0x03.
    EXPECT_EQ(marks[0], 0x03);
    // Row 1 shows ► and ◄ around the text.
    EXPECT_EQ(term.RowText(4).substr(9, 3), "►");
    EXPECT_FALSE(list.IsMarked(64001));
}

TEST_F(ListFixture, EndsAndResults) {
    ListBrowser empty(kRect, "Empty", nullptr);
    EXPECT_EQ(empty.Run(), 0u);
    EXPECT_FALSE(empty.WindowOpen());

    ListBrowser list(kRect, "Numbers", nullptr);
    list.SetItems(Numbered(5));
    term.PushKeys({kDown, kEsc});
    EXPECT_EQ(list.Run(), 0u);
    EXPECT_EQ(list.LastCommand(), kCmdCancel);

    term.PushKeys({kDown, kDown, kCtrlEnter});
    EXPECT_EQ(list.RunAt(1), 3u);
    EXPECT_EQ(list.LastCommand(), kCmdAlternative);
    EXPECT_EQ(list.CurrentText(), "Item 003");
}

TEST_F(ListFixture, SortableAndGroupsLists) {
    SortableList areas(kRect, "Areas", nullptr);
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end: 4 + 4 + 1 + 2 = 11. The literal is split after the 0x1A because the digits 12 would
    // otherwise join the hex escape. ItemText gives the part between the first four bytes and the
    // 0x1A.
    areas.SetItems({std::string("\0\0\0\x05Zeta\x1A"
                                "12",
                                11),
                    std::string("\0\0\0\x01"
                                "Alpha\x1A"
                                "3",
                                11)});
    EXPECT_EQ(areas.ItemText(1), "Zeta");
    term.PushKeys({kAltS, kEnter});
    EXPECT_EQ(areas.Run(), 1u);
    EXPECT_EQ(areas.CurrentText(), "Alpha");

    GroupsList groups(kRect, "Groups", nullptr);
    // ItemText stops before the comma; an item without one is given whole.
    groups.SetItems({"Home net,2:5020/1", "Other"});
    EXPECT_EQ(groups.ItemText(1), "Home net");
    EXPECT_EQ(groups.ItemText(2), "Other");
}

}  // namespace
}  // namespace tolvane::ui
