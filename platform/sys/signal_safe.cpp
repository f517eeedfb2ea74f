#include "platform/sys/signal_safe.h"

#include <unistd.h>

namespace tolvane::platform {

void UnlinkForSignal(const char* path) {
    if (path && *path) (void)unlink(path);
}

}  // namespace tolvane::platform
