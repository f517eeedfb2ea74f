// The viewer's commands: one table from keys and menu items to the procedures that carry them
// out, with the rule that enables each one beside it.
//
// How a family of commands joins the viewer (find, requests, archives and shells, the file
// dialog and the information windows, the filelist database):
//   1. Its procedures live in a file of its own, viewer/<family>_commands.cpp, declared in
//      viewer/<family>_commands.h. Each takes the session and says what the main window does
//      next: `CommandResult Name(ViewerSession&)`. The key or menu key being handled is
//      session.lastKey.
//   2. Each command is one row of kViewerCommands in viewer/command_table.cpp: its command
//      number (enum Command below: a menu item refers to it, and a disabled one is shown dimmed),
//      its keys, its enabling rule (a function of the session, or null for "always") and its
//      procedure. Set `opensWindow` when the procedure opens a window or dialog over the page:
//      the menu line is then dimmed around it and the cursor row redrawn afterwards.
//   3. A menu item is in viewer/menu_tree.cpp and names the command number (and its key text).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/keys.h"

namespace tolvane::viewer {

struct ViewerSession;

// What the main window does after a command.
enum class CommandResult {
    kKeyLoop,  // nothing to redraw: wait for the next key
    kRedraw,   // draw the rows again (states or colours changed)
    kNewPage,  // fill the page from its top again, then draw it
    kWindow,   // draw the whole window again (line mode, resize)
    kLeave,    // leave the main window with session.lastKey (Esc, F10, F3, Alt-X, Alt-Q)
};

// Command numbers (1 .. 255: menu items can be disabled by number).
enum Command : uint16_t {
    kCmdNone = 0,
    // browsing (browse_commands.cpp)
    kCmdCursorUp = 1,
    kCmdCursorDown,
    kCmdPageUp,
    kCmdPageDown,
    kCmdHome,
    kCmdEnd,
    kCmdFirstRow,
    kCmdLastRow,
    kCmdFirstEntry,
    kCmdLastEntry,
    kCmdPrevArea,
    kCmdNextArea,
    kCmdAreaList,
    kCmdItemSelect,
    kCmdTextClick,
    // the viewer's own (view_commands.cpp)
    kCmdOpen = 20,
    kCmdLineCount,
    kCmdHelp,
    kCmdHelpIndex,
    kCmdUsingHelp,
    kCmdCalculator,
    kCmdProductInfo,
    kCmdMenu,
    kCmdReadyRequests,
    kCmdLoadGroup,
    kCmdMagicWords,
    kCmdExit,
    kCmdLeave,
    kCmdLeaveDiscard,
    kCmdLeaveKeepUnpacked,
    kCmdAllFilelist,
    kCmdNextFile,
    kCmdNextNewFile,
    kCmdFilenameOnly,
    kCmdPreference,
    // find and select (find_commands.cpp)
    kCmdFind = 60,
    kCmdFoundList,
    kCmdGlobalSelect,
    kCmdGlobalUnselect,
    kCmdGlobalReverse,
    // requests (request_commands.cpp)
    kCmdRequest = 80,
    kCmdLineRequest,
    kCmdTransitRequest,
    kCmdRequestSelected,
    // archives and shells (shell_commands.cpp)
    kCmdUnpackedFiles = 100,
    kCmdDosShell,
    kCmdUserShell,
    // information windows, saving and export (info_commands.cpp)
    kCmdStatistics = 120,
    kCmdGroupSettings,
    kCmdEditBbs,
    kCmdSaveSelected,
    kCmdExportAreas,
    // the filelist database (database_commands.cpp)
    kCmdDatabase = 140,
    kCmdGlobalFind,
};

using CommandProc = CommandResult (*)(ViewerSession&);
using EnableRule = bool (*)(const ViewerSession&);

struct CommandRow {
    Command command;
    ui::KeyCode key;       // 0: menu only
    ui::KeyCode otherKey;  // a second key for the same command, or 0
    EnableRule enabled;    // null: always enabled
    CommandProc run;
    bool opensWindow;
};

std::span<const CommandRow> ViewerCommands();
// The row of a key or of a command number; null when there is none.
const CommandRow* CommandForKey(ui::KeyCode key);
const CommandRow* CommandRowOf(Command command);
// The rule for the items that are never enabled.
bool Never(const ViewerSession&);
// Re-evaluates every enabling rule into the menus' disabled-command set.
void UpdateCommandEnabling(const ViewerSession& session);

}  // namespace tolvane::viewer
