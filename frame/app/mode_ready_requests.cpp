/*
 * Attaches the terminal, or ends the run with exit code 1, before the request viewer starts.
 */
#include "frame/app/modes.h"
#include "frame/app/terminal_session.h"
#include "viewer/ready_requests_screen.h"

namespace tolvane::app {

void RunReadyRequestsMode(char modeLetter) {
    (void)modeLetter;
    AttachRealTerminal("The ready file request viewer needs a terminal");
    viewer::RunReadyRequestsViewer(true);
}

}  // namespace tolvane::app
