#include "frame/app/modes.h"

namespace tolvane::app {

void RunCompileMode(char modeLetter, const std::string& fileName) {
    (void)modeLetter;
    (void)fileName;
    ModeNotAvailable("Compile mode (-C)");
}

}  // namespace tolvane::app
