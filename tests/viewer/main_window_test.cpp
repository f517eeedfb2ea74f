// The main window headless: the sample filelist's index loaded into a session as the driver
// does, keys and clicks from a script, the screen and the session looked at afterwards.
#include "viewer/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "support/test_env.h"
#include "ui/menus.h"
#include "ui/ui_fixture.h"

namespace tolvane::viewer {
namespace {

class MainWindowTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        const auto list = dir / "FILES.LST";
        std::filesystem::copy_file(test::SourceDir() / "samples" / "FILES.LST", list);
        engine::CompileRequest c;
        c.filelist = list;
        c.index = dir / "FILES.PIN";
        ASSERT_TRUE(engine::CompileFilelist(c).written);
        engine::IndexOpenRequest request;
        request.filelist = list;
        request.hooks.findIndex = [this](const std::filesystem::path&) {
            return dir / "FILES.PIN";
        };
        request.onFile = [this](const engine::FileRecord& r, int64_t) {
            session.files.Append(r.state, r.lineOffset);
            session.loadedStates.push_back(r.state);
        };
        engine::OpenedIndex opened;
        ASSERT_EQ(engine::OpenIndex(request, opened), engine::IndexOpenStatus::Loaded);
        session.filelist = list;
        session.indexPath = opened.indexPath;
        session.header = opened.header;
        session.areas = opened.areas;
        session.firstAreaOffset = opened.areas.size() > 1 ? opened.areas[1].offset : -1;
        ASSERT_TRUE(session.text.Open(list));
    }
    test::ScratchDir dir;
    ViewerSession session{30};
};

// Records the screen each time the key reader starts waiting.
struct Screens : ui::IdleTask {
    explicit Screens(platform::HeadlessTerminal& t) : term(t) { ui::RegisterIdleTask(this); }
    ~Screens() override { ui::UnregisterIdleTask(this); }
    void OnWait() override {
        dumps.push_back(term.Dump());
        menuLine.push_back(term.RowAttrs(2));
    }
    bool Shown(const std::string& text) const {
        for (const auto& d : dumps)
            if (d.find(text) != std::string::npos) return true;
        return false;
    }
    platform::HeadlessTerminal& term;
    std::vector<std::string> dumps;
    std::vector<std::string> menuLine;
};

TEST_F(MainWindowTest, ClicksOnTheTextAndTheFrames) {
    Screens screens(term);
    // A click on text row 6 moves the cursor there; a click on the bottom frame opens the area
    // list (Esc closes it); F10 leaves.
    term.Click(20, 9);
    term.Click(20, 24);
    term.PushKeys({ui::kEsc, ui::kF10});
    EXPECT_EQ(RunMainWindow(session), WindowResult::kLeave);
    EXPECT_EQ(session.page->Cursor(), 6);
    EXPECT_TRUE(screens.Shown("Avaliable areas list [13]"));
    EXPECT_EQ(session.lastKey, ui::kF10);
}

TEST_F(MainWindowTest, TheMenuLineIsDimmedWhileAWindowIsOpen) {
    Screens screens(term);
    term.PushKeys({ui::kSpace, ui::kEsc, ui::kF10});
    RunMainWindow(session);
    // Column 3 of row 2: the bar's colour while the page waits, dimmed under the area list.
    ASSERT_GE(screens.dumps.size(), 2u);
    EXPECT_EQ(screens.menuLine[0].substr(6, 2), "F0");
    bool dimmed = false;
    for (size_t i = 0; i < screens.dumps.size(); ++i)
        if (screens.dumps[i].find("Avaliable areas list") != std::string::npos)
            dimmed = screens.menuLine[i].substr(6, 2) == "78";
    EXPECT_TRUE(dimmed);
}

TEST_F(MainWindowTest, NeverEnabledItemsAreDimmedAndTheGroupsItemWithoutGroups) {
    // Enabling is looked at while no key waits.
    term.PushPause(100);
    term.PushKeys({ui::kF10});
    RunMainWindow(session);
    EXPECT_TRUE(ui::CommandDisabled(kCmdPreference));
    EXPECT_TRUE(ui::CommandDisabled(kCmdNextFile));
    EXPECT_TRUE(ui::CommandDisabled(kCmdFilenameOnly));
    EXPECT_TRUE(ui::CommandDisabled(kCmdLoadGroup));
    EXPECT_TRUE(ui::CommandDisabled(kCmdPrevArea));  // the cursor is in area 1
    EXPECT_FALSE(ui::CommandDisabled(kCmdNextArea));
}

TEST_F(MainWindowTest, InsSelectsTheEntryAndMovesDown) {
    term.PushKeys({ui::kCtrlPgUp, ui::kIns, ui::kIns, ui::kUp, ui::kIns, ui::kF10});
    RunMainWindow(session);
    // Ins on the first entry and the second, then again on the second: only the first stays.
    EXPECT_EQ(session.files.State(1), engine::kStateNewSelected);
    EXPECT_EQ(session.files.State(2), engine::kStateNew);
    EXPECT_TRUE(session.selectionChanged);
}

TEST_F(MainWindowTest, DisplayLineCount) {
    // The current mode (25 lines) again changes nothing; 30 lines is stored as mode 2.
    session.header.lineMode = 0;
    term.SetTerminalRows(50);
    term.PushKeys({ui::AltFunctionKey(9), '2', ui::kF10});
    RunMainWindow(session);
    EXPECT_FALSE(session.headerChanged);
    EXPECT_EQ(ui::ScreenRows(), 25);
    term.PushKeys({ui::AltFunctionKey(9), '3', ui::kF10});
    RunMainWindow(session);
    EXPECT_TRUE(session.headerChanged);
    EXPECT_EQ(session.header.lineMode, 2);
    EXPECT_EQ(session.page->Rows(), 25);
    ASSERT_EQ(ui::ScreenRows(), 30);
    EXPECT_NE(term.RowText(30).find("F10 exit"), std::string::npos);
    // A stored mode the program does not know is taken as 25 lines.
    session.header.lineMode = 7;
    term.PushKeys({ui::kF10});
    RunMainWindow(session);
    EXPECT_EQ(ui::ScreenRows(), 25);
}

}  // namespace
}  // namespace tolvane::viewer
