// The screen's row count L for a line mode on a terminal of a given height. A terminal cannot
// switch video modes, so a line mode maps to rows: 25, 30 and 34 lines use exactly that many
// rows when the terminal has them, else all of its rows; 43/50 (and any other value) uses all
// the rows the terminal has, however many. Never fewer than 25 (a smaller terminal gets the
// too-small message) and never more than kMaxScreenRows (the screen state keeps rows in bytes).
#pragma once

namespace tolvane::platform {

// The line mode every full-screen part starts in: all of the terminal's rows.
inline constexpr int kAllRowsMode = 50;
inline constexpr int kMinScreenRows = 25;
inline constexpr int kMaxScreenRows = 255;

int LineModeRows(int mode, int terminalRows);

}  // namespace tolvane::platform
