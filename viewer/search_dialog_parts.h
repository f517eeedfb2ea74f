// Pieces the search dialogs share (Find and the global find): the click keys of their kind
// lines, fixed-width texts and the hint of their status lines.
#pragma once

#include <string>
#include <string_view>

#include "ui/keys.h"
#include "ui/popup.h"

namespace tolvane::viewer {

// The click key of kind line n: FFFBh for kind 1, counting down.
constexpr ui::KeyCode KindKey(int kind) {
    return static_cast<ui::KeyCode>(0xFFFB - (kind - 1));
}

// `s` filled with blanks to `width`, or cut to it.
inline std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

inline std::string BrowseHint() {
    return ui::HintKey(ui::kUp) + "~\x18~|" + ui::HintKey(ui::kDown) + "~\x19~ browse`";
}

// F1 help, the arrows browse, Enter `enterText`, ESC `escText`.
inline std::string ChooseHint(std::string_view enterText = "choose",
                              std::string_view escText = "cancel") {
    return ui::HintKey(ui::kF1) + "~F1~ help`" + BrowseHint() + ui::HintKey(ui::kEnter) +
           "~Enter~ " + std::string(enterText) + "`" + ui::HintKey(ui::kEsc) + "~ESC~ " +
           std::string(escText) + "`";
}

}  // namespace tolvane::viewer
