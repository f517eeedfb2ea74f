// The viewer's main window: title, menu line, the frames with the filelist's name, the area
// and its statistics, the page of text with its scroll bar, the status line, the mouse areas and
// the key loop that hands keys and menu choices to the command table.
#pragma once

#include "ui/keys.h"
#include "viewer/command_table.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {

// Runs the main window over a loaded session (the screen taken over). Returns when the user
// leaves (the leaving rules asked and answered) or at once when an error is pending.
WindowResult RunMainWindow(ViewerSession& session);

// F9, a bare Alt tap and Alt-F/S/V/T/H: the menu bar, then the chosen item's command.
CommandResult OpenMenu(ViewerSession& session);

// Hands a key to its command (keys work whatever the menus' enabling says); keys without a
// command do nothing.
CommandResult HandleKey(ViewerSession& session, ui::KeyCode key);

// The current area's name on the bottom frame and its statistics on the top frame (lists over
// the page that follow an area of their own, such as the found items, call it).
void DrawAreaFrames(ViewerSession& session);

// The menu line drawn normally or dimmed (while a window is open over the page).
void DrawMenuLine(const ViewerSession& session, bool dimmed);

}  // namespace tolvane::viewer
