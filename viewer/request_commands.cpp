// Stubs until file requests from the viewer are built: each command says it is not available yet.
#include "viewer/request_commands.h"

#include "viewer/viewer_session.h"

namespace tolvane::viewer {

CommandResult Request(ViewerSession&) {
    return NotAvailable("File request");
}
CommandResult LineRequest(ViewerSession&) {
    return NotAvailable("Line request");
}
CommandResult TransitRequest(ViewerSession&) {
    return NotAvailable("Transit request");
}
CommandResult RequestSelected(ViewerSession&) {
    return NotAvailable("Request of the selected files");
}
CommandResult RequestMagicWord(ViewerSession&, const std::string&) {
    return NotAvailable("Magic word request");
}

}  // namespace tolvane::viewer
