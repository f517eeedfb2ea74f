// The ready-requests viewer: the file requests waiting in the outbound of the current settings,
// one row per requested name, with re-scan, three sort orders and deletion of single names.
// Run as a mode of its own (console mode: the scan and the end are reported on the console) or
// from the viewer (status windows instead).
#pragma once

namespace tolvane::viewer {

// Console mode ends the run with "Nothing to do" when nothing waits. The screen must be attached
// (ui::AttachTerminal) before the call.
void RunReadyRequestsViewer(bool consoleMode);

}  // namespace tolvane::viewer
