#include <string>

#include "frame/app/modes.h"
#include "frame/console.h"

namespace tolvane::app {

void ModeNotAvailable(std::string_view mode) {
    std::string text(mode);
    text += " is not available yet";
    frame::FatalError(text);
}

}  // namespace tolvane::app
