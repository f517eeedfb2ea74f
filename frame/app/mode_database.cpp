/*
 * Lets the user pick a filelist on the full screen, then opens the choice, resolved through the
 * archive browser, in the viewer.
 */
#include "archives/archive_browser.h"
#include "engine/filelist_database.h"
#include "frame/app/modes.h"
#include "frame/app/terminal_session.h"
#include "frame/console.h"
#include "ui/screen.h"
#include "viewer/database_window.h"
#include "viewer/view_driver.h"

namespace tolvane::app {

void RunDatabaseMode(char modeLetter) {
    (void)modeLetter;
    AttachRealTerminal("The filelist database needs a terminal");
    engine::LoadFilelistDatabase();
    std::string chosen;
    if (ui::TakeOverScreen()) {
        ui::HideCursor();
        chosen = viewer::RunDatabaseWindow();
        ui::GiveBackScreen();
    }
    // Also reached when the screen could not be taken over, as chosen then stays empty.
    if (chosen.empty()) frame::SimpleFatal("Base not found");
    viewer::ViewFilelist(archives::ResolveArchivedFilelist(chosen), ' ');
}

}  // namespace tolvane::app
