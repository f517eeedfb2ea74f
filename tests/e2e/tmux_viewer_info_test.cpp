// The viewer's information and output commands in a real terminal (tmux, 80 x 25): Alt-C shows
// the statistics count finishing and Space the transfer times; Alt-W saves the selection through
// the save-as dialog; F3 picks another filelist in the file-selection dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

// The sizes add up to 12345 + 54321 + 4321 = 70,987 bytes, the total that the statistics and save
// tests look for, so a changed size must be changed there too. The second line of FILE1.ZIP is
// indented by 28 spaces, to the column where the descriptions start.
const char* kFilelist =
    "FILE1.ZIP    12345 01-01-97 Some description\r\n"
    "                            and its second line\r\n"
    "FILE2.ARJ    54321 02-02-97 Another file\r\n"
    "FILE3.RAR     4321 03-03-97 Third file\r\n";
const char* kOther = "OTHER.ZIP    1000 04-04-97 The other list\r\n";

// Each test gets its own scratch directory with two compiled filelists. A skip or a fatal failure
// in SetUp keeps the test body from running.
class ViewerInfoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directories(dir / "home");
        WriteFile(dir / "FILES.LST", kFilelist);
        WriteFile(dir / "OTHER.LST", kOther);
        // Both lists are compiled up front, so the F3 test can switch to OTHER.LST and meet its
        // news box.
        for (const char* list : {"FILES.LST", "OTHER.LST"})
            ASSERT_EQ(RunProcess(TolvaneBin(), {"-C", list}, "", Env(), dir.path()).exitCode, 0);
    }
    std::vector<std::string> Env() const { return {"TOLVANE_HOME=" + (dir / "home").string()}; }
    // The checks here are EXPECT because the ASSERT macros need a function returning void; after a
    // failure the test goes on to its own first ASSERT.
    std::unique_ptr<TmuxTerminal> View(const std::string& switchText) {
        auto t = std::make_unique<TmuxTerminal>(
            std::vector<std::string>{TolvaneBin().string(), switchText, "FILES.LST"}, Env(),
            dir.path().string());
        EXPECT_TRUE(t->Started());
        // The first view shows the news box of the compile.
        EXPECT_TRUE(t->WaitFor("New BBS filelist")) << t->Capture();
        t->Keys({"Enter"});
        // Waiting for the box to go keeps the caller's first key from reaching it.
        EXPECT_TRUE(t->WaitGone("New BBS filelist")) << t->Capture();
        return t;
    }
    // The terminal is a local of the test body, so its tmux server is killed before this directory
    // object is destroyed.
    ScratchDir dir;
};

TEST_F(ViewerInfoTerminal, StatisticsCountAndTransferTimes) {
    auto t = View("-V+");
    t->Keys({"M-c"});
    ASSERT_TRUE(t->WaitFor("Space time recive")) << t->Capture();
    const std::string screen = t->Capture();
    EXPECT_NE(screen.find("All files        : 3 (70,987 bytes)"), std::string::npos) << screen;
    // With -V+ all entries start selected, so both figures agree.
    EXPECT_NE(screen.find("Selected files   : 3 (70,987 bytes)"), std::string::npos);
    EXPECT_NE(screen.find("Off-line files   : 0"), std::string::npos);
    t->Keys({"Space"});
    // The search is case-sensitive: the capital T keeps this from matching the "Space time recive"
    // prompt already seen.
    ASSERT_TRUE(t->WaitFor("Time recive")) << t->Capture();
    // 70,987 bytes at 300 bits per second: 1892 seconds.
    EXPECT_NE(t->Capture().find("   300           0-00:31:32       0-00:31:32       0-00:31:32"),
              std::string::npos)
        << t->Capture();
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitGone("Time recive"));
    t->Keys({"M-x"});
    ASSERT_TRUE(t->WaitFor("EXIT=")) << t->Capture();
}

TEST_F(ViewerInfoTerminal, SaveSelectedThroughTheSaveAsDialog) {
    auto t = View("-V+");
    t->Keys({"M-w"});
    ASSERT_TRUE(t->WaitFor("Enter filename to save selected file(s)")) << t->Capture();
    EXPECT_NE(t->Capture().find("files.lst"), std::string::npos);
    // The field already holds a name, and the file is read back as exactly saved.txt, so the old
    // text must not remain.
    t->Keys({"C-y"});
    t->Type("saved.txt");
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Saved files name count: 3, files size: 70,987 bytes")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Process complete")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("Process complete"));
    const std::string saved = ReadFile(dir / "saved.txt");
    EXPECT_NE(saved.find("FILE1.ZIP    12345 01-01-97 Some description\r\n"
                         "                            and its second line\r\n"),
              std::string::npos)
        << saved;
    // The footer counts files, not lines: the four lines of the list are 3 entries.
    EXPECT_NE(saved.find("  Listed 3 files, 70,987 bytes\r\n"), std::string::npos);
    t->Keys({"M-x"});
    ASSERT_TRUE(t->WaitFor("EXIT=")) << t->Capture();
}

TEST_F(ViewerInfoTerminal, F3PicksAnotherFilelist) {
    auto t = View("-V");
    t->Keys({"F3"});
    ASSERT_TRUE(t->WaitFor("Up-Dir")) << t->Capture();
    // The dialog shows names in lower case, padded to 8 columns before the extension.
    EXPECT_NE(t->Capture().find("other   .lst"), std::string::npos) << t->Capture();
    t->Keys({"Down", "Enter"});  // files.lst, then other.lst
    ASSERT_TRUE(t->WaitFor("[ OTHER.LST ]")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("New BBS filelist")) << t->Capture();  // its first view
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("New BBS filelist"));
    t->Keys({"M-x"});
    ASSERT_TRUE(t->WaitFor("EXIT=")) << t->Capture();
}

}  // namespace
}  // namespace tolvane::test
