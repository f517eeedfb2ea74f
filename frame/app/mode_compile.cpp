#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/packed_index.h"
#include "frame/app/file_select.h"
#include "frame/app/modes.h"
#include "frame/console.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "platform/posix/tty_terminal.h"
#include "ui/screen.h"
#include "viewer/bbs_info_edit.h"

namespace tolvane::app {
namespace {

// The BBS information dialog that ends an interactive compile; left out without a terminal.
void BbsInformation(const std::filesystem::path& filelist, std::string& address) {
    std::unique_ptr<platform::Terminal> terminal;
    if (!ui::AttachedTerminal()) {
        terminal = platform::OpenTtyTerminal(frame::Config().mouse);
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
    request.hooks.chooseFilelist = [] { return SelectFilelist(frame::Config().filesDirMask); };
    if (modeLetter == 'c')
        request.hooks.askOverwrite = [] { return AskConsoleYesNo(engine::kOverwriteQuestion); };
    if (modeLetter == 'c') request.hooks.bbsInformation = BbsInformation;
    request.hooks.pack = [](const std::filesystem::path&) { engine::PackIndexAfterUse(true); };
    // The run ends with the compile: under PACKPIN the index need not be written unpacked.
    request.packFromMemory = true;
    request.hooks.recordInDatabase = [](const std::filesystem::path& f) {
        engine::RecordFilelistInDatabase(f);
    };
    // The BBS information dialog that ends an interactive compile, packing (PACKPIN) and the
    // filelist database hook in here (request.hooks.bbsInformation, .pack, .recordInDatabase).
    engine::CompileFilelist(request);
}

}  // namespace tolvane::app
