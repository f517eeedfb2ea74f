#include "engine/updater.h"
#include "frame/app/file_select.h"
#include "frame/app/modes.h"
#include "frame/console.h"
#include "frame/settings.h"

namespace tolvane::app {

void RunUpdateMode(char modeLetter, const std::string& fileName) {
    engine::UpdateRequest request;
    request.modeLetter = modeLetter;
    request.filelist = fileName;
    request.hooks.banner = [](std::string_view title) { frame::ModeBanner(title); };
    request.hooks.chooseFilelist = [] { return SelectFilelist(frame::Config().filesDirMask); };
    if (modeLetter == 'u')
        request.hooks.askReset = [] { return AskConsoleYesNo(engine::kResetQuestion); };
    // No usable index: the compile mode runs instead, in the same manner ('c' for 'u', with its
    // questions and the BBS information dialog; 'C' for 'U'). It finds the same index.
    request.hooks.compile = [](const std::filesystem::path& filelist, const std::filesystem::path&,
                               char letter) { RunCompileMode(letter, filelist.string()); };
    // The run ends with the update: under PACKPIN the index need not be written unpacked.
    request.packFromMemory = true;
    engine::UpdateFilelist(request);
}

}  // namespace tolvane::app
