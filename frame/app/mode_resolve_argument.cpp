#include "archives/archive_browser.h"
#include "frame/app/file_select.h"
#include "frame/app/modes.h"
#include "frame/app/terminal_session.h"
#include "frame/console.h"

namespace tolvane::app {

std::string ResolveFilelistArgument(const std::string& argument) {
    if (argument.empty()) return argument;
    if (argument.find_first_of("*?") != std::string::npos) {
        frame::ModeBanner("File name select");
        std::string chosen = SelectFilelist(argument);
        if (chosen.empty()) frame::FatalError("Filelist name argument missing");
        return chosen;
    }
    // Without a terminal only a member found again through TOLVANE.LDR can be taken.
    // The archive test reads the file: once.
    if (!archives::IsArchiveArgument(argument)) return argument;
    TryAttachRealTerminal();
    return archives::ExtractArchivedFilelist(argument);
}

}  // namespace tolvane::app
