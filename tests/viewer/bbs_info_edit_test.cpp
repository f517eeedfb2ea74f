// The BBS information edit on the headless screen: the three forms, focus, the address filter,
// what Enter writes (the filelist's and the archive's comment) and that Esc writes nothing.
#include "viewer/bbs_info_edit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/settings.h"
#include "platform/headless/headless_terminal.h"
#include "support/test_env.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "ui/ui_fixture.h"

namespace tolvane::viewer {
namespace {

// Sets the screen up by itself instead of deriving from UiTest and never takes the screen over, so
// a dialog that fails to give it back shows up in ScreenTakenOver.
class BbsInfoEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings are global, so they go back to defaults before each test and nothing
        // carries over from an earlier one.
        frame::Config() = frame::Settings{};
        ui::Configure({}, {});
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::SetWindow(1, 1, 80, 25);
        term.Grid().Fill({' ', 0x07});
        std::filesystem::create_directory(dir / "lists");
        std::filesystem::create_directory(dir / "home");
        test::WriteFile(dir / "lists" / "WALNUT.LST", "list\r\n");
        info.filelist = dir / "lists" / "WALNUT.LST";
    }
    // Runs before the members are destroyed, so the toolkit never keeps a pointer to a dead
    // terminal.
    void TearDown() override { ui::AttachTerminal(nullptr); }
    void Type(const std::string& cp866) { term.Type(cp866); }
    void ExpectGolden(const std::string& name) { test::ExpectGoldenScreen(term, name); }
    // Comments are kept in DESCRIPT.ION next to the filelist, not in the program directory "home".
    std::string Comments() { return test::ReadFile(dir / "lists" / "DESCRIPT.ION"); }

    platform::HeadlessTerminal term;
    test::ScratchDir dir;
    BbsInfo info;
};

TEST_F(BbsInfoEditTest, AfterCompileEnterWritesTheNameAndKeepsTheAddress) {
    info.name = "Walnut BBS (2:5020/52)";
    info.address = "2:5020/52";
    // The whole script is queued before the call, because the dialog reads keys until Enter or Esc
    // closes it. The name has the focus first here, and Ctrl-Y empties it.
    term.PushKey(ui::kCtrlY);
    Type("\x8E\xe0\xa5\xe5 Hill");  // Cyrillic and Latin
    term.PushKeys({ui::kTab, ui::kEnd});
    // The address field drops characters it does not accept one at a time, so ".7" is still
    // appended to 2:5020/52.
    Type(".7x");  // 'x' is not part of an address
    term.PushKey(ui::kEnter);
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kAfterCompile, info, dir / "home"));
    EXPECT_EQ(info.name, "\x8E\xe0\xa5\xe5 Hill");
    EXPECT_EQ(info.address, "2:5020/52.7");
    // Only the name goes into the comment file. The edited address is handed back in info alone.
    EXPECT_EQ(Comments(), "WALNUT.LST \x8E\xe0\xa5\xe5 Hill\r\n");
    EXPECT_FALSE(ui::ScreenTakenOver());  // given back after the dialog
}

// The dialog as it stands before a key, with its status line (golden screen).
TEST_F(BbsInfoEditTest, Layout) {
    info.name = "Walnut Hill BBS";
    info.address = "2:5020/52";
    // Takes its copy when the dialog first waits for a key, which is when the box is complete and
    // the Esc below has not yet been handled.
    test::ScreenSnapshot shot(term);
    term.PushKey(ui::kEsc);
    EditBbsInformation(BbsInfoMode::kAfterCompile, info, dir / "home");
    ASSERT_TRUE(shot.taken);
    // The dialog is closed by now and its box gone, so the recorded cells are put back for the
    // golden comparison, which reads the terminal's own grid.
    term.Grid() = shot.grid;
    ExpectGolden("bbs_info_edit");
}

TEST_F(BbsInfoEditTest, AfterCompileAnEmptyNameBecomesTheAddress) {
    info.name = "Walnut BBS";
    info.address = "2:5020/52";
    // Clearing the name and pressing Enter does not store a blank: the address takes its place,
    // both in info and in the comment.
    term.PushKeys({ui::kCtrlY, ui::kEnter});
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kAfterCompile, info, dir / "home"));
    EXPECT_EQ(info.name, "2:5020/52");
    EXPECT_EQ(Comments(), "WALNUT.LST 2:5020/52\r\n");
}

TEST_F(BbsInfoEditTest, EscChangesNothing) {
    // Edit mode reads the name from this file when it opens, so the file has to agree with info
    // for the later checks to mean anything.
    test::WriteFile(dir / "lists" / "DESCRIPT.ION", "WALNUT.LST Old name\r\n");
    info.name = "Old name";
    info.address = "2:5020/52";
    Type(" new");
    // Both fields are altered before Esc, the name by typing and the address by clearing, so the
    // test covers the two of them.
    term.PushKeys({ui::kDown, ui::kCtrlY, ui::kEsc});
    EXPECT_FALSE(EditBbsInformation(BbsInfoMode::kEdit, info, dir / "home"));
    EXPECT_EQ(info.name, "Old name");
    EXPECT_EQ(info.address, "2:5020/52");
    EXPECT_EQ(Comments(), "WALNUT.LST Old name\r\n");
}

TEST_F(BbsInfoEditTest, EditReadsTheNameAgainAndAnUnchangedNameIsNotWritten) {
    // The two blanks after the file name are deliberate. A written comment has a single blank
    // there, so they would disappear if an unchanged name were saved again.
    test::WriteFile(dir / "lists" / "DESCRIPT.ION", "WALNUT.LST  Name from the comment\r\n");
    info.name = "stale";
    term.PushKey(ui::kEnter);
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kEdit, info, dir / "home"));
    EXPECT_EQ(info.name, "Name from the comment");
    EXPECT_EQ(Comments(), "WALNUT.LST  Name from the comment\r\n");  // untouched
}

TEST_F(BbsInfoEditTest, BeforeARequestTheAddressHasTheFocus) {
    info.name = "Walnut";
    // There is no Tab first: in this mode typing goes straight into the address, and Up leads to
    // the name. The '!' lands after "Walnut", so the caret starts at the end of the text.
    Type("2:5020/52");
    term.PushKeys({ui::kUp});
    Type("!");
    term.PushKey(ui::kEnter);
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kBeforeRequest, info, dir / "home"));
    EXPECT_EQ(info.address, "2:5020/52");
    EXPECT_EQ(info.name, "Walnut!");
}

TEST_F(BbsInfoEditTest, TheArchiveGetsTheCommentToo) {
    std::filesystem::create_directory(dir / "arc");
    // Only the directory is created, not the archive itself. Its comment goes into the
    // DESCRIPT.ION of that directory, separate from the one beside the filelist.
    info.archive = dir / "arc" / "WALNUT.ZIP";
    info.name = "Walnut";
    info.address = "2:5020/52";
    term.PushKey(ui::kEnd);
    Type(" BBS");
    term.PushKey(ui::kEnter);
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kAfterCompile, info, dir / "home"));
    EXPECT_EQ(Comments(), "WALNUT.LST Walnut BBS\r\n");
    EXPECT_EQ(test::ReadFile(dir / "arc" / "DESCRIPT.ION"), "WALNUT.ZIP Walnut BBS\r\n");
}

TEST_F(BbsInfoEditTest, AddressesLongerThanTheRecordAreCut) {
    info.name = "Walnut";
    term.PushKey(ui::kTab);
    // Every digit is valid in an address, so the length limit alone shortens the input.
    Type(std::string(40, '1'));
    term.PushKey(ui::kEnter);
    EXPECT_TRUE(EditBbsInformation(BbsInfoMode::kEdit, info, dir / "home"));
    EXPECT_EQ(info.address, std::string(kAddressLength, '1'));
}

TEST_F(BbsInfoEditTest, TheCompileOffersTheCommentOrTheFilelistName) {
    // Without a comment the name is made from the file name: WALNUT.LST gives "Walnut BBS", with
    // the address in brackets when there is one.
    EXPECT_EQ(CompileBbsName(info.filelist, "2:5020/52", dir / "home"), "Walnut BBS (2:5020/52)");
    EXPECT_EQ(CompileBbsName(info.filelist, "", dir / "home"), "Walnut BBS");
    test::WriteFile(dir / "home" / "DESCRIPT.ION", "WALNUT.LST Global name\r\n");
    // A comment in the program directory replaces the made-up name, and one beside the filelist,
    // added next, wins over both. File names match regardless of case, as "walnut.lst" shows.
    EXPECT_EQ(CompileBbsName(info.filelist, "", dir / "home"), "Global name");
    test::WriteFile(dir / "lists" / "FILES.BBS", "walnut.lst Local name\r\n");
    EXPECT_EQ(CompileBbsName(info.filelist, "", dir / "home"), "Local name");
    // The address still unknown: it is taken out of the offered name.
    test::WriteFile(dir / "lists" / "FILES.BBS", "walnut.lst Walnut Hill, 2:5020/52.3\r\n");
    std::string address;
    // Esc cancels the dialog, yet the address found in the comment still reaches the caller, since
    // it is taken out while the offered name is prepared.
    term.PushKey(ui::kEsc);
    CompileBbsInformation(info.filelist, address, dir / "home");
    EXPECT_EQ(address, "2:5020/52.3");
}

}  // namespace
}  // namespace tolvane::viewer
