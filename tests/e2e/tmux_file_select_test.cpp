// The file-selection dialog in a real terminal (tmux, 80 x 25): `tolvane -C` without a filelist
// name lists the FILESDIRMASK files with their comments and compiles the one chosen; a mask on
// the command line ("File name select") opens the dialog over that mask; Esc there ends with
// "Filelist name argument missing".
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

const char* kFilelist =
    "FILE1.ZIP    12345 01-01-97 Some description\r\n"
    "FILE2.ARJ    54321 02-02-97 Another file\r\n";

class FileSelectTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "lists" / "old");
        WriteFile(dir / "lists" / "WALNUT.LST", kFilelist);
        WriteFile(dir / "lists" / "other.txt", kFilelist);
        WriteFile(dir / "lists" / "notes.doc", "not a list\r\n");
        WriteFile(dir / "lists" / "descript.ion", "WALNUT.LST Walnut Hill BBS\r\n");
    }
    std::unique_ptr<TmuxTerminal> Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto t = std::make_unique<TmuxTerminal>(
            argv, std::vector<std::string>{"TOLVANE_HOME=" + (dir / "home").string()},
            (dir / "lists").string());
        EXPECT_TRUE(t->Started());
        return t;
    }
    ScratchDir dir;
};

TEST_F(FileSelectTerminal, CompileWithoutANameChoosesFromTheList) {
    auto t = Start({"-C"});
    ASSERT_TRUE(t->WaitFor("Up-Dir")) << t->Capture();
    const std::string screen = t->Capture();
    // Files without comment first, then those with one, then directories and Up-Dir.
    const size_t other = screen.find("other   .txt");
    const size_t walnut = screen.find("walnut  .lst          88 - Walnut Hill BBS");
    const size_t old = screen.find("OLD            Directory");
    ASSERT_NE(other, std::string::npos) << screen;
    ASSERT_NE(walnut, std::string::npos) << screen;
    ASSERT_NE(old, std::string::npos) << screen;
    EXPECT_LT(other, walnut);
    EXPECT_LT(walnut, old);
    EXPECT_EQ(screen.find("notes"), std::string::npos);
    EXPECT_NE(screen.find("*.ALL,*.LST,*.TXT"), std::string::npos);
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_TRUE(std::filesystem::exists(dir / "lists" / "WALNUT.PIN"));
    EXPECT_FALSE(std::filesystem::exists(dir / "lists" / "other.pin"));
}

TEST_F(FileSelectTerminal, AMaskArgumentOpensTheDialogAndEscEndsTheRun) {
    auto t = Start({"-C", "*.txt"});
    ASSERT_TRUE(t->WaitFor("other   .txt")) << t->Capture();
    EXPECT_EQ(t->Capture().find("walnut"), std::string::npos);
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_TRUE(std::filesystem::exists(dir / "lists" / "other.pin"));

    auto t2 = Start({"-C", "*.lst"});
    ASSERT_TRUE(t2->WaitFor("walnut  .lst")) << t2->Capture();
    t2->Keys({"Escape"});
    ASSERT_TRUE(t2->WaitFor("EXIT=1")) << t2->Capture();
    EXPECT_NE(t2->Capture().find("Filelist name argument missing"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::test
