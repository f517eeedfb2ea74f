#include "frame/app/modes.h"

namespace tolvane::app {

void RunDatabaseMode(char modeLetter) {
    (void)modeLetter;
    ModeNotAvailable("Filelist database mode (-B)");
}

}  // namespace tolvane::app
