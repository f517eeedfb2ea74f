// Archived filelists in the real terminal: the browser, extraction by the real unpacker, the
// viewer on the extracted filelist, the same member found again without the browser, the
// overwrite question, Alt-P, Alt-D and a hanging unpacker ended with Ctrl-C.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// A scratch folder holding FILES.ZIP, with LISTS/FILES.LST and README.TXT inside, and a separate
// settings folder. `home` and `work` are built from `dir`, so `dir` must stay declared before
// them. Tests create the terminal after this struct, so it is destroyed before the folder is.
struct ArchiveHome {
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path work = dir / "work";
    // Bytes of the filelist as packed, kept for comparison with the extracted copy.
    std::string list;
    // `extraSettings` is appended to TOLVANE.INI as it stands, so each setting must end with its
    // own newline. The LOGFILE line is what gives Log() something to read.
    explicit ArchiveHome(const std::string& extraSettings = {}) {
        fs::create_directories(home);
        fs::create_directories(work / "LISTS");
        WriteFile(home / "TOLVANE.INI", "LOGFILE &EXECUTE\n" + extraSettings);
        fs::copy_file(SourceDir() / "samples/FILES.LST", work / "LISTS/FILES.LST");
        list = ReadFile(work / "LISTS/FILES.LST");
        WriteFile(work / "README.TXT", "read me\n");
        // zip runs inside `work`, so the members get relative names and the browser's root shows
        // LISTS and README.TXT. A constructor cannot use ASSERT_*, which returns from the
        // function, so the result goes into `ok` for the test to check.
        ok = RunProcess("/usr/bin/zip", {"-q", "-r", "FILES.ZIP", "LISTS", "README.TXT"}, {}, {},
                        work)
                 .exitCode == 0;
        // With the originals gone, a README.TXT or FILES.LST found in `work` later must come from
        // an unpacker or from the test itself.
        fs::remove_all(work / "LISTS");
        fs::remove(work / "README.TXT");
    }
    // Starts in `work`, so "FILES.ZIP" can be given as a bare name and extracted files are looked
    // for there. SHELL is fixed so that the shell tests do not depend on the user's own login
    // shell.
    std::unique_ptr<TmuxTerminal> Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TmuxTerminal>(
            argv, std::vector<std::string>{"TOLVANE_HOME=" + home.string(), "SHELL=/bin/sh"},
            work.string(), 80, 30);
    }
    // Tests read this after the text they wait for has appeared, mostly after EXIT=, so that the
    // closing entries are included.
    std::string Log() const { return ReadFile(home / "TOLVANE.LOG"); }
    bool ok = false;
};

// Each test does the skipping itself, because GTEST_SKIP only returns from the function it stands
// in.
bool Usable() {
    return access("/usr/bin/tmux", X_OK) == 0 && access("/usr/bin/zip", X_OK) == 0 &&
           access("/usr/bin/unzip", X_OK) == 0;
}

// From the browser's root to the viewer on LISTS/FILES.LST (a first view compiles it and asks
// for the BBS information).
void PickFilelist(const TmuxTerminal& t) {
    // A failed ASSERT here leaves only this helper; the calling test runs on and fails at its own
    // next wait.
    ASSERT_TRUE(t.WaitFor("Zip/FILES.ZIP:/*.*")) << t.Capture();
    // Home puts the cursor on "..", so one Down reaches LISTS wherever the cursor stood before,
    // for example after coming back up from that folder.
    t.Keys({"Home", "Down", "Enter"});
    ASSERT_TRUE(t.WaitFor("Zip/FILES.ZIP:/LISTS/*.*")) << t.Capture();
    t.Keys({"Home", "Down", "Enter"});
}

// Accepts both dialogs of a first compile unchanged and returns once the viewer's status line is
// up, so that the next key goes to the viewer. A filelist already compiled shows neither dialog
// and must not be passed through here.
void PassBbsInformation(const TmuxTerminal& t) {
    ASSERT_TRUE(t.WaitFor("BBS information edit")) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("New BBS filelist")) << t.Capture();
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor("F10 exit")) << t.Capture();
}

TEST(TmuxArchives, BrowseExtractViewAndCleanUp) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ArchiveHome h;
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    ASSERT_TRUE(t->WaitFor("Zip/FILES.ZIP:/*.*")) << t->Capture();
    const std::string root = t->Capture();
    // File names appear in lower case, padded to eight columns before the dot: "readme" gets two
    // blanks here, "files" three further down. Directories keep their capitals.
    for (const char* text : {"..             Return", "LISTS          Directory", "readme  .txt",
                             "(0%)", "F1 help", "Enter choose", "ESC cancel"})
        EXPECT_NE(root.find(text), std::string::npos) << text << "\n" << root;
    // Down to LISTS and back with ".", then in again.
    t->Keys({"Down", "Enter"});
    // The text beside ".." tells the levels apart: "Up-Dir" inside a folder, "Return" at the root.
    ASSERT_TRUE(t->WaitFor("..             Up-Dir")) << t->Capture();
    EXPECT_NE(t->Capture().find("files   .lst"), std::string::npos) << t->Capture();
    t->Type(".");
    ASSERT_TRUE(t->WaitFor("..             Return")) << t->Capture();
    PickFilelist(*t);
    PassBbsInformation(*t);
    // The member was LISTS/FILES.LST but lands directly in `work`, without its folder.
    EXPECT_TRUE(fs::exists(h.work / "FILES.LST"));
    // Alt-P lists the extracted file.
    t->Keys({"M-p"});
    ASSERT_TRUE(t->WaitFor("Unpacked files list")) << t->Capture();
    EXPECT_NE(t->Capture().find((h.work / "FILES.LST").string()), std::string::npos);
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitGone("Unpacked files list")) << t->Capture();
    // Alt-D: the shell on the user's screen, `exit` gives the viewer back intact.
    t->Keys({"M-d"});
    ASSERT_TRUE(t->WaitFor("Type EXIT for return to viewer BBS filelist...")) << t->Capture();
    t->Type("echo shell-was-here\n");
    ASSERT_TRUE(t->WaitFor("shell-was-here")) << t->Capture();
    t->Type("exit\n");
    ASSERT_TRUE(t->WaitFor("Viewer BBS filelist")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    // The shell's output belongs to the user's screen and must not show through the repainted
    // viewer.
    EXPECT_EQ(t->Capture().find("shell-was-here"), std::string::npos) << t->Capture();
    // Esc asks whether to delete the unpacked file: Yes.
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Delete unpacked file(s)?")) << t->Capture();
    t->Type("y");
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_FALSE(fs::exists(h.work / "FILES.LST"));
    const std::string log = h.Log();
    // For unzip, -C matches names regardless of case, -o overwrites without asking, which would
    // otherwise wait for an answer, and -j drops the folder part.
    for (const char* text : {"View ARC file: ", "Exec  : /usr/bin/unzip -C -o -j ",
                             "Return code: 0", "Delete unpacked file\r\n"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;

    // A second run finds the same member again through TOLVANE.LDR, without the browser; F10
    // leaves, and the extracted file is gone after the end.
    auto again = h.Run({"FILES.ZIP"});
    ASSERT_TRUE(again->WaitFor("F10 exit")) << again->Capture();
    // PassBbsInformation is not called in this run: the index from the first one is still there,
    // so the viewer opens directly.
    EXPECT_EQ(again->Capture().find("Zip/FILES.ZIP"), std::string::npos);
    EXPECT_TRUE(fs::exists(h.work / "FILES.LST"));
    again->Keys({"F10"});
    ASSERT_TRUE(again->WaitFor("EXIT=0")) << again->Capture();
    EXPECT_FALSE(fs::exists(h.work / "FILES.LST"));
}

TEST(TmuxArchives, OverwriteQuestionAndCtrlF10KeepsTheFile) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ArchiveHome h;
    ASSERT_TRUE(h.ok);
    // Lower case on purpose: the question must come up although the member is spelled FILES.LST.
    WriteFile(h.work / "files.lst", "the user's own list\r\n");
    {
        // The block ends the first terminal before the second run starts on the same files.
        auto t = h.Run({"FILES.ZIP"});
        PickFilelist(*t);
        ASSERT_TRUE(t->WaitFor("File already exists. Overwrite ?")) << t->Capture();
        const std::string box = t->Capture();
        for (const char* text : {"FILES.LST", "ARCHIV:", "DISK  :", "Yes", "No", "Cancel",
                                 "Y overwrite", "N do not overwrite"})
            EXPECT_NE(box.find(text), std::string::npos) << text << "\n" << box;
        // Cancel leaves the program with no filelist to view, hence exit code 1 and the
        // missing-argument message.
        t->Keys({"Escape"});
        ASSERT_TRUE(t->WaitFor("EXIT=1")) << t->Capture();
        EXPECT_NE(t->Capture().find("Filelist name argument missing"), std::string::npos);
        EXPECT_EQ(ReadFile(h.work / "files.lst"), "the user's own list\r\n");
    }
    auto t = h.Run({"FILES.ZIP"});
    PickFilelist(*t);
    ASSERT_TRUE(t->WaitFor("File already exists. Overwrite ?")) << t->Capture();
    t->Type("y");
    PassBbsInformation(*t);
    // On a case-sensitive file system this is another name than the files.lst written above, so
    // the comparison is with a newly extracted file.
    EXPECT_EQ(ReadFile(h.work / "FILES.LST"), h.list);
    // Ctrl-F10 leaves and keeps the unpacked file.
    t->Keys({"C-F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_TRUE(fs::exists(h.work / "FILES.LST"));
}

TEST(TmuxArchives, AHangingUnpackerEndsWithCtrlC) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ScratchDir tools;
    const fs::path hang = tools / "hang.sh";
    // The echo gives the test something to wait for, so Ctrl-C is not sent before the script runs.
    // With exec, sleep replaces the shell and takes the signal itself.
    WriteFile(hang, "#!/bin/sh\necho hanging\nexec sleep 600\n");
    chmod(hang.c_str(), 0755);
    ArchiveHome h("UNPACKZIP " + hang.string() + " -x\n");
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    PickFilelist(*t);
    ASSERT_TRUE(t->WaitFor("hanging")) << t->Capture();
    t->Keys({"C-c"});
    // 130 is 128 + 2, the shell convention for a process ended by SIGINT.
    ASSERT_TRUE(t->WaitFor("Unpacker return error (#130)")) << t->Capture();
    t->Keys({"Enter"});
    // Exit code 1, not 130: Ctrl-C ended the unpacker, while tolvane went on to its own error
    // exit.
    ASSERT_TRUE(t->WaitFor("EXIT=1")) << t->Capture();
    EXPECT_NE(t->Capture().find("Filelist name argument missing"), std::string::npos);
    EXPECT_NE(h.Log().find("Return code: 130"), std::string::npos) << h.Log();
}

TEST(TmuxArchives, UnpackersThatFailGiveNoFilelist) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ScratchDir tools;
    const fs::path other = tools / "other.sh";  // writes some other file and succeeds
    WriteFile(other, "#!/bin/sh\necho other > OTHER.TXT\n");
    chmod(other.c_str(), 0755);
    const fs::path fails = tools / "fails.sh";
    WriteFile(fails, "#!/bin/sh\nexit 3\n");
    chmod(fails.c_str(), 0755);
    struct Case {
        std::string setting;
        // Null when the unpacker reports success but the chosen member is not there; no message
        // box is then expected, and no Enter is sent.
        const char* message;
    } cases[] = {
        {"UNPACKZIP no-such-unpacker-here -x\n", "Unpacker not found"},
        {"UNPACKZIP " + other.string() + "\n", nullptr},
        {"UNPACKZIP " + fails.string() + "\n", "Unpacker return error (#3)"},
    };
    for (const auto& c : cases) {
        // A new home for each case, so no index, log or extracted file carries over.
        ArchiveHome h(c.setting);
        ASSERT_TRUE(h.ok);
        auto t = h.Run({"FILES.ZIP"});
        PickFilelist(*t);
        if (c.message) {
            ASSERT_TRUE(t->WaitFor(c.message)) << c.setting << t->Capture();
            t->Keys({"Enter"});
        }
        ASSERT_TRUE(t->WaitFor("EXIT=1")) << c.setting << t->Capture();
        EXPECT_NE(t->Capture().find("Filelist name argument missing"), std::string::npos)
            << c.setting << t->Capture();
        // What an unpacker wrote besides is not the program's to delete.
        if (!c.message) {
            // The script writes to a relative path, so this also shows that the unpacker runs in
            // `work`.
            EXPECT_TRUE(fs::exists(h.work / "OTHER.TXT"));
        }
    }
}

TEST(TmuxArchives, UserShellRunsItsCommandLine) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    // The comma separates the command from its menu label; the log check below expects the command
    // without the label.
    ArchiveHome h("USERDOSSHELL touch user-shell-ran && exit 0,~T~est shell\n");
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    PickFilelist(*t);
    PassBbsInformation(*t);
    t->Keys({"M-n"});
    // The command prints nothing, so the wait ignores the screen text and polls for the file that
    // touch creates.
    ASSERT_TRUE(t->WaitUntil([&](const std::string&) {
        return fs::exists(h.work / "user-shell-ran");
    })) << t->Capture();
    // F10 must not be sent until the viewer has the terminal back from the shell.
    ASSERT_TRUE(t->WaitFor("F10 exit")) << t->Capture();
    t->Keys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    EXPECT_NE(h.Log().find("sh -c 'touch user-shell-ran && exit 0'\r\n"), std::string::npos)
        << h.Log();
    EXPECT_NE(t->Capture().find("Processing status"), std::string::npos) << t->Capture();
}

TEST(TmuxArchives, DelInTheUnpackedFilesWindowKeepsTheFile) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ArchiveHome h;
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    PickFilelist(*t);
    PassBbsInformation(*t);
    t->Keys({"M-p"});
    ASSERT_TRUE(t->WaitFor("Unpacked files list")) << t->Capture();
    t->Keys({"DC"});  // Del: the only entry goes, the window with it
    ASSERT_TRUE(t->WaitGone("Unpacked files list")) << t->Capture();
    t->Keys({"M-p"});
    ASSERT_TRUE(t->WaitFor("File unpacked list is null")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("File unpacked list is null")) << t->Capture();
    t->Keys({"Escape"});  // no " Delete? " question: the list is empty
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    // Del took the file off the program's list without touching the disk, so the clean-up at exit
    // no longer covers it.
    EXPECT_TRUE(fs::exists(h.work / "FILES.LST"));
}

TEST(TmuxArchives, AFatalErrorStillDeletesTheUnpackedFile) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ArchiveHome h;
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    ASSERT_TRUE(t->WaitFor("Zip/FILES.ZIP:/*.*")) << t->Capture();
    t->Keys({"End", "Enter"});  // README.TXT: no filelist, the viewer ends with an error
    ASSERT_TRUE(t->WaitFor("EXIT=1")) << t->Capture();
    EXPECT_FALSE(fs::exists(h.work / "README.TXT"));
    // The missing file alone would also fit a run that extracted nothing; this log entry shows
    // that it was deleted.
    EXPECT_NE(h.Log().find("Delete unpacked file\r\n"), std::string::npos) << h.Log();
}

// The process of the pane running `program` (a child of the pane's shell).
pid_t ChildRunning(const TmuxTerminal& t, const std::string& program) {
    // The text may end in a newline, so the parent's number is compared below both with and
    // without one.
    const std::string pane = t.Format("#{pane_pid}");
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only the all-digit entries of /proc are processes; names such as "self" or "meminfo" are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string pid, comm, state, ppid;
        // The stat line begins "pid (comm) state ppid". A name with a blank shifts the fields: "77
        // (tmux: server) S 1" puts "S" into `ppid`, which matches no pane. A process that has
        // ended meanwhile leaves the strings empty.
        stat >> pid >> comm >> state >> ppid;
        std::ifstream cmd(e.path() / "cmdline");
        std::string first;
        // Arguments in cmdline are separated by NUL bytes, so this reads the program path alone.
        std::getline(cmd, first, '\0');
        if (ppid + "\n" == pane || ppid == pane)
            if (first == program) return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

TEST(TmuxArchives, SigtermStillDeletesTheUnpackedFile) {
    if (!Usable()) GTEST_SKIP() << "tmux, zip or unzip missing";
    ArchiveHome h;
    ASSERT_TRUE(h.ok);
    auto t = h.Run({"FILES.ZIP"});
    PickFilelist(*t);
    PassBbsInformation(*t);
    // Makes sure the file is there first, so that its absence after the signal means a deletion.
    ASSERT_TRUE(fs::exists(h.work / "FILES.LST"));
    const pid_t pid = ChildRunning(*t, TolvaneBin().string());
    // Guards the kill below: a pid of -1 would send SIGTERM to every process the user may signal.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Only the end of the program matters here, so no exit code is given.
    ASSERT_TRUE(t->WaitFor("EXIT=")) << t->Capture();
    EXPECT_FALSE(fs::exists(h.work / "FILES.LST"));
}

}  // namespace
}  // namespace tolvane::test
