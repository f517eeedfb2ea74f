/*
 * Attaches the terminal, then runs the viewer on the given filelist.
 */
#include "frame/app/modes.h"
#include "frame/app/terminal_session.h"
#include "viewer/view_driver.h"

namespace tolvane::app {

void RunViewMode(char modeLetter, char selection, const std::string& fileName) {
    (void)modeLetter;
    AttachRealTerminal("The viewer needs a terminal");
    // A plain view reaches the viewer as a space, not 0.
    viewer::ViewFilelist(fileName, selection == 0 ? ' ' : selection);
}

}  // namespace tolvane::app
