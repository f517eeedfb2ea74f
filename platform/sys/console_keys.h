// One key from the user for the console prompts of the batch modes (the full-screen modes read
// keys through the terminal layer). Standard input is read: in raw mode when it is a terminal,
// as plain bytes otherwise (pipes, scripts), where the end of input counts as a time-out.
#pragma once

namespace tolvane::platform {

inline constexpr int kNoKey = -1;

// Waits at most `timeoutMs` for a key and returns its first byte (0x1B for a lone Esc; an escape
// sequence such as a cursor key gives 0 so that it never reads as Esc), or kNoKey after the
// time-out or at the end of input.
int WaitConsoleKey(int timeoutMs);
// Discards keys typed ahead (only on a terminal; piped answers are kept).
void DiscardPendingKeys();

}  // namespace tolvane::platform
