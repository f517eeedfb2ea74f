/*
 * Decides on mouse reporting: an explicit setting wins, otherwise only a "screen" TERM outside
 * tmux disables it.
 */
#include "platform/output/mouse_choice.h"

namespace tolvane::platform {

bool MouseReportingWanted(std::optional<bool> setting, std::string_view term, bool inTmux) {
    if (setting) return *setting;
    const bool gnuScreen = term.starts_with("screen") && !inTmux;
    return !gnuScreen;
}

}  // namespace tolvane::platform
