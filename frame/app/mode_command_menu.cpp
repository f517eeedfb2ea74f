#include "frame/app/modes.h"

namespace tolvane::app {

void RunCommandMenu() {
    ModeNotAvailable("Command menu");
}

}  // namespace tolvane::app
