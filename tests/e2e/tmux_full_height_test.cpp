// Every full-screen part uses the rows the terminal has, in real terminals of 80 x 30, 80 x 50
// and 100 x 60 (tmux), and lays itself out again when the terminal is resized.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

// The 0-based line of the screen that holds `text` last; -1 when none does.
int LineOf(const std::vector<std::string>& lines, const std::string& text) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
}

int CountLinesWith(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

class FullHeight : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(home);
        fs::create_directories(out);
        WriteFile(home / "TOLVANE.INI", "OUTBOUNDPATH " + out.string() + "\nBINKLEYSTYLE YES\n");
        // 70 requested names: more than any of the screens below shows at once.
        std::string req;
        for (int i = 0; i < 70; ++i) req += "FILE" + std::to_string(100 + i) + ".ZIP\r\n";
        WriteFile(out / "007b002d.req", req);
        WriteFile(out / "007b002d.dlo", "");
    }
    std::unique_ptr<TmuxTerminal> Start(const std::vector<std::string>& args, int columns,
                                        int rows) {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto t = std::make_unique<TmuxTerminal>(
            argv, std::vector<std::string>{"TOLVANE_HOME=" + home.string()}, dir.path().string(),
            columns, rows);
        EXPECT_TRUE(t->Started());
        return t;
    }
    // The -F list fills the screen: the status line on the last row, the list's last row two
    // above it, rows - 6 names shown.
    static void ExpectRequestListFills(const TmuxTerminal& t, int rows) {
        ASSERT_TRUE(t.WaitUntil([&](const std::string&) {
            auto lines = t.Lines();
            return LineOf(lines, "Enter quit") == rows - 1 &&
                   CountLinesWith(lines, "-\xE2\x96\xBA 2:123/45") == rows - 6;
        })) << t.Capture();
        auto lines = t.Lines();
        EXPECT_EQ(LineOf(lines, "-\xE2\x96\xBA 2:123/45"), rows - 3) << t.Capture();
    }
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path out = dir / "out";
};

TEST_F(FullHeight, RequestListUsesEveryRowOfTheTerminal) {
    const struct { int columns, rows; } sizes[] = {{80, 30}, {80, 50}, {100, 60}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        auto t = Start({"-F"}, size.columns, size.rows);
        ExpectRequestListFills(*t, size.rows);
        t->Keys({"Enter"});
        EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    }
}

TEST_F(FullHeight, ResizesLayTheRequestListOutAgain) {
    auto t = Start({"-F"}, 80, 25);
    ExpectRequestListFills(*t, 25);
    t->Resize(80, 50);
    ExpectRequestListFills(*t, 50);
    t->Resize(80, 30);
    ExpectRequestListFills(*t, 30);
    t->Keys({"Enter"});
    EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

TEST_F(FullHeight, CommandMenuAndBbsDialogSitInTheMiddleOfTallScreens) {
    {
        auto t = Start({}, 80, 50);
        ASSERT_TRUE(t->WaitFor("Select")) << t->Capture();
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return LineOf(t->Lines(), "Enter choose") == 49;
        })) << t->Capture();
        const int box = LineOf(t->Lines(), "Select");
        EXPECT_EQ(box, 50 / 2 - 4) << t->Capture();  // 1-based row L / 2 - 3
        t->Resize(80, 30);
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            auto lines = t->Lines();
            return LineOf(lines, "Enter choose") == 29 && LineOf(lines, "Select") == 30 / 2 - 4;
        })) << t->Capture();
        t->Keys({"Escape"});
        EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    }
    {
        WriteFile(dir / "FILES.LST",
                  "Walnut Hill BBS, FidoNet 2:5020/52\r\n\r\n"
                  "FILE1.ZIP    12345 01-01-97 Some description\r\n");
        auto t = Start({"-c", "FILES.LST"}, 80, 50);
        ASSERT_TRUE(t->WaitFor("BBS information edit")) << t->Capture();
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return LineOf(t->Lines(), "ESC cancel") == 49;
        })) << t->Capture();
        // The dialog's nine rows centred on 50: its frame starts on row 21 (0-based 20).
        EXPECT_EQ(LineOf(t->Lines(), "BBS information edit"), 20) << t->Capture();
        t->Keys({"Escape"});
        EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    }
}

}  // namespace
}  // namespace tolvane::test
