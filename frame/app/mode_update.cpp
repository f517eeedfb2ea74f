#include "frame/app/modes.h"

namespace tolvane::app {

void RunUpdateMode(char modeLetter, const std::string& fileName) {
    (void)modeLetter;
    (void)fileName;
    ModeNotAvailable("Update mode (-U)");
}

}  // namespace tolvane::app
