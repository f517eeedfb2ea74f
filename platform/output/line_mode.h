// The screen's row count for a wanted line mode on a terminal of a given height.
#pragma once

namespace tolvane::platform {

// 25, 30 and 34 lines when the terminal has that many rows; 43/50 means 50 when it fits, else
// 43; otherwise the largest supported count (25, 30, 34, 43, 50) that fits and is not above the
// wanted one; 25 at the least (a smaller terminal gets the too-small message).
int ChooseRowCount(int wanted, int terminalRows);

}  // namespace tolvane::platform
