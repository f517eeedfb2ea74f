#include <unistd.h>

#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/packed_index.h"
#include "frame/app/modes.h"
#include "frame/console.h"
#include "frame/program_paths.h"
#include "platform/posix/tty_terminal.h"
#include "platform/sys/console_keys.h"
#include "ui/screen.h"
#include "viewer/bbs_info_edit.h"

namespace tolvane::app {
namespace {

// "Index file exist. Overwrite (Y/N) ? ": Y or N in either case, Esc counts as N. Without a
// terminal the answer is the first such byte of standard input; its end answers N.
bool AskOverwrite() {
    frame::FreshLine();
    frame::ConsoleWrite(engine::kOverwriteQuestion);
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

// The BBS information dialog that ends an interactive compile; left out without a terminal.
void BbsInformation(const std::filesystem::path& filelist, std::string& address) {
    std::unique_ptr<platform::Terminal> terminal;
    if (!ui::AttachedTerminal()) {
        terminal = platform::OpenTtyTerminal();
        if (!terminal) return;
        ui::AttachTerminal(terminal.get());
    }
    struct Detach {
        bool own;
        ~Detach() {
            if (!own) return;
            ui::GiveBackScreen();
            ui::AttachTerminal(nullptr);
        }
    } detach{terminal != nullptr};
    viewer::CompileBbsInformation(filelist, address, frame::ProgramDir());
}

}  // namespace

void RunCompileMode(char modeLetter, const std::string& fileName) {
    engine::CompileRequest request;
    request.modeLetter = modeLetter;
    request.filelist = fileName;
    request.hooks.banner = [](std::string_view title) { frame::ModeBanner(title); };
    if (modeLetter == 'c') request.hooks.askOverwrite = AskOverwrite;
    if (modeLetter == 'c') request.hooks.bbsInformation = BbsInformation;
    request.hooks.pack = [](const std::filesystem::path&) { engine::PackIndexAfterUse(true); };
    request.hooks.recordInDatabase = [](const std::filesystem::path& f) {
        engine::RecordFilelistInDatabase(f);
    };
    // The BBS information dialog that ends an interactive compile, packing (PACKPIN) and the
    // filelist database hook in here (request.hooks.bbsInformation, .pack, .recordInDatabase).
    engine::CompileFilelist(request);
}

}  // namespace tolvane::app
