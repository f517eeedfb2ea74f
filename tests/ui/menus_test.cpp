/*
 * Runs pull-down menus and a menu bar with queued keys and clicks on an in-memory terminal. Run
 * returns the number of the chosen item from 1, with separators counted, or 0 when nothing is
 * chosen; Choice and RunBar give the item itself with its command. For an item in a submenu, Run
 * gives the number of the parent item and Choice the submenu's item. Which commands are disabled
 * is shared state outside the menus, so each test starts and ends with all of them enabled.
 */
#include "ui/menus.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_terminal.h"
#include "platform/keys/key_decoder.h"
#include "ui/events.h"
#include "ui/golden_snapshot.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

struct MenuFixture : ::testing::Test {
    platform::HeadlessTerminal term{25};
    void SetUp() override {
        AttachTerminal(&term);
        ResetEvents();
        EnableAllCommands();
        TakeOverScreen();
    }
    void TearDown() override {
        EnableAllCommands();
        GiveBackScreen();
        AttachTerminal(nullptr);
    }
};

std::vector<MenuItem> FileMenu() {
    return {
        MenuItem::Command("~O~pen", "F3", kF3, 10),
        MenuItem::Command("~S~ave", "F2", kF2, 11),
        MenuItem::Separator(),
        MenuItem::Command("e~X~it", "Alt-X", kAltX, 12),
    };
}

TEST_F(MenuFixture, UpAndDownWrapAndSkipSeparators) {
    struct Case {
        std::vector<KeyCode> keys;
        int chosen;
        uint16_t command;
    } cases[] = {
        {{kUp, kEnter}, 4, 12},                  // wraps from the first to the last
        {{kDown, kDown, kEnter}, 4, 12},         // the separator is stepped over
        {{kDown, kDown, kDown, kEnter}, 1, 10},  // and wraps back
        {{kEnd, kUp, kEnter}, 2, 11},
        {{kEsc}, 0, 0},
        {{kF2}, 2, 11},    // an item's own key
        {{'x'}, 4, 12},    // a hot letter, case ignored
        {{0x2E0F}, 0, 0},  // nothing for other keys, then Esc below
    };
    for (auto& c : cases) {
        ResetEvents();
        PullDownMenu menu(10, 3, "File", FileMenu());
        // Values below 0x100 are plain characters, which KeyForChar turns into key codes; the
        // others are key codes already. A case that should choose nothing gets a closing Esc, or
        // Run would go on waiting.
        for (KeyCode k : c.keys)
            term.PushKey(k < 0x100 ? platform::KeyForChar(static_cast<unsigned char>(k)) : k);
        if (c.chosen == 0 && c.keys.back() != kEsc) term.PushKey(kEsc);
        EXPECT_EQ(menu.Run(), c.chosen) << c.keys.size();
        EXPECT_EQ(menu.Choice().command, c.command);
    }
}

TEST_F(MenuFixture, RussianLayoutLetterChoosesTheLatinItem) {
    PullDownMenu menu(10, 3, "File", FileMenu());
    term.Type("\xEB");  // the Cyrillic letter on the S key
    EXPECT_EQ(menu.Run(), 2);
    EXPECT_EQ(menu.Choice().command, 11);
    // One entry per item, with 0 for the separator. The length 4 is needed because the string
    // would otherwise end at that zero.
    EXPECT_EQ(menu.HotLetters(), std::string("OS\0X", 4));
}

TEST_F(MenuFixture, DisabledItemsCanBeCurrentButDoNothing) {
    DisableCommand(11);
    PullDownMenu menu(10, 3, "File", FileMenu());
    // Enter on the disabled item and its own key F2 both leave the menu open, so an Esc is needed
    // to end it.
    term.PushKeys({kDown, kEnter, kF2, kEsc});
    EXPECT_EQ(menu.Run(), 0);
    EXPECT_EQ(menu.Current(), 2);
    EXPECT_EQ(menu.Choice().command, 0);
    // Drawn in the disabled colour.
    const auto& colours = CurrentPalette().menu;
    char attr[3];
    std::snprintf(attr, sizeof attr, "%02X", colours[8]);
    // The frame is in row 3, the first item in row 4 and the second in row 5; two hex digits per
    // cell put column 13 at offset 24. The colour is the disabled one even though the item is
    // current.
    EXPECT_EQ(term.RowAttrs(3 + 2).substr(2 * 12, 2), attr);
}

TEST_F(MenuFixture, EscInASubmenuClosesOnlyTheSubmenu) {
    std::vector<MenuItem> items = FileMenu();
    items.insert(items.begin(), MenuItem::SubMenu("~R~ecent", 0,
                                                  {MenuItem::Command("~A~.LST", "", 0, 20),
                                                   MenuItem::Command("~B~.LST", "", 0, 21)}));
    PullDownMenu menu(10, 3, "File", items);
    // Enter opens Recent, Esc closes it, and Down moves to Open, which the insertion made item 2.
    term.PushKeys({kEnter, kEsc, kDown, kEnter});
    EXPECT_EQ(menu.Run(), 2);
    EXPECT_EQ(menu.Choice().command, 10);

    PullDownMenu again(10, 3, "File", items);
    term.PushKeys({kEnter, kDown, kEnter});
    EXPECT_EQ(again.Run(), 1);
    EXPECT_EQ(again.Choice().command, 21);
}

TEST_F(MenuFixture, BoxIsMovedIntoTheScreen) {
    PullDownMenu left(10, 3, "Near", FileMenu());
    term.PushKey(kEsc);
    left.Run();
    left.Close();
    PullDownMenu right(70, 3, "Far", FileMenu());
    term.PushKey(kEsc);
    right.Run();
    EXPECT_EQ(right.Right(), 74);  // x2 of the layout at most 72, plus the padding and frame
    EXPECT_EQ(right.Right() - right.Left(), left.Right() - left.Left());  // the size is kept

    std::vector<MenuItem> many;
    for (int i = 0; i < 10; ++i) many.push_back(MenuItem::Command("Item", "", 0, 30));
    PullDownMenu low(5, 20, "Low", many);
    term.PushKey(kEsc);
    low.Run();
    // Ten items and two frame rows need 12 rows, so a box asked for at row 20 moves up to rows 13
    // to 24.
    EXPECT_EQ(low.Bottom(), 24);
    EXPECT_EQ(low.Bottom() - low.Top(), 11);
}

TEST_F(MenuFixture, RowClickChoosesAtOnce) {
    PullDownMenu menu(10, 3, "File", FileMenu());
    term.Click(14, 5);  // the second item's row
    EXPECT_EQ(menu.Run(), 2);

    PullDownMenu separator(10, 3, "File", FileMenu());
    term.Click(14, 6);  // the separator: nothing
    term.PushKey(kEsc);
    EXPECT_EQ(separator.Run(), 0);
}

TEST_F(MenuFixture, GoldenPullDownWithSubmenuAndDisabledItem) {
    term.Grid().Fill({' ', 0x07});
    DisableCommand(11);
    std::vector<MenuItem> items = FileMenu();
    items.insert(items.begin(),
                 MenuItem::SubMenu("~R~ecent", 0, {MenuItem::Command("~A~.LST", "", 0, 20)}));
    PullDownMenu menu(10, 3, "File", items);
    test::IdleSnapshot snapshot(term, kEsc);
    // Down twice goes from Recent to Save, so the picture has the disabled item as the current
    // one.
    term.PushKeys({kDown, kDown});
    menu.Run();
    ASSERT_TRUE(snapshot.taken);
    test::ExpectGoldenDump("pull_down_menu", snapshot.dump);
}

TEST_F(MenuFixture, MenuBarSwitchesAndCloses) {
    std::vector<MenuItem> bar{
        MenuItem::SubMenu("~F~ile", 0, FileMenu()),
        MenuItem::SubMenu("~E~dit", 0, {MenuItem::Command("~C~opy", "", 0, 40)}),
    };
    MenuBar menuBar(1, bar);
    EXPECT_EQ(menuBar.ItemColumn(1), 2);
    // "File" takes 4 columns and 2 more separate the items, so 2 + 6 = 8; the tildes take none.
    EXPECT_EQ(menuBar.ItemColumn(2), 8);
    term.PushKeys({kRight, kEnter});
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 40);
    ASSERT_TRUE(term.ScriptDone());

    // RunBar(0) goes on from the item used last, Edit, so Left leads back to File.
    term.PushKeys({kLeft, kDown, kEnter});  // back on File: Open, Save
    EXPECT_EQ(menuBar.RunBar(0).command, 11);
    ASSERT_TRUE(term.ScriptDone());

    term.Click(9, 1);  // a click on Edit in the bar switches to its pull-down
    term.PushKey(kEnter);
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 40);

    term.Click(60, 1);  // the empty part of the bar closes the menu
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 0);
}

TEST_F(MenuFixture, EscInABarSubmenuClosesOnlyTheSubmenu) {
    std::vector<MenuItem> file = FileMenu();
    file.insert(file.begin(),
                MenuItem::SubMenu("~R~ecent", 0, {MenuItem::Command("~A~.LST", "", 0, 20)}));
    MenuBar menuBar(1, {MenuItem::SubMenu("~F~ile", 0, file)});
    term.PushKeys({kEnter, kEsc, kDown, kEnter});
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 10);
    term.PushKeys({kEnter, kEnter});  // the submenu's item is chosen through the bar
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 20);
    // With no submenu open, Esc ends the bar itself and the command is 0.
    term.PushKeys({kEsc});
    EXPECT_EQ(menuBar.RunBar(kAltF).command, 0);
}

}  // namespace
}  // namespace tolvane::ui
