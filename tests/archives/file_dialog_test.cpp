// The file-selection dialog, the comment editor, Del, the disk information window and the
// save-as dialog on the headless screen, over real directories on disk.
#include "archives/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "frame/program_paths.h"
#include "frame/settings.h"
#include "platform/headless/headless_terminal.h"
#include "platform/sys/directory.h"
#include "support/test_env.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/golden_snapshot.h"
#include "ui/screen.h"

namespace tolvane::archives {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Drives the dialogs through a scripted terminal: a test queues its keys first, then makes the
// blocking call, which consumes them. Each script therefore has to end with a key that closes the
// dialog, or an idle task must supply it once the script has run out.
class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame::Config() = frame::Settings{};
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::SetWindow(1, 1, 80, 25);
        term.Grid().Fill({' ', 0x07});
        home = platform::CurrentDirectory();
        // Resolves symbolic links in the scratch path, so that comparisons with the reported
        // current directory do not depend on how the path was spelt.
        root = fs::canonical(scratch.path()).string();
        fs::create_directories(scratch / "lists" / "docs");
        fs::create_directories(scratch / "lists" / "bin");
        fs::create_directories(scratch / "prog");
        // These four files hold 7, 7, 6 and 5 bytes, the 25 that the disk information test
        // expects.
        WriteFile(scratch / "lists" / "FILES.LST", "files\r\n");
        WriteFile(scratch / "lists" / "other.lst", "other\r\n");
        WriteFile(scratch / "lists" / "readme.txt", "text\r\n");
        WriteFile(scratch / "lists" / "notes.doc", "doc\r\n");
        WriteFile(scratch / "lists" / "docs" / "inner.txt", "inner\r\n");
        frame::SetProgramPathsForTest(root + "/prog/", "TOLVANE", root + "/prog/tolvane");
        ASSERT_TRUE(platform::ChangeDirectory(root + "/lists"));
    }
    // The browser may hold references to locals of the finished test and the terminal is a member
    // of the fixture, so both are detached before they can dangle.
    void TearDown() override {
        SetArchiveBrowser(nullptr);
        platform::ChangeDirectory(home);
        ui::AttachTerminal(nullptr);
    }
    void Type(const std::string& text) { term.Type(text); }

    platform::HeadlessTerminal term;
    test::ScratchDir scratch;
    std::string home, root;
};

TEST_F(FileDialogTest, ListsTheDirectoryAndChoosesAFileInASubdirectory) {
    test::ScreenSnapshot shot(term);
    // Rows: files without comment (files.lst, other.lst), directories (BIN, DOCS), Up-Dir.
    term.PushKeys({ui::kDown, ui::kDown, ui::kDown, ui::kDown, ui::kEnter});  // DOCS
    // DOCS is the fifth row with these masks (files.lst, other.lst, readme.txt, BIN, DOCS), hence
    // four Downs. Inside it inner.txt is the first row, so one Enter takes it.
    term.PushKey(ui::kEnter);                                                 // inner.txt
    const std::string chosen = ChooseFile("*.lst,*.TXT", false);
    EXPECT_EQ(chosen, root + "/lists/docs/inner.txt");
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists/docs");  // the picker stays there
    ASSERT_TRUE(shot.taken);
    // Rows count from 1. The snapshot holds the first listing, before DOCS is entered; masks and
    // directory rows appear in upper case and file rows in lower, whatever their case on disk.
    EXPECT_NE(shot.Row(4).find(root + "/lists/*.LST,*.TXT"), std::string::npos) << shot.Row(4);
    EXPECT_NE(shot.Row(5).find("files   .lst           7"), std::string::npos) << shot.Row(5);
    EXPECT_NE(shot.Row(6).find("other   .lst           7"), std::string::npos);
    EXPECT_NE(shot.Row(7).find("readme  .txt           6"), std::string::npos);
    EXPECT_NE(shot.Row(8).find("BIN            Directory"), std::string::npos);
    EXPECT_NE(shot.Row(9).find("DOCS           Directory"), std::string::npos);
    EXPECT_NE(shot.Row(10).find("..             Up-Dir"), std::string::npos);
    EXPECT_EQ(shot.Row(11).find("notes"), std::string::npos);
    EXPECT_NE(shot.Row(25).find("Alt-I info"), std::string::npos) << shot.Row(25);
}

TEST_F(FileDialogTest, EscAndTheRestoreFlagPutTheDirectoryBack) {
    // PgDn lands on the last row, which is Up-Dir. Cancelling restores the directory even with the
    // flag false; the flag matters only after a choice.
    term.PushKeys({ui::kPgDn, ui::kEnter, ui::kEsc});  // Up-Dir, then cancel
    EXPECT_EQ(ChooseFile("*.lst", false), "");
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists");
    term.PushKeys({ui::kPgDn, ui::kEnter, ui::kEnd, ui::kEnter, ui::kEsc});  // up twice, cancel
    ChooseFile("*.lst", true);
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists");
    // "." goes up, "/" to the root: the title shows where the list is.
    test::IdleSnapshot shot(term, ui::kEsc);
    term.PushKey(0x342E);  // '.'
    ChooseFile("*.lst", false);
    EXPECT_NE(shot.dump.find(root + "/*.LST"), std::string::npos);
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists");
}

TEST_F(FileDialogTest, TheFirstMaskNamesTheDirectory) {
    term.PushKey(ui::kEnter);
    // Only the directory of the first mask is opened; /elsewhere need not exist. The true flag
    // puts lists back although a file was chosen.
    EXPECT_EQ(ChooseFile(root + "/lists/docs/*.txt,/elsewhere/*.lst", true),
              root + "/lists/docs/inner.txt");
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists");
}

TEST_F(FileDialogTest, ArchivesJoinTheListAndCtrlEnterTakesTheArchiveItself) {
    WriteFile(scratch / "lists" / "ARC.ZIP", "PK\x03\x04");
    int browsed = 0;
    // The first archive call yields nothing, which keeps the list open; the next one fills chosen,
    // and the dialog returns that path although no FROM.LST exists on disk. The captures by
    // reference are why TearDown has to remove the browser.
    SetArchiveBrowser([&](const std::string& path, std::string& chosen) {
        if (path.find(".ZIP") == std::string::npos) return ArchiveChoice::kNotArchive;
        ++browsed;
        EXPECT_EQ(path, root + "/lists/ARC.ZIP");
        if (browsed == 1) return ArchiveChoice::kNothing;
        chosen = root + "/lists/FROM.LST";
        return ArchiveChoice::kExtracted;
    });
    // Rows: arc.zip, files.lst, ...: Enter browses (nothing), Ctrl-Enter takes it.
    term.PushKeys({ui::kEnter, ui::kCtrlEnter});
    EXPECT_EQ(ChooseFile("*.lst", true), root + "/lists/ARC.ZIP");
    term.PushKey(ui::kEnter);
    EXPECT_EQ(ChooseFile("*.lst", true), root + "/lists/FROM.LST");
    EXPECT_EQ(browsed, 2);
    // With the setting off, ARC.ZIP no longer joins the *.lst rows, so the first row is files.lst.
    frame::Config().viewDirArchive = false;
    term.PushKey(ui::kEnter);
    EXPECT_EQ(ChooseFile("*.lst", true), root + "/lists/FILES.LST");
}

TEST_F(FileDialogTest, InsRewritesTheCommentFileAndLeavesNoTemporary) {
    // Both lines for other.lst have to change, whatever their case, and the two blank lines go.
    WriteFile(scratch / "lists" / "FILES.BBS",
              "OTHER.LST old comment\r\n\r\nREADME.TXT keep\r\n  \r\nother.lst second line\r\n");
    WriteFile(scratch / "lists" / "FILES.$$$", "someone else's");
    test::ScreenSnapshot shot(term);
    // Rows: files.lst, other.lst (FILES.BBS), readme.txt (FILES.BBS), ...
    term.PushKeys({ui::kDown, ui::kIns, ui::kCtrlY});
    Type("brand new");
    term.PushKeys({ui::kEnter, ui::kEsc});
    ChooseFile("*.lst,*.txt", false);
    EXPECT_EQ(ReadFile(scratch / "lists" / "FILES.BBS"),
              "OTHER.LST brand new\r\nREADME.TXT keep\r\nOTHER.LST brand new\r\n");
    EXPECT_EQ(ReadFile(scratch / "lists" / "FILES.$$$"), "someone else's");
    for (const auto& e : fs::directory_iterator(scratch / "lists"))
        EXPECT_EQ(e.path().filename().string().find(".FILES"), std::string::npos) << e.path();
    // The old comment came from FILES.BBS, so the new one goes back there instead of into a fresh
    // DESCRIPT.ION.
    EXPECT_FALSE(fs::exists(scratch / "lists" / "DESCRIPT.ION"));
}

TEST_F(FileDialogTest, CommentEditorLayoutAndGlobalComment) {
    // The editor as it waits; then Esc (nothing is written) and Esc for the list.
    struct TwoEsc : test::IdleSnapshot {
        using IdleSnapshot::IdleSnapshot;
        // Two windows are open, so two Esc are needed: the base class sends the first for the
        // editor and this adds the second for the list. The guard makes that happen once, after
        // the queued keys are used up.
        void OnWait() override {
            if (taken || !term.ScriptDone()) return;
            IdleSnapshot::OnWait();
            term.PushKey(ui::kEsc);
        }
    } shot(term, ui::kEsc);
    term.PushKeys({ui::kDown, ui::kDown, ui::kDown, ui::kIns});
    ChooseFile("*.lst", false);  // the DOCS row (files.lst, other.lst, BIN, DOCS)
    ASSERT_TRUE(shot.taken);
    EXPECT_NE(shot.dump.find("Edit comment for directory docs"), std::string::npos);
    EXPECT_NE(shot.dump.find("Insert comment for directory"), std::string::npos);
    EXPECT_NE(shot.dump.find("(\xe2\x99\xa6) Local comment"), std::string::npos);
    EXPECT_NE(shot.dump.find("( ) Global comment"), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch / "lists" / "FILES.BBS"));

    // A new call starts on files.lst. The snapshot object still exists but is already taken, so it
    // adds no keys and the script brings its own Esc.
    term.PushKeys({ui::kIns, ui::kAltG});
    Type("everywhere");
    // The second Ins saves it unchanged, the third empties it: neither writes anything.
    term.PushKeys({ui::kEnter, ui::kIns, ui::kEnter, ui::kIns, ui::kCtrlY, ui::kEnter, ui::kEsc});
    ChooseFile("*.lst", false);
    EXPECT_EQ(ReadFile(scratch / "prog" / "FILES.BBS"), "FILES.LST everywhere\r\n");
    EXPECT_FALSE(fs::exists(scratch / "lists" / "FILES.BBS"));
}

TEST_F(FileDialogTest, InsOnTheParentRowDoesNothingAndAReadOnlyFileIsReported) {
    // If Ins opened an editor here, the one Esc would close that and leave the list waiting.
    term.PushKeys({ui::kEnd, ui::kIns, ui::kEsc});
    ChooseFile("*.lst", false);
    EXPECT_TRUE(term.ScriptDone());

    WriteFile(scratch / "lists" / "DESCRIPT.ION", "FILES.LST locked\r\n");
    ::chmod((scratch / "lists" / "DESCRIPT.ION").c_str(), 0444);
    // Rows: other.lst, files.lst (with its DESCRIPT.ION comment), BIN, DOCS, Up-Dir.
    term.PushKeys({ui::kDown, ui::kIns});
    Type(" more");
    term.PushKey(ui::kEnter);
    struct MessageShown : ui::IdleTask {
        explicit MessageShown(platform::HeadlessTerminal& t) : term(t) {
            ui::RegisterIdleTask(this);
        }
        ~MessageShown() override { ui::UnregisterIdleTask(this); }
        // Waits until the script is used up, which is when the message stands on the screen; the
        // filled dump keeps later calls from sending the keys again.
        void OnWait() override {
            if (!term.ScriptDone() || !dump.empty()) return;
            dump = term.Dump();
            term.PushKeys({ui::kEnter, ui::kEsc});  // the message, then the list
        }
        platform::HeadlessTerminal& term;
        std::string dump;
    } message(term);
    ChooseFile("*.lst", false);
    ::chmod((scratch / "lists" / "DESCRIPT.ION").c_str(), 0644);
    EXPECT_NE(message.dump.find("Can't write comment into DESCRIPT.ION (read-only)"),
              std::string::npos)
        << message.dump;
    EXPECT_EQ(ReadFile(scratch / "lists" / "DESCRIPT.ION"), "FILES.LST locked\r\n");
    // A failed write does not move on to the other comment file.
    EXPECT_FALSE(fs::exists(scratch / "lists" / "FILES.BBS"));
}

TEST_F(FileDialogTest, DelKeepsTheCursorOnTheSameItem) {
    WriteFile(scratch / "lists" / "c.lst", "c");
    WriteFile(scratch / "lists" / "d.lst", "d");
    // Rows: c.lst, d.lst, files.lst, other.lst, BIN, DOCS, Up-Dir.
    term.PushKeys({ui::kDown, ui::kDown, ui::kDel, ui::kEnter});  // delete files.lst
    term.PushKey(ui::kEnter);                                     // the third row now: other.lst
    // Deleting the third of seven rows leaves the cursor on row three, now other.lst; a cursor
    // reset to the top would give c.lst.
    EXPECT_EQ(ChooseFile("*.lst", true), root + "/lists/other.lst");
    EXPECT_FALSE(fs::exists(scratch / "lists" / "FILES.LST"));

    // An empty directory goes; one with files cannot be deleted and says so.
    test::ScreenSnapshot shot(term);
    term.PushKeys({ui::kDown, ui::kDown, ui::kDown, ui::kDel, ui::kEnter});  // BIN
    term.PushKeys({ui::kDown, ui::kDown, ui::kDown, ui::kDel, ui::kEnter});  // DOCS (not empty)
    term.PushKeys({ui::kEsc, ui::kEsc});
    ChooseFile("*.lst", true);
    EXPECT_FALSE(fs::exists(scratch / "lists" / "bin"));
    EXPECT_TRUE(fs::exists(scratch / "lists" / "docs"));
}

TEST_F(FileDialogTest, DiskInformationCountsTheDirectory) {
    test::IdleSnapshot shot(term, ui::kEsc);
    ShowDiskInformation();
    ASSERT_TRUE(shot.taken);
    // docs and bin, and the parent directory.
    EXPECT_NE(shot.dump.find("3 directories"), std::string::npos) << shot.dump;
    // FILES.LST, other.lst, readme.txt and notes.doc count; docs/inner.txt does not, as
    // subdirectories are not entered.
    EXPECT_NE(shot.dump.find("4 files"), std::string::npos);
    EXPECT_NE(shot.dump.find("25 bytes used"), std::string::npos);
    EXPECT_NE(shot.dump.find("No volume label"), std::string::npos);
    EXPECT_NE(shot.dump.find("bytes free"), std::string::npos);
    EXPECT_NE(shot.dump.find(root + "/lists/"), std::string::npos);
}

TEST_F(FileDialogTest, SaveAsTypedPickedAndRefusedNames) {
    term.PushKeys({ui::kEnter});
    EXPECT_EQ(AskFileName(" Save as... ", "Enter filename", "files.lst", ui::kNoHelp), "files.lst");
    term.PushKeys({ui::kCtrlY});
    Type("con.txt");
    term.PushKey(ui::kEnter);
    // On DOS, con is a device name even with an extension; it is refused with the same empty
    // result that Esc gives.
    EXPECT_EQ(AskFileName(" Save as... ", "Enter filename", "files.lst", ui::kNoHelp), "");
    // "*.txt" opens the picker; its choice stands in the input until the next Enter.
    term.PushKeys({ui::kCtrlY});
    Type("*.txt");
    // The first Enter submits the mask and opens the picker, the second takes readme.txt, its
    // first row; the third, which accepts the input, comes from the snapshot.
    term.PushKeys({ui::kEnter, ui::kEnter});
    test::IdleSnapshot shot(term, ui::kEnter);
    EXPECT_EQ(AskFileName(" Save as... ", "Enter filename", "", ui::kNoHelp),
              root + "/lists/readme.txt");
    EXPECT_NE(shot.dump.find(root + "/lists/readme.txt"), std::string::npos);
    EXPECT_EQ(platform::CurrentDirectory(), root + "/lists");
    EXPECT_TRUE(frame::Config().viewDirArchive);  // switched off only while the dialog runs
    term.PushKey(ui::kEsc);
    EXPECT_EQ(AskFileName(" Save as... ", "Enter filename", "files.lst", ui::kNoHelp), "");
}

TEST_F(FileDialogTest, SpaceChangesTheMasks) {
    // Space, a new mask list, Enter: the list now shows the .doc file first.
    term.PushKeys({ui::kSpace, ui::kCtrlY});
    Type("*.doc");
    // The first Enter confirms the mask, the second takes the top row; the result is a file that
    // the mask passed in would not have listed.
    term.PushKeys({ui::kEnter, ui::kEnter});
    EXPECT_EQ(ChooseFile("*.lst", true), root + "/lists/notes.doc");
}

}  // namespace
}  // namespace tolvane::archives
