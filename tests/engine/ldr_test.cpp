// The filelist database TOLVANE.LDR: entry lines, loading a damaged file, recording, saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/filelist_database.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

// Each accepted line is parsed and then formatted again, so one table pins both directions. A line
// needs a filelist path, may add one archive path, and then needs :S: with exactly eight hex
// digits, optionally followed by a single :A: stamp. Seven digits, a G among them, a second :A: or
// any trailing word rejects the whole line.
TEST(Ldr, EntryLinesParseAndFormat) {
    struct Case {
        const char* line;
        bool ok;
        const char* filelist = "";
        const char* archive = "";
        uint32_t stamp = 0;
        // Wider than the stamp itself, so that -1 can't collide with a real value: all 32-bit
        // patterns are possible stamps.
        int64_t archiveStamp = -1;        // -1: none
        const char* formatted = nullptr;  // nullptr: the line itself
    };
    // Tags and hex digits are read in either case and written in upper case, while paths keep
    // theirs. Outer blanks go, and quotes appear only where the path needs them, with a backslash
    // before an inner quote.
    const Case cases[] = {
        {"/bbs/FILES.LST :S:2B7A5C21", true, "/bbs/FILES.LST", "", 0x2B7A5C21, -1, nullptr},
        {"/tmp/x/FILES.LST /in/Files.Zip :S:2B7A5C21 :A:0000FFFF", true, "/tmp/x/FILES.LST",
         "/in/Files.Zip", 0x2B7A5C21, 0xFFFF, nullptr},
        {"  /bbs/files.lst   :s:2b7a5c2f  ", true, "/bbs/files.lst", "", 0x2B7A5C2F, -1,
         "/bbs/files.lst :S:2B7A5C2F"},
        {"\"/home/me/my lists/FILES.LST\" :S:00000001", true, "/home/me/my lists/FILES.LST", "", 1,
         -1, nullptr},
        {"\"/a \\\"q\\\" b\" \"/c d.zip\" :S:00000001 :A:00000002", true, "/a \"q\" b", "/c d.zip",
         1, 2, nullptr},
        {"/bbs/FILES.LST", false},
        {":S:2B7A5C21", false},
        {"/bbs/FILES.LST :S:2B7A5C2", false},
        {"/bbs/FILES.LST :S:2B7A5C2G", false},
        {"/bbs/FILES.LST :S:00000001 :A:00000002 :A:00000003", false},
        {"/bbs/FILES.LST :S:00000001 junk", false},
        {"/bbs/FILES.LST /in/A.ZIP /in/B.ZIP :S:00000001", false},
        {"\"\" :S:00000001", false},
        {"\"/bbs/FILES.LST :S:00000001", false},
        {"/bbs/FI\x01LES.LST :S:00000001", false},
        {"; /bbs/FILES.LST :S:00000001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = ParseDatabaseEntry(c.line);
        // A wrong verdict has to stop here, because the checks below dereference the entry.
        ASSERT_EQ(e.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(e->filelist, c.filelist);
        EXPECT_EQ(e->archive, c.archive);
        EXPECT_EQ(e->stamp, c.stamp);
        EXPECT_EQ(e->archiveStamp.has_value(), c.archiveStamp >= 0);
        if (c.archiveStamp >= 0) {
            EXPECT_EQ(*e->archiveStamp, static_cast<uint32_t>(c.archiveStamp));
        }
        EXPECT_EQ(FormatDatabaseEntry(*e), c.formatted ? c.formatted : c.line);
    }
}

// Written bare, these paths would read as a comment, a stamp, a quote or a separator, so the
// formatter has to quote or escape them. The same path fills both places, which tests each
// position on the line.
TEST(Ldr, OddPathsRoundTrip) {
    for (const char* path :
         {";starts like a comment", ":S:12345678", ":a:1", "\"", "tab\there", "a\\b"}) {
        SCOPED_TRACE(path);
        DatabaseEntry e;
        e.filelist = path;
        e.archive = path;
        // The two stamps differ, so a swap of :S: and :A: would show.
        e.stamp = 7;
        e.archiveStamp = 8;
        const auto back = ParseDatabaseEntry(FormatDatabaseEntry(e));
        ASSERT_TRUE(back.has_value()) << FormatDatabaseEntry(e);
        EXPECT_EQ(back->filelist, path);
        EXPECT_EQ(back->archive, path);
        EXPECT_EQ(back->stamp, 7u);
        EXPECT_EQ(back->archiveStamp, 8u);
    }
}

TEST(Ldr, ADamagedFileLosesOnlyItsBadLines) {
    FilelistDatabase db;
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length; as a plain C string the text would end at the
    // NUL in the binary line.
    db.LoadText(
        "/b/B.LST :S:00000002\r\n"
        "garbage without a stamp\r\n"
        "\x00\x01\x02 binary\n"
        "; a comment\n"
        "\n"
        "/a/A.LST :S:00000001\r"
        "/c/C.LST :S:0000000"s);  // cut short
    // Seven lines go in, ended by CR LF, LF or a lone CR, and two parse. The last one has only
    // seven stamp digits.
    ASSERT_EQ(db.Lines().size(), 2u);
    // Changed() is set although nothing was recorded, since saving would now write other text than
    // was loaded. The clean text below is already in saved form and leaves it unset.
    EXPECT_TRUE(db.Changed());
    EXPECT_EQ(db.SaveText(), "/a/A.LST :S:00000001\n/b/B.LST :S:00000002\n");

    FilelistDatabase clean;
    clean.LoadText("/a/A.LST :S:00000001\n/b/B.LST :S:00000002\n");
    EXPECT_FALSE(clean.Changed());
}

TEST(Ldr, RecordAddsReplacesOrLeavesAlone) {
    FilelistDatabase db;
    db.LoadText(
        "/bbs/FILES.LST :S:00000001\n"
        "/tmp/u/FILES.LST /in/BBS.ZIP :S:00000005 :A:00000006\n");
    db.Record("/bbs/FILES.LST", 1);
    EXPECT_FALSE(db.Changed()) << "same stamp: nothing to do";
    db.Record("/bbs/FILES.LST", 2);
    EXPECT_TRUE(db.Changed());
    db.Record("/new/NEW.LST", 3);
    // Taken from an archive: the entry is found by the archive's path, whatever the filelist's.
    db.Record("/tmp/other/FILES.LST", 5, "/in/BBS.ZIP", 6);
    // Matching by filelist path would have made /tmp/other a fourth entry here.
    EXPECT_EQ(db.Lines().size(), 3u);
    // Only the archive's stamp differs, 7 instead of 6, and that alone is enough to replace the
    // entry.
    db.Record("/tmp/other/FILES.LST", 5, "/in/BBS.ZIP", 7);
    EXPECT_EQ(db.SaveText(),
              "/bbs/FILES.LST :S:00000002\n"
              "/new/NEW.LST :S:00000003\n"
              "/tmp/other/FILES.LST /in/BBS.ZIP :S:00000005 :A:00000007\n");
}

TEST(Ldr, SaveSortsDropsDuplicatesAndSurvivesAFailure) {
    test::ScratchDir dir;
    const auto file = dir / "TOLVANE.LDR";
    FilelistDatabase db;
    db.LoadText("/z/Z.LST :S:00000001\n/a/A.LST :S:00000001\n/z/Z.LST :S:00000001\n");
    ASSERT_TRUE(db.Save(file));
    // A successful save makes memory and disk agree, so a further save has nothing to write.
    EXPECT_FALSE(db.Changed());
    EXPECT_EQ(test::ReadFile(file), "/a/A.LST :S:00000001\n/z/Z.LST :S:00000001\n");

    FilelistDatabase again;
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.Lines().size(), 2u);
    EXPECT_FALSE(again.Changed());

    // A file that cannot be replaced (its directory is gone): false, and nothing is left.
    again.Record("/b/B.LST", 9);
    EXPECT_FALSE(again.Save(dir / "gone" / "TOLVANE.LDR"));
    // The flag must outlive a failed save, or the entry for B.LST would pass for stored.
    EXPECT_TRUE(again.Changed());
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(Ldr, MissingFileIsAnEmptyList) {
    test::ScratchDir dir;
    FilelistDatabase db;
    // A missing file counts as success with no entries, unlike a file that exists but is refused.
    EXPECT_TRUE(db.Load(dir / "TOLVANE.LDR"));
    EXPECT_TRUE(db.Lines().empty());
    EXPECT_FALSE(db.Changed());
}

TEST(Ldr, OnlyARegularFileIsReadAndAnUnreadableOneIsNeverOverwritten) {
    // A FIFO hung the program, a link to /dev/zero ate memory: both are refused at once.
    test::ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    for (const char* name : {"fifo", "zero"}) {
        FilelistDatabase db;
        EXPECT_FALSE(db.Load(dir / name)) << name;
        // Saving what this run recorded would replace the file without its lines.
        db.Record("/b/B.LST", 9);
        EXPECT_FALSE(db.Save(dir / name)) << name;
    }
    // Replacing the target would have left a regular file under either name; the FIFO and the link
    // must still be what they were.
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "zero"));
}

}  // namespace
}  // namespace tolvane::engine
