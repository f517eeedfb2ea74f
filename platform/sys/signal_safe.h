// What a handler of a terminating signal may do (async-signal-safe), and hooks that run when
// SIGINT, SIGTERM or SIGHUP ends the run.
#pragma once

namespace tolvane::platform {

// Removes the file `path` (a NUL-terminated name); errors are ignored.
void UnlinkForSignal(const char* path);

// Runs `hook` (which must be async-signal-safe) when SIGINT, SIGTERM or SIGHUP arrives, before
// the handler that was in place (or the default action) takes the signal. A signal the process
// ignores stays ignored. Up to 8 hooks; the same hook is registered once.
void AddTerminationHook(void (*hook)());

}  // namespace tolvane::platform
