/*
 * Turns a line mode into a row count; mode 30 on a 28-row terminal falls back to 28.
 */
#include "platform/output/line_mode.h"

#include <algorithm>

namespace tolvane::platform {

int LineModeRows(int mode, int terminalRows) {
    const int all = std::clamp(terminalRows, kMinScreenRows, kMaxScreenRows);
    if ((mode == 25 || mode == 30 || mode == 34) && terminalRows >= mode) return mode;
    return all;
}

}  // namespace tolvane::platform
