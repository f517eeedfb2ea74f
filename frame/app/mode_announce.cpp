#include "archives/file_comments.h"
#include "fidonet/announce_run.h"
#include "frame/app/modes.h"
#include "frame/program_paths.h"

namespace tolvane::app {

void RunAnnounceMode(char modeLetter, const std::string& fileName) {
    fidonet::AnnounceRunHooks hooks;
    // The BBS name is the comment of the filelist's own file (DESCRIPT.ION, FILES.BBS in the
    // current directory, then DESCRIPT.ION in the program directory).
    hooks.bbsName = [](const std::filesystem::path& filelist) {
        return archives::LookUpFileComment(filelist.filename().string(), frame::ProgramDir());
    };
    // The updater (mode letter U), the packed index files and the filelist database hook in
    // here (hooks.update, hooks.findIndex, hooks.recordInDatabase).
    fidonet::RunAnnounce(modeLetter, fileName, hooks);
}

}  // namespace tolvane::app
