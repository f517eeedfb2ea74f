// The boxes of a file request: the request question (" Request file " / " Request files "), the
// free and transit line request (" Free line request " / " TransitFreq line request "), the
// " Warning " box of a busy node, and the "File request... " progress window. Each runs on the
// screen the viewer owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/popup.h"

namespace tolvane::viewer {

enum class RequestAnswer { kYes, kSelected, kNo };

// The request question. `name` is shown on the second line ("Selected files" for a request of
// the selection), below the BBS's address; `offerSelected` adds the "Selected files" button.
// Up and Down move the focus, Enter takes the focused button, Y, S and N (by scan code, so with
// Alt too) choose directly, Esc is No.
RequestAnswer AskRequest(std::string_view title, std::string_view name, bool offerSelected,
                         std::string_view bbsAddress);

// The line request: the edited line after Enter (runs of blanks collapsed, trimmed), nullopt
// after Esc. `prefill` is the text offered.
std::optional<std::string> AskLineRequest(bool transit, std::string_view prefill);
// What the line request offers for a display line: the first word after collapsing blanks.
std::string LineRequestPrefill(std::string_view displayLine);

// The " Warning " box with Yes and No and the given lines; true for Yes.
bool AskWarning(const std::vector<std::string>& lines);
// The box of a node whose busy flag another program holds: true to look again.
bool AskRetryBusyNode();

// The status window "File request... " with the percentage below it, open while it lives.
class RequestProgress {
  public:
    RequestProgress();
    ~RequestProgress();
    RequestProgress(const RequestProgress&) = delete;
    RequestProgress& operator=(const RequestProgress&) = delete;
    void Show(uint32_t percent);

  private:
    ui::Popup window_;
};

}  // namespace tolvane::viewer
