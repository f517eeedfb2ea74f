// The commands the viewer carries out itself: open another filelist, the display line count,
// help, the calculator, product information, the ready requests, work groups, magic words, the
// news boxes and the ways of leaving.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/command_table.h"

namespace tolvane::viewer {

// Help topics of the viewer.
inline constexpr uint32_t kHelpViewer = 1;
inline constexpr uint32_t kHelpIndex = 2;
inline constexpr uint32_t kHelpUsingHelp = 3;

CommandResult OpenFilelist(ViewerSession& session);
CommandResult DisplayLineCount(ViewerSession& session);
CommandResult HelpOnViewer(ViewerSession& session);
CommandResult HelpIndex(ViewerSession& session);
CommandResult UsingHelp(ViewerSession& session);
CommandResult Calculator(ViewerSession& session);
CommandResult ProductInformation(ViewerSession& session);
CommandResult ReadyRequests(ViewerSession& session);
CommandResult LoadGroup(ViewerSession& session);
CommandResult MagicWords(ViewerSession& session);
CommandResult AllFilelist(ViewerSession& session);
// Esc and "~E~xit"; F10, Alt-F4, Alt-Q; Alt-X; Ctrl-F10.
CommandResult Exit(ViewerSession& session);
CommandResult Leave(ViewerSession& session);
CommandResult LeaveDiscard(ViewerSession& session);
CommandResult LeaveKeepUnpacked(ViewerSession& session);

// The "New BBS filelist" (news flag 1) and "Updated BBS filelist" (2) boxes.
void ShowNewsBox(const ViewerSession& session);
// The texts of those boxes.
std::vector<std::string> NewsBoxLines(const ViewerSession& session);

// Rows the screen has in a display line mode (0 = 25, 1 = 43/50, 2 = 30, 3 = 34; others 25).
int RowsOfLineMode(uint8_t mode);

}  // namespace tolvane::viewer
