/*
 * Shows a menu of the viewing modes and starts the chosen one. AskMode owns the screen while the
 * menu is up and returns a number, which RunCommandMenu maps to a mode. The terminal must be
 * attached before AskMode takes over the screen.
 */
#include "frame/app/modes.h"
#include "frame/app/terminal_session.h"
#include "frame/console.h"
#include "ui/events.h"
#include "ui/menus.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::app {
namespace {

// The values are the one-based positions of the items in AskMode; reorder both together.
enum Choice { kView = 1, kDatabase = 2, kRequests = 3, kExit = 4 };

int AskMode() {
    std::vector<ui::MenuItem> items{
        ui::MenuItem::Command("~V~iew BBS filelist", "", 0, 0),
        ui::MenuItem::Command("view ~B~BS filelist database", "", 0, 0),
        ui::MenuItem::Command("view requested ~F~ile(s) list", "", 0, 0),
        ui::MenuItem::Command("~E~xit", "", 0, 0),
    };
    // The user gave up waiting for a terminal large enough.
    if (!ui::TakeOverScreen()) frame::FatalError("The terminal is too small for the command menu");
    int chosen = 0;
    {
        ui::StatusLine status = ui::OpenStatusLine(ui::MenuHint());
        ui::ResizeListener resize;
        // Kept outside the loop so that the selected row survives a redraw after a resize.
        int current = 1;
        for (;;) {
            // The box is 34 columns wide and 6 rows high: centred on the screen.
            ui::PullDownMenu menu((ui::kScreenColumns - 34) / 2 + 1, ui::ScreenRows() / 2 - 3,
                                  "Select", items);
            menu.SetCurrent(current);
            menu.Draw();
            ui::KeyCode key = 0;
            // A resize ends the wait before the menu sees it; other events go to HandleKey until
            // it returns true.
            while ((key = ui::ReadEvent()) != ui::kScreenResized && !menu.HandleKey(key)) {
            }
            current = menu.Current();
            menu.Close();
            if (key != ui::kScreenResized) {
                // 0 matches no Choice, so cancelling takes the same default branch as kExit and
                // writes the usage.
                chosen = menu.Cancelled() ? 0 : current;
                break;
            }
            // Laid out again on the new rows; the status line moves to the last one.
            ui::CloseStatusLine(status);
            status = ui::OpenStatusLine(ui::MenuHint());
        }
        ui::CloseStatusLine(status);
    }
    // The screen is given back before the caller starts a mode or writes the usage.
    ui::GiveBackScreen();
    return chosen;
}

}  // namespace

void RunCommandMenu() {
    AttachRealTerminal("The command menu needs a terminal");
    frame::ModeBanner("Command prompt");
    frame::WriteLog("View  : command menu");
    switch (AskMode()) {
        case kView:
            RunViewMode('v', 0, "");
            break;
        case kDatabase:
            RunDatabaseMode('b');
            break;
        case kRequests:
            RunReadyRequestsMode('f');
            break;
        default:
            WriteUsage();
            break;
    }
}

}  // namespace tolvane::app
