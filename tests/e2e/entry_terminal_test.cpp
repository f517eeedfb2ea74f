// tolvane in a real terminal (tmux): the settings prompt read from the keyboard in raw mode, the
// usage text on a cleared screen.
#include <gtest/gtest.h>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

class EntryTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
        WriteFile(home / "TOLVANE.INI", "SOUND NO\nNOSUCHKEY 1\nLOGFILE &EXECUTE\n");
    }
    std::unique_ptr<TmuxTerminal> Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto t = std::make_unique<TmuxTerminal>(
            argv, std::vector<std::string>{"TOLVANE_HOME=" + home.path().string()},
            home.path().string());
        EXPECT_TRUE(t->Started());
        return t;
    }
    ScratchDir home;
};

TEST_F(EntryTerminal, EscAtTheSettingsPromptEndsTheRun) {
    auto t = Start({"-?"});
    ASSERT_TRUE(t->WaitFor("Press key to continue, ESCape to quit (or wait 6 seconds)..."))
        << t->Capture();
    EXPECT_NE(t->Capture().find("Error in system environment. Unknown identifier. Line 2"),
              std::string::npos);
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=50")) << t->Capture();
    EXPECT_NE(t->Capture().find("Program terminated"), std::string::npos);
}

TEST_F(EntryTerminal, ACursorKeyIsNoEscAndGoesOn) {
    auto t = Start({"-?"});
    ASSERT_TRUE(t->WaitFor("Press key to continue")) << t->Capture();
    t->Keys({"Up"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    std::string screen = t->Capture();
    EXPECT_EQ(screen.find("Program terminated"), std::string::npos);
    // The usage text cleared the screen first: it starts on the top line.
    EXPECT_EQ(screen.rfind("TOLVANE   R97.3.12   BBS filelist processor", 0), 0u) << screen;
    EXPECT_NE(screen.find("  TOLVANE -V[+-*] [FileName]   -- view BBS filelist"),
              std::string::npos);
    EXPECT_NE(ReadFile(home / "TOLVANE.LOG").find("Mode: Write help"), std::string::npos);
}

TEST_F(EntryTerminal, CtrlCAtThePromptGivesTheTerminalBack) {
    // The shell keeps running after the program (its INT trap runs a command, so the program
    // gets the default action), then shows the terminal's modes.
    std::string script =
        "trap 'echo' INT; '" + TolvaneBin().string() + "' -?; echo CODE=$?; stty -a";
    TmuxTerminal t({"/bin/sh", "-c", script}, {"TOLVANE_HOME=" + home.path().string()},
                   home.path().string());
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("Press key to continue")) << t.Capture();
    t.Keys({"C-c"});
    ASSERT_TRUE(t.WaitFor("CODE=130")) << t.Capture();
    ASSERT_TRUE(t.WaitFor("icanon")) << t.Capture();
    std::string screen = t.Capture();
    EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(" -echo "), std::string::npos) << screen;
}

}  // namespace
}  // namespace tolvane::test
