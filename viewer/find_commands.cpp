// Stubs until find and select are built: each command says it is not available yet.
#include "viewer/find_commands.h"

#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult Find(ViewerSession&) {
    return NotAvailable("Find");
}
CommandResult FoundList(ViewerSession&) {
    return NotAvailable("The found items list");
}
CommandResult GlobalSelect(ViewerSession&) {
    return NotAvailable("Global select");
}
CommandResult GlobalUnselect(ViewerSession&) {
    return NotAvailable("Global unselect");
}
CommandResult GlobalReverse(ViewerSession&) {
    return NotAvailable("Global reverse");
}

}  // namespace tolvane::viewer
