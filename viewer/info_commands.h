// The information windows, saving and export (Alt-C, the group settings, Alt-E, Alt-W, "~A~reas
// name") and the file-selection dialog the viewer opens for F3 and a start without a name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "viewer/bbs_info_edit.h"
#include "viewer/command_table.h"

namespace tolvane::viewer {

CommandResult Statistics(ViewerSession& session);
CommandResult GroupSettings(ViewerSession& session);
CommandResult EditBbs(ViewerSession& session);
// The BBS information edit over the open filelist (Alt-E, or before a request with the address
// focused): after Enter the session takes the name, and a changed address marks the header
// changed. True after Enter.
bool EditSessionBbsInformation(ViewerSession& session, BbsInfoMode mode);
CommandResult SaveSelected(ViewerSession& session);
CommandResult ExportAreas(ViewerSession& session);
// The file-selection dialog with a directory mask (FILESDIRMASK): the chosen file's full path,
// empty when nothing was chosen.
std::filesystem::path ChooseFilelist(const std::string& mask);

// "12 March 1997": the day, month name and year of a DOS date/time (the filelist's file date).
std::string FileDateText(uint32_t dosDateTime);
// The memory the system could still hand out when the viewer started, in bytes (taken by the
// first call: the viewer makes it when it starts).
uint64_t MemoryAtStart();

}  // namespace tolvane::viewer
