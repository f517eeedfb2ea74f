// The program under GNU screen (attached inside a tmux pane, so keys go through screen's own
// input handling as a user's do): a lone Esc reaches it at once because mouse reporting stays
// off there, and without an alternate screen (screen's default) the last frame is cleared
// before the closing lines. In plain tmux the MOUSE setting turns mouse reporting off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kScreen = "/usr/bin/screen";

class GnuScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(home);
        fs::create_directories(out);
        WriteFile(out / "007b002d.req", "FIRST.ZIP\r\nSECOND.ZIP\r\n");
        WriteFile(out / "007b002d.dlo", "");
        fs::create_directories(sockets);
        chmod(sockets.c_str(), 0700);
        // The session ends with its terminal (no detached screen is left behind).
        WriteFile(dir / "screenrc", "autodetach off\nstartup_message off\n");
    }
    void Settings(const std::string& extra) {
        WriteFile(home / "TOLVANE.INI", "OUTBOUNDPATH " + out.string() + "\n" + extra);
    }
    // `tolvane -F` inside screen inside tmux; screen's window shows "EXIT=<code>" afterwards.
    std::unique_ptr<TmuxTerminal> StartInScreen() {
        const std::string program = TolvaneBin().string() + " -F; echo EXIT=$?; exec sleep 600";
        auto t = std::make_unique<TmuxTerminal>(
            std::vector<std::string>{"/usr/bin/env", "-u", "TMUX", kScreen, "-c",
                                     (dir / "screenrc").string(), "/bin/sh", "-c", program},
            std::vector<std::string>{"TOLVANE_HOME=" + home.string(),
                                     "SCREENDIR=" + sockets.string()},
            dir.path().string());
        EXPECT_TRUE(t->Started());
        return t;
    }
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path out = dir / "out";
    fs::path sockets = dir / "sockets";
};

TEST_F(GnuScreen, LoneEscArrivesAndTheLastFrameIsClearedOnLeaving) {
    if (access(kScreen, X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
    Settings("");
    auto t = StartInScreen();
    ASSERT_TRUE(t->WaitFor("Enter quit")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("SECOND.ZIP")) << t->Capture();
    // Esc alone ends the list: screen did not hold it back for a mouse report.
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    // No frame is left behind: the closing lines stand at the top of a cleared screen.
    const auto lines = t->Lines();
    const std::string screen = t->Capture();
    EXPECT_EQ(screen.find("List ready requested files"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter quit"), std::string::npos) << screen;
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Done edit ready freq's."), std::string::npos) << screen;
}

TEST_F(GnuScreen, MouseSettingDecidesInAnyTerminal) {
    const struct {
        const char* settings;
        const char* mouseFlags;  // button reports, SGR form
    } cases[] = {
        {"", "11"},  // tmux: on
        {"UNIX.MOUSE NO\n", "00"},
        {"MOUSE YES\n", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + home.string()},
                       dir.path().string());
        ASSERT_TRUE(t.Started());
        ASSERT_TRUE(t.WaitFor("Enter quit")) << t.Capture();
        EXPECT_EQ(t.Format("#{mouse_button_flag}#{mouse_sgr_flag}"), c.mouseFlags);
        t.Keys({"Escape"});
        EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    }
}

}  // namespace
}  // namespace tolvane::test
