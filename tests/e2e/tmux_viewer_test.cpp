// The viewer in the real terminal: the layout of every row at 80 x 25 and 80 x 50, paging over
// the three kinds of line ends, areas and frames, the colours of the entry states, Ins and the
// leaving rules with the states read back from the index, -V+, the news box, Alt-F9 and resizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {
namespace fs = std::filesystem;

std::string Sample() {
    std::ifstream in(SourceDir() / "samples" / "FILES.LST", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ReplaceAllOf(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A scratch program directory (no TOLVANE.INI) and a filelist compiled in batch mode.
struct Viewing {
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path list = dir / "FILES.LST";
    explicit Viewing(const std::string& text) {
        fs::create_directories(home);
        WriteFile(list, text);
        const ProcessResult r =
            RunProcess(TolvaneBin(), {"-C", list.string()}, "", Env(), dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    std::vector<std::string> Env() const { return {"TOLVANE_HOME=" + home.string()}; }
    std::unique_ptr<TmuxTerminal> View(const std::vector<std::string>& args = {"-V"},
                                       int rows = 25) const {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(list.string());
        return std::make_unique<TmuxTerminal>(argv, Env(), dir.path().string(), 80, rows);
    }
    // The file states of the index, in record order.
    std::vector<int> States() const {
        std::ifstream in(dir / "FILES.PIN", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<int> states;
        for (size_t at = 4 * 17; at + 17 <= bytes.size(); at += 17) {
            const std::string text = bytes.substr(at + 1, 12);
            if (text == "************" || text == std::string("\x1Atime&data**")) break;
            states.push_back(static_cast<unsigned char>(bytes[at]));
        }
        return states;
    }
};

// Waits for the main window with its status line; passes the news box when it is shown.
bool OpenMainWindow(const TmuxTerminal& t, bool expectNews) {
    if (expectNews) {
        if (!t.WaitFor("New BBS filelist")) return false;
        t.Keys({"Enter"});
        if (!t.WaitGone("New BBS filelist")) return false;
    }
    return t.WaitFor("F10 exit");
}

std::vector<std::string> Rows(const TmuxTerminal& t) {
    return t.Lines();
}

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Waits until the window fills `rows` rows: the status line on the last, the frame above it.
bool WaitForWindowRows(const TmuxTerminal& t, int rows) {
    return t.WaitUntil([&](const std::string&) {
        const auto r = Rows(t);
        return static_cast<int>(r.size()) >= rows && Contains(r[rows - 1], "F10 exit") &&
               Contains(r[rows - 2], "\xE2\x94\x98");  // ┘
    });
}

// Alt-F9 and the 43/50 lines mode.
bool ChooseFiftyLines(const TmuxTerminal& t) {
    t.Keys({"M-F9"});
    if (!t.WaitFor("Display line count")) return false;
    t.Keys({"5"});
    return t.WaitGone("Display line count");
}

// F10 and the end of the run.
bool LeaveWithF10(const TmuxTerminal& t) {
    t.Keys({"F10"});
    return t.WaitFor("EXIT=0");
}

TEST(TmuxViewer, LayoutOfEveryRowAt25And50Lines) {
    for (int rows : {25, 50}) {
        Viewing v(Sample());
        auto t = v.View({"-V"}, rows);
        ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
        // A new index is viewed in the line mode of DEFSCREENLINE: switch to 43/50 first.
        if (rows == 50) {
            ASSERT_TRUE(ChooseFiftyLines(*t)) << t->Capture();
            ASSERT_TRUE(WaitForWindowRows(*t, 50)) << t->Capture();
        }
        const std::vector<std::string> r = Rows(*t);
        ASSERT_GE(static_cast<int>(r.size()), rows) << t->Capture();
        EXPECT_TRUE(Contains(r[0], "Viewer BBS filelist")) << r[0];
        EXPECT_TRUE(Contains(r[1], " File  Search  View  Tools  Help")) << r[1];
        EXPECT_TRUE(Contains(r[2], "[ FILES.LST ]")) << r[2];
        EXPECT_TRUE(Contains(r[2], "\xE2\x94\x90")) << r[2];                  // ┐
        EXPECT_TRUE(Contains(r[4], "Vemora Station * 2:5020/9999")) << r[4];  // line 2 of the list
        EXPECT_TRUE(Contains(r[rows - 2], "[ Techinical area ]")) << r[rows - 2];
        EXPECT_TRUE(Contains(r[rows - 2], "\xE2\x94\x98")) << r[rows - 2];  // ┘
        EXPECT_TRUE(Contains(r[rows - 1], "F1 help")) << r[rows - 1];
        EXPECT_TRUE(Contains(r[rows - 1], "F3 open")) << r[rows - 1];
        EXPECT_TRUE(Contains(r[rows - 1], "F9 menu")) << r[rows - 1];
        // The scroll bar in column 80: its arrows at both ends of the text area.
        EXPECT_TRUE(Contains(r[3], "\xE2\x96\xB2")) << r[3];                // ▲
        EXPECT_TRUE(Contains(r[rows - 3], "\xE2\x96\xBC")) << r[rows - 3];  // ▼
        ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
        EXPECT_TRUE(Contains(t->Capture(), "Done.")) << t->Capture();
    }
}

TEST(TmuxViewer, PagingOverEveryLineEnd) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        Viewing v(ReplaceAllOf(Sample(), "\r\n", eol));
        auto t = v.View();
        ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
        // End: the last line of the text on the last row.
        t->Keys({"End"});
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[22], "Total: the list ends here.");
        })) << eol
            << "\n"
            << t->Capture();
        // Up from row 1 after PgUp reads lines backwards: row 1 then shows the line before.
        t->Keys({"Home"});
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[4], "Vemora Station");
        })) << t->Capture();
        t->Keys({"PgDn"});
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[3], "PTJ8.EXE");
        })) << eol
            << "\n"
            << t->Capture();
        t->Keys({"Down"});
        t->Keys({"Up", "Up"});  // back to row 1, then one line up over the page's top
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[3], "IAP549.TXT") && Contains(Rows(*t)[4], "PTJ8.EXE");
        })) << eol
            << "\n"
            << t->Capture();
        // Ctrl-PgDn: the page ends with the last file entry.
        t->Keys({"C-PgDn"});
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[22], "Registered copy") ||
                   Contains(Rows(*t)[22], "XJLJZ5.ARJ");
        })) << eol
            << "\n"
            << t->Capture();
        EXPECT_TRUE(Contains(Rows(*t)[22], "XJLJZ5.ARJ")) << t->Capture();
        ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
    }
}

TEST(TmuxViewer, AreasAndTheirFrames) {
    Viewing v(Sample());
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Keys({"Right"});
    ASSERT_TRUE(t->WaitFor("[ ARCHIVERS - Archivers and compression tools ]")) << t->Capture();
    EXPECT_TRUE(Contains(Rows(*t)[2], " files, ")) << Rows(*t)[2];
    t->Keys({"Right"});
    ASSERT_TRUE(t->WaitGone("[ ARCHIVERS - Archivers and compression tools ]")) << t->Capture();
    const std::string second = Rows(*t)[23];
    t->Keys({"Left"});  // on the area's header row: the previous area
    ASSERT_TRUE(t->WaitFor("[ ARCHIVERS - Archivers and compression tools ]")) << t->Capture();
    t->Keys({"Left"});  // area 2 of the table after the technical area... then the first
    t->Keys({"Left"});
    ASSERT_TRUE(t->WaitFor("[ Techinical area ]")) << t->Capture();
    // Space: the area list; Enter goes to the chosen area.
    t->Keys({"Space"});
    ASSERT_TRUE(t->WaitFor("Avaliable areas list [")) << t->Capture();
    t->Keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(t->WaitGone("Avaliable areas list [")) << t->Capture();
    ASSERT_TRUE(t->WaitUntil([&](const std::string&) { return Rows(*t)[23] == second; }))
        << second << "\n"
        << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

TEST(TmuxViewer, InsAndTheLeavingRulesWriteOrKeepTheStates) {
    struct Case {
        std::vector<std::string> leave;
        bool written;
    } cases[] = {
        {{"Escape", "y"}, true},
        {{"Escape", "n"}, false},
        {{"M-x"}, false},
        {{"F10"}, true},
    };
    for (const Case& c : cases) {
        Viewing v(Sample());
        const std::string before = ReadFile(v.dir / "FILES.PIN");
        auto t = v.View();
        ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
        t->Keys({"C-PgUp"});  // the first entry on row 1
        ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
            return Contains(Rows(*t)[3], "CHE365.ZIP");
        })) << t->Capture();
        t->Keys({"IC"});
        ASSERT_TRUE(t->WaitFor("\xE2\x97\x84")) << t->Capture();  // ◄
        t->Keys({c.leave[0]});
        if (c.leave.size() > 1) {
            ASSERT_TRUE(t->WaitFor("Save modified?")) << t->Capture();
            t->Keys({c.leave[1]});
        }
        ASSERT_TRUE(t->WaitFor("EXIT=0")) << c.leave[0] << "\n" << t->Capture();
        const std::vector<int> states = v.States();
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states[0], c.written ? 2 : 0) << c.leave[0];
        for (size_t i = 1; i < states.size(); ++i) ASSERT_EQ(states[i], 0) << i;
        // Nothing else of the index changed but the news flag; no temporary is left beside it.
        const std::string after = ReadFile(v.dir / "FILES.PIN");
        ASSERT_EQ(after.size(), before.size());
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i];
        EXPECT_EQ(differing, c.written ? 2u : 1u);
        for (const auto& e : fs::directory_iterator(v.dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

TEST(TmuxViewer, EscAtSaveReturnsToThePage) {
    Viewing v(Sample());
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Keys({"C-PgUp", "IC", "Escape"});
    ASSERT_TRUE(t->WaitFor("Save modified?")) << t->Capture();
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitGone("Save modified?")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"M-x"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

TEST(TmuxViewer, SelectionSwitchesWriteTheirStatesOnF10) {
    Viewing v(Sample());
    // Each run starts from what the run before wrote: all new (0) after the compile.
    const std::pair<const char*, int> runs[] = {{"-V+", 2}, {"-V*", 0}, {"-V*", 2}, {"-V-", 0}};
    bool first = true;
    for (const auto& [option, state] : runs) {
        auto t = v.View({option});
        ASSERT_TRUE(OpenMainWindow(*t, first)) << option << "\n" << t->Capture();
        first = false;
        ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
        const std::vector<int> states = v.States();
        ASSERT_EQ(states.size(), 310u);
        for (int s : states) ASSERT_EQ(s, state) << option;
    }
}

TEST(TmuxViewer, NewsBoxOnTheFirstViewOnly) {
    Viewing v(Sample());
    {
        auto t = v.View();
        ASSERT_TRUE(t->WaitFor("New BBS filelist")) << t->Capture();
        EXPECT_TRUE(t->WaitFor("Included 310 files.")) << t->Capture();
        t->Keys({"Enter"});
        ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
        ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
    }
    auto t = v.View();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    EXPECT_FALSE(Contains(t->Capture(), "New BBS filelist")) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

// The SGR colours of capture-pane -e, cell by cell: the foreground of each column of a line.
std::vector<std::string> Foregrounds(const std::string& line) {
    std::vector<std::string> out;
    std::string fg = "default";
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
            const size_t end = line.find('m', i);
            if (end == std::string::npos) break;
            std::vector<std::string> params;
            std::istringstream in(line.substr(i + 2, end - i - 2));
            for (std::string p; std::getline(in, p, ';');) params.push_back(p);
            for (size_t k = 0; k < params.size(); ++k) {
                const std::string& p = params[k];
                if (p.empty() || p == "0" || p == "39") {
                    fg = "default";
                } else if (p == "38" && k + 2 < params.size() && params[k + 1] == "5") {
                    fg = "256:" + params[k + 2];
                    k += 2;
                } else if (p == "38" && k + 4 < params.size() && params[k + 1] == "2") {
                    fg = "rgb:" + params[k + 2] + "," + params[k + 3] + "," + params[k + 4];
                    k += 4;
                } else if (p == "48") {
                    k += params.size() > k + 1 && params[k + 1] == "2" ? 4 : 2;
                } else if ((p.size() == 2 && p[0] == '3') || (p.size() == 2 && p[0] == '9')) {
                    fg = "ansi:" + p;
                }
            }
            i = end + 1;
            continue;
        }
        // One cell per UTF-8 character.
        size_t len = 1;
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        out.push_back(fg);
        i += len;
    }
    return out;
}

std::string LineWith(const std::string& coloured, const std::string& part) {
    std::istringstream in(coloured);
    for (std::string line; std::getline(in, line);)
        if (Contains(line, part)) return line;
    return {};
}

TEST(TmuxViewer, ColoursOfNewKnownNewVersionAndSelectedEntries) {
    const std::string first = Sample();
    Viewing v(first);
    // The next list: one size changed (a new version), one entry added (new), the rest known.
    std::string next = ReplaceAllOf(first, "CHE365.ZIP      85,344", "CHE365.ZIP      85,345");
    next = ReplaceAllOf(next, "DZHWK49.ZIP",
                        "NEWONE.ZIP      1,000 01-01-99 [ 1] A new file\r\nDZHWK49.ZIP");
    WriteFile(v.list, next);
    const ProcessResult u =
        RunProcess(TolvaneBin(), {"-U", v.list.string()}, "", v.Env(), v.dir.path());
    ASSERT_EQ(u.exitCode, 0) << u.out;
    auto t = v.View();
    ASSERT_TRUE(t->WaitFor("Updated BBS filelist")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("found new files: 1,")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("found updated files: 1.")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"C-PgUp", "Down", "Down", "IC", "Down"});        // select the known DZHWK49.ZIP
    ASSERT_TRUE(t->WaitFor("\xE2\x97\x84")) << t->Capture();  // ◄
    const std::string screen = t->CaptureColours();
    const auto version = Foregrounds(LineWith(screen, "CHE365.ZIP"));
    const auto fresh = Foregrounds(LineWith(screen, "NEWONE.ZIP"));
    const auto selected = Foregrounds(LineWith(screen, "DZHWK49.ZIP"));
    const auto known = Foregrounds(LineWith(screen, "HDQJK9.ARJ"));
    ASSERT_GE(version.size(), 40u) << screen;
    ASSERT_GE(fresh.size(), 40u) << screen;
    ASSERT_GE(selected.size(), 79u) << screen;
    ASSERT_GE(known.size(), 40u) << screen;
    // Name colours: new (yellow) differs from known (magenta); a new version's name is known's.
    EXPECT_NE(fresh[0], known[0]);
    EXPECT_EQ(version[0], known[0]);
    // Size colours: a new version's size (green) differs from a known size (grey); dates the
    // other way round.
    // (columns 17-22 hold the size, 24-31 the date; the new entry's date starts at 23).
    EXPECT_NE(version[18], known[18]);
    EXPECT_NE(version[25], known[25]);
    EXPECT_EQ(fresh[24], known[25]);
    // The selected entry keeps its name colour and gets the mark.
    EXPECT_EQ(selected[0], known[0]);
    EXPECT_TRUE(Contains(LineWith(t->Capture(), "DZHWK49.ZIP"), "\xE2\x97\x84"));
    EXPECT_NE(selected[78], known[78]);
    t->Keys({"M-x"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

TEST(TmuxViewer, LineModeIsRememberedByTheIndex) {
    Viewing v(Sample());
    {
        auto t = v.View({"-V"}, 50);
        ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
        ASSERT_TRUE(ChooseFiftyLines(*t)) << t->Capture();
        ASSERT_TRUE(WaitForWindowRows(*t, 50)) << t->Capture();
        ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
    }
    auto t = v.View({"-V"}, 50);
    ASSERT_TRUE(WaitForWindowRows(*t, 50)) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

TEST(TmuxViewer, MenusAndProductInformation) {
    Viewing v(Sample());
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Keys({"F9"});
    ASSERT_TRUE(t->WaitFor("Open...")) << t->Capture();
    t->Keys({"Right", "Right", "Right", "Right"});
    ASSERT_TRUE(t->WaitFor("Product information")) << t->Capture();
    t->Keys({"p"});
    ASSERT_TRUE(t->WaitFor("Viewer BBS filelist v.3.3")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("Revision 97.3.12 for Linux")) << t->Capture();
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitGone("Viewer BBS filelist v.3.3")) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

TEST(TmuxViewer, ResizeRepaintsAndTooSmallWaits) {
    Viewing v(Sample());
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Resize(70, 20);
    ASSERT_TRUE(t->WaitFor("too small")) << t->Capture();
    t->Resize(80, 25);
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("Viewer BBS filelist")) << t->Capture();
    // In the 43/50 mode the window follows the terminal's height without a key.
    ASSERT_TRUE(ChooseFiftyLines(*t)) << t->Capture();
    t->Resize(80, 40);
    ASSERT_TRUE(WaitForWindowRows(*t, 40)) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

TEST(TmuxViewer, OpeningCompilesAMissingIndexAndUpdatesAnOldOne) {
    ScratchDir dir;
    const fs::path home = dir / "home", list = dir / "FILES.LST";
    fs::create_directories(home);
    WriteFile(list, Sample());
    const std::vector<std::string> env{"TOLVANE_HOME=" + home.string()};
    {
        // No index: the compiler runs in place and ends with the BBS information dialog.
        TmuxTerminal t({TolvaneBin().string(), list.string()}, env, dir.path().string());
        ASSERT_TRUE(t.WaitFor("BBS information edit")) << t.Capture();
        t.Keys({"Enter"});
        ASSERT_TRUE(OpenMainWindow(t, true)) << t.Capture();
        ASSERT_TRUE(LeaveWithF10(t)) << t.Capture();
    }
    // The filelist changed since: the updater runs first and the updated box tells what it found.
    WriteFile(list, ReplaceAllOf(Sample(), "DZHWK49.ZIP",
                                 "NEWONE.ZIP      1,000 01-01-99 [ 1] A new file\r\nDZHWK49.ZIP"));
    TmuxTerminal t({TolvaneBin().string(), "-V", list.string()}, env, dir.path().string());
    ASSERT_TRUE(t.WaitFor("Updated BBS filelist")) << t.Capture();
    EXPECT_TRUE(t.WaitFor("found new files: 1,")) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("F10 exit")) << t.Capture();
    ASSERT_TRUE(LeaveWithF10(t)) << t.Capture();
}

TEST(TmuxViewer, OpeningAFileThatIsNoFilelistReloadsThePreviousOne) {
    Viewing v(Sample());
    WriteFile(v.dir / "NOTLIST.TXT", "just some words\r\nno files here\r\n");
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Keys({"F3"});
    ASSERT_TRUE(t->WaitFor("notlist .txt")) << t->Capture();
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitFor("Press a key for reload prev file")) << t->Capture();
    EXPECT_TRUE(Contains(t->Capture(), "Nothing to do")) << t->Capture();
    t->Keys({"Space"});
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    EXPECT_TRUE(Contains(t->Capture(), "[ FILES.LST ]")) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

TEST(TmuxViewer, FatalTextsOfTheDriver) {
    Viewing v(Sample());
    struct Case {
        std::string name;
        const char* text;
    } cases[] = {
        {(v.dir / "missing.lst").string(), "source filelist name not found"},
        {(v.dir / "FILES.PIN").string(), "filelist name argument missing"},
    };
    for (const Case& c : cases) {
        TmuxTerminal t({TolvaneBin().string(), "-V", c.name}, v.Env(), v.dir.path().string());
        ASSERT_TRUE(t.WaitFor("EXIT=1")) << t.Capture();
        EXPECT_TRUE(Contains(t.Capture(), c.text)) << t.Capture();
    }
    // The viewed filelist is in the filelist database after a view.
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
    EXPECT_TRUE(Contains(ReadFile(v.home / "TOLVANE.LDR"), v.list.string()));
}

TEST(TmuxViewer, ReadyRequestsFromTheViewer) {
    Viewing v(Sample());
    fs::create_directories(v.dir / "out");
    WriteFile(v.dir / "out" / "007b002d.req", "WAITING.ZIP\r\n");
    WriteFile(v.home / "TOLVANE.INI",
              "OUTBOUNDPATH " + (v.dir / "out").string() + "\nBINKLEYSTYLE YES\n");
    auto t = v.View();
    ASSERT_TRUE(OpenMainWindow(*t, true)) << t->Capture();
    t->Keys({"M-r"});
    ASSERT_TRUE(t->WaitFor("WAITING.ZIP")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("WAITING.ZIP")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    ASSERT_TRUE(LeaveWithF10(*t)) << t->Capture();
}

}  // namespace
}  // namespace tolvane::test
