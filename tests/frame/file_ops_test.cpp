#include "frame/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace tolvane::frame {
namespace {

TEST(FileOps, BlockTransfersSucceedOnlyWhenComplete) {
    test::ScratchDir dir;
    DataFile f;
    ASSERT_TRUE(f.Create(dir / "data.bin"));
    ASSERT_TRUE(f.Write("0123456789"));
    EXPECT_EQ(f.Size(), 10);
    ASSERT_TRUE(f.Seek(4));
    char buf[8] = {};
    EXPECT_TRUE(f.Read(buf, 6));
    EXPECT_EQ(std::string(buf, 6), "456789");
    ASSERT_TRUE(f.Seek(8));
    EXPECT_FALSE(f.Read(buf, 3));  // two bytes are left
    EXPECT_NE(f.Error(), 0);
    EXPECT_TRUE(f.Close());

    DataFile missing;
    EXPECT_FALSE(missing.Open(dir / "nope", DataFile::Mode::kRead));
    EXPECT_EQ(missing.Error(), ENOENT);
    DataFile directory;
    EXPECT_FALSE(directory.Open(dir.path(), DataFile::Mode::kRead));
    EXPECT_FALSE(directory.Write("x"));  // nothing open
}

TEST(FileOps, CreateReplacesAnExistingFileAndNeverFollowsALink) {
    test::ScratchDir dir;
    test::WriteFile(dir / "victim", "keep me");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "new.pin").c_str()), 0);
    DataFile f;
    ASSERT_TRUE(f.Create(dir / "new.pin"));
    ASSERT_TRUE(f.Write("fresh"));
    f.Close();
    EXPECT_EQ(test::ReadFile(dir / "victim"), "keep me");
    EXPECT_EQ(test::ReadFile(dir / "new.pin"), "fresh");
}

TEST(FileOps, AppendTellsWhetherTheFileWasCreated) {
    test::ScratchDir dir;
    bool created = false;
    DataFile f;
    ASSERT_TRUE(f.Append(dir / "a.log", &created));
    EXPECT_TRUE(created);
    f.Write("one");
    f.Close();
    ASSERT_TRUE(f.Append(dir / "a.log", &created));
    EXPECT_FALSE(created);
    f.Write("two");
    f.Close();
    EXPECT_EQ(test::ReadFile(dir / "a.log"), "onetwo");
}

TEST(FileOps, ReplaceFileIsAtomicAndKeepsPermissions) {
    test::ScratchDir dir;
    test::WriteFile(dir / "list.req", "old\n");
    chmod((dir / "list.req").c_str(), 0640);
    ASSERT_TRUE(ReplaceFile(dir / "list.req", "new\n"));
    EXPECT_EQ(test::ReadFile(dir / "list.req"), "new\n");
    struct stat st {};
    stat((dir / "list.req").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the file itself is left: no temporary names.
    int count = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++count;
    EXPECT_EQ(count, 1);
    // A directory that does not exist: failure, nothing created.
    int error = 0;
    EXPECT_FALSE(ReplaceFile(dir / "no" / "x", "y", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(FileOps, LookUpNoCaseAndFileFacts) {
    test::ScratchDir dir;
    test::WriteFile(dir / "tolvane.ini", "x");
    EXPECT_EQ(LookUpNoCase(dir.path(), "TOLVANE.INI"), dir / "tolvane.ini");
    test::WriteFile(dir / "TOLVANE.INI", "y");
    EXPECT_EQ(LookUpNoCase(dir.path(), "TOLVANE.INI"), dir / "TOLVANE.INI");  // exact match wins
    EXPECT_TRUE(LookUpNoCase(dir.path(), "TOLVANE.GRP").empty());
    EXPECT_TRUE(LookUpNoCase(dir / "missing", "X").empty());
    uint32_t time = 0;
    int64_t size = 0;
    EXPECT_TRUE(FileTimeAndSize(dir / "tolvane.ini", time, size));
    EXPECT_EQ(size, 1);
    EXPECT_GT(time >> 25, 40u);  // after 2020
    EXPECT_TRUE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_TRUE(DeleteFile(dir / "tolvane.ini"));
    EXPECT_FALSE(DeleteFile(dir / "tolvane.ini"));
}

}  // namespace
}  // namespace tolvane::frame
