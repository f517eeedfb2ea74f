/*
 * Checks the text of the archive browser's rows and titles, and which member counts as the last
 * one picked from an archive. Rows are compared as whole strings, so a changed column width fails
 * as well.
 */
#include "archives/archive_browser.h"

#include <gtest/gtest.h>

#include "engine/filelist_database.h"
#include "support/archive_fixtures.h"

namespace tolvane::archives {
namespace {

TEST(ArchiveBrowserRows, RowsOfTheThreeKinds) {
    EXPECT_EQ(ArchiveUpRowText(true), "..             Return   ");
    EXPECT_EQ(ArchiveUpRowText(false), "..             Up-Dir   ");
    EXPECT_EQ(ArchiveDirectoryRowText("docs"), "DOCS           Directory");
    EXPECT_EQ(ArchiveDirectoryRowText("dir.x"), "DIR     .X     Directory");
    const uint32_t when = test::DosStamp(1994, 1, 27, 21, 3, 36);
    // BEEHIVE.LST saves 79,178 of 123,183 bytes, 64.28 percent, shown as 64. A name that does not
    // fit eight plus three characters is written without the split, and control characters turn
    // into question marks.
    struct Case {
        const char* name;
        uint64_t unpacked, packed;
        const char* row;
    } cases[] = {
        {"BEEHIVE.LST", 123183, 44005,
         "beehive .lst     123,183       44,005 (64%)  1994-01-27 21:03:36"},
        {"A", 0, 0, "a                      0            0 (0%)   1994-01-27 21:03:36"},
        {"STORED.BIN", 1000, 1000,
         "stored  .bin       1,000        1,000 (0%)   1994-01-27 21:03:36"},
        {"ZERO.DAT", 1000000, 0,
         "zero    .dat   1,000,000            0 (100%) 1994-01-27 21:03:36"},
        {"long-name.tar.gz", 5, 5,
         "long-name.tar.gz           5            5 (0%)   1994-01-27 21:03:36"},
        {"bad\x1b]2;x\a.txt", 1, 1,
         "bad?]2;x?.txt           1            1 (0%)   1994-01-27 21:03:36"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveFileRowText(c.name, c.unpacked, c.packed, when), c.row) << c.name;
    EXPECT_EQ(SavingText(3, 2), "33");
    EXPECT_EQ(SavingText(200, 1), "100");  // 99.5 rounds up
    EXPECT_EQ(SavingText(0, 0), "0");
}

TEST(ArchiveBrowserRows, TitleAndItsShortening) {
    EXPECT_EQ(BrowserTitle(ArchiveType::kZip, "FILES.ZIP", ""), "Zip/FILES.ZIP:/*.*");
    EXPECT_EQ(BrowserTitle(ArchiveType::kRar, "A.RAR", "DOCS/SUB"), "Rar/A.RAR:/DOCS/SUB/*.*");
    // The full title would have 60 characters; the front and the last directory stay and the
    // middle gives way to three dots.
    const std::string t =
        BrowserTitle(ArchiveType::kArj, "ARCHIVE.ARJ", "ONE/TWO/THREE/FOUR/FIVE/SIX/SEVEN/EIGHT");
    EXPECT_EQ(t.size(), 51u);
    EXPECT_EQ(t.substr(0, 19), "Arj/ARCHIVE.ARJ:...");
    EXPECT_EQ(t.substr(t.size() - 10), "/EIGHT/*.*");
}

TEST(ArchiveBrowserRows, LastPickFromTheDatabase) {
    // Two rows name a FILES.ZIP in different directories. The lookup under /tmp matches neither
    // path, so it shows that case is ignored and that the earlier of the two rows wins.
    engine::FilelistDb().LoadText(
        "/home/u/FILES.LST /home/u/in/OTHER.ZIP :S:2B7A5C21 :A:2B7A5B10\n"
        "/home/u/work/BBS1.LST /home/u/in/FILES.ZIP :S:2B7A5C21 :A:2B7A5B10\n"
        "/home/u/work/BBS2.LST /mnt/copy/FILES.ZIP :S:2B7A5C21 :A:2B7A5B10\n");
    EXPECT_EQ(LastPickedMember("/home/u/in/FILES.ZIP"), "BBS1.LST");  // the exact archive
    EXPECT_EQ(LastPickedMember("/tmp/files.zip"), "BBS1.LST");        // same name and extension
    EXPECT_EQ(LastPickedMember("/tmp/NONE.ZIP"), "");
}

}  // namespace
}  // namespace tolvane::archives
