// The real terminal: /dev/tty in raw mode, the alternate screen, xterm mouse reporting, the
// extended keyboard modes, a poll loop with a SIGWINCH self-pipe, Ctrl-Z suspend and resume, and
// a restore of the user's terminal on every exit path (normal end, fatal error, SIGINT, SIGTERM,
// SIGHUP, external programs).
#pragma once

#include <memory>
#include <optional>

#include "platform/output/terminal.h"

namespace tolvane::platform {

// The terminal of this process, when standard output is one and /dev/tty opens; null otherwise
// (pipes, cron, CI: the batch modes run without a screen). Opening does not take the screen over.
// `mouseSetting` is the MOUSE setting (nothing when unset): mouse reporting is on when it says so,
// or when unset, everywhere except under GNU screen (platform/output/mouse_choice.h).
std::unique_ptr<Terminal> OpenTtyTerminal(std::optional<bool> mouseSetting = std::nullopt);

// True when standard output is a terminal (the interactive form of the batch modes).
bool StdoutIsTerminal();

}  // namespace tolvane::platform
