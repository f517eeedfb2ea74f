// Archives and shells in the viewer (Alt-P, Alt-D, Alt-N) and the unpacked-files list the leaving
// rules ask about.
#pragma once

#include "viewer/command_table.h"

namespace tolvane::viewer {

CommandResult UnpackedFiles(ViewerSession& session);
CommandResult DosShell(ViewerSession& session);
CommandResult UserShell(ViewerSession& session);
// The unpacked-files list of the run is not empty (" Delete? " on Esc, Alt-P enabled).
bool HaveUnpackedFiles();
// Empties the unpacked-files list without deleting the files (No to " Delete? ", Ctrl-F10).
void KeepUnpackedFiles();

}  // namespace tolvane::viewer
