// Whether the program turns the terminal's mouse reporting on. GNU screen with mouse reporting
// on holds a lone Esc until the next key arrives (Esc then Enter reaches the program as
// Alt-Enter), so under screen it stays off unless the user asks for it; the MOUSE setting
// decides in any terminal.
#pragma once

#include <optional>
#include <string_view>

namespace tolvane::platform {

// `setting`: MOUSE YES / NO, or nothing when not set. GNU screen is a TERM starting with
// "screen" outside tmux (tmux's own TERM may start with "screen" too; `inTmux` is TMUX being
// set in the environment).
bool MouseReportingWanted(std::optional<bool> setting, std::string_view term, bool inTmux);

}  // namespace tolvane::platform
