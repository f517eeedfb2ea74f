/*
 * Checks reading, looking up and writing the comments that DESCRIPT.ION and FILES.BBS hold for
 * other files. Reading takes one comment file; looking up tries those of a directory and then the
 * program directory; writing creates a file, appends a line or rewrites the lines of a name. The
 * write tests compare whole file contents, so line ends and untouched lines count as well.
 */
#include "archives/file_comments.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "support/test_env.h"

namespace tolvane::archives {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

TEST(FileComments, ReadTable) {
    ScratchDir dir;
    WriteFile(dir / "DESCRIPT.ION",
              "readme.txt First comment  \r\n"
              "README.TXT second line for the same name\r\n"
              " LEADING blank before the name\r\n"
              "TAB\tseparated\tcomment\r\n"
              "NOCOMMENT\r\n"
              "files.lst   \x8C\xEE\xA9 BBS (2:5020/52)  \r\n"
              "LONGER.NAME.TXT dotted\n"
              "LAST no line end");
    // An empty expected comment stands both for a name that is not listed and for one listed
    // without a comment; the reader does not tell them apart.
    struct Case {
        const char* name;
        const char* comment;
    } cases[] = {
        {"README.TXT", "First comment"},  // the first line of a name counts, case kept
        {"readme.txt", "First comment"},
        {"LEADING", ""},               // the blank must stand at position 2 or later
        {"TAB", "separated comment"},  // tabs count as blanks
        {"NOCOMMENT", ""},
        {"FILES.LST", "\x8C\xEE\xA9 BBS (2:5020/52)"},
        {"longer.name.txt", "dotted"},
        {"LAST", "no line end"},
        {"README", ""},  // no prefix matches
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFileComment(dir / "DESCRIPT.ION", c.name), c.comment) << c.name;
}

TEST(FileComments, LookUpOrderAndCaseOfNamesOnDisk) {
    ScratchDir cur, prog;
    WriteFile(cur / "descript.ion", "A.LST from descript\r\n");  // found whatever its case
    WriteFile(cur / "Files.Bbs", "A.LST from files.bbs\r\nB.LST only in files.bbs\r\n");
    // A.LST stands in three files, B.LST in two and C.LST in one, so each lookup shows which file
    // wins: descript.ion, then files.bbs, then the program directory.
    WriteFile(prog / "DESCRIPT.ION", "A.LST global\r\nB.LST global\r\nC.LST global only\r\n");
    EXPECT_EQ(LookUpFileComment("a.lst", prog.path(), cur.path()), "from descript");
    EXPECT_EQ(LookUpFileComment("B.LST", prog.path(), cur.path()), "only in files.bbs");
    EXPECT_EQ(LookUpFileComment("C.LST", prog.path(), cur.path()), "global only");
    EXPECT_EQ(LookUpFileComment("D.LST", prog.path(), cur.path()), "");
    // An empty program directory leaves out the global step.
    EXPECT_EQ(LookUpFileComment("C.LST", {}, cur.path()), "");
}

TEST(FileComments, RealCommentFiles) {
    auto corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    auto files = corpus / "comment_files";
    // LF-only, CP866 Cyrillic, two blanks between name and comment.
    EXPECT_EQ(ReadFileComment(files / "superhackerdocs_FILES.BBS", "tcpbook"),
              "\x91\xA5\xAC\xA5\xA9\xE1\xE2\xA2\xAE \xAF\xE0\xAE\xE2\xAE\xAA\xAE\xAB\xAE\xA2 "
              "TCP/IP");
    EXPECT_EQ(ReadFileComment(files / "walnut_COMMODOR_DESCRIPT.ION", "64budget.arc"),
              "C64 Budget program");
    // " path: \commodor" starts with a blank, so it names nothing.
    EXPECT_EQ(ReadFileComment(files / "walnut_COMMODOR_FILES.BBS", "path:"), "");
}

TEST(FileComments, AppendCreatesOrExtends) {
    ScratchDir dir;
    // Missing file: created with the upper-case name and CR LF.
    ASSERT_TRUE(WriteFileComment("files.lst", "Our BBS", dir.path(), CommentFile::kDescriptIon));
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), "FILES.LST Our BBS\r\n");
    // An LF-only file without a final line end: a fresh line, in the file's own line end.
    WriteFile(dir / "files.bbs", "ONE first\nTWO second");
    // The ends are trimmed and CR and LF each become a blank, which gives the two blanks in the
    // result; a line break kept in the text would split the entry.
    ASSERT_TRUE(WriteFileComment("three", "  third\r\nline  ", dir.path(), CommentFile::kFilesBbs));
    EXPECT_EQ(ReadFile(dir / "files.bbs"), "ONE first\nTWO second\nTHREE third  line\n");
    // On a file system that ignores case both names reach the same file; anywhere else a second
    // FILES.BBS would mean the lower-case one was missed.
    EXPECT_FALSE(std::filesystem::exists(dir / "FILES.BBS") &&
                 !std::filesystem::equivalent(dir / "FILES.BBS", dir / "files.bbs"));
    EXPECT_EQ(LookUpFileComment("THREE", {}, dir.path()), "third  line");
}

TEST(FileComments, RewriteReplacesEveryLineOfTheName) {
    ScratchDir dir;
    const std::string longLine = "BIG.ZIP " + std::string(400, 'x');  // kept whole
    // Both README.TXT lines are replaced where they stand and the two blank lines go; the other
    // lines, including the inner double blank, stay byte for byte.
    WriteFile(dir / "FILES.BBS", "README.TXT old one\r\n\r\n   \r\nOTHER.ZIP keep  me\r\n" +
                                     longLine + "\r\nreadme.txt old two\r\n|continuation\r\n");
    WriteFile(dir / "FILES.$$$", "someone else's file");
    ASSERT_TRUE(WriteFileComment("readme.txt", "New text", dir.path(), CommentFile::kFilesBbs));
    EXPECT_EQ(ReadFile(dir / "FILES.BBS"), "README.TXT New text\r\nOTHER.ZIP keep  me\r\n" +
                                               longLine +
                                               "\r\nREADME.TXT New text\r\n|continuation\r\n");
    EXPECT_EQ(ReadFile(dir / "FILES.$$$"), "someone else's file");  // left alone
    EXPECT_FALSE(std::filesystem::exists(dir / "FILES.tmp"));
}

TEST(FileComments, RefusedOrFailedWritesChangeNothing) {
    ScratchDir dir;
    const std::string before = "A.ZIP alpha\r\nB.ZIP beta\r\n";
    WriteFile(dir / "DESCRIPT.ION", before);
    // These three calls would write entries the reader cannot give back: TWO WORDS, for example,
    // would read as the name TWO with the comment WORDS x.
    EXPECT_FALSE(WriteFileComment("A.ZIP", "   ", dir.path(), CommentFile::kDescriptIon));
    EXPECT_FALSE(WriteFileComment("", "x", dir.path(), CommentFile::kDescriptIon));
    EXPECT_FALSE(WriteFileComment("TWO WORDS", "x", dir.path(), CommentFile::kDescriptIon));
    if (geteuid() != 0) {  // root writes into read-only directories
        // The comment file itself stays writable here; the write fails because it needs to create
        // an entry in the directory.
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(WriteFileComment("A.ZIP", "new", dir.path(), CommentFile::kDescriptIon));
        chmod(dir.path().c_str(), 0755);
    }
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), before);
    EXPECT_FALSE(WriteFileComment("A.ZIP", "x", dir / "missing", CommentFile::kDescriptIon));
}

// A rewrite that cannot be completed (here: a file size limit, as a full disk would) leaves the
// comment file exactly as it was and no temporary file behind.
TEST(FileComments, FailedRewriteKeepsTheOldFile) {
    ScratchDir dir;
    std::string before;
    // Makes 6180 bytes (10 lines of 28, 90 of 30 and 100 of 32), well over the limit of 1000 set
    // below.
    for (int i = 0; i < 200; ++i)
        before += "FILE" + std::to_string(i) + ".ZIP comment number " + std::to_string(i) + "\r\n";
    WriteFile(dir / "FILES.BBS", before);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process; when it is ignored, a write past the limit
    // fails with EFBIG instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so an unprivileged process may raise it again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteFileComment("FILE7.ZIP", "new", dir.path(), CommentFile::kFilesBbs);
    // The limit holds for the whole process, so it is lifted before the checks write any output.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(dir / "FILES.BBS"), before);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace tolvane::archives
