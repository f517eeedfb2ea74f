#include "archives/file_comments.h"
#include "engine/filelist_database.h"
#include "engine/packed_index.h"
#include "engine/updater.h"
#include "fidonet/announce_run.h"
#include "frame/app/modes.h"
#include "frame/program_paths.h"

namespace tolvane::app {

void RunAnnounceMode(char modeLetter, const std::string& fileName) {
    fidonet::AnnounceRunHooks hooks;
    // The index beside the filelist or in PINPATH, unpacked from a .P_N when only that exists.
    hooks.findIndex = [](const std::filesystem::path& filelist) {
        return engine::FindOrUnpackIndex(filelist);
    };
    hooks.recordInDatabase = [](const std::filesystem::path& filelist) {
        engine::RecordFilelistInDatabase(filelist);
    };
    // The announce maker changes nothing in the index: it is packed again only when the updater
    // changed it first (an unpacked copy is deleted at the end of the run as always).
    static bool updated = false;
    hooks.afterUse = [] {
        if (updated) engine::PackIndexAfterUse(true);
    };
    // The BBS name is the comment of the filelist's own file (DESCRIPT.ION, FILES.BBS in the
    // current directory, then DESCRIPT.ION in the program directory).
    hooks.bbsName = [](const std::filesystem::path& filelist) {
        return archives::LookUpFileComment(filelist.filename().string(), frame::ProgramDir());
    };
    // An index whose filelist changed is updated first (mode letter U, no banner of its own),
    // then the opening starts again.
    hooks.update = [](const std::filesystem::path& filelist, char letter) {
        engine::UpdateRequest request;
        request.modeLetter = letter;
        request.filelist = filelist;
        engine::UpdateFilelist(request);
        updated = true;
        return true;
    };
    fidonet::RunAnnounce(modeLetter, fileName, hooks);
}

}  // namespace tolvane::app
