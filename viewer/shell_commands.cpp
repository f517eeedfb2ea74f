/*
 * Hands the viewer's archive and shell commands over to the archives code, and answers questions
 * about the list of unpacked files from that code's own list, so no second copy is kept here.
 */
#include "viewer/shell_commands.h"

#include "archives/external_programs.h"
#include "archives/unpacked_files.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult UnpackedFiles(ViewerSession&) {
    archives::ShowUnpackedFilesWindow();
    return CommandResult::kKeyLoop;
}

CommandResult DosShell(ViewerSession& session) {
    archives::RunCommandShell();
    session.shellRun = true;
    return CommandResult::kWindow;
}

CommandResult UserShell(ViewerSession& session) {
    archives::RunUserShell();
    session.shellRun = true;
    return CommandResult::kWindow;
}

bool HaveUnpackedFiles() {
    return !archives::UnpackedFileList().Empty();
}

void KeepUnpackedFiles() {
    archives::UnpackedFileList().Clear();
}

}  // namespace tolvane::viewer
