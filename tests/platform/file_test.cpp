/*
 * Runs the file layer on real files in scratch directories and checks both the error codes and
 * what is left on disk. The tests go from plain transfers through whole-file reads and atomic
 * replacement to locks and name look-up. Replacement follows one path: Begin opens a temporary
 * beside the target, Write fills it, and Commit or CommitNew gives it the final name; an
 * AtomicFile destroyed without a commit removes its temporary. Directory listings after these
 * steps show that no stray file remains.
 */
#include "platform/sys/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/test_env.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives no fixed order. Hidden names are included, so a
// forgotten temporary makes a comparison fail.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file size limit for this process: writes past it fail with EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process; once it is ignored, the write returns EFBIG
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    rlimit old_{};
};

TEST(FileLayer, TransfersAreCompleteOrFailWithTheirReason) {
    test::ScratchDir dir;
    File f;
    ASSERT_TRUE(f.CreateExclusive(dir / "data.bin"));
    ASSERT_TRUE(f.Write("0123456789"));
    int64_t size = 0;
    ASSERT_TRUE(f.Size(size));
    EXPECT_EQ(size, 10);
    char buf[16] = {};
    size_t got = 0;
    // Asks for 16 bytes from offset 4 of a 10-byte file and gets 6, which is success here, unlike
    // the short Read below.
    ASSERT_TRUE(f.ReadAt(4, buf, sizeof buf, got));  // positioned, short only at the end
    EXPECT_EQ(std::string(buf, got), "456789");
    ASSERT_TRUE(f.WriteAt(0, "AB", 2));
    ASSERT_TRUE(f.Seek(8));
    // Two bytes remain after offset 8, so a Read of three is an error rather than a partial
    // success.
    EXPECT_EQ(f.Read(buf, 3).error, kErrorShortFile);
    ASSERT_TRUE(f.Seek(0));
    ASSERT_TRUE(f.Read(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "AB23");
    EXPECT_TRUE(f.Close());
    // A closed File reports the bad descriptor through its status.
    EXPECT_EQ(f.Write("x").error, EBADF);

    EXPECT_EQ(f.CreateExclusive(dir / "data.bin").error, EEXIST);
    FileStatus missing = f.Open(dir / "nope", File::Access::kRead);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.Reason(), "No such file or directory");
}

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
// the file type must be settled before any read to the end.
TEST(FileLayer, ReadsTakeRegularFilesOnlyAndNeverWait) {
    test::ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    test::WriteFile(dir / "real.ini", "KEY value\n");
    ASSERT_EQ(symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
    std::string text;
    EXPECT_EQ(ReadWholeFile(dir / "fifo", text).error, kErrorNotRegular);  // no writer: no hang
    EXPECT_EQ(ReadWholeFile(dir / "zero", text).error, kErrorNotRegular);
    EXPECT_EQ(ReadWholeFile(dir.path(), text).error, EISDIR);
    // The file holds 10 bytes against a limit of 5: it is refused, not cut to fit.
    EXPECT_EQ(ReadWholeFile(dir / "real.ini", text, 5).error, EFBIG);
    ASSERT_TRUE(ReadWholeFile(dir / "link.ini", text));  // a link to a regular file is fine
    EXPECT_EQ(text, "KEY value\n");
    EXPECT_EQ(FileStatus{kErrorNotRegular}.Reason(), "not a regular file");
}

TEST(FileLayer, ReplaceIsAtomicKeepsTheModeAndLeavesNoTemporary) {
    test::ScratchDir dir;
    test::WriteFile(dir / "list.req", "old\n");
    // 0640 is neither the 0600 that mkstemp gives nor the common default 0644, so the mode found
    // afterwards must come from the old file.
    ASSERT_EQ(chmod((dir / "list.req").c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFile(dir / "list.req", "new\n"));
    EXPECT_EQ(test::ReadFile(dir / "list.req"), "new\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "list.req").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"list.req"});

    // Without a commit the target stays and the temporary goes.
    {
        AtomicFile out;
        ASSERT_TRUE(out.Begin(dir / "list.req"));
        // A rename is atomic only within one file system, so the temporary has to sit in the
        // target's own directory.
        EXPECT_EQ(out.TemporaryPath().parent_path(), dir.path());
        EXPECT_EQ(out.TemporaryPath().filename().string().rfind(".list.req.", 0), 0u);
        out.Write("half");
    }
    EXPECT_EQ(test::ReadFile(dir / "list.req"), "new\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"list.req"});

    EXPECT_EQ(ReplaceFile(dir / "none" / "x", "y").error, ENOENT);
}

// A rename replaces the link itself, whereas opening the target for writing would follow it and
// overwrite the victim.
TEST(FileLayer, ReplaceNeverWritesThroughASymlink) {
    test::ScratchDir dir;
    test::WriteFile(dir / "victim", "keep me");
    // A link planted at the target is replaced, not written through.
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "a.req").c_str()), 0);
    ASSERT_TRUE(ReplaceFile(dir / "a.req", "NEW\r\n"));
    EXPECT_EQ(test::ReadFile(dir / "victim"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "a.req"));
    EXPECT_EQ(test::ReadFile(dir / "a.req"), "NEW\r\n");
    // An exclusive create refuses a link, dangling or not.
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "flag.bsy").c_str()), 0);
    ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "other.bsy").c_str()), 0);
    EXPECT_EQ(CreateFlagFile(dir / "flag.bsy").error, EEXIST);
    EXPECT_EQ(CreateFlagFile(dir / "other.bsy").error, EEXIST);
    // Following the dangling link while creating would have made this file.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_EQ(test::ReadFile(dir / "victim"), "keep me");
}

// A numbered message appears whole under its name, and never over a file another program made
// (nor through a link planted there).
TEST(FileLayer, CommitNewTakesOnlyAFreeName) {
    test::ScratchDir dir;
    {
        AtomicFile out;
        ASSERT_TRUE(out.Begin(dir / "2.msg"));
        out.Write("first");
        EXPECT_EQ(Names(dir.path()).size(), 1u);  // only the hidden temporary so far
        EXPECT_FALSE(fs::exists(dir / "2.msg"));
        ASSERT_TRUE(out.CommitNew());
    }
    EXPECT_EQ(test::ReadFile(dir / "2.msg"), "first");
    // The victim does not exist here, so the link dangles: a test that follows links would call
    // 3.msg free.
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "3.msg").c_str()), 0);
    for (const char* name : {"2.msg", "3.msg"}) {
        AtomicFile out;
        ASSERT_TRUE(out.Begin(dir / name));
        out.Write("second");
        EXPECT_EQ(out.CommitNew().error, EEXIST) << name;
    }
    EXPECT_EQ(test::ReadFile(dir / "2.msg"), "first");
    EXPECT_FALSE(fs::exists(dir / "victim"));
    // The two refused commits also removed their temporaries.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"2.msg", "3.msg"}));
}

TEST(FileLayer, AWriteErrorSaysWhyAndLeavesNoPartialFile) {
    test::ScratchDir dir;
    test::WriteFile(dir / "TOLVANE.LDR", "old content\n");
    FileStatus st;
    {
        // The limit lives only in this block, so the checks afterwards run without it.
        FileSizeLimit limit(4096);
        AtomicFile out;
        ASSERT_TRUE(out.Begin(dir / "TOLVANE.LDR"));
        out.Write(std::string(3000, 'a'));
        out.Write(std::string(3000, 'b'));  // past the limit
        // The writes are not checked one by one: 3000 bytes fit under 4096, 6000 do not, and
        // Commit reports that earlier failure instead of replacing the target.
        st = out.Commit();
    }
    EXPECT_EQ(st.error, EFBIG);
    EXPECT_EQ(st.Reason(), "File too large");
    EXPECT_EQ(test::ReadFile(dir / "TOLVANE.LDR"), "old content\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"TOLVANE.LDR"});
}

// The second attempt runs in a forked child with its own open of the file, so the conflict is
// between two processes. Both sides pass false so as not to wait; a blocking request in the child
// would hang the test, since the parent holds its lock while it waits.
TEST(FileLayer, AdvisoryLocksExcludeOtherProcesses) {
    test::ScratchDir dir;
    File mine;
    ASSERT_TRUE(mine.CreateExclusive(dir / "index.lck"));
    ASSERT_TRUE(mine.Lock(File::LockKind::kExclusive, false));
    pid_t child = fork();
    if (child == 0) {
        File other;
        if (!other.Open(dir / "index.lck", File::Access::kRead)) _exit(2);
        const FileStatus st = other.Lock(File::LockKind::kShared, false);
        // The exit code carries the result: 0 for the expected refusal, 1 for another outcome, 2
        // when the open failed. _exit leaves without running the test framework's code a second
        // time in the child.
        _exit(st.error == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An exact name goes first, then the first match in byte order, where "T" (0x54) precedes "t"
// (0x74). Entries of the wrong kind are passed over, so a directory cannot hide a file whose name
// differs only in case.
TEST(FileLayer, OneCaseInsensitiveLookUpRule) {
    test::ScratchDir dir;
    test::WriteFile(dir / "tolvane.ini", "a");
    test::WriteFile(dir / "Tolvane.Ini", "b");
    fs::create_directory(dir / "FILES.BBS");
    test::WriteFile(dir / "files.bbs", "c");
    fs::create_directory(dir / "007B002D.PNT");
    struct Case {
        std::string name;
        EntryKind kind;
        std::string expected;  // empty: not found
    } cases[] = {
        {"TOLVANE.INI", EntryKind::kAny, "Tolvane.Ini"},   // the first in byte order
        {"tolvane.ini", EntryKind::kFile, "tolvane.ini"},  // the exact name wins
        {"FILES.BBS", EntryKind::kFile, "files.bbs"},      // the directory does not count
        {"FILES.BBS", EntryKind::kAny, "FILES.BBS"},
        {"007b002d.pnt", EntryKind::kDirectory, "007B002D.PNT"},
        {"007b002d.pnt", EntryKind::kFile, ""},
        {"TOLVANE.GRP", EntryKind::kAny, ""},
        {"", EntryKind::kAny, ""},
    };
    for (const auto& c : cases) {
        const fs::path found = LookUpNoCase(dir.path(), c.name, c.kind);
        EXPECT_EQ(found.empty() ? std::string() : found.filename().string(), c.expected) << c.name;
        if (!found.empty()) {
            EXPECT_EQ(found.parent_path(), dir.path()) << c.name;
        }
    }
    EXPECT_TRUE(SameNameNoCase("007b002d.REQ", "007B002D.req"));
    // These bytes are the small and capital forms of one Cyrillic letter in code page 866, yet
    // they stay different names.
    EXPECT_FALSE(SameNameNoCase("\xA0.req", "\x80.req"));  // only ASCII letters fold

    // Path components, each looked up; the rest appended as given once one is missing.
    EXPECT_EQ(ResolveNoCase(dir.path(), "007b002d.pnt/00000006.req"),
              dir / "007B002D.PNT" / "00000006.req");
    // No entry matches the first component, so the request comes back under the directory with its
    // spelling unchanged.
    EXPECT_EQ(ResolveNoCase(dir.path(), "0000ffff.pnt/00000006.req"),
              dir / "0000ffff.pnt/00000006.req");
}

}  // namespace
}  // namespace tolvane::platform
