// Requests written into a real outbound directory on disk.
#include "fidonet/request_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>

#include "fidonet/ready_requests.h"
#include "fidonet/request_message.h"
#include "frame/console.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// tm counts months from 0 and years from 1900, so this is 5 March 1997, 14:03:09. A fixed clock
// lets the date text in a message be compared exactly.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 97;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 9;
    return t;
}

// Lists everything below root by relative path, with a slash after directories so that a file and
// a directory of one name differ. Hidden files are listed too, so comparing the whole set also
// catches a forgotten temporary or busy flag.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return names;
}

// One outbound directory with a writer of its own and hooks that record what the writer asks and
// logs. The hooks and the log writer capture this, so an Outbound must stay where it was
// constructed and not be copied.
struct Outbound {
    ScratchDir dir;
    RequestPlace place;
    RequestHooks hooks;
    int busyQuestions = 0;
    // The default answer gives up, so a busy node that a test did not expect ends the request
    // instead of repeating the question.
    std::function<bool()> answer = [] { return false; };
    std::vector<std::string> log;

    explicit Outbound(bool binkley) {
        place.settings.address = "2:5020/9999.42";
        place.settings.outboundPath = dir.path().string() + "/";
        place.settings.binkleyStyle = binkley;
        place.userName = "Ivan Petrov";
        place.settings.trsFreq = "2:5020/1,Transit Robot";
        hooks.now = FixedTime;
        // Counts first and then calls whatever answer holds at that moment, so a test can replace
        // answer between two writes.
        hooks.retryWhileBusy = [this] {
            ++busyQuestions;
            return answer();
        };
        frame::SetLogWriter([this](std::string_view line) { log.emplace_back(line); });
    }
    // The log writer points into this object and must be taken out before the object goes.
    ~Outbound() { frame::SetLogWriter(nullptr); }
    RequestResult Write(std::string_view names, std::string_view bbs, bool transit = false) {
        return writer.Write(names, bbs, transit, place, hooks);
    }
    RequestWriter writer;
};

TEST(RequestWriter, BinkleyListsAreAddedToWithAFlowFileBeside) {
    Outbound out(true);
    RequestResult r = out.Write("FILE1 FILE2", "2:123/45");
    ASSERT_EQ(r.outcome, RequestOutcome::kWritten) << r.message;
    EXPECT_EQ(out.log, (std::vector<std::string>{"GnFreq: FILE1 FILE2, 2:123/45"}));
    // The file name is the net and the node as four hex digits each: 123 is 007b and 45 is 002d.
    // Each name becomes a line of its own ended by CR LF.
    EXPECT_EQ(ReadFile(out.dir / "007b002d.req"), "FILE1\r\nFILE2\r\n");
    // The full listing also shows that no .bsy flag stays behind after a successful write.
    EXPECT_EQ(Tree(out.dir.path()), (std::set<std::string>{"007b002d.req", "007b002d.dlo"}));
    EXPECT_EQ(fs::file_size(out.dir / "007b002d.dlo"), 0u);

    // A second request adds its lines; a flow file that is there is left as it is; a list that
    // does not end with a line end gets one before the new lines.
    WriteFile(out.dir / "007b002d.dlo", "^/some/file\r\n");
    WriteFile(out.dir / "007b002d.req", "FILE1\r\nFILE2");
    ASSERT_EQ(out.Write("FILE3", "2:123/45").outcome, RequestOutcome::kWritten);
    EXPECT_EQ(ReadFile(out.dir / "007b002d.req"), "FILE1\r\nFILE2\r\nFILE3\r\n");
    EXPECT_EQ(ReadFile(out.dir / "007b002d.dlo"), "^/some/file\r\n");
    EXPECT_EQ(out.busyQuestions, 0);
}

TEST(RequestWriter, PointsGetTheirDirectoryAndUpperCaseFilesAreFound) {
    Outbound out(true);
    ASSERT_EQ(out.Write("A.ZIP", "2:123/45.6").outcome, RequestOutcome::kWritten);
    // For a point, the node's name becomes a directory and the file inside is named after the
    // point as eight hex digits, so point 6 gives 00000006.
    EXPECT_EQ(Tree(out.dir.path()),
              (std::set<std::string>{"007b002d.pnt/", "007b002d.pnt/00000006.req",
                                     "007b002d.pnt/00000006.dlo"}));
    EXPECT_EQ(ReadFile(out.dir / "007b002d.pnt/00000006.req"), "A.ZIP\r\n");

    // Files another program wrote in upper case are used, not doubled.
    Outbound upper(true);
    fs::create_directory(upper.dir / "007B002D.PNT");
    WriteFile(upper.dir / "007B002D.PNT/00000006.REQ", "OLD.ZIP\r\n");
    WriteFile(upper.dir / "007B002D.PNT/00000006.DLO", "");
    // This list belongs to net 124 (7C), so the search that ignores case must still leave it
    // alone.
    WriteFile(upper.dir / "007C002D.REQ", "OTHER\r\n");
    ASSERT_EQ(upper.Write("NEW.ZIP", "2:123/45.6").outcome, RequestOutcome::kWritten);
    EXPECT_EQ(Tree(upper.dir.path()),
              (std::set<std::string>{"007B002D.PNT/", "007B002D.PNT/00000006.REQ",
                                     "007B002D.PNT/00000006.DLO", "007C002D.REQ"}));
    EXPECT_EQ(ReadFile(upper.dir / "007B002D.PNT/00000006.REQ"), "OLD.ZIP\r\nNEW.ZIP\r\n");
}

TEST(RequestWriter, ABusyNodeAsksAndNoWritesNothing) {
    // Both spellings have to count as busy, since on a file system that tells case apart they are
    // different files.
    for (const char* flag : {"007b002d.bsy", "007B002D.BSY"}) {
        SCOPED_TRACE(flag);
        Outbound out(true);
        WriteFile(out.dir / flag, "");
        RequestResult r = out.Write("FILE1", "2:123/45");
        EXPECT_EQ(r.outcome, RequestOutcome::kAbandoned);
        EXPECT_EQ(out.busyQuestions, 1);
        EXPECT_EQ(Tree(out.dir.path()), (std::set<std::string>{flag}));  // the flag is not ours

        // Retry after the mailer let go: the request goes through and our own flag is gone.
        out.answer = [&] {
            // The flag goes away before the answer is given, so the retry succeeds only if the
            // writer looks for it again.
            fs::remove(out.dir / flag);
            return true;
        };
        EXPECT_EQ(out.Write("FILE1", "2:123/45").outcome, RequestOutcome::kWritten);
        // The counter runs on from the first write: one question there and one here.
        EXPECT_EQ(out.busyQuestions, 2);
        EXPECT_EQ(Tree(out.dir.path()), (std::set<std::string>{"007b002d.req", "007b002d.dlo"}));
    }
}

// Bad outbounds and addresses: a message, nothing written, nothing touched outside.
TEST(RequestWriter, RefusedWithoutWritingAnything) {
    // Stands for files that are not part of the outbound. A writer that followed a planted link
    // would change this directory or the file in it.
    ScratchDir outside;
    WriteFile(outside / "secret", "do not send\r\n");
    // Each case puts an obstacle in the outbound and names a piece of the expected message. The
    // linked request list has an upper-case name, so a list found by ignoring case must be checked
    // for links as well.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* bbs;
        const char* says;
    } cases[] = {
        {"garbage BBS address", [](const fs::path&) {}, "Moscow BBS", "not a FidoNet address"},
        {"request list is a directory",
         [](const fs::path& d) { fs::create_directory(d / "007b002d.req"); }, "2:123/45",
         "007b002d.req"},
        {"request list is a symlink",
         [&](const fs::path& d) { fs::create_symlink(outside / "secret", d / "007B002D.REQ"); },
         "2:123/45", "symbolic link"},
        {"point directory is a symlink",
         [&](const fs::path& d) {
             fs::create_directory_symlink(outside.path(), d / "007b002d.pnt");
         },
         "2:123/45.6", "symbolic link"},
        {"point directory is a file", [](const fs::path& d) { WriteFile(d / "007b002d.pnt", ""); },
         "2:123/45.6", "not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outbound out(true);
        c.prepare(out.dir.path());
        // Taken after prepare, so the obstacle itself belongs to the expected state.
        const std::set<std::string> before = Tree(out.dir.path());
        RequestResult r = out.Write("FILE1", c.bbs);
        EXPECT_EQ(r.outcome, RequestOutcome::kRefused);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_EQ(Tree(out.dir.path()), before);
        EXPECT_EQ(Tree(outside.path()), (std::set<std::string>{"secret"}));
        EXPECT_EQ(ReadFile(outside / "secret"), "do not send\r\n");
    }
    for (bool binkley : {true, false}) {
        Outbound out(binkley);
        // A missing outbound is reported and not created, in both styles.
        out.place.settings.outboundPath = (out.dir / "missing").string();
        RequestResult r = out.Write("FILE1", "2:123/45");
        EXPECT_EQ(r.outcome, RequestOutcome::kRefused);
        EXPECT_NE(r.message.find("No such file or directory"), std::string::npos) << r.message;
        if (geteuid() == 0) continue;  // root writes anywhere
        out.place.settings.outboundPath = out.dir.path().string();
        // Without the write right the directory can still be listed and entered, but no file can
        // be created in it.
        fs::permissions(out.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        r = out.Write("FILE1", "2:123/45");
        fs::permissions(out.dir.path(), fs::perms::owner_all);
        EXPECT_EQ(r.outcome, RequestOutcome::kRefused);
        EXPECT_NE(r.message.find("Permission denied"), std::string::npos) << r.message;
        EXPECT_TRUE(Tree(out.dir.path()).empty());
    }
}

// A write that fails half-way (the file size limit stands in for a full disk) leaves the old
// list and no message, no temporary, no busy flag.
TEST(RequestWriter, AFailedWriteLeavesNothingHalfWritten) {
    // Lowers the file size limit for the whole process while it lives, so only the writes under
    // test belong in its scope.
    struct LimitGuard {
        rlimit old{};
        LimitGuard() {
            // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it
            // lets the write fail with EFBIG, the "File too large" checked below.
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Only the soft limit drops, so the old value can be put back without special rights.
            // 150 bytes stop both writes: the old list has 142 and two new lines of 11 would make
            // 164, and a message needs 190 for its header alone.
            small.rlim_cur = 150;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~LimitGuard() {
            setrlimit(RLIMIT_FSIZE, &old);
            signal(SIGXFSZ, SIG_DFL);
        }
    };
    Outbound list(true);
    const std::string old(140, 'x');
    WriteFile(list.dir / "007b002d.req", old + "\r\n");
    Outbound message(false);
    // Declared outside the guarded block so that the checks, and any output they cause, come after
    // the limit is lifted.
    RequestResult r1, r2;
    {
        LimitGuard limit;
        r1 = list.Write("FILE1.ZIP FILE2.ZIP", "2:123/45");
        r2 = message.Write("FILE1.ZIP", "2:123/45");
    }
    EXPECT_EQ(r1.outcome, RequestOutcome::kWriteError);
    EXPECT_NE(r1.message.find("File too large"), std::string::npos) << r1.message;
    EXPECT_EQ(ReadFile(list.dir / "007b002d.req"), old + "\r\n");
    // The flow file is missing too: a list that could not be written must not leave one behind.
    EXPECT_EQ(Tree(list.dir.path()), (std::set<std::string>{"007b002d.req"}));
    EXPECT_EQ(r2.outcome, RequestOutcome::kWriteError);
    EXPECT_TRUE(Tree(message.dir.path()).empty());
}

TEST(RequestWriter, NetmailMessagesTakeTheNextFreeNumber) {
    Outbound out(false);
    WriteFile(out.dir / "5.msg", "");
    WriteFile(out.dir / "notes.msg", "");  // not a number: counts as 0
    WriteFile(out.dir / "40000.msg", "");  // above the message numbers: counts as 0
    RequestResult r = out.Write("FILE1.ZIP FILE2.ZIP ", "2:123/45.6");
    ASSERT_EQ(r.outcome, RequestOutcome::kWritten) << r.message;
    // The writer starts at 2 and finds it free, so the higher 5.msg does not matter yet.
    EXPECT_EQ(r.file, out.dir / "2.msg");  // never 1.msg, the high-water mark
    // Comparing with a message built from these values checks what the writer passes on: the
    // parsed addresses, the user name, the formatted time, and the names without their trailing
    // space. The log line below keeps that space.
    NetmailRequest expected;
    expected.names = "FILE1.ZIP FILE2.ZIP";
    expected.fromName = "Ivan Petrov";
    expected.own = {2, 5020, 9999, 42};
    expected.bbs = {2, 123, 45, 6};
    expected.bbsAddressText = "2:123/45.6";
    expected.dateText = "05 Mar 97  14:03:09";
    EXPECT_EQ(ReadFile(r.file), *BuildRequestMessage(expected));
    EXPECT_EQ(out.log, (std::vector<std::string>{"GnFreq: FILE1.ZIP FILE2.ZIP , 2:123/45.6"}));

    // 3.msg taken by someone else: the highest number is 5, so 6 and then 7.
    WriteFile(out.dir / "3.MSG", "");
    // The upper-case 3.MSG also counts as taken, although the writer itself uses lower case.
    EXPECT_EQ(out.Write("A", "2:123/45").file, out.dir / "6.msg");
    // After 6 the writer's next candidate is 7, which is free and is used directly.
    EXPECT_EQ(out.Write("B", "2:123/45").file, out.dir / "7.msg");
    EXPECT_EQ(Tree(out.dir.path()), (std::set<std::string>{"2.msg", "3.MSG", "5.msg", "6.msg",
                                                           "7.msg", "notes.msg", "40000.msg"}));

    // A transit request goes to the robot of TRSFREQ, with KillSent + Local.
    r = out.Write("C.ZIP", "2:123/45", true);
    ASSERT_EQ(r.outcome, RequestOutcome::kWritten);
    const std::string b = ReadFile(r.file);
    EXPECT_EQ(b.substr(36, 14), "Transit Robot" + std::string(1, '\0'));
    // The subject is 19 characters long, and the NULs after it show that nothing follows the BBS
    // address.
    EXPECT_EQ(b.substr(72, 23), "FREQ C.ZIP 2:123/45" + std::string(4, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(b[186]) | static_cast<uint8_t>(b[187]) << 8, 0x0180);

    // The numbers are used up: refused, nothing written.
    Outbound full(false);
    // With 2 taken the next number would be 32768, one above the limit. The gap from 3 to 32766 is
    // not searched, so the request is refused.
    WriteFile(full.dir / "2.msg", "");
    WriteFile(full.dir / "32767.msg", "");
    r = full.Write("A", "2:123/45");
    EXPECT_EQ(r.outcome, RequestOutcome::kRefused);
    EXPECT_EQ(Tree(full.dir.path()), (std::set<std::string>{"2.msg", "32767.msg"}));
}

TEST(RequestWriter, ARequestEmptiesTheReadyRequestsCache) {
    Outbound out(true);
    WriteFile(out.dir / "007b002d.req", "OLD\r\n");
    ReadyRequestsCache().Scan(out.dir.path(), RequestStyle::kBinkley);
    // Without this check the last line could pass for the wrong reason: the cache must hold a
    // fresh scan before the write for its emptying to be seen.
    ASSERT_FALSE(ReadyRequestsCache().NeedsScan());
    ASSERT_EQ(out.Write("NEW", "2:123/45").outcome, RequestOutcome::kWritten);
    EXPECT_TRUE(ReadyRequestsCache().NeedsScan());
}

}  // namespace
}  // namespace tolvane::fidonet
