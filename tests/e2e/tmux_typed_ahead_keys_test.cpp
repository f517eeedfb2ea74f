// Keys typed while a button is shown pressed are kept: the calculator of the viewer in a real
// terminal (tmux), with a pasted "1+2=" and two keys sent back to back.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

TEST(TmuxTypedAhead, CalculatorKeepsKeysTypedDuringThePressAnimation) {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    fs::create_directories(dir / "home");
    WriteFile(dir / "FILES.LST",
              "Walnut Hill BBS, FidoNet 2:5020/52\r\n\r\n"
              "FILE1.ZIP    12345 01-01-97 Some description\r\n"
              "FILE2.ARJ    54321 02-02-97 Another file\r\n");
    const std::string home = "TOLVANE_HOME=" + (dir / "home").string();
    // The index first, in batch: the viewer then opens without the BBS information dialog.
    ASSERT_EQ(RunProcess(TolvaneBin(), {"-C", "FILES.LST"}, "", {home}, dir.path()).exitCode, 0);

    TmuxTerminal t({TolvaneBin().string(), "-V", "FILES.LST"}, {home}, dir.path().string());
    ASSERT_TRUE(t.Started());
    // A new index is greeted with its figures first.
    ASSERT_TRUE(t.WaitFor("Press any key to continue")) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("F10 exit")) << t.Capture();
    t.Keys({"F9"});
    ASSERT_TRUE(t.WaitFor("Open...")) << t.Capture();
    t.Keys({"Right", "Right", "Right"});
    ASSERT_TRUE(t.WaitFor("Calculator")) << t.Capture();
    t.Keys({"c"});
    ASSERT_TRUE(t.WaitFor("Clear")) << t.Capture();

    // A paste arrives in one read: every key of it counts.
    t.Type("1+2=");
    EXPECT_TRUE(t.WaitFor("\xE2\x95\x91 3  ")) << t.Capture();  // "║ 3"
    // Two keys within a few milliseconds, as a quick typist sends them.
    t.Keys({"4"});
    t.Keys({"5"});
    EXPECT_TRUE(t.WaitFor("\xE2\x95\x91 45 ")) << t.Capture();
    t.Keys({"Escape"});
    ASSERT_TRUE(t.WaitGone("Clear")) << t.Capture();
}

}  // namespace
}  // namespace tolvane::test
