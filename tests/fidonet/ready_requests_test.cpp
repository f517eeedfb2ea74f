/*
 * Checks the list of file requests that still wait to be sent, and the deletion of single names
 * from it. Each test scans a folder either as netmail messages or as Binkley request lists, and
 * compares the resulting rows. Deletes go by row index and change the list and the file behind it
 * together, so the tests look at both. They also cover the node's busy flag, the poll file and the
 * point directory, which a delete has to respect or tidy up.
 */
#include "fidonet/ready_requests.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "fidonet/stored_message.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {
namespace fs = std::filesystem;

// Builds a stored message whose header carries the given address. Kludge lines in the text may
// name another destination, and the scan then has to prefer them.
std::string Message(std::string subject, uint16_t attribute, frame::FidoAddress dest,
                    std::string text) {
    StoredMessageHeader h;
    h.fromName = "Sysop";
    h.toName = "Vemora Robot";
    h.subject = std::move(subject);
    h.dateTime = "05 Mar 97  14:03:09";
    h.destZone = dest.zone;
    h.destNet = dest.net;
    h.destNode = dest.node;
    h.destPoint = dest.point;
    h.attribute = attribute;
    return EncodeStoredMessage(h, text);
}

// Gives the rows in the current sort order. A name is padded to 12 columns, and a longer one
// pushes the rest of its row to the right.
std::vector<std::string> Rows(const ReadyRequests& r) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < r.Names().size(); ++i) rows.push_back(r.RowText(i));
    return rows;
}

TEST(ReadyRequests, NetmailScanReadsOnlyWaitingRequests) {
    // The subject splits at blanks and tabs into two names, shown in upper case. The header says
    // 1:1/1, but INTL names 2:5020/12 as destination and TOPT adds point 3, which gives
    // 2:5020/12.3. FMPT is the sender's point and must not show. The literal is broken before FMPT
    // because F would otherwise be read as part of the hex escape.
    test::ScratchDir out;
    test::WriteFile(out / "1.msg", Message("a.zip \t B.ZIP", 0x0881, {1, 1, 1, 0},
                                           "\x01INTL 2:5020/12 2:5020/1\r\n\x01"
                                           "FMPT 7\r\x01TOPT 3\r"));
    // 0x0889 is the attribute of the first message plus 0x0008, the Sent bit, so it no longer
    // waits.
    test::WriteFile(out / "2.msg", Message("SENT.ZIP", 0x0889, {2, 1, 1, 0}, ""));
    // 0x0180 lacks the file request bit 0x0800, so the name in this subject is not listed.
    test::WriteFile(out / "3.msg", Message("FREQ X.ZIP 2:1/1", 0x0180, {2, 1, 1, 0}, ""));
    test::WriteFile(out / "4.msg", std::string(100, 'x'));  // shorter than a header
    // Only messages with a number for a name are read.
    test::WriteFile(out / "text.msg", Message("NOTNUM.ZIP", 0x0800, {2, 1, 1, 0}, ""));
    // None of these broken kludges may replace the header's address, so the row for this message
    // shows 1:2/3.
    std::string junk(70000, '\x01');  // one huge line of kludge bytes
    junk += "\rINTL\x01INTL garbage\r\x01INTL 9:9\r\x01TOPT x\r";
    test::WriteFile(out / "12.MSG", Message("files", 0x0800, {1, 2, 3, 0}, junk));
    // A request list in the same folder is ignored by a netmail scan.
    test::WriteFile(out / "007b002d.req", "NOT.IN.NETMAIL\r\n");

    ReadyRequests r;
    std::vector<int> progress;
    size_t sorted = 0;
    r.Scan(out.path(), RequestStyle::kNetmail,
           {[&](int p) { progress.push_back(p); }, [&](size_t n) { sorted = n; }});
    EXPECT_EQ(Rows(r), (std::vector<std::string>{
                           "A.ZIP        -\x10 2:5020/12.3",
                           "B.ZIP        -\x10 2:5020/12.3",
                           "FILES        -\x10 1:2/3",
                       }));
    // The second callback receives the number of names to sort: three names, from two messages.
    EXPECT_EQ(sorted, 3u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Only files that gave at least one name are kept, by their name without extension.
    ASSERT_EQ(r.Files().size(), 2u);
    EXPECT_EQ(r.Files()[0].name, "1");
    EXPECT_EQ(r.Files()[1].name, "12");
}

// The requests that wait in the sample folders of scripts/run-sample.sh, as -F shows them.
TEST(ReadyRequests, TheSampleOutboundAndNetmailHaveRows) {
    // These rows mirror the files under samples, so a change there needs the same change here. The
    // scan gets no callbacks and must work without them.
    const std::filesystem::path samples = test::SourceDir() / "samples";
    ReadyRequests lists;
    lists.Scan(samples / "outbound", RequestStyle::kBinkley, {});
    EXPECT_EQ(Rows(lists), (std::vector<std::string>{
                               "ALLFILES.ZIP SECRET -\x10 2:200/5",
                               "FILES.LST    -\x10 2:5020/1",
                               "NODELIST.Z51 -\x10 2:5020/52.10",
                               "PNTLIST.Z51  -\x10 2:5020/52.10",
                               "VEMORA.ZIP   -\x10 2:5020/1",
                           }));
    ReadyRequests netmail;
    netmail.Scan(samples / "netmail", RequestStyle::kNetmail, {});
    EXPECT_EQ(Rows(netmail), (std::vector<std::string>{
                                 "FILELIST.ZIP -\x10 2:5020/1",
                                 "NEWFILES.ZIP -\x10 2:5020/1",
                                 "TOOLS.RAR    -\x10 2:5020/52.3",
                             }));
}

TEST(ReadyRequests, RequestListScanIncludesPointDirectories) {
    test::ScratchDir out;
    // Outer blanks and empty lines are dropped, while a second word stays part of the name.
    test::WriteFile(out / "007b002d.req", "file1\r\n  file2.zip secret  \r\n\r\n");
    // This list ends its line with LF alone and the point list below with CR alone; both must be
    // read, with upper-case file names too.
    test::WriteFile(out / "00640005.REQ", "Z.ARJ\n");
    fs::create_directory(out / "007B002D.PNT");
    test::WriteFile(out / "007B002D.PNT" / "00000006.REQ", "pnt.zip\r");
    // In a point directory, as in the outbound itself, a list counts only if its name is eight hex
    // digits. The three files named otherwise give no rows.
    test::WriteFile(out / "007B002D.PNT" / "readme.req", "NOT.A.POINT\r\n");
    test::WriteFile(out / "nothex!!.req", "BAD.NAME\r\n");
    test::WriteFile(out / "0064000.req", "SHORT.NAME\r\n");
    test::WriteFile(out / "00640006.req",
                    std::string("\0\xff\x01junk", 7) + std::string(5000, 'L') + "\r\nok.zip\r\n");
    fs::create_directory(out / "00640007.req");  // a directory is not a request list

    ReadyRequests r;
    r.Scan(out.path(), RequestStyle::kBinkley);
    // A line is cut to 255 characters: 7 + 248. The NUL inside it does not end it, and the line
    // after it is still read whole.
    const std::string longLine = std::string("\0\xFF\x01JUNK", 7) + std::string(248, 'L');
    // The default order is by name. File name 00640006 gives net 0x0064 = 100 and node 6, and the
    // directory 007B002D.PNT gives the 2:123/45 of point 6.
    EXPECT_EQ(Rows(r), (std::vector<std::string>{
                           RequestRowText(longLine, {2, 100, 6, 0}),
                           "FILE1        -\x10 2:123/45",
                           "FILE2.ZIP SECRET -\x10 2:123/45",
                           "OK.ZIP       -\x10 2:100/6",
                           "PNT.ZIP      -\x10 2:123/45.6",
                           "Z.ARJ        -\x10 2:100/5",
                       }));

    // Names without an extension come first and equal extensions go by name. The extension of the
    // last one counts as "ZIP SECRET", which sorts after ZIP.
    r.Sort(RequestSortOrder::kExtension);
    std::vector<std::string> byExt;
    for (const auto& n : r.Names()) byExt.push_back(n.name);
    EXPECT_EQ(byExt, (std::vector<std::string>{longLine, "FILE1", "Z.ARJ", "OK.ZIP", "PNT.ZIP",
                                               "FILE2.ZIP SECRET"}));

    // Addresses compare as numbers, a node before its points, and names of one address stay in
    // name order.
    r.Sort(RequestSortOrder::kAddress);
    std::vector<std::string> byAddress;
    for (const auto& n : r.Names()) byAddress.push_back(n.name);
    EXPECT_EQ(byAddress, (std::vector<std::string>{"Z.ARJ", longLine, "OK.ZIP", "FILE1",
                                                   "FILE2.ZIP SECRET", "PNT.ZIP"}));
}

// Indexes shift with every delete and sort, so the tests look a name up right before using it. A
// missing name fails the test, but 0 is still returned and the caller goes on with the first row.
size_t IndexOf(const ReadyRequests& r, const std::string& name) {
    for (size_t i = 0; i < r.Names().size(); ++i)
        if (r.Names()[i].name == name) return i;
    ADD_FAILURE() << name << " not listed";
    return 0;
}

TEST(ReadyRequests, DeleteFromMessageRewritesTheSubjectOnly) {
    test::ScratchDir out;
    const std::string text =
        "\x01INTL 2:5020/12 2:5020/1\r\x01"
        "FLAGS DIR\r";
    const std::string original = Message("a.zip B.zip", 0x0881, {2, 5020, 12, 0}, text);
    test::WriteFile(out / "7.msg", original);
    ReadyRequests r;
    r.Scan(out.path(), RequestStyle::kNetmail);
    ASSERT_EQ(r.Names().size(), 2u);

    // The row shows A.ZIP while the file holds a.zip, so the match must ignore case.
    ASSERT_TRUE(r.DeleteName(IndexOf(r, "A.ZIP"), {}));
    std::string now = test::ReadFile(out / "7.msg");
    std::string expected = original;
    // The subject field lies at offset 72 and is 72 bytes long. B.zip keeps its own case and is
    // filled up with 67 zeros, and every other byte must stay as it was.
    expected.replace(72, 72, std::string("B.zip") + std::string(67, '\0'));
    EXPECT_EQ(now, expected);
    EXPECT_EQ(r.Names().size(), 1u);
    EXPECT_FALSE(fs::exists(out / "7.ms$"));

    // With its last name gone the message would ask for nothing, so the whole file is deleted.
    ASSERT_TRUE(r.DeleteName(IndexOf(r, "B.ZIP"), {}));
    EXPECT_FALSE(fs::exists(out / "7.msg"));
    EXPECT_TRUE(r.Names().empty());
}

TEST(ReadyRequests, DeleteFromListLastLineAndPollFile) {
    test::ScratchDir out;
    test::WriteFile(out / "007b002d.req", "FILE1\r\n file2.zip secret\r\n");
    test::WriteFile(out / "007b002d.dlo", "");
    fs::create_directory(out / "007b002d.pnt");
    test::WriteFile(out / "007b002d.pnt" / "00000006.req", "ONLY.ZIP\r\n");
    test::WriteFile(out / "007b002d.pnt" / "00000006.dlo", "^/long/file/to/send\r\n");
    ReadyRequests r;
    r.Scan(out.path(), RequestStyle::kBinkley);
    ASSERT_EQ(r.Names().size(), 3u);

    std::vector<std::string> asked;
    DeleteQuestions q;
    // Notes each question, so the test can tell whether the user was asked at all, and answers
    // yes.
    q.deletePollFile = [&](const std::string& ext) {
        asked.push_back(ext);
        return true;
    };
    // FILE1 still waits for this node, so its poll file is still needed and no question comes.
    ASSERT_TRUE(r.DeleteName(IndexOf(r, "FILE2.ZIP SECRET"), q));
    EXPECT_EQ(test::ReadFile(out / "007b002d.req"), "FILE1\r\n");
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(fs::exists(out / "007b002d.bsy"));  // our own flag is gone again

    // This was the last name: the list goes, and the empty poll file is offered for deletion and
    // removed on yes.
    ASSERT_TRUE(r.DeleteName(IndexOf(r, "FILE1"), q));
    EXPECT_FALSE(fs::exists(out / "007b002d.req"));
    EXPECT_EQ(asked, std::vector<std::string>{"DLO"});
    EXPECT_FALSE(fs::exists(out / "007b002d.dlo"));

    // A poll file of 3 bytes or more is not offered; the point directory stays while it holds it.
    ASSERT_TRUE(r.DeleteName(IndexOf(r, "ONLY.ZIP"), q));
    // Still only the one question from before, as this flow file names a real file to send.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::exists(out / "007b002d.pnt" / "00000006.dlo"));
    EXPECT_FALSE(fs::exists(out / "007b002d.pnt" / "00000006.req"));
}

TEST(ReadyRequests, PointDirectoryGoesWithItsLastList) {
    test::ScratchDir out;
    fs::create_directory(out / "007b002d.pnt");
    test::WriteFile(out / "007b002d.pnt" / "00000006.req", "ONLY.ZIP\r\n");
    ReadyRequests r;
    r.Scan(out.path(), RequestStyle::kBinkley);
    DeleteQuestions q;
    q.deletePollFile = [](const std::string&) { return false; };
    // The list was the only file in the point directory, so the emptied directory is removed too.
    ASSERT_TRUE(r.DeleteName(0, q));
    EXPECT_FALSE(fs::exists(out / "007b002d.pnt"));
}

TEST(ReadyRequests, FailedDeletesLeaveFilesAsTheyWere) {
    test::ScratchDir out;
    test::WriteFile(out / "007b002d.req", "A.ZIP\r\nB.ZIP\r\n");
    test::WriteFile(out / "007B002D.BSY", "");  // the mailer's own flag, in upper case
    test::WriteFile(out / "3.msg", Message("X.ZIP", 0x0800, {2, 1, 1, 0}, ""));
    ReadyRequests r;
    r.Scan(out.path(), RequestStyle::kBinkley);
    ASSERT_EQ(r.Names().size(), 2u);
    int retries = 0;
    DeleteQuestions q;
    // Allows two more tries and refuses on the third call, at which DeleteName must give up.
    q.retryWhileBusy = [&] { return ++retries < 3; };
    EXPECT_FALSE(r.DeleteName(0, q));
    EXPECT_EQ(retries, 3);
    EXPECT_EQ(test::ReadFile(out / "007b002d.req"), "A.ZIP\r\nB.ZIP\r\n");
    EXPECT_TRUE(fs::exists(out / "007B002D.BSY"));
    // A failed delete must leave the name in the list as well, or the viewer would show less than
    // what waits on disk.
    EXPECT_EQ(r.Names().size(), 2u);

    // The list changed behind the viewer's back: the name is no longer there.
    fs::remove(out / "007B002D.BSY");
    test::WriteFile(out / "007b002d.req", "B.ZIP\r\n");
    // The scan still knows A.ZIP, but the file is read again at the delete. It must fail without
    // touching B.ZIP.
    EXPECT_FALSE(r.DeleteName(IndexOf(r, "A.ZIP"), q));
    EXPECT_EQ(test::ReadFile(out / "007b002d.req"), "B.ZIP\r\n");

    ReadyRequests m;
    m.Scan(out.path(), RequestStyle::kNetmail);
    ASSERT_EQ(m.Names().size(), 1u);
    fs::remove(out / "3.msg");
    // The message itself has vanished since the scan, which is reported as a failure too.
    EXPECT_FALSE(m.DeleteName(0, {}));
}

TEST(ReadyRequests, DeletesNeverWriteThroughALinkPlantedInTheOutbound) {
    // Links at the old fixed temporary names, at the busy flag and at a temporary of the
    // unique form: the rewrite goes to a fresh file of its own.
    test::ScratchDir out, elsewhere;
    test::WriteFile(elsewhere / "victim", "keep me");
    const std::string victim = (elsewhere / "victim").string();
    test::WriteFile(out / "007b002d.req", "A.ZIP\r\nB.ZIP\r\n");
    test::WriteFile(out / "12.msg", Message("A.ZIP B.ZIP", 0x0800, {2, 1, 1, 0}, ""));
    for (const char* planted : {"007b002d.bl$", "12.ms$", "007b002d.bsy"})
        ASSERT_EQ(symlink(victim.c_str(), (out / planted).c_str()), 0) << planted;

    ReadyRequests lists;
    lists.Scan(out.path(), RequestStyle::kBinkley);
    DeleteQuestions q;
    q.retryWhileBusy = [] { return false; };
    // The planted busy flag holds the node like the mailer's own: nothing is rewritten.
    EXPECT_FALSE(lists.DeleteName(IndexOf(lists, "A.ZIP"), q));
    // Removes the link only; the file it points to stays for the final check.
    fs::remove(out / "007b002d.bsy");
    // The link at 007b002d.bl$ is still there, and the rewrite has to succeed without using it.
    ASSERT_TRUE(lists.DeleteName(IndexOf(lists, "A.ZIP"), q));
    EXPECT_EQ(test::ReadFile(out / "007b002d.req"), "B.ZIP\r\n");

    ReadyRequests messages;
    messages.Scan(out.path(), RequestStyle::kNetmail);
    ASSERT_TRUE(messages.DeleteName(IndexOf(messages, "A.ZIP"), {}));
    EXPECT_NE(test::ReadFile(out / "12.msg").find("B.ZIP"), std::string::npos);

    EXPECT_EQ(test::ReadFile(elsewhere / "victim"), "keep me");
    EXPECT_TRUE(fs::is_symlink(out / "007b002d.bl$"));  // left alone, never followed
    // The rewritten list is a file of its own, not one of the links moved into place.
    EXPECT_FALSE(fs::is_symlink(out / "007b002d.req"));
}

TEST(ReadyRequests, ASignalDuringTheDeleteQuestionTakesOurBusyFlagAlong) {
    test::ScratchDir out;
    test::WriteFile(out / "007b002d.req", "ONLY.ZIP\r\n");
    test::WriteFile(out / "007b002d.dlo", "");
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        // The signal has to end a process, so each one is tried in a child that works in the same
        // scratch directory.
        const pid_t pid = fork();
        if (pid == 0) {
            signal(sig, SIG_DFL);  // as started from a terminal
            ReadyRequests r;
            r.Scan(out.path(), RequestStyle::kBinkley);
            DeleteQuestions q;
            q.deletePollFile = [sig](const std::string&) {  // a signal while the user answers
                // Raised inside the callback, at the moment when the delete holds the node's busy
                // flag.
                raise(sig);
                return true;
            };
            r.DeleteName(0, q);
            // Reached only if the signal did not kill the child. _exit skips the destructors, so
            // the child cannot remove the scratch directory that the parent still uses.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must die of the signal itself: cleaning up and then exiting normally would
        // hide the cause from its parent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_FALSE(fs::exists(out / "007b002d.bsy")) << "the node stays locked after " << sig;
        // Gives the next signal a list to delete from, whatever this child did to it.
        test::WriteFile(out / "007b002d.req", "ONLY.ZIP\r\n");
    }
}

}  // namespace
}  // namespace tolvane::fidonet
