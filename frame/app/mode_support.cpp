
/*
 * Asks a yes/no question on the plain console, reading single keys until one settles the answer.
 */
#include <string>

#include "frame/app/modes.h"
#include "frame/console.h"
#include "platform/sys/console_keys.h"
#include "platform/sys/system_info.h"

namespace tolvane::app {

bool AskConsoleYesNo(std::string_view question) {
    frame::FreshLine();
    frame::ConsoleWrite(question);
    platform::DiscardPendingKeys();
    const bool terminal = platform::IsTerminal(0);
    for (;;) {
        int key = platform::WaitConsoleKey(60000);
        // At a terminal a wait that runs out simply starts again; without one it becomes N and
        // takes the normal path below, echo included.
        if (key == platform::kNoKey) {
            if (terminal) continue;
            key = 'N';
        }
        if (key == 'y' || key == 'Y') {
            frame::ConsoleWrite("Y\n");
            return true;
        }
        if (key == 'n' || key == 'N' || key == 0x1B) {
            frame::ConsoleWrite("N\n");
            return false;
        }
    }
}

}  // namespace tolvane::app
