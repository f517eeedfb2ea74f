// File requests from the viewer (Enter, Alt-J, Ctrl-Enter, "r~E~quest", the magic words).
#pragma once

#include <string>

#include "viewer/command_table.h"

namespace tolvane::viewer {

CommandResult Request(ViewerSession& session);
CommandResult LineRequest(ViewerSession& session);
CommandResult TransitRequest(ViewerSession& session);
CommandResult RequestSelected(ViewerSession& session);
// Alt-M: the magic-words list has given `name` (no address check).
CommandResult RequestMagicWord(ViewerSession& session, const std::string& name);

}  // namespace tolvane::viewer
