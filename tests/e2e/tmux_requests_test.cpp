// File requests from the viewer in the real terminal: Enter, Ins and "r~E~quest", batches, Alt-J,
// Ctrl-Enter, Alt-M, the BBS information edit for an unknown address, a busy node and Alt-R,
// with what lands in the outbound checked on disk, and a real mailer (binkd) sending it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "fidonet/support/binkd.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

// A filelist of one area with `entries` files of 12-character names (FILE00AB.ZIP, ...); the
// first line names the BBS's address when `bbs` is given.
std::string Filelist(const std::string& bbs, int entries) {
    std::string t = bbs.empty() ? "The Test BBS\r\n" : "The Test BBS, FidoNet " + bbs + "\r\n";
    t += "Files you can request\r\n";
    t += std::string(15, ' ') + std::string(60, '*') + "\r\n";
    t += std::string(14, '*') + " Utilities for everybody\r\n";
    t += "*           *  " + std::string(60, '*') + "\r\n";
    for (int i = 0; i < entries; ++i) {
        const std::string name =
            "FILE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "AB.ZIP";
        t += name + " " + std::to_string(1000 + i) + "  05-03-97  A file described\r\n";
    }
    return t;
}

std::string Name(int i) {
    return "FILE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "AB.ZIP";
}

// A program directory with TOLVANE.INI, an outbound and a compiled filelist.
struct Requesting {
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path out = dir / "out";
    fs::path list = dir / "FILES.LST";

    // `settings` are added to TOLVANE.INI; without `ownSettings` it holds nothing else.
    Requesting(const std::string& bbs, int entries, const std::string& settings = {},
               bool ownSettings = true) {
        fs::create_directories(home);
        fs::create_directories(out);
        WriteFile(home / "TOLVANE.INI",
                  (ownSettings ? "ADDRESS 2:5020/9999.42\r\nOUTBOUNDPATH " + out.string() +
                                     "\r\nUSERNAME Ivan Petrov\r\nLOGFILE &EXECUTE\r\n"
                               : std::string()) +
                      settings);
        WriteFile(list, Filelist(bbs, entries));
        const ProcessResult r =
            RunProcess(TolvaneBin(), {"-C", list.string()}, "", Env(), dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    std::vector<std::string> Env() const { return {"TOLVANE_HOME=" + home.string()}; }
    // The first view of a filelist shows the news box; `news` says whether to expect it.
    std::unique_ptr<TmuxTerminal> View(bool news = true) const {
        auto t = std::make_unique<TmuxTerminal>(
            std::vector<std::string>{TolvaneBin().string(), "-V", list.string()}, Env(),
            dir.path().string(), 80, 25);
        // Past the news box to the main window, the cursor on the first file entry.
        if (news) {
            if (!t->WaitFor("New BBS filelist")) return t;
            t->Keys({"Enter"});
        }
        if (!t->WaitFor("F10 exit")) return t;
        t->Keys({"C-PPage"});
        return t;
    }
    std::set<std::string> Outbound() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(out))
            names.insert(fs::relative(e.path(), out).string());
        return names;
    }
    std::string Log() const {
        return fs::exists(home / "TOLVANE.LOG") ? ReadFile(home / "TOLVANE.LOG") : "";
    }
    // The subject of a stored message of the outbound.
    std::string Subject(const std::string& message) const {
        const std::string b = ReadFile(out / message);
        const std::string s = b.size() >= 190 ? b.substr(72, 72) : std::string();
        return s.substr(0, s.find('\0'));
    }
};

bool Leave(TmuxTerminal& t) {
    t.Keys({"F10"});
    return t.WaitFor("EXIT=0");
}

// Waits for a box, then answers it.
bool Answer(TmuxTerminal& t, const std::string& box, const std::vector<std::string>& keys) {
    if (!t.WaitFor(box)) return false;
    t.Keys(keys);
    return t.WaitGone(box);
}

TEST(TmuxRequests, EnterAsksAndYesWritesTheRequestABinkdSends) {
    if (Binkd::Binary().empty()) GTEST_SKIP() << "binkd is not installed";
    for (const std::string bbs : {"2:123/45", "2:123/45.6"}) {
        SCOPED_TRACE(bbs);
        Requesting r(bbs, 3);
        auto t = r.View();
        ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
        t->Keys({"Enter"});
        ASSERT_TRUE(t->WaitFor(" Request file ")) << t->Capture();
        EXPECT_TRUE(t->WaitFor(Name(0))) << t->Capture();
        EXPECT_TRUE(t->WaitFor("BBS " + bbs)) << t->Capture();
        t->Keys({"y"});
        ASSERT_TRUE(t->WaitGone(" Request file ")) << t->Capture();
        ASSERT_TRUE(Leave(*t)) << t->Capture();
        const std::string base = bbs == "2:123/45" ? "007b002d" : "007b002d.pnt/00000006";
        const std::string ours = ReadFile(r.out / (base + ".req"));
        EXPECT_EQ(ours, Name(0) + "\r\n");
        EXPECT_TRUE(r.Outbound().count(base + ".dlo"));
        EXPECT_NE(r.Log().find("GnFreq: " + Name(0) + ", " + bbs), std::string::npos) << r.Log();

        // The mailer calls the BBS with our outbound and hands the list over as it is.
        ScratchDir called;
        const int port = Binkd::FreePort();
        Binkd node(called.path(), bbs, called / "out", port);
        ASSERT_TRUE(node.StartServer()) << node.Log();
        Binkd mailer(r.dir / "binkd", "2:5020/9999.42", r.out, 0, bbs, port);
        const ProcessResult poll = mailer.Poll();
        node.Stop();
        EXPECT_EQ(poll.exitCode, 0) << mailer.Log();
        std::vector<fs::path> received;
        for (const auto& e : fs::directory_iterator(node.Inbound()))
            if (e.path().extension() == ".req") received.push_back(e.path());
        ASSERT_EQ(received.size(), 1u) << mailer.Log() << node.Log();
        EXPECT_EQ(ReadFile(received[0]), ours);
        for (const auto& e : fs::recursive_directory_iterator(r.out))
            EXPECT_TRUE(e.is_directory()) << "left in the outbound: " << e.path();
    }
}

TEST(TmuxRequests, SelectedEntriesGoInBatches) {
    // Three selected entries: one list append in Binkley style.
    {
        Requesting r("2:123/45", 5);
        auto t = r.View();
        ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
        t->Keys({"IC", "Down", "IC", "IC"});  // entries 0, 2 and 3 (Ins moves down)
        t->Keys({"M-t"});
        ASSERT_TRUE(t->WaitFor("se")) << t->Capture();
        t->Keys({"l"});
        ASSERT_TRUE(t->WaitFor("global")) << t->Capture();
        t->Keys({"e"});
        ASSERT_TRUE(Answer(*t, " Request files ", {"y"})) << t->Capture();
        ASSERT_TRUE(Leave(*t)) << t->Capture();
        EXPECT_EQ(ReadFile(r.out / "007b002d.req"),
                  Name(0) + "\r\n" + Name(2) + "\r\n" + Name(3) + "\r\n");
        EXPECT_EQ(r.Outbound(), (std::set<std::string>{"007b002d.req", "007b002d.dlo"}));
    }
    // Seven 12-character names in netmail style: five in 2.msg, two in 3.msg.
    {
        Requesting r("2:123/45", 9, "BINKLEYSTYLE NO\r\n");
        auto t = r.View();
        ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
        for (int i = 0; i < 7; ++i) t->Keys({"IC"});
        t->Keys({"Up", "Enter"});  // Enter on a selected entry offers "Selected files"
        ASSERT_TRUE(t->WaitFor("Selected files")) << t->Capture();
        ASSERT_TRUE(Answer(*t, " Request file ", {"s"})) << t->Capture();
        ASSERT_TRUE(Leave(*t)) << t->Capture();
        EXPECT_EQ(r.Outbound(), (std::set<std::string>{"2.msg", "3.msg"}));
        EXPECT_EQ(r.Subject("2.msg"),
                  Name(0) + " " + Name(1) + " " + Name(2) + " " + Name(3) + " " + Name(4));
        EXPECT_EQ(r.Subject("3.msg"), Name(5) + " " + Name(6));
    }
}

TEST(TmuxRequests, LineTransitAndMagicWordRequests) {
    Requesting r("2:123/45", 3, "BINKLEYSTYLE NO\r\nTRSFREQ 2:5020/1,Transit Robot\r\n");
    auto t = r.View();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    // Alt-J: the line offers the file name; a second word is typed after it.
    t->Keys({"M-j"});
    ASSERT_TRUE(t->WaitFor(" Free line request ")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("Edit file name for request")) << t->Capture();
    t->Keys({"End"});
    t->Type(" EXTRA.TXT");
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone(" Free line request ")) << t->Capture();
    // Ctrl-Enter (as xterm's modifyOtherKeys sends it): the transit request.
    t->Bytes("\x1b[27;5;13~");
    ASSERT_TRUE(t->WaitFor(" TransitFreq line request ")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone(" TransitFreq line request ")) << t->Capture();
    // Alt-M: the built-in magic word requests "Files" alone.
    t->Keys({"M-m"});
    ASSERT_TRUE(t->WaitFor("Request new filelist BBS")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Files")) << t->Capture();
    ASSERT_TRUE(Answer(*t, " Request file ", {"y"})) << t->Capture();
    ASSERT_TRUE(Leave(*t)) << t->Capture();
    EXPECT_EQ(r.Outbound(), (std::set<std::string>{"2.msg", "3.msg", "4.msg"}));
    EXPECT_EQ(r.Subject("2.msg"), Name(0) + " EXTRA.TXT");
    EXPECT_EQ(r.Subject("3.msg"), "FREQ " + Name(0) + " 2:123/45");
    EXPECT_EQ(r.Subject("4.msg"), "Files");
}

TEST(TmuxRequests, AnUnknownBbsAddressIsAskedFor) {
    Requesting r("", 3);
    auto t = r.View();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor(" BBS information edit ")) << t->Capture();
    t->Type("2:123/45");  // typed into the address field, which has the focus
    t->Keys({"Enter"});
    ASSERT_TRUE(Answer(*t, " Request file ", {"y"})) << t->Capture();
    ASSERT_TRUE(Leave(*t)) << t->Capture();
    EXPECT_EQ(ReadFile(r.out / "007b002d.req"), Name(0) + "\r\n");
    // The address is kept in the index: the next view asks no more.
    auto again = r.View(false);
    ASSERT_TRUE(again->WaitFor("F10 exit")) << again->Capture();
    again->Keys({"Enter"});
    ASSERT_TRUE(again->WaitFor(" Request file ")) << again->Capture();
    EXPECT_EQ(again->Capture().find(" BBS information edit "), std::string::npos);
    again->Keys({"n"});
    ASSERT_TRUE(Leave(*again)) << again->Capture();
}

TEST(TmuxRequests, ABusyNodeWarnsAndAltRShowsTheRequests) {
    Requesting r("2:123/45", 3);
    WriteFile(r.out / "007B002D.BSY", "");
    auto t = r.View();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(Answer(*t, " Request file ", {"y"})) << t->Capture();
    ASSERT_TRUE(t->WaitFor(" Warning ")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("Curren address is locked!")) << t->Capture();
    t->Keys({"n"});
    ASSERT_TRUE(t->WaitGone(" Warning ")) << t->Capture();
    EXPECT_EQ(r.Outbound(), (std::set<std::string>{"007B002D.BSY"}));

    // The mailer lets go: Retry writes the request; Alt-R lists it.
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(Answer(*t, " Request file ", {"y"})) << t->Capture();
    ASSERT_TRUE(t->WaitFor(" Warning ")) << t->Capture();
    fs::remove(r.out / "007B002D.BSY");
    t->Keys({"y"});
    ASSERT_TRUE(t->WaitGone(" Warning ")) << t->Capture();
    t->Keys({"M-r"});
    ASSERT_TRUE(t->WaitFor("List ready requested files")) << t->Capture();
    EXPECT_TRUE(t->WaitFor(Name(1) + " -\xE2\x96\xBA 2:123/45")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("List ready requested files")) << t->Capture();
    ASSERT_TRUE(Leave(*t)) << t->Capture();
    EXPECT_EQ(r.Outbound(), (std::set<std::string>{"007b002d.req", "007b002d.dlo"}));
}

// Without ADDRESS and OUTBOUNDPATH requests are not enabled: Enter says what is missing;
// "r~E~quest" without a selection says so.
TEST(TmuxRequests, WhatIsMissingIsSaid) {
    Requesting r("2:123/45", 3, "SOUND NO\r\n", false);
    auto t = r.View();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(Answer(*t, "Yor Fidonet address in TOLVANE.INI missing", {"Enter"}))
        << t->Capture();
    t->Keys({"M-t"});
    ASSERT_TRUE(t->WaitFor("se")) << t->Capture();
    t->Keys({"l"});
    ASSERT_TRUE(t->WaitFor("global")) << t->Capture();
    t->Keys({"e"});
    ASSERT_TRUE(Answer(*t, "Selected file(s) not found", {"Enter"})) << t->Capture();
    ASSERT_TRUE(Leave(*t)) << t->Capture();
    EXPECT_TRUE(r.Outbound().empty());
}

// A write that fails (a file size limit stands in for a full disk) ends the viewer with its
// reason and "write error", and leaves the old list and nothing half-written.
TEST(TmuxRequests, AFailedWriteEndsTheViewerAndKeepsTheOldList) {
    Requesting r("2:123/45", 3);
    std::string old;
    for (int i = 0; i < 3000; ++i) old += "OLDFILE" + std::to_string(i) + ".ZIP\r\n";
    WriteFile(r.out / "007b002d.req", old);
    const std::string command =
        "trap '' XFSZ; ulimit -f 32; exec " + TolvaneBin().string() + " -V " + r.list.string();
    TmuxTerminal t({"/bin/bash", "-c", command}, r.Env(), r.dir.path().string(), 80, 25);
    ASSERT_TRUE(t.WaitFor("New BBS filelist")) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("F10 exit")) << t.Capture();
    t.Keys({"C-PPage", "Enter"});
    ASSERT_TRUE(Answer(t, " Request file ", {"y"})) << t.Capture();
    ASSERT_TRUE(t.WaitFor("EXIT=1")) << t.Capture();
    EXPECT_TRUE(t.WaitFor("File too large")) << t.Capture();
    EXPECT_TRUE(t.WaitFor("write error")) << t.Capture();
    EXPECT_EQ(ReadFile(r.out / "007b002d.req"), old);
    EXPECT_EQ(r.Outbound(), (std::set<std::string>{"007b002d.req"}));
}

}  // namespace
}  // namespace tolvane::test
