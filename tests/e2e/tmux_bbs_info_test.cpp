// `tolvane -c` in a real terminal (tmux, 80 x 25, TERM=xterm-256color): the BBS information
// dialog that ends an interactive compile, its colours, typing in both layouts, Enter and Esc,
// resizes, a terminal too small, Ctrl-Z, and the terminal as the user gets it back.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

const char* kFilelist =
    "Walnut Hill BBS, FidoNet 2:5020/52\r\n\r\n"
    "FILE1.ZIP    12345 01-01-97 Some description\r\n"
    "FILE2.ARJ    54321 02-02-97 Another file\r\n"
    "FILE3.RAR     4321 03-03-97 Third file\r\n";

class BbsInfoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directory(dir / "home");
        WriteFile(dir / "FILES.LST", kFilelist);
    }
    std::unique_ptr<TmuxTerminal> Start(int columns = 80, int rows = 25, bool jobControl = false) {
        auto t = std::make_unique<TmuxTerminal>(
            std::vector<std::string>{TolvaneBin().string(), "-c", "FILES.LST"},
            std::vector<std::string>{"TOLVANE_HOME=" + (dir / "home").string()},
            dir.path().string(), columns, rows, jobControl);
        EXPECT_TRUE(t->Started());
        return t;
    }
    // The user's terminal after the program: primary screen, cursor shown, no mouse or keypad
    // modes left on, the console lines of the compile in place.
    void ExpectRestored(TmuxTerminal& t) {
        ASSERT_TRUE(t.WaitFor("EXIT=0"));
        EXPECT_EQ(t.Format("#{alternate_on}"), "0");
        EXPECT_EQ(t.Format("#{cursor_flag}"), "1");
        EXPECT_EQ(t.Format("#{mouse_any_flag}#{mouse_sgr_flag}#{keypad_flag}#{keypad_cursor_flag}"),
                  "0000");
        std::string screen = t.Capture();
        EXPECT_NE(screen.find("Filelist compiled."), std::string::npos);
        EXPECT_EQ(screen.find("BBS information edit"), std::string::npos);
    }
    ScratchDir dir;
};

// The rows of the dialog as the 80 x 25 screen shows it.
constexpr int kTop = 7;  // 0-based line of the top frame line

TEST_F(BbsInfoTerminal, DialogFrameLabelsShadowAndColours) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("BBS information edit")) << t->Capture();
    auto lines = t->Lines();
    ASSERT_GT(lines.size(), 24u);
    EXPECT_EQ(lines[kTop],
              "     ┌─[☼]─────────────────── BBS information edit ───────────────────────┐");
    EXPECT_EQ(lines[kTop + 2],
              "     │  BBS name                                                          │");
    EXPECT_EQ(lines[kTop + 3],
              "     │ Files BBS (2:5020/52)                                              │");
    EXPECT_EQ(lines[kTop + 5],
              "     │  BBS fidonet style address                                         │");
    EXPECT_EQ(lines[kTop + 6],
              "     │ 2:5020/52                                                          │");
    EXPECT_EQ(lines[kTop + 8],
              "     └────────────────────────────────────────────────────────────────────┘");
    EXPECT_EQ(lines[24].rfind(" F1 help │ ↑↓, Tab browse │ Enter choose │ ESC cancel │", 0), 0u);
    // Colours: the window white on grey, the title blue on grey, the status line black on grey
    // with red keys, the shadow dark grey on black (xterm 256-colour palette entries of the VGA
    // colours: grey 248, white 231, blue 19, red 124, black 16, dark grey 240).
    std::string colours = t->CaptureColours();
    std::vector<std::string> rows;
    {
        std::istringstream in(colours);
        for (std::string l; std::getline(in, l);) rows.push_back(l);
    }
    ASSERT_GT(rows.size(), 24u);
    auto has = [](const std::string& row, const std::string& what) {
        return row.find(what) != std::string::npos;
    };
    EXPECT_TRUE(has(rows[kTop], "38;5;19")) << rows[kTop];
    EXPECT_TRUE(has(rows[kTop], "48;5;248")) << rows[kTop];
    EXPECT_TRUE(has(rows[kTop + 2], "38;5;231")) << rows[kTop + 2];
    EXPECT_TRUE(has(rows[kTop + 9], "38;5;240")) << rows[kTop + 9];  // the shadow row
    EXPECT_TRUE(has(rows[24], "38;5;124")) << rows[24];
    // the fields in the input-line colours: yellow (focused) and light cyan on bright blue
    EXPECT_TRUE(has(rows[kTop + 3], "48;5;63")) << rows[kTop + 3];
    t->Keys({"Escape"});
    ExpectRestored(*t);
}

TEST_F(BbsInfoTerminal, EnterWritesTheCommentAndTheIndexKeepsTheAddress) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    t->Keys({"C-y"});
    ASSERT_TRUE(t->WaitGone("Files BBS (2:5020/52)"));
    t->Type("Станция Walnut Hill");
    ASSERT_TRUE(t->WaitFor("Станция Walnut Hill")) << t->Capture();
    t->Keys({"Tab"});
    t->Keys({"C-y"});
    ASSERT_TRUE(t->WaitGone("│ 2:5020/52"));
    t->Type("2:5020/abc,52.1");  // letters and ',' are filtered out
    ASSERT_TRUE(t->WaitFor("│ 2:5020/52.1 ")) << t->Capture();
    t->Keys({"Enter"});
    ExpectRestored(*t);
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"),
              "FILES.LST \x91\xe2\xa0\xad\xe6\xa8\xef Walnut Hill\r\n");
    EXPECT_NE(ReadFile(dir / "FILES.PIN").find("2:5020/52.1"), std::string::npos);
}

TEST_F(BbsInfoTerminal, EscLeavesEverythingUntouched) {
    const std::string comments = "OTHER.ZIP Some other file\r\nFILES.LST Old name\r\n";
    WriteFile(dir / "DESCRIPT.ION", comments);
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("│ Old name"));
    t->Type(" and more");
    ASSERT_TRUE(t->WaitFor("Old name and more"));
    t->Keys({"Escape"});
    ExpectRestored(*t);
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), comments);
    EXPECT_NE(ReadFile(dir / "FILES.PIN").find("2:5020/52"), std::string::npos);
}

TEST_F(BbsInfoTerminal, ResizeRepaintsAndATooSmallTerminalSaysSo) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    const std::string original = t->Capture();
    t->Resize(100, 40);
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    ASSERT_EQ(t->Format("#{window_width}x#{window_height}"), "100x40");
    {
        auto lines = t->Lines();
        ASSERT_GE(lines.size(), 25u);
        EXPECT_EQ(lines[kTop].rfind("     ┌─[☼]──────", 0), 0u) << lines[kTop];
        for (const auto& l : lines) EXPECT_LE(l.size(), 80u * 3) << l;  // nothing right of 80
    }
    t->Resize(80, 25);
    ASSERT_TRUE(t->WaitUntil([&](const std::string& s) { return s == original; })) << t->Capture();

    t->Resize(70, 20);
    ASSERT_TRUE(t->WaitFor("Terminal too small: 70 x 20")) << t->Capture();
    EXPECT_TRUE(t->WaitFor("Tolvane needs at least 80 x 25."));
    t->Type("x");  // keys other than Esc do nothing while the screen cannot be shown
    // A second small size first: once the program shows it, the "x" sent before has been read
    // while the screen was still hidden, however late the program got to run.
    t->Resize(72, 21);
    ASSERT_TRUE(t->WaitFor("Terminal too small: 72 x 21")) << t->Capture();
    t->Resize(80, 25);
    ASSERT_TRUE(t->WaitUntil([&](const std::string& s) { return s == original; })) << t->Capture();
    t->Keys({"Escape"});
    ExpectRestored(*t);
}

TEST_F(BbsInfoTerminal, StartingInATooSmallTerminalEscLeavesTheDialogOut) {
    auto t = Start(70, 20);
    ASSERT_TRUE(t->WaitFor("Terminal too small: 70 x 20")) << t->Capture();
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_EQ(t->Format("#{alternate_on}"), "0");
    EXPECT_FALSE(std::filesystem::exists(dir / "DESCRIPT.ION"));
    EXPECT_NE(ReadFile(dir / "FILES.PIN").find("2:5020/52"), std::string::npos);
}

TEST_F(BbsInfoTerminal, CtrlZSuspendsAndTheProgramComesBack) {
    auto t = Start(80, 25, true);
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    const std::string original = t->Capture();
    t->Keys({"C-z"});
    // Stopped: the user's screen is back, as it was, with the cursor.
    ASSERT_TRUE(t->WaitFor("STOPPED=148")) << t->Capture();
    EXPECT_EQ(t->Format("#{alternate_on}"), "0");
    EXPECT_EQ(t->Format("#{cursor_flag}"), "1");
    EXPECT_NE(t->Capture().find("Create: "), std::string::npos);
    // The compile's progress line was erased before the dialog took the screen.
    EXPECT_EQ(t->Capture().find("% complete"), std::string::npos) << t->Capture();
    // "fg": the dialog comes back exactly and takes keys again.
    WriteFile(dir / ".resume", "");
    ASSERT_TRUE(t->WaitUntil([&](const std::string& s) { return s == original; })) << t->Capture();
    t->Type("!");
    ASSERT_TRUE(t->WaitFor("(2:5020/52)!"));
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_EQ(t->Format("#{alternate_on}"), "0");
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), "FILES.LST Files BBS (2:5020/52)!\r\n");
}

// SGR mouse reports as xterm sends them: a click on the close box acts as Esc; one on the
// status line's "ESC cancel" too; a press there released elsewhere does nothing.
TEST_F(BbsInfoTerminal, MouseClicksReachTheKeyMap) {
    const std::string comments = "FILES.LST Old name\r\n";
    WriteFile(dir / "DESCRIPT.ION", comments);
    struct Case {
        const char* bytes;
    };
    const Case cases[] = {
        {"\x1b[<0;9;8M\x1b[<0;9;8m"},      // "[☼]" on the frame's top line (row 8, columns 8-10)
        {"\x1b[<0;45;25M\x1b[<0;45;25m"},  // "ESC cancel" on the status line
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "FILES.PIN");
        auto t = Start(80, 25, true);
        ASSERT_TRUE(t->WaitFor("│ Old name"));
        t->Bytes("\x1b[<0;9;8M\x1b[<0;30;12m");  // pressed on the close box, released elsewhere
        t->Type("!");
        ASSERT_TRUE(t->WaitFor("│ Old name!")) << t->Capture();
        t->Bytes(c.bytes);
        ASSERT_TRUE(t->WaitFor("STOPPED=0")) << t->Capture();
        EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), comments);
    }
}

// A paste of several lines goes into the field as one line and presses no Enter.
TEST_F(BbsInfoTerminal, PastedLinesDoNotPressEnter) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    t->Keys({"C-y"});
    ASSERT_TRUE(t->WaitGone("Files BBS (2:5020/52)"));
    t->Options({"set-buffer", "-b", "clip", "Walnut Hill\nStation\n"});
    t->Options({"paste-buffer", "-p", "-b", "clip", "-t", "0"});
    ASSERT_TRUE(t->WaitFor("│ Walnut Hill Station ")) << t->Capture();
    EXPECT_NE(t->Capture().find("BBS information edit"), std::string::npos);
    t->Keys({"Enter"});
    ExpectRestored(*t);
    EXPECT_EQ(ReadFile(dir / "DESCRIPT.ION"), "FILES.LST Walnut Hill Station\r\n");
}

// Ended by a signal, the program still gives the terminal back.
TEST_F(BbsInfoTerminal, SignalsRestoreTheTerminal) {
    struct Case {
        const char* key;    // sent as a key, or
        const char* bytes;  // sent as raw terminal bytes, or
        int signal;         // sent with kill()
        const char* exit;
    };
    // The program runs as a job of an interactive shell, so that Ctrl-C reaches only the program.
    const Case cases[] = {
        {"C-c", nullptr, 0, "STOPPED=130"},
        {nullptr, "\x1b[99;5u", 0, "STOPPED=130"},  // Ctrl-C as a kitty-protocol terminal sends it
        {nullptr, nullptr, SIGTERM, "STOPPED=143"},
        {nullptr, nullptr, SIGHUP, "STOPPED=129"},
    };
    WriteFile(dir / "home" / "TOLVANE.INI", "LOGFILE &EXECUTE\r\n");
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "FILES.PIN");
        std::filesystem::remove(dir / "home" / "TOLVANE.LOG");
        auto t = Start(80, 25, true);
        ASSERT_TRUE(t->WaitFor("BBS information edit"));
        if (c.key)
            t->Keys({c.key});
        else if (c.bytes)
            t->Bytes(c.bytes);
        else
            kill(t->ProgramPid(), c.signal);
        ASSERT_TRUE(t->WaitFor(c.exit)) << c.exit << "\n" << t->Capture();
        EXPECT_EQ(t->Format("#{alternate_on}#{cursor_flag}#{mouse_any_flag}#{keypad_flag}"), "0100")
            << c.exit;
        EXPECT_NE(t->Capture().find("Create: "), std::string::npos) << c.exit;
        // The log still gets its exit line with the signal's code.
        std::string code = std::string(c.exit).substr(8);
        EXPECT_NE(ReadFile(dir / "home" / "TOLVANE.LOG").find("#" + code), std::string::npos)
            << c.exit;
    }
}

TEST_F(BbsInfoTerminal, GarbageInputAndAFloodDoNotHurt) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("BBS information edit"));
    // Broken sequences, invalid UTF-8, a mouse report far outside the grid, a click on nothing.
    t->Bytes(
        "\x1b[1;5\x1b[<0;200;90M\x1b[<0;200;90m\xff\xfe\xc3\x1b[999999999~\x1b[<0;3;3M\x1b[<0;3;"
        "3m");
    std::string flood(3000, 'z');
    t->Type(flood);
    ASSERT_TRUE(t->WaitFor("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")) << t->Capture();
    t->Keys({"Escape"});
    ExpectRestored(*t);
    EXPECT_FALSE(std::filesystem::exists(dir / "DESCRIPT.ION"));
}

TEST_F(BbsInfoTerminal, WithoutATerminalTheDialogIsLeftOut) {
    auto r = RunProcess(TolvaneBin(), {"-c", "FILES.LST"}, "",
                        {"TOLVANE_HOME=" + (dir / "home").string()}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Filelist compiled."), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "DESCRIPT.ION"));
}

}  // namespace
}  // namespace tolvane::test
