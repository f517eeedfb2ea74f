#include "frame/app/modes.h"

namespace tolvane::app {

void RunAnnounceMode(char modeLetter, const std::string& fileName) {
    (void)modeLetter;
    (void)fileName;
    ModeNotAvailable("Announce mode (-A)");
}

}  // namespace tolvane::app
