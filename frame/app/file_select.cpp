/*
 * Runs the file dialog on the attached terminal, or on one opened just for this call.
 */
#include "frame/app/file_select.h"

#include <memory>

#include "archives/file_dialog.h"
#include "platform/posix/tty_terminal.h"
#include "ui/screen.h"

namespace tolvane::app {

std::string SelectFilelist(std::string_view masks) {
    std::unique_ptr<platform::Terminal> terminal;
    if (!ui::AttachedTerminal()) {
        terminal = platform::OpenTtyTerminal();
        if (!terminal) return {};
        ui::AttachTerminal(terminal.get());
    }
    std::string chosen = archives::ChooseFile(masks, false);
    // Set only when opened here; it is detached before the unique_ptr destroys it on return.
    if (terminal) {
        ui::GiveBackScreen();
        ui::AttachTerminal(nullptr);
    }
    return chosen;
}

}  // namespace tolvane::app
