/*
 * Feeds a table of argument lists to ParseCommandLine and compares the mode, mode letter,
 * selection and file name that come back. Rows share nothing, as each call gets its own list and
 * returns its own result. Arguments the parser does not take for a switch are expected to end in
 * view mode, with the argument itself as the file name.
 */
#include "frame/command_line.h"

#include <gtest/gtest.h>

namespace tolvane::frame {
namespace {

TEST(CommandLine, Switches) {
    // The letter keeps the case as typed though the mode ignores it: "-C" and "-c" both give
    // kCompile, with 'C' and 'c'. A fallback to view carries 'V', and the two long options leave
    // the letter 0.
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
        char letter;
        char selection;
        const char* fileName;
    } cases[] = {
        {{}, RunMode::kCommandMenu, 0, 0, ""},
        {{"-C", "files.lst"}, RunMode::kCompile, 'C', 0, "files.lst"},
        {{"-c", "files.lst"}, RunMode::kCompile, 'c', 0, "files.lst"},
        {{"-u"}, RunMode::kUpdate, 'u', 0, ""},
        {{"/v", "f"}, RunMode::kView, 'v', 0, "f"},
        {{"\\V", "f"}, RunMode::kView, 'V', 0, "f"},
        {{"-V+", "f"}, RunMode::kView, 'V', '+', "f"},
        {{"-V-", "f"}, RunMode::kView, 'V', '-', "f"},
        {{"-v*", "f"}, RunMode::kView, 'v', '*', "f"},
        {{"-VX", "f"}, RunMode::kView, 'V', 0, "f"},  // other third characters are ignored
        {{"-a", "f"}, RunMode::kAnnounce, 'a', 0, "f"},
        {{"-B"}, RunMode::kDatabase, 'B', 0, ""},
        {{"-f"}, RunMode::kReadyRequests, 'f', 0, ""},
        {{"-?"}, RunMode::kUsage, '?', 0, ""},
        {{"/h"}, RunMode::kUsage, 'h', 0, ""},
        {{"--help"}, RunMode::kUsage, 0, 0, ""},
        {{"--version"}, RunMode::kVersion, 0, 0, ""},
        {{"-X", "f"}, RunMode::kView, 'V', 0, "-X"},    // unknown letter: the name itself
        {{"-CX", "f"}, RunMode::kView, 'V', 0, "-CX"},  // three characters other than -V
        {{"files.lst"}, RunMode::kView, 'V', 0, "files.lst"},
        {{"-"}, RunMode::kView, 'V', 0, "-"},
        {{"-Cxx"}, RunMode::kView, 'V', 0, "-Cxx"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, c.mode) << shown;
        EXPECT_EQ(line.modeLetter, c.letter) << shown;
        EXPECT_EQ(line.selection, c.selection) << shown;
        EXPECT_EQ(line.fileName, c.fileName) << shown;
    }
}

}  // namespace
}  // namespace tolvane::frame
