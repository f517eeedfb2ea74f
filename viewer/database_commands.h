// The filelist database from the viewer (Alt-B) and the global find (Ctrl-F7).
#pragma once

#include "viewer/command_table.h"

namespace tolvane::viewer {

// Alt-B: a filelist chosen from the database becomes session.nextFilelist and the main window
// leaves with F3 (kLeave with lastKey F3); nothing chosen leaves the viewer as it was.
CommandResult Database(ViewerSession& session);
CommandResult GlobalFind(ViewerSession& session);

}  // namespace tolvane::viewer
