/*
 * Checks time, size, existence and deletion on a scratch directory, for present and missing files;
 * the order matters, since the second delete must find the file gone.
 */
#include "frame/file_ops.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolvane::frame {
namespace {

TEST(FileOps, FileFacts) {
    test::ScratchDir dir;
    test::WriteFile(dir / "tolvane.ini", "x");
    uint32_t time = 0;
    int64_t size = 0;
    EXPECT_TRUE(FileTimeAndSize(dir / "tolvane.ini", time, size));
    EXPECT_EQ(size, 1);
    // The top seven bits count years from 1980, so 41 means 2021.
    EXPECT_GT(time >> 25, 40u);  // after 2020
    EXPECT_FALSE(FileTimeAndSize(dir / "missing", time, size));
    EXPECT_TRUE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_TRUE(DeleteFile(dir / "tolvane.ini"));
    int error = 0;
    EXPECT_FALSE(DeleteFile(dir / "tolvane.ini", &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace tolvane::frame
