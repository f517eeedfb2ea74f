/*
 * Carries out viewer commands as functions that take the session and return what the command loop
 * does next. The commands that leave store a key in lastKey, and where needed a next filelist or a
 * result, before they return kLeave; ViewFilelist acts on these once the main window has closed.
 * The list commands open a status line, run the list, close both and only then act on the choice,
 * which counts from 1 and is 0 when nothing was chosen.
 */
#include "viewer/view_commands.h"

#include <string>
#include <vector>

#include "engine/index_file.h"
#include "fidonet/ready_requests.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/groups.h"
#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "platform/sys/dos_time.h"
#include "platform/sys/system_figures.h"
#include "platform/sys/system_info.h"
#include "ui/calculator.h"
#include "ui/dialogs.h"
#include "ui/help_hook.h"
#include "ui/list_browser.h"
#include "ui/menus.h"
#include "ui/screen.h"
#include "viewer/info_commands.h"
#include "viewer/ready_requests_screen.h"
#include "viewer/request_commands.h"
#include "viewer/shell_commands.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

// The magic words list: an item shows its text up to the first ",", Alt-S sorts.
class MagicWordsList : public ui::GroupsList {
  public:
    using GroupsList::GroupsList;

  protected:
    // Alt-S becomes kCmdSort, the one command HandleCommand below acts on; other keys keep the
    // meaning they have in the base list.
    uint16_t CommandForKey(ui::KeyCode key) override {
        if (key == ui::kAltS) return ui::kCmdSort;
        return GroupsList::CommandForKey(key);
    }
    bool HandleCommand(uint16_t command) override {
        if (command != ui::kCmdSort) return false;
        SortItems();
        // After sorting, the old position would hold a different word, so the list goes back to
        // its start.
        MoveTo(1, 1);
        DrawCurrentRow();
        return true;
    }
};

std::string ListStatusHint(bool sort) {
    std::string hint = ui::HintKey(ui::kF1) + "~F1~ help`";
    if (sort) hint += ui::HintKey(ui::kAltS) + "~Alt-S~ sort`";
    hint += ui::HintKey(ui::kUp) + "~\x18~|" + ui::HintKey(ui::kDown) + "~\x19~ browse`" +
            ui::HintKey(ui::kEnter) + "~Enter~ choose`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`";
    return hint;
}

}  // namespace

// An unknown mode gives 25 rows like mode 0, which agrees with DisplayLineCount, where a mode
// above 3 counts as 0.
int RowsOfLineMode(uint8_t mode) {
    switch (mode) {
        case 1:
            return 50;
        case 2:
            return 30;
        case 3:
            return 34;
        default:
            return 25;
    }
}

CommandResult OpenFilelist(ViewerSession& s) {
    const std::filesystem::path chosen = ChooseFilelist(frame::Config().filesDirMask);
    if (chosen.empty()) return CommandResult::kKeyLoop;
    // The names are compared in upper case, so choosing the open filelist again in other capitals
    // doesn't reload it.
    if (frame::UpperCase(chosen.string()) == frame::UpperCase(s.filelist.string()))
        return CommandResult::kKeyLoop;
    // The name is only stored here. ViewFilelist opens it after the main window has returned
    // kOpenNext.
    s.nextFilelist = chosen;
    s.lastKey = ui::kF3;
    return CommandResult::kLeave;
}

CommandResult DisplayLineCount(ViewerSession& s) {
    std::vector<ui::MenuItem> items{
        ui::MenuItem::Command("       ~2~5 lines mode", "", 0, 0),
        ui::MenuItem::Command("       ~3~0 lines mode", "", 0, 0),
        ui::MenuItem::Command("       3~4~ lines mode", "", 0, 0),
        ui::MenuItem::Command("       43/~5~0 lines mode      ", "", 0, 0),
    };
    // Item of each mode: 0 -> 1, 2 -> 2, 3 -> 3, 1 -> 4.
    static constexpr int kItemOfMode[] = {1, 4, 2, 3};
    // The reverse of kItemOfMode: mode 1 is item 4 there, so item 4 gives mode 1 here. Slot 0 only
    // fills the place below the first item, as menu items count from 1. A change to the menu's
    // order must be made in both tables.
    static constexpr uint8_t kModeOfItem[] = {0, 0, 2, 3, 1};
    // A stored mode above 3 is treated as 0, which keeps the table lookup below within its four
    // entries.
    const uint8_t mode = s.header.lineMode <= 3 ? s.header.lineMode : 0;
    const int current = kItemOfMode[mode];
    int chosen = 0;
    {
        ui::StatusLine status = ui::OpenStatusLine(ui::MenuHint());
        // Centres the menu, taken as 34 cells wide: on a screen of 80 columns it starts at column
        // 24.
        ui::PullDownMenu menu((ui::kScreenColumns - 34) / 2 + 1, ui::ScreenRows() / 2 - 3,
                              "Display line count", items);
        menu.SetCurrent(current);
        chosen = menu.Run();
        menu.Close();
        ui::CloseStatusLine(status);
    }
    // With no choice, or with the mode already in use, the header stays unmarked and the screen is
    // left alone.
    if (chosen < 1 || chosen > 4 || chosen == current) return CommandResult::kKeyLoop;
    s.header.lineMode = kModeOfItem[chosen];
    s.headerChanged = true;
    ui::SetLineMode(RowsOfLineMode(s.header.lineMode));
    // The window was laid out for the old number of rows, hence kWindow and not kKeyLoop.
    return CommandResult::kWindow;
}

CommandResult HelpOnViewer(ViewerSession&) {
    ui::ShowHelp(kHelpViewer);
    return CommandResult::kKeyLoop;
}
CommandResult HelpIndex(ViewerSession&) {
    ui::ShowHelp(kHelpIndex);
    return CommandResult::kKeyLoop;
}
CommandResult UsingHelp(ViewerSession&) {
    ui::ShowHelp(kHelpUsingHelp);
    return CommandResult::kKeyLoop;
}

CommandResult Calculator(ViewerSession&) {
    ui::RunCalculator();
    return CommandResult::kKeyLoop;
}

CommandResult ProductInformation(ViewerSession&) {
    ui::MessageBox(
        "Product information",
        {"Viewer BBS filelist v.3.3", "",
         std::string("Revision ") + frame::kRevision + " for " + platform::SystemName(), "",
         "Tolvane BBS filelist processor", std::string(frame::kMakerNotice),
         "Compiles, updates and browses filelists,", "requests files and announces them", "",
         "Memory available: " +
             frame::WithThousands(static_cast<int64_t>(platform::AvailableMemoryBytes())) +
             " bytes"});
    return CommandResult::kKeyLoop;
}

CommandResult ReadyRequests(ViewerSession&) {
    RunReadyRequestsViewer(false);
    return CommandResult::kKeyLoop;
}

CommandResult LoadGroup(ViewerSession& s) {
    if (!s.groups || s.groups->empty()) return CommandResult::kKeyLoop;
    const int rows = ui::ScreenRows();
    // The list is placed around the middle of the screen: rows 7 to 22 of 25, or 20 to 35 of 50.
    // The minimum keeps its lower edge at least two rows above the last one on a low screen.
    ui::ListRect rect{5, rows / 2 - 5, 75, std::min(rows - 2, rows / 2 + 10)};
    ui::ListBrowser list(rect, "Work groups list [" + std::to_string(s.groups->size()) + "]",
                         nullptr);
    for (const frame::Group& g : *s.groups) list.AddItem(g.name);
    ui::StatusLine status = ui::OpenStatusLine(ListStatusHint(false));
    const uint32_t chosen = list.Run();
    list.CloseWindow();
    ui::CloseStatusLine(status);
    if (chosen == 0 || chosen > s.groups->size()) return CommandResult::kKeyLoop;
    const frame::Group& group = (*s.groups)[chosen - 1];
    // The group goes into the program-wide settings and not into this session.
    frame::ApplyGroup(group, frame::Config());
    // The waiting requests belong to the previous outbound.
    fidonet::InvalidateReadyRequests();
    ui::MessageBox("", {"New settings loaded for group", "\"" + group.name + "\""});
    return CommandResult::kKeyLoop;
}

CommandResult MagicWords(ViewerSession& s) {
    if (!s.magicWords || s.magicWords->empty()) return CommandResult::kKeyLoop;
    const int rows = ui::ScreenRows();
    ui::ListRect rect{15, rows / 2 - 5, 65, rows / 2 + 5};
    MagicWordsList list(rect, "Magic words list [" + std::to_string(s.magicWords->size()) + "]",
                        nullptr);
    list.SetItems(*s.magicWords);
    ui::StatusLine status = ui::OpenStatusLine(ListStatusHint(true));
    const uint32_t chosen = list.Run();
    // The number refers to the order in the list, which Alt-S may have changed, so the text is
    // taken from the list and not looked up in s.magicWords.
    const std::string item = chosen ? list.Items()[chosen - 1] : std::string();
    list.CloseWindow();
    ui::CloseStatusLine(status);
    if (chosen == 0) return CommandResult::kKeyLoop;
    return RequestMagicWord(s, frame::MagicWordRequestName(item));
}

CommandResult AllFilelist(ViewerSession&) {
    return CommandResult::kKeyLoop;
}

// Exit, Leave and LeaveDiscard differ only in the key they store, so several keys or a menu item
// can share one way out: Leave stores F10 even when it was reached by Alt-F4.
CommandResult Exit(ViewerSession& s) {
    s.lastKey = ui::kEsc;
    return CommandResult::kLeave;
}
CommandResult Leave(ViewerSession& s) {
    s.lastKey = ui::kF10;
    return CommandResult::kLeave;
}
CommandResult LeaveDiscard(ViewerSession& s) {
    s.lastKey = ui::kAltX;
    return CommandResult::kLeave;
}
CommandResult LeaveKeepUnpacked(ViewerSession& s) {
    // Emptying the list makes HaveUnpackedFiles return false, so a later question about deleting
    // finds nothing to ask about, while the files stay on disk.
    KeepUnpackedFiles();
    s.result = WindowResult::kKeepUnpacked;
    s.lastKey = ui::kF10;
    return CommandResult::kLeave;
}

// The compiler's news has totals only, while the longer form adds the counts and sizes of new
// files and new versions. Any flag other than kNewsFromCompiler gets the longer form; whether a
// box is due at all is decided in ShowNewsBox.
std::vector<std::string> NewsBoxLines(const ViewerSession& s) {
    const std::string created = "Created at " + FileDateText(s.stamp.dosDateTime) + " year.";
    const std::string files = frame::WithThousands(static_cast<int64_t>(s.files.Count()));
    const std::string areas =
        "Found " + frame::WithThousands(static_cast<int64_t>(s.areas.size())) + " areas.";
    if (s.newsFlag == engine::kNewsFromCompiler)
        return {created,
                "",
                "Included " + files + " files.",
                "",
                "All files size: " + frame::WithThousands(s.totalSize) + " bytes.",
                "",
                areas};
    return {created,
            "",
            "Included " + files + " files,",
            "found new files: " + frame::WithThousands(static_cast<int64_t>(s.newCount)) + ",",
            "found updated files: " +
                frame::WithThousands(static_cast<int64_t>(s.newVersionCount)) + ".",
            "",
            "All files size: " + frame::WithThousands(s.totalSize) + " bytes,",
            "new files size: " + frame::WithThousands(s.newSize) + " bytes,",
            "new version files size: " + frame::WithThousands(s.newVersionSize) + " bytes.",
            "",
            areas};
}

// With any other news flag no box is shown.
void ShowNewsBox(const ViewerSession& s) {
    if (s.newsFlag == engine::kNewsFromCompiler)
        ui::MessageBox("New BBS filelist", NewsBoxLines(s));
    else if (s.newsFlag == engine::kNewsFromUpdater)
        ui::MessageBox("Updated BBS filelist", NewsBoxLines(s));
}

}  // namespace tolvane::viewer
