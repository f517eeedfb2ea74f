// The few file operations a handler of a terminating signal may make (async-signal-safe).
#pragma once

namespace tolvane::platform {

// Removes the file `path` (a NUL-terminated name); errors are ignored.
void UnlinkForSignal(const char* path);

}  // namespace tolvane::platform
