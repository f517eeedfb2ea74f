// Pieces the search dialogs share (Find and the global find): the click keys of their kind
// lines, fixed-width texts and the hint of their status lines.
#pragma once

#include <string>
#include <string_view>

#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/keys.h"
#include "ui/popup.h"
#include "ui/screen.h"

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

// The status line of a long scan and the user's Esc: "<text> N% complete (hits)", redrawn when
// it changes; Esc asks " Abort process ? ".
class ScanStatus {
  public:
    explicit ScanStatus(std::string text)
        : text_(std::move(text)), status_(ui::OpenStatusLine(Hint(text_))) {
        ui::FlushScreen();
    }
    ~ScanStatus() { ui::CloseStatusLine(status_); }
    ScanStatus(const ScanStatus&) = delete;
    ScanStatus& operator=(const ScanStatus&) = delete;

    // False when the user pressed Esc and confirmed " Abort process ? ".
    bool Update(int percent, size_t hits, bool showHits) {
        std::string line = text_ + " " + std::to_string(percent) + "% complete";
        if (showHits && hits) line += " (" + std::to_string(hits) + ")";
        if (line != shown_) Show(line);
        while (ui::KeyWaiting()) {
            if (ui::ReadEvent() == ui::kEsc) {
                const bool stop = ui::AskAbortProcess();
                Show(line);
                if (stop) return false;
            }
        }
        return true;
    }

  private:
    static std::string Hint(const std::string& text) {
        return ui::HintKey(ui::kEsc) + "~ESC~ cancel`" + text;
    }
    void Show(const std::string& line) {
        shown_ = line;
        ui::DrawStatusHint(Hint(line));
        ui::FlushScreen();
    }
    std::string text_, shown_;
    ui::StatusLine status_;
};

}  // namespace tolvane::viewer
