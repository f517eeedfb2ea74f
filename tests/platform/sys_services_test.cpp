/*
 * Exercises the system services on the real machine: its file system, processes, environment and
 * memory. Where a result depends on the machine, as with disk and memory sizes, the tests check
 * bounds or relations; elsewhere they build their own input and expect exact values. Files go into
 * a scratch directory local to the test. The current directory and the environment belong to the
 * whole process, so changes to them can reach the other tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/sys/directory.h"
#include "platform/sys/environment.h"
#include "platform/sys/large_block.h"
#include "platform/sys/process.h"
#include "platform/sys/system_info.h"
#include "support/test_env.h"

namespace tolvane::platform {
namespace {

TEST(Directory, ListsEntriesWithAttributes) {
    test::ScratchDir dir;
    test::WriteFile(dir / "B.LST", "12345");
    test::WriteFile(dir / ".hidden", "");
    std::filesystem::create_directory(dir / "sub");
    std::vector<DirEntry> entries;
    // The mask selects entries: with the archive bit alone, the hidden file and the subdirectory
    // stay out and one of the three comes back.
    ASSERT_TRUE(ListDirectory(dir.path(), kAttrArchive, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "B.LST");
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].attributes & kAttrArchive, kAttrArchive);
    EXPECT_NE(entries[0].dosTime, 0u);
    // The vector still holds the entry from the first call, so a size of 3 rather than 4 shows
    // that the list is replaced, not appended to. The indexes below rely on name order: '.' sorts
    // before 'B', and 'B' before 's'.
    ASSERT_TRUE(ListDirectory(dir.path(), kAttrAll, entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, ".hidden");
    EXPECT_TRUE(entries[0].attributes & kAttrHidden);
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_TRUE(entries[2].attributes & kAttrDirectory);
    int error = 0;
    EXPECT_FALSE(ListDirectory(dir / "missing", kAttrAll, entries, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(Directory, DisksCurrentDirectoryAndPath) {
    test::ScratchDir dir;
    EXPECT_GT(DiskSize(dir.path()), 0);
    EXPECT_GE(DiskFree(dir.path()), 0);
    EXPECT_LE(DiskFree(dir.path()), DiskSize(dir.path()));
    EXPECT_EQ(DiskSize(dir / "missing"), -1);
    // Saved so that the test can go back; otherwise later tests would run from inside the scratch
    // directory.
    std::string before = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir.path().string() + "/"));
    // Both sides are made canonical because a symbolic link in the temporary path would make equal
    // directories differ as text.
    EXPECT_EQ(std::filesystem::canonical(CurrentDirectory()),
              std::filesystem::canonical(dir.path()));
    ASSERT_TRUE(ChangeDirectory(before));
    EXPECT_FALSE(ChangeDirectory(""));

    test::WriteFile(dir / "bin1" / "tool", "#!/bin/sh\n");
    test::WriteFile(dir / "bin2" / "tool", "#!/bin/sh\n");
    chmod((dir / "bin2" / "tool").c_str(), 0755);  // only the second is executable
    std::string list = (dir / "bin1").string() + ":" + (dir / "bin2").string();
    EXPECT_EQ(SearchPath("tool", list), (dir / "bin2" / "tool").string());
    EXPECT_EQ(SearchPath("nothing", list), "");
    EXPECT_EQ(SearchPath("sub", (dir.path()).string()), "");  // a directory is no program
    EXPECT_NE(FindProgram("sh"), "");
}

TEST(Process, RunsWithAnArgumentVectorAndThroughTheShell) {
    test::ScratchDir dir;
    // Arguments reach the program unchanged: no shell sees them.
    std::string tricky = "a b; touch " + (dir / "pwned").string();
    // After the script, "x" becomes $0 and the two copies of the tricky text become $1 and $2.
    // Exit code 7 means they arrived equal and whole; had a shell parsed them, the part after ';'
    // would have created the file.
    RunResult r =
        RunProgram("sh", {"sh", "-c", "test \"$1\" = \"$2\" && exit 7", "x", tricky, tricky});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    // A program that can't be started is told by `started` and an errno value, not by an exit
    // code.
    RunResult missing = RunProgram("no-such-program-here", {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    RunResult shell = RunShellCommand("/bin/sh", "exit 3");
    EXPECT_TRUE(shell.started);
    EXPECT_EQ(shell.exitCode, 3);
    // $$ is the shell's own process id, so the shell itself dies by signal 9 and the result is 128
    // + 9 = 137.
    RunResult killed = RunShellCommand("/bin/sh", "kill -9 $$");
    EXPECT_EQ(killed.exitCode, 128 + 9);
    // A single quote can't stand inside single quotes, so the quoting closes, adds \' and opens
    // again. Plain words stay bare, while an empty argument needs '' or it would vanish from the
    // command.
    EXPECT_EQ(QuoteCommand({"unzip", "-o", "my file's.zip", "a;b"}),
              "unzip -o 'my file'\\''s.zip' 'a;b'");
    EXPECT_EQ(QuoteCommand({""}), "''");
}

TEST(Environment, ReadAndList) {
    setenv("TOLVANE_TEST_VALUE", "a=b", 1);
    setenv("TOLVANE_TEST_EMPTY", "", 1);
    EXPECT_EQ(GetEnvironment("TOLVANE_TEST_VALUE"), std::optional<std::string>("a=b"));
    // A variable set to nothing gives an empty string, which callers can tell from an unset one,
    // nullopt.
    EXPECT_EQ(GetEnvironment("TOLVANE_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(GetEnvironment("TOLVANE_TEST_UNSET_XYZ"), std::nullopt);
    EXPECT_EQ(GetEnvironment(""), std::nullopt);
    EXPECT_EQ(GetEnvironment("A=B"), std::nullopt);
    auto entries = EnvironmentEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "TOLVANE_TEST_VALUE=a=b"), entries.end());
}

// A large block is zeroed, writable to its last byte, and handed on by a move; none for 0 bytes.
TEST(LargeBlock, ZeroedWritableAndMovable) {
    // The sizes cover a single byte, a few bytes past 4096, and 5 MiB.
    for (size_t bytes : {size_t{1}, size_t{4096} + 3, size_t{5} << 20}) {
        LargeBlock block(bytes);
        ASSERT_NE(block.Data(), nullptr);
        EXPECT_EQ(block.Size(), bytes);
        auto* p = static_cast<unsigned char*>(block.Data());
        EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; })) << bytes;
        p[0] = 1;
        p[bytes - 1] = 2;
        // The move passes on the same address and leaves the source null, so only one object still
        // owns the memory.
        LargeBlock moved(std::move(block));
        EXPECT_EQ(block.Data(), nullptr);
        EXPECT_EQ(moved.Data(), p);
        // The target already owns 64 bytes, so this covers assignment over a live block; the 2
        // written earlier must still be there.
        LargeBlock other(64);
        other = std::move(moved);
        EXPECT_EQ(static_cast<unsigned char*>(other.Data())[bytes - 1], 2);
    }
    EXPECT_EQ(LargeBlock(0).Data(), nullptr);
}

TEST(SystemInfo, NameReleaseMemory) {
    EXPECT_FALSE(SystemName().empty());
    EXPECT_FALSE(SystemRelease().empty());
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
}

}  // namespace
}  // namespace tolvane::platform
