// Paging, areas and the selection of one entry: the keys that move through the text.
#pragma once

#include <string_view>

#include "viewer/command_table.h"

namespace tolvane::viewer {

CommandResult CursorUp(ViewerSession& session);
CommandResult CursorDown(ViewerSession& session);
CommandResult PageUp(ViewerSession& session);
CommandResult PageDown(ViewerSession& session);
CommandResult GoHome(ViewerSession& session);
CommandResult GoEnd(ViewerSession& session);
CommandResult FirstRow(ViewerSession& session);
CommandResult LastRow(ViewerSession& session);
CommandResult FirstEntry(ViewerSession& session);
CommandResult LastEntry(ViewerSession& session);
CommandResult PrevArea(ViewerSession& session);
CommandResult NextArea(ViewerSession& session);
CommandResult AreaList(ViewerSession& session);
// The area list in a window: the areas (Alt-S sorts them by name), `first` (when not empty) as
// an item in front of them; `focused` is the area focused at the start (0: `first`). The chosen
// area's number, 0 for `first`, -1 for Esc.
int PickArea(const ViewerSession& session, std::string_view title, std::string_view first,
             size_t focused);
CommandResult ItemSelect(ViewerSession& session);
// A click on the text area (key FFFBh): on the cursor row it acts as Enter, elsewhere it moves
// the cursor row there.
CommandResult TextClick(ViewerSession& session);

// Sets the top to `offset`, the cursor to row 1 (area jumps, the area list).
CommandResult GoToOffset(ViewerSession& session, int64_t offset);

}  // namespace tolvane::viewer
