#include <unistd.h>

#include "engine/updater.h"
#include "frame/app/modes.h"
#include "frame/console.h"
#include "platform/sys/console_keys.h"

namespace tolvane::app {
namespace {

// "Index allready updated. Global reset flags "New file" (Y/N) ? ": Y or N in either case, Esc
// counts as N. Without a terminal the answer is the first such byte of standard input; its end
// answers N.
bool AskReset() {
    frame::FreshLine();
    frame::ConsoleWrite(engine::kResetQuestion);
    platform::DiscardPendingKeys();
    const bool terminal = isatty(STDIN_FILENO) == 1;
    for (;;) {
        int key = platform::WaitConsoleKey(60000);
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

}  // namespace

void RunUpdateMode(char modeLetter, const std::string& fileName) {
    engine::UpdateRequest request;
    request.modeLetter = modeLetter;
    request.filelist = fileName;
    request.hooks.banner = [](std::string_view title) { frame::ModeBanner(title); };
    if (modeLetter == 'u') request.hooks.askReset = AskReset;
    // No usable index: the compile mode runs instead, in the same manner ('c' for 'u', with its
    // questions and the BBS information dialog; 'C' for 'U'). It finds the same index.
    request.hooks.compile = [](const std::filesystem::path& filelist, const std::filesystem::path&,
                               char letter) { RunCompileMode(letter, filelist.string()); };
    engine::UpdateFilelist(request);
}

}  // namespace tolvane::app
