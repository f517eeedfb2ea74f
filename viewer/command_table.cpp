/*
 * Finds the table row for a key or a command number and turns the rows' enabling rules into the
 * menus' disabled set. Both lookups walk kViewerCommands from the top and return the first match,
 * so row order matters when a key or command occurs twice. They don't test the rule: a row comes
 * back even while its command is disabled. The rules look at the session, the settings and other
 * program state as they are at that moment, so a change reaches the menus only with the next
 * UpdateCommandEnabling.
 */
#include "viewer/command_table.h"

#include <array>
#include <string>

#include "frame/settings.h"
#include "ui/dialogs.h"
#include "ui/help_hook.h"
#include "ui/menus.h"
#include "viewer/browse_commands.h"
#include "viewer/database_commands.h"
#include "viewer/find_commands.h"
#include "viewer/info_commands.h"
#include "viewer/main_window.h"
#include "viewer/request_commands.h"
#include "viewer/shell_commands.h"
#include "viewer/view_commands.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

using namespace ui;  // NOLINT: the key names

// ---- enabling rules ----
bool CursorOnEntry(const ViewerSession& s) {
    return s.CursorIsEntry();
}
// Adds requestsEnabled to the entry test: with requests off, entries can still be selected with
// Ins, whose rule is CursorOnEntry.
bool CanRequest(const ViewerSession& s) {
    return s.CursorIsEntry() && s.requestsEnabled;
}
// A line request needs just some text on the cursor row, so it is enabled on lines that aren't
// entries and regardless of requestsEnabled.
bool CursorTextNotEmpty(const ViewerSession& s) {
    return !s.CursorText().empty();
}
bool CanTransitRequest(const ViewerSession& s) {
    const frame::Settings& c = frame::Config();
    // All five conditions must hold: beyond those of CanRequest, the row must have text,
    // binkleyStyle must be off and trsFreq must be set.
    return !s.CursorText().empty() && s.CursorIsEntry() && s.requestsEnabled && !c.binkleyStyle &&
           !c.trsFreq.empty();
}
bool NotFirstArea(const ViewerSession& s) {
    // Area numbers start at 1, so both 0 and 1 turn the command off.
    return s.currentArea > 1;
}
bool NotLastArea(const ViewerSession& s) {
    // With 5 areas, area 4 passes and area 5 doesn't; an empty area list doesn't pass either.
    return s.currentArea < s.areas.size();
}
bool FoundItemsListed(const ViewerSession& s) {
    // foundItems may be unset, so it is tested before it is dereferenced; an empty list also
    // disables the command.
    return s.foundItems && !s.foundItems->empty();
}
// HaveUnpackedFiles answers without the session; the parameter is there to fit EnableRule.
bool UnpackedFilesListed(const ViewerSession&) {
    return HaveUnpackedFiles();
}
// The help items are dimmed when no help file was found (the help hook disables its command).
bool HelpAvailable(const ViewerSession&) {
    return !ui::CommandDisabled(ui::kHelpCommand);
}
bool GroupsLoaded(const ViewerSession& s) {
    return s.groups && !s.groups->empty();
}

// The key of a click on the text area.
constexpr KeyCode kTextAreaClick = 0xFFFB;

// clang-format off
// command                 key               other key        enabled             procedure        window
constexpr CommandRow kViewerCommands[] = {
    // browsing
    {kCmdCursorUp,         kUp,              0,               nullptr,            CursorUp,        false},
    {kCmdCursorDown,       kDown,            0,               nullptr,            CursorDown,      false},
    {kCmdPageUp,           kPgUp,            0,               nullptr,            PageUp,          false},
    {kCmdPageDown,         kPgDn,            0,               nullptr,            PageDown,        false},
    {kCmdHome,             kHome,            0,               nullptr,            GoHome,          false},
    {kCmdEnd,              kEnd,             0,               nullptr,            GoEnd,           false},
    {kCmdFirstRow,         kCtrlHome,        0,               nullptr,            FirstRow,        false},
    {kCmdLastRow,          kCtrlEnd,         0,               nullptr,            LastRow,         false},
    {kCmdFirstEntry,       kCtrlPgUp,        0,               nullptr,            FirstEntry,      false},
    {kCmdLastEntry,        kCtrlPgDn,        0,               nullptr,            LastEntry,       false},
    {kCmdPrevArea,         kLeft,            0,               NotFirstArea,       PrevArea,        false},
    {kCmdNextArea,         kRight,           0,               NotLastArea,        NextArea,        false},
    {kCmdAreaList,         kSpace,           0,               nullptr,            AreaList,        true},
    {kCmdItemSelect,       kIns,             0,               CursorOnEntry,      ItemSelect,      false},
    {kCmdTextClick,        kTextAreaClick,   0,               nullptr,            TextClick,       false},
    // the viewer's own
    {kCmdOpen,             kF3,              0,               nullptr,            OpenFilelist,    true},
    {kCmdLineCount,        AltFunctionKey(9), 0,              nullptr,            DisplayLineCount, true},
    {kCmdHelp,             kF1,              0,               HelpAvailable,            HelpOnViewer,    true},
    {kCmdHelpIndex,        ShiftFunctionKey(1), 0,            HelpAvailable,            HelpIndex,       true},
    {kCmdUsingHelp,        0,                0,               HelpAvailable,            UsingHelp,       true},
    {kCmdCalculator,       0,                0,               nullptr,            Calculator,      true},
    {kCmdProductInfo,      0,                0,               nullptr,            ProductInformation, true},
    {kCmdMenu,             kF9,              kAltTap,         nullptr,            OpenMenu,        true},
    {kCmdReadyRequests,    kAltR,            0,               nullptr,            ReadyRequests,   true},
    {kCmdLoadGroup,        0,                0,               GroupsLoaded,       LoadGroup,       true},
    {kCmdMagicWords,       kAltM,            0,               nullptr,            MagicWords,      true},
    {kCmdAllFilelist,      0,                0,               nullptr,            AllFilelist,     false},
    {kCmdNextFile,         0,                0,               Never,              nullptr,         false},
    {kCmdNextNewFile,      0,                0,               Never,              nullptr,         false},
    {kCmdFilenameOnly,     0,                0,               Never,              nullptr,         false},
    {kCmdPreference,       0,                0,               Never,              nullptr,         false},
    {kCmdExit,             kEsc,             0,               nullptr,            Exit,            false},
    {kCmdLeave,            kF10,             AltFunctionKey(4), nullptr,          Leave,           false},
    {kCmdLeave,            kAltQ,            0,               nullptr,            Leave,           false},
    {kCmdLeaveDiscard,     kAltX,            0,               nullptr,            LeaveDiscard,    false},
    {kCmdLeaveKeepUnpacked, CtrlFunctionKey(10), 0,           nullptr,            LeaveKeepUnpacked, false},
    // find and select
    {kCmdFind,             kF7,              0,               nullptr,            Find,            true},
    {kCmdFoundList,        ShiftFunctionKey(7), 0,            FoundItemsListed,   FoundList,       true},
    {kCmdGlobalSelect,     kGreyPlus,        0,               nullptr,            GlobalSelect,    true},
    {kCmdGlobalUnselect,   kGreyMinus,       0,               nullptr,            GlobalUnselect,  true},
    {kCmdGlobalReverse,    kGreyStar,        0,               nullptr,            GlobalReverse,   true},
    // requests
    {kCmdRequest,          kEnter,           0,               CanRequest,         Request,         true},
    {kCmdLineRequest,      kAltJ,            0,               CursorTextNotEmpty, LineRequest,     true},
    {kCmdTransitRequest,   kCtrlEnter,       0,               CanTransitRequest,  TransitRequest,  true},
    {kCmdRequestSelected,  0,                0,               nullptr,            RequestSelected, true},
    // archives and shells
    {kCmdUnpackedFiles,    kAltP,            0,               UnpackedFilesListed, UnpackedFiles,  true},
    {kCmdDosShell,         kAltD,            0,               nullptr,            DosShell,        true},
    {kCmdUserShell,        kAltN,            0,               nullptr,            UserShell,       true},
    // information windows, saving and export
    {kCmdStatistics,       kAltC,            0,               nullptr,            Statistics,      true},
    {kCmdGroupSettings,    0,                0,               nullptr,            GroupSettings,   true},
    {kCmdEditBbs,          kAltE,            0,               nullptr,            EditBbs,         true},
    {kCmdSaveSelected,     kAltW,            0,               nullptr,            SaveSelected,    true},
    {kCmdExportAreas,      0,                0,               nullptr,            ExportAreas,     true},
    // the filelist database
    {kCmdDatabase,         kAltB,            0,               nullptr,            Database,        true},
    {kCmdGlobalFind,       CtrlFunctionKey(7), 0,             nullptr,            GlobalFind,      true},
};
// clang-format on

}  // namespace

// Used by rows that have no procedure, such as kCmdNextFile. A null rule would mean always
// enabled, while `run` is null in those rows, so a caller must not call it.
bool Never(const ViewerSession&) {
    return false;
}

// The span refers to the static table itself, so it stays valid for the whole run and no row is
// copied.
std::span<const CommandRow> ViewerCommands() {
    return kViewerCommands;
}

const CommandRow* CommandForKey(ui::KeyCode key) {
    // In the table 0 means no key. Without this test key 0 would match the first row, whose
    // otherKey is 0, and act as cursor up.
    if (key == 0) return nullptr;
    // Either key finds the row: F9 and kAltTap both give kCmdMenu. A new row whose key is already
    // used further up would never be found by that key.
    for (const CommandRow& row : kViewerCommands)
        if (row.key == key || row.otherKey == key) return &row;
    return nullptr;
}

const CommandRow* CommandRowOf(Command command) {
    // kCmdLeave has two rows, one for F10 and Alt-F4 and one for Alt-Q, and the first is returned.
    // Both name the same procedure, so they differ only in their keys.
    for (const CommandRow& row : kViewerCommands)
        if (row.command == command) return &row;
    return nullptr;
}

void UpdateCommandEnabling(const ViewerSession& session) {
    for (const CommandRow& row : kViewerCommands) {
        // A row without a rule is left alone, so a command disabled elsewhere isn't switched back
        // on here.
        if (!row.enabled) continue;
        // Both branches are needed, so that a command disabled in the first area comes back in the
        // second. The set goes by command number: rows that share a number need the same rule, or
        // the later row decides.
        if (row.enabled(session))
            ui::EnableCommand(row.command);
        else
            ui::DisableCommand(row.command);
    }
}

}  // namespace tolvane::viewer
