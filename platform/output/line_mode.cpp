#include "platform/output/line_mode.h"

#include <algorithm>

namespace tolvane::platform {

int ChooseRowCount(int wanted, int terminalRows) {
    static constexpr int kSupported[] = {25, 30, 34, 43, 50};
    if (wanted == 43 || wanted == 50) {
        if (terminalRows >= 50) return 50;
        if (terminalRows >= 43) return 43;
    } else if ((wanted == 25 || wanted == 30 || wanted == 34) && terminalRows >= wanted) {
        return wanted;
    }
    int best = 25;
    for (int r : kSupported)
        if (r <= terminalRows && r <= std::max(wanted, 25)) best = r;
    return best;
}

}  // namespace tolvane::platform
