// Stubs until archives and shells are built: each command says it is not available yet, and the
// run has no unpacked files.
#include "viewer/shell_commands.h"

#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult UnpackedFiles(ViewerSession&) {
    return NotAvailable("The unpacked files list");
}
CommandResult DosShell(ViewerSession&) {
    return NotAvailable("The command shell");
}
CommandResult UserShell(ViewerSession&) {
    return NotAvailable("The user shell");
}
bool HaveUnpackedFiles() {
    return false;
}
void KeepUnpackedFiles() {}

}  // namespace tolvane::viewer
