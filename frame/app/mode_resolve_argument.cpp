#include "frame/app/modes.h"

namespace tolvane::app {

std::string ResolveFilelistArgument(const std::string& argument) {
    return argument;
}

}  // namespace tolvane::app
