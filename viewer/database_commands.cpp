// Stubs until the filelist database window is built: each command says it is not available yet.
#include "viewer/database_commands.h"

#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult Database(ViewerSession&) {
    return NotAvailable("The filelist database");
}
CommandResult GlobalFind(ViewerSession&) {
    return NotAvailable("Global find");
}

}  // namespace tolvane::viewer
