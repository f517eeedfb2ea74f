#include "ui/help_hook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "frame/program_paths.h"
#include "support/test_env.h"
#include "ui/menus.h"

namespace tolvane::ui {
namespace {

TEST(HelpHook, HelpFileIsLookedForInThePathWithoutRegardToCase) {
    test::ScratchDir a, b;
    test::WriteFile(b / "tolvane.hlp", "help");
    const std::string path = a.path().string() + "::" + b.path().string();
    EXPECT_EQ(FindHelpFile(a.path(), path), b / "tolvane.hlp");
    EXPECT_TRUE(FindHelpFile(a.path(), a.path().string()).empty());
    EXPECT_TRUE(FindHelpFile({}, a.path().string()).empty());
}

TEST(HelpHook, TheProgramDirectoryComesFirst) {
    test::ScratchDir home, onPath;
    test::WriteFile(home / "Tolvane.Hlp", "help");
    test::WriteFile(onPath / "TOLVANE.HLP", "help");
    EXPECT_EQ(FindHelpFile(home.path(), onPath.path().string()), home / "Tolvane.Hlp");
}

TEST(HelpHook, NoHelpFileDisablesTheHelpCommand) {
    test::ScratchDir empty;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
    const char* old = getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", empty.path().c_str(), 1);
    test::ScratchDir home;
    frame::SetProgramPathsForTest(home.path().string() + "/", "TOLVANE", "");
    EnableAllCommands();
    LookUpHelpFile();
    EXPECT_TRUE(CommandDisabled(kHelpCommand));

    test::WriteFile(empty / "TOLVANE.HLP", "help");
    EnableAllCommands();
    LookUpHelpFile();
    EXPECT_FALSE(CommandDisabled(kHelpCommand));

    std::filesystem::remove(empty / "TOLVANE.HLP");
    test::WriteFile(home / "TOLVANE.HLP", "help");  // where the program keeps its own files
    EnableAllCommands();
    LookUpHelpFile();
    EXPECT_FALSE(CommandDisabled(kHelpCommand));
    setenv("PATH", saved.c_str(), 1);
    std::filesystem::current_path(cwd);
}

// Start-up does not read the directories: the file is looked for when the help command's state
// or help itself is first asked for, so a help file that appears after the start still counts.
TEST(HelpHook, TheHelpFileIsLookedForWhenFirstAskedFor) {
    test::ScratchDir onPath, home;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(onPath.path());
    const char* old = getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", onPath.path().c_str(), 1);
    frame::SetProgramPathsForTest(home.path().string() + "/", "TOLVANE", "");

    EnableAllCommands();
    StartHelpHook();
    test::WriteFile(onPath / "TOLVANE.HLP", "help");
    EXPECT_FALSE(CommandDisabled(kHelpCommand));

    std::filesystem::remove(onPath / "TOLVANE.HLP");
    EnableAllCommands();
    StartHelpHook();
    ShowHelp(CurrentHelpTopic() + 1);  // help asked for: the look-up runs and finds nothing
    test::WriteFile(onPath / "TOLVANE.HLP", "help");
    EXPECT_TRUE(CommandDisabled(kHelpCommand));  // decided once, not again

    EnableAllCommands();
    StartHelpHook();
    EnableCommand(kHelpCommand);  // an explicit state replaces the pending look-up
    std::filesystem::remove(onPath / "TOLVANE.HLP");
    EXPECT_FALSE(CommandDisabled(kHelpCommand));

    EnableAllCommands();
    setenv("PATH", saved.c_str(), 1);
    std::filesystem::current_path(cwd);
}

TEST(HelpHook, TheTopicAlreadyShownIsNotShownAgain) {
    std::vector<uint32_t> shown;
    InstallHelpProcedure([&](uint32_t topic) {
        shown.push_back(topic);
        ShowHelp(topic);  // asking again from inside the help does nothing
    });
    SetCurrentHelpTopic(7);
    ShowHelp(7);
    ShowHelp(9);
    EXPECT_EQ(shown, std::vector<uint32_t>{9});
    EXPECT_EQ(CurrentHelpTopic(), 7u);
    InstallHelpProcedure([](uint32_t) {});
}

}  // namespace
}  // namespace tolvane::ui
