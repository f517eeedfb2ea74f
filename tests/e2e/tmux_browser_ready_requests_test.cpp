// -F on an outbound made by the test, in the real terminal: rows, the sort orders, deletes and
// the files on disk afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

// The list rows of the screen, in order, as their names.
std::vector<std::string> ListedNames(const std::string& screen) {
    std::vector<std::string> names;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -\xE2\x96\xBA ");  // " -► "
        if (arrow == std::string::npos || line.size() < 21) continue;
        std::string name = line.substr(20, arrow - 20);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// Polls until the list shows exactly `names` (a redraw may be half done when the screen is read).
bool WaitForNames(const TmuxTerminal& t, const std::vector<std::string>& names) {
    return t.WaitUntil([&](const std::string& screen) { return ListedNames(screen) == names; });
}

struct Outbound {
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path out = dir / "out";
    Outbound(bool binkley) {
        fs::create_directories(home);
        fs::create_directories(out);
        WriteFile(home / "TOLVANE.INI", "OUTBOUNDPATH " + out.string() + "\nBINKLEYSTYLE " +
                                            (binkley ? "YES" : "NO") + "\n");
    }
};

TEST(TmuxReadyRequests, RequestListsRowsSortsAndDeletes) {
    Outbound o(true);
    WriteFile(o.out / "007b002d.req", "FILE1\r\nfile2.zip secret\r\n");
    WriteFile(o.out / "007b002d.dlo", "");
    WriteFile(o.out / "00640005.REQ", "Z.ARJ\r\n");
    WriteFile(o.out / "00640005.DLO", "");
    fs::create_directories(o.out / "007b002d.pnt");
    WriteFile(o.out / "007b002d.pnt" / "00000006.req", "ONLY.ZIP\r\n");

    TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + o.home.string()},
                   o.dir.path().string());
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("List ready requested files")) << t.Capture();
    ASSERT_TRUE(t.WaitFor("Enter quit")) << t.Capture();
    std::string screen = t.Capture();
    EXPECT_NE(screen.find("FILE1        -\xE2\x96\xBA 2:123/45"), std::string::npos) << screen;
    EXPECT_NE(screen.find("FILE2.ZIP SECRET -\xE2\x96\xBA 2:123/45"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ONLY.ZIP     -\xE2\x96\xBA 2:123/45.6"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Z.ARJ        -\xE2\x96\xBA 2:100/5"), std::string::npos) << screen;
    EXPECT_TRUE(WaitForNames(t, {"FILE1", "FILE2.ZIP SECRET", "ONLY.ZIP", "Z.ARJ"})) << t.Capture();

    struct Order {
        std::vector<std::string> names;
    } orders[] = {
        {{"FILE1", "Z.ARJ", "ONLY.ZIP", "FILE2.ZIP SECRET"}},  // by extension
        {{"Z.ARJ", "FILE1", "FILE2.ZIP SECRET", "ONLY.ZIP"}},  // by address
        {{"FILE1", "FILE2.ZIP SECRET", "ONLY.ZIP", "Z.ARJ"}},  // by name again
    };
    for (const auto& order : orders) {
        t.Keys({"M-s"});
        EXPECT_TRUE(WaitForNames(t, order.names)) << t.Capture();
    }

    // The one line of 00640005.REQ: the list goes, and the empty poll file after the question.
    t.Keys({"End"});
    t.Keys({"DC"});
    ASSERT_TRUE(t.WaitFor("Poll file ADDRESS.DLO found.")) << t.Capture();
    t.Keys({"y"});
    ASSERT_TRUE(t.WaitGone("Z.ARJ")) << t.Capture();
    EXPECT_FALSE(fs::exists(o.out / "00640005.REQ"));
    EXPECT_FALSE(fs::exists(o.out / "00640005.DLO"));

    // A name of a list with two lines: exactly that line goes.
    t.Keys({"Home"});
    t.Keys({"Down"});
    t.Keys({"DC"});
    ASSERT_TRUE(t.WaitGone("FILE2.ZIP SECRET")) << t.Capture();
    EXPECT_EQ(ReadFile(o.out / "007b002d.req"), "FILE1\r\n");
    EXPECT_TRUE(fs::exists(o.out / "007b002d.dlo"));

    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    EXPECT_NE(t.Capture().find("Done edit ready freq's."), std::string::npos);
    EXPECT_EQ(ReadFile(o.out / "007b002d.pnt" / "00000006.req"), "ONLY.ZIP\r\n");
    EXPECT_FALSE(fs::exists(o.out / "007b002d.bsy"));
}

// A stored message written byte by byte: names at 0, 36, 72; date at 144; destination zone,
// net, node at 176, 174, 166; attribute at 186; then the kludge lines.
std::string RequestMessage(const std::string& subject, uint16_t attribute) {
    std::string m(190, '\0');
    m.replace(0, 5, "Sysop");
    m.replace(36, 12, "Vemora Robot");
    m.replace(72, subject.size(), subject);
    m.replace(144, 19, "05 Mar 97  14:03:09");
    auto word = [&](size_t at, uint16_t v) {
        m[at] = static_cast<char>(v & 0xFF);
        m[at + 1] = static_cast<char>(v >> 8);
    };
    word(176, 2);
    word(174, 5020);
    word(166, 12);
    word(186, attribute);
    return m +
           "\x01INTL 2:5020/12 2:5020/1\r\x01"
           "FLAGS DIR\r";
}

TEST(TmuxReadyRequests, MessageWithTwoNamesLosesOne) {
    Outbound o(false);
    const std::string original = RequestMessage("A.ZIP b.zip", 0x0881);
    WriteFile(o.out / "1.msg", original);
    WriteFile(o.out / "2.msg", RequestMessage("SENT.ZIP", 0x0889));

    TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + o.home.string()},
                   o.dir.path().string());
    ASSERT_TRUE(t.WaitFor("Enter quit")) << t.Capture();
    EXPECT_TRUE(WaitForNames(t, {"A.ZIP", "B.ZIP"})) << t.Capture();
    t.Keys({"DC"});
    ASSERT_TRUE(t.WaitGone("A.ZIP")) << t.Capture();
    EXPECT_TRUE(WaitForNames(t, {"B.ZIP"})) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();

    std::string expected = original;
    expected.replace(72, 72, std::string("b.zip") + std::string(67, '\0'));
    EXPECT_EQ(ReadFile(o.out / "1.msg"), expected);
    EXPECT_EQ(ReadFile(o.out / "2.msg"), RequestMessage("SENT.ZIP", 0x0889));
}

TEST(TmuxReadyRequests, FailedDeleteShowsTheBoxAndScansAgain) {
    Outbound o(true);
    WriteFile(o.out / "007b002d.req", "A.ZIP\r\nB.ZIP\r\n");
    WriteFile(o.out / "00640005.req", "C.ZIP\r\n");
    TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + o.home.string()},
                   o.dir.path().string());
    ASSERT_TRUE(t.WaitFor("Enter quit")) << t.Capture();
    fs::remove(o.out / "007b002d.req");  // the mailer sent it meanwhile
    t.Keys({"DC"});
    ASSERT_TRUE(t.WaitFor("Can't delete this file request!")) << t.Capture();
    EXPECT_NE(t.Capture().find("Press any key to execute re-scan..."), std::string::npos);
    t.Keys({"Space"});
    ASSERT_TRUE(t.WaitGone("A.ZIP")) << t.Capture();
    EXPECT_TRUE(WaitForNames(t, {"C.ZIP"})) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    EXPECT_NE(t.Capture().find("Status: Re-scan"), std::string::npos) << t.Capture();
    EXPECT_EQ(ReadFile(o.out / "00640005.req"), "C.ZIP\r\n");
}

// xterm SGR mouse reports: a press and a release of the left button on a 1-based cell.
std::string Click(int x, int y) {
    const std::string at = std::to_string(x) + ";" + std::to_string(y);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

TEST(TmuxReadyRequests, MouseRows) {
    Outbound o(true);
    WriteFile(o.out / "007b002d.req", "A.ZIP\r\nB.ZIP\r\n");
    TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + o.home.string()},
                   o.dir.path().string());
    ASSERT_TRUE(t.WaitFor("Enter quit")) << t.Capture();
    // The window ends two rows above the bottom and holds 3 rows: A.ZIP on row 21, B.ZIP on 22.
    t.Bytes(Click(25, 22));  // moves to B.ZIP
    t.Keys({"DC"});
    ASSERT_TRUE(t.WaitGone("B.ZIP")) << t.Capture();
    EXPECT_EQ(ReadFile(o.out / "007b002d.req"), "A.ZIP\r\n");
    t.Bytes(Click(25, 21));  // the highlighted row again: chosen, the viewer ends
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    EXPECT_EQ(ReadFile(o.out / "007b002d.req"), "A.ZIP\r\n");
}

TEST(TmuxReadyRequests, EmptyOutboundIsNothingToDo) {
    Outbound o(true);
    TmuxTerminal t({TolvaneBin().string(), "-F"}, {"TOLVANE_HOME=" + o.home.string()},
                   o.dir.path().string());
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    EXPECT_NE(t.Capture().find("Nothing to do"), std::string::npos) << t.Capture();
}

TEST(ReadyRequestsMode, NeedsATerminal) {
    Outbound o(true);
    WriteFile(o.out / "007b002d.req", "FILE1\r\n");
    auto r = RunProcess(TolvaneBin(), {"-F"}, "", {"TOLVANE_HOME=" + o.home.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("needs a terminal"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(o.out / "007b002d.req"), "FILE1\r\n");
}

}  // namespace
}  // namespace tolvane::test
