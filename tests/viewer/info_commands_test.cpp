// The viewer's information commands on the headless screen over a session made by hand: the
// statistics window and its background count (finished, interrupted, with Space for the
// transfer times), the group settings window, Alt-W through the save-as dialog, and the export
// of area names with the proposed .ARI name.
#include "viewer/info_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fidonet/transfer_time.h"
#include "frame/settings.h"
#include "platform/headless/headless_terminal.h"
#include "platform/sys/directory.h"
#include "support/test_env.h"
#include "ui/events.h"
#include "ui/screen.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;

// Large enough that the background count, which takes 600 items in a slice, needs more than one
// pass. With 15 off-line entries and 1000 bytes for each of the others, the full total is
// 1,485,000 bytes.
constexpr int kEntries = 1500;

// Takes a dump of the screen on an idle pass once `when` holds, then types `key`.
struct DumpWhen : ui::IdleTask {
    // Registers its own address, so the object must stay where it is until the destructor takes it
    // off the list. Declare it before the command under test, which does not return until its
    // windows are closed.
    DumpWhen(platform::HeadlessTerminal& t, std::function<bool(const std::string&)> w,
             ui::KeyCode k)
        : term(t), when(std::move(w)), key(k) {
        interval = 0;
        ui::RegisterIdleTask(this);
    }
    ~DumpWhen() override { ui::UnregisterIdleTask(this); }
    void OnIdle() override {
        ++passes;
        // Waits until the scripted keys are used up, so its own key cannot get in ahead of them.
        // Once taken is set it does nothing more, and the key is typed a single time.
        if (taken || !term.ScriptDone()) return;
        const std::string screen = term.Dump();
        if (!when(screen)) return;
        // The dump is stored before the key is typed, because the key may close the window being
        // examined.
        dump = screen;
        taken = true;
        term.PushKey(key);
    }
    platform::HeadlessTerminal& term;
    std::function<bool(const std::string&)> when;
    ui::KeyCode key;
    std::string dump;
    bool taken = false;
    int passes = 0;
};

bool Has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

class InfoCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame::Config() = frame::Settings{};
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::SetWindow(1, 1, 80, 25);
        term.Grid().Fill({' ', 0x07});
        // The starting directory is remembered before the change. Working inside the scratch
        // directory lets the dialogs be given bare names such as picked.txt.
        home = platform::CurrentDirectory();
        platform::ChangeDirectory(dir.path().string());

        std::string text = "AREA: Everything\r\n";
        std::vector<int32_t> offsets;
        for (int i = 1; i <= kEntries; ++i) {
            offsets.push_back(static_cast<int32_t>(text.size()));
            char line[80];
            // Entries 100, 200 and so on up to 1500 have dashes in place of a size, which makes
            // the 15 off-line files.
            if (i % 100 == 0)
                std::snprintf(line, sizeof line, "FILE%04d.ZIP   ---  01-01-97 off-line\r\n", i);
            else
                std::snprintf(line, sizeof line, "FILE%04d.ZIP  1000  01-01-97 file %d\r\n", i, i);
            text += line;
        }
        test::WriteFile(dir / "FILES.LST", text);
        s.filelist = dir / "FILES.LST";
        s.indexPath = dir / "FILES.PIN";
        s.bbsName = "Walnut BBS";
        s.header.address = "2:5020/52";
        // A DOS date sits in the high word, with years counted from 1980 in the bits from 9, the
        // month from bit 5 and the day below; the time in the low word is zero. This is the 12
        // March 1997 that the statistics show.
        s.stamp.dosDateTime = (uint32_t{(1997 - 1980) << 9 | 3 << 5 | 12}) << 16;
        for (int i = 1; i <= kEntries; ++i) {
            // States 2 and 3 (entries 1 to 20) are the 20 selected files, and states 2 and 0
            // (entries 1 to 10 and 21 to 30) are the 20 new ones, which newCount below must match.
            // None of them is off-line, so either group comes to 20,000 bytes.
            const uint8_t state = i <= 10 ? 2 : i <= 20 ? 3 : i <= 30 ? 0 : 1;
            s.files.Append(state, offsets[static_cast<size_t>(i - 1)]);
        }
        s.newCount = 20;
        s.areas = {{0, "Everything"}};
    }
    // Runs before the members are destroyed, so the process has left the scratch directory and the
    // screen code has let go of term by the time both disappear.
    void TearDown() override {
        platform::ChangeDirectory(home);
        ui::AttachTerminal(nullptr);
    }

    platform::HeadlessTerminal term;
    test::ScratchDir dir;
    std::string home;
    ViewerSession s{30};
};

TEST_F(InfoCommandsTest, StatisticsCountFinishesAndSpaceShowsTheTimes) {
    // The search is case-sensitive, and that tells the two windows apart: "time recive" is the
    // hint in the statistics window, "Time recive" the text of the transfer-time window.
    DumpWhen finished(
        term, [](const std::string& sc) { return Has(sc, "time recive"); }, ui::kSpace);
    // The transfer-time window then waits for its key.
    DumpWhen times(
        term, [](const std::string& sc) { return Has(sc, "Time recive"); }, ui::kEsc);
    Statistics(s);
    ASSERT_TRUE(finished.taken);
    ASSERT_TRUE(times.taken);
    const std::string& sc = finished.dump;
    EXPECT_TRUE(Has(sc, "File name        : FILES.LST created at 12 March 1997 year")) << sc;
    EXPECT_TRUE(Has(sc, "BBS name         : Walnut BBS"));
    EXPECT_TRUE(Has(sc, "BBS address      : 2:5020/52"));
    EXPECT_TRUE(Has(sc, "All files        : 1,500 (1,485,000 bytes)"));
    EXPECT_TRUE(Has(sc, "New files        : 20 (20,000 bytes)"));
    EXPECT_TRUE(Has(sc, "Off-line files   : 15 "));
    EXPECT_TRUE(Has(sc, "Selected files   : 20 (20,000 bytes)"));
    EXPECT_TRUE(Has(sc, "Use Mailer style : Binkley style"));
    EXPECT_TRUE(Has(sc, "Space time recive"));
    EXPECT_TRUE(Has(times.dump, fidonet::TransferTimeText(1485000, 300)));
    EXPECT_TRUE(Has(times.dump, fidonet::TransferTimeText(20000, 300)));
    EXPECT_FALSE(s.readError);
    // The key that closed the window must not be left behind for the caller to act on.
    EXPECT_EQ(ui::CurrentKey(), 0);
}

TEST_F(InfoCommandsTest, StatisticsClosedAtOnceAndSpaceWithPartialTotals) {
    // A key that waits already: no idle pass, the rows keep their opening values.
    struct FirstWait : ui::IdleTask {
        explicit FirstWait(platform::HeadlessTerminal& t) : term(t) { ui::RegisterIdleTask(this); }
        ~FirstWait() override { ui::UnregisterIdleTask(this); }
        void OnWait() override {
            // Only the first wait is kept, since this task remains registered during the second
            // Statistics call below.
            if (dump.empty()) dump = term.Dump();
        }
        platform::HeadlessTerminal& term;
        std::string dump;
    } first(term);
    term.PushKey(ui::kEsc);
    Statistics(s);
    EXPECT_TRUE(Has(first.dump, "Off-line files   : ?"));
    EXPECT_TRUE(Has(first.dump, "Selected files   : ?"));
    EXPECT_TRUE(Has(first.dump, "All files        : 1,500"));
    EXPECT_TRUE(term.ScriptDone());

    // Space after the first slice of 600 items: the times of what was counted so far.
    int passes = 0;
    struct AfterOneSlice : ui::IdleTask {
        AfterOneSlice(platform::HeadlessTerminal& t, int& p) : term(t), passes(p) {
            interval = 0;
            ui::RegisterIdleTask(this);
        }
        ~AfterOneSlice() override { ui::UnregisterIdleTask(this); }
        void OnIdle() override {
            // The counter keeps rising on later passes, so the comparison with 1 holds once and
            // Space is typed once.
            if (++passes == 1)
                term.PushKey(ui::kSpace);  // the count's slice of this pass still runs
        }
        platform::HeadlessTerminal& term;
        int& passes;
    } slice(term, passes);
    DumpWhen times(
        term, [](const std::string& sc) { return Has(sc, "Time recive"); }, ui::kEsc);
    Statistics(s);
    ASSERT_TRUE(times.taken);
    // 600 items, 6 of them off-line; 20 selected of 20,000 bytes.
    EXPECT_TRUE(Has(times.dump, fidonet::TransferTimeText(594000, 300))) << times.dump;
    // The full total must be absent; its presence would mean that Space had waited for the count
    // to finish.
    EXPECT_FALSE(Has(times.dump, fidonet::TransferTimeText(1485000, 300)));
}

TEST_F(InfoCommandsTest, StatisticsReadErrorEndsTheWindow) {
    // The list is removed before the window opens and no key is scripted, so the command has to
    // return by itself once reading fails.
    fs::remove(dir / "FILES.LST");
    Statistics(s);
    EXPECT_TRUE(s.readError);
}

TEST_F(InfoCommandsTest, GroupSettingsRows) {
    // Only these four settings differ from the defaults that SetUp restored. The Pin path and Dir
    // mask rows below therefore show what the window prints for untouched settings.
    frame::Config().binkleyStyle = false;
    frame::Config().trsFreq = "2:5020/1,Transit";
    frame::Config().address = "2:5020/9999";
    frame::Config().outboundPath = "/var/spool/ftn/out/";
    DumpWhen shown(
        term, [](const std::string& sc) { return Has(sc, "Current group settings"); }, ui::kEsc);
    GroupSettings(s);
    ASSERT_TRUE(shown.taken);
    EXPECT_TRUE(Has(shown.dump, "Address : 2:5020/9999"));
    EXPECT_TRUE(Has(shown.dump, "Style   : ArcMail, Transit: 2:5020/1"));
    // The value is the sum of the four attribute bits: 0x0001 + 0x0080 + 0x0100 + 0x0800 = 0x0981.
    EXPECT_TRUE(Has(shown.dump, "MailAttr: $0981"));  // Private, KillSent, Local, FileRequest
    EXPECT_TRUE(Has(shown.dump, "Outbound: /var/spool/ftn/out/"));
    EXPECT_TRUE(Has(shown.dump, "Pin path: current directory"));
    EXPECT_TRUE(Has(shown.dump, "Dir mask: *.ALL,*.LST,*.TXT"));
}

TEST_F(InfoCommandsTest, SaveSelectedThroughTheSaveAsDialog) {
    // Ctrl-Y clears the proposed name first, so that the typed one stands alone.
    term.PushKey(ui::kCtrlY);
    term.Type("picked.txt");
    term.PushKeys({ui::kEnter, ui::kEnter, ui::kEnter});  // save-as, the count box, complete
    SaveSelected(s);
    const std::string saved = test::ReadFile(dir / "picked.txt");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the heading.
    EXPECT_EQ(saved.rfind("Selected filelist created by Tolvane-Beta software\r\n", 0), 0u);
    EXPECT_TRUE(Has(saved, "  Listed 20 files, 20,000 bytes\r\n"));
    EXPECT_TRUE(term.ScriptDone());

    // The name is the next default; appending adds the separator.
    term.PushKeys({ui::kEnter, 0x1E61, ui::kEnter, ui::kEnter});  // save-as, Append, boxes
    SaveSelected(s);
    EXPECT_TRUE(Has(test::ReadFile(dir / "picked.txt"), " New filelist "));

    // Nothing selected: the message, no dialog.
    ViewerSession none{30};
    // A single entry in state 1 is listed but not selected, so there is something in the list and
    // still nothing to save.
    none.files.Append(1, 0);
    DumpWhen box(
        term, [](const std::string& sc) { return Has(sc, "Selected file(s) not found"); },
        ui::kEnter);
    SaveSelected(none);
    EXPECT_TRUE(box.taken);
}

TEST_F(InfoCommandsTest, SavingIntoADirectoryIsRefusedWithAMessage) {
    fs::create_directory(dir / "adir");
    term.PushKey(ui::kCtrlY);
    term.Type("adir");
    term.PushKey(ui::kEnter);
    // Acts only after the typed name has been consumed, then closes the message with Enter.
    DumpWhen box(
        term, [](const std::string& sc) { return Has(sc, "is a directory"); }, ui::kEnter);
    SaveSelected(s);
    ASSERT_TRUE(box.taken);
    EXPECT_TRUE(Has(box.dump, "Can't create output file"));
    // The refusal must leave the existing directory in place.
    EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

TEST_F(InfoCommandsTest, ExportProposesTheAriNameBesideTheIndex) {
    s.areas = {{0, "Local area"}};
    term.PushKeys({ui::kEnter, ui::kEnter});  // the proposed name, "Process complete"
    ExportAreas(s);
    // The proposed name keeps the stem of the index, so FILES.PIN leads to FILES.ARI. The file
    // holds one area name on a line, without its offset.
    EXPECT_EQ(test::ReadFile(dir / "FILES.ARI"), "Local area\r\n");
}

}  // namespace
}  // namespace tolvane::viewer
