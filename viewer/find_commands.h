// Find and select (F7, Shift-F7, Grey + - *, the Tools/seLected items).
#pragma once

#include "viewer/command_table.h"

namespace tolvane::viewer {

CommandResult Find(ViewerSession& session);
CommandResult FoundList(ViewerSession& session);
CommandResult GlobalSelect(ViewerSession& session);
CommandResult GlobalUnselect(ViewerSession& session);
CommandResult GlobalReverse(ViewerSession& session);

}  // namespace tolvane::viewer
