#include "frame/app/modes.h"

namespace tolvane::app {

void RunViewMode(char modeLetter, char selection, const std::string& fileName) {
    (void)modeLetter;
    (void)selection;
    (void)fileName;
    ModeNotAvailable("View mode (-V)");
}

}  // namespace tolvane::app
