// Stubs until the information windows, saving, export and the file dialog are built: each
// command says it is not available yet. Alt-E runs the BBS information edit that exists.
#include "viewer/info_commands.h"

#include "frame/program_paths.h"
#include "viewer/bbs_info_edit.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult Statistics(ViewerSession&) {
    return NotAvailable("The statistics window");
}
CommandResult GroupSettings(ViewerSession&) {
    return NotAvailable("The group settings window");
}
CommandResult EditBbs(ViewerSession& session) {
    BbsInfo info;
    info.name = session.bbsName;
    info.address = session.header.address;
    info.filelist = session.filelist;
    if (EditBbsInformation(BbsInfoMode::kEdit, info, frame::ProgramDir())) {
        session.bbsName = info.name;
        if (info.address != session.header.address) {
            session.header.address = info.address;
            session.headerChanged = true;
        }
    }
    return CommandResult::kKeyLoop;
}
CommandResult SaveSelected(ViewerSession&) {
    return NotAvailable("Saving the selected files");
}
CommandResult ExportAreas(ViewerSession&) {
    return NotAvailable("The export of area names");
}
std::filesystem::path ChooseFilelist(const std::string&) {
    NotAvailable("The file selection dialog");
    return {};
}

}  // namespace tolvane::viewer
