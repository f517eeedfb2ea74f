#include "frame/app/modes.h"

namespace tolvane::app {

void RunReadyRequestsMode(char modeLetter) {
    (void)modeLetter;
    ModeNotAvailable("Ready requests mode (-F)");
}

}  // namespace tolvane::app
