// The command menu of a start without arguments, in the real terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

// Runs the program inside a tmux terminal, sends it keys and compares what the screen shows with
// its exit status, which appears there as EXIT=n. Each run gets its own scratch home and outbound,
// passed in through TOLVANE_HOME, so no run sees another's files. The tests wait for a known text
// before they capture, because the screen is drawn while the test runs. The last test starts the
// program without tmux to check that it refuses.
struct Home {
    // Stays first: members are initialized in declaration order, and both paths below are built
    // from it.
    ScratchDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path out = dir / "out";
    Home() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(out);
        WriteFile(home / "TOLVANE.INI", "OUTBOUNDPATH " + out.string() + "\n");
    }
};

TEST(TmuxCommandMenu, ShowsSelectAndEscPrintsTheUsage) {
    Home h;
    TmuxTerminal t({TolvaneBin().string()}, {"TOLVANE_HOME=" + h.home.string()},
                   h.dir.path().string());
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("Select")) << t.Capture();
    // One snapshot serves all the items, so they must be on the screen together.
    const std::string screen = t.Capture();
    for (const char* item :
         {"View BBS filelist", "view BBS filelist database", "view requested File(s) list", "Exit",
          "F1 help", "browse", "Enter choose", "ESC cancel"}) {
        EXPECT_NE(screen.find(item), std::string::npos) << item << "\n" << screen;
    }
    t.Keys({"Escape"});
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    EXPECT_NE(t.Capture().find("Using:"), std::string::npos) << t.Capture();
}

TEST(TmuxCommandMenu, ChoicesActAsTheirSwitches) {
    struct Case {
        std::vector<std::string> keys;
        const char* text;
        const char* exit;
    } cases[] = {
        {{"f"}, "Nothing to do", "EXIT=0"},  // -F on an empty outbound
        {{"Down", "Down", "Enter"}, "Nothing to do", "EXIT=0"},
        {{"e"}, "Using:", "EXIT=0"},
        {{"Up", "Enter"}, "Using:", "EXIT=0"},  // Up wraps to Exit
    };
    // A choice ends the program, so each case starts again with the highlight on the first item.
    for (const auto& c : cases) {
        Home h;
        TmuxTerminal t({TolvaneBin().string()}, {"TOLVANE_HOME=" + h.home.string()},
                       h.dir.path().string());
        ASSERT_TRUE(t.WaitFor("Select")) << t.Capture();
        t.Keys(c.keys);
        // Waiting for the exit status first means the text checked next has already been printed.
        ASSERT_TRUE(t.WaitFor(c.exit)) << c.keys[0] << "\n" << t.Capture();
        EXPECT_NE(t.Capture().find(c.text), std::string::npos) << c.keys[0] << "\n" << t.Capture();
    }
}

// A terminal smaller than the screen: the program waits for a resize; Esc gives up, and the
// message says why (there is a terminal, it is too small).
TEST(FullScreenModes, GivingUpInATooSmallTerminalSaysSo) {
    const std::vector<std::string> cases[] = {{}, {"-F"}};
    for (const auto& args : cases) {
        Home h;
        // Gives -F a request to list, since an empty outbound only yields "Nothing to do". The
        // name is net and node in hex: 007b is 123, 002d is 45.
        WriteFile(h.out / "007b002d.req", "FILE1\r\n");
        WriteFile(h.home / "TOLVANE.INI",
                  "OUTBOUNDPATH " + h.out.string() + "\nBINKLEYSTYLE YES\n");
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        TmuxTerminal t(argv, {"TOLVANE_HOME=" + h.home.string()}, h.dir.path().string(), 70, 20);
        // The menu case has no arguments, so args[0] may be read only when args is not empty.
        const std::string mode = args.empty() ? "menu" : args[0];
        ASSERT_TRUE(t.WaitFor("Terminal too small: 70 x 20")) << mode << "\n" << t.Capture();
        t.Keys({"Escape"});
        ASSERT_TRUE(t.WaitFor("EXIT=1")) << mode << "\n" << t.Capture();
        const std::string screen = t.Capture();
        EXPECT_NE(screen.find("The terminal is too small for "), std::string::npos) << mode << "\n"
                                                                                    << screen;
        // That wording belongs to a start with no terminal at all, as in NeedsATerminal below.
        EXPECT_EQ(screen.find("needs a terminal"), std::string::npos) << mode << "\n" << screen;
        // Giving up must leave the waiting request as it was.
        EXPECT_EQ(ReadFile(h.out / "007b002d.req"), "FILE1\r\n") << mode;
    }
}

TEST(CommandMenu, NeedsATerminal) {
    Home h;
    auto r = RunProcess(TolvaneBin(), {}, "", {"TOLVANE_HOME=" + h.home.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("needs a terminal"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvane::test
