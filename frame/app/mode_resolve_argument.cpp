#include "frame/app/file_select.h"
#include "frame/app/modes.h"
#include "frame/console.h"

namespace tolvane::app {

std::string ResolveFilelistArgument(const std::string& argument) {
    // An archive argument opens the archive browser (not yet: it is handed on as it stands).
    if (argument.find_first_of("*?") == std::string::npos) return argument;
    frame::ModeBanner("File name select");
    std::string chosen = SelectFilelist(argument);
    if (chosen.empty()) frame::FatalError("Filelist name argument missing");
    return chosen;
}

}  // namespace tolvane::app
