#include <unistd.h>

#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/packed_index.h"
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
    // No usable index: the compiler runs instead, in the same mode letter's manner.
    request.hooks.compile = [](const std::filesystem::path& filelist,
                               const std::filesystem::path& index, char letter) {
        engine::CompileRequest c;
        c.modeLetter = letter;
        c.filelist = filelist;
        c.index = index;
        c.hooks.banner = [](std::string_view title) { frame::ModeBanner(title); };
        c.hooks.pack = [](const std::filesystem::path&) { engine::PackIndexAfterUse(true); };
        c.hooks.recordInDatabase = [](const std::filesystem::path& f) {
            engine::RecordFilelistInDatabase(f);
        };
        engine::CompileFilelist(c);
    };
    engine::UpdateFilelist(request);
}

}  // namespace tolvane::app
