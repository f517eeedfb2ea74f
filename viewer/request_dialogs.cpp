/*
 * Shows the modal boxes of a file request and turns the chosen key or button into a plain return
 * value. The question functions share one course: open a popup, open a status line, run a button
 * box or an input line, then close the status line and the popup in reverse order. A popup that
 * did not open stops only the drawing, because `opened` is handed on and the question still runs.
 * RequestProgress asks nothing and keeps its popup for the life of the object.
 */
#include "viewer/request_dialogs.h"

#include <algorithm>

#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::viewer {
namespace {

constexpr uint32_t kRequestHelp = 0x4101;
constexpr uint32_t kLineRequestHelp = 0x4102;
constexpr int kLineRequestWidth = 66;

// These are the high bytes of the key codes given to the buttons below (0x15 in 0x1559), so a
// comparison ignores the low byte.
constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanS = 0x1F;
constexpr uint8_t kScanN = 0x31;

}  // namespace

RequestAnswer AskRequest(std::string_view title, std::string_view name, bool offerSelected,
                         std::string_view bbsAddress) {
    const auto& colour = ui::CurrentPalette().getWindow;
    const int buttons = offerSelected ? 3 : 2;
    // Two lines of text, a blank row, then one button (face and shadow) below the other.
    const int height = 3 + 2 * buttons + 3;
    ui::Popup popup;
    const bool opened =
        ui::OpenPopup(1, 1, 40, height, title, ui::kSingleFrame, colour[0], colour[1], popup);
    ui::StatusLine status = ui::OpenStatusLine(ui::HintKey(ui::kEnter) + "~Y~ abort`" +
                                               ui::HintKey(ui::kEsc) + "~N~ cancel`");
    if (opened) {
        ui::WriteCentered(1, "BBS " + std::string(bbsAddress), colour[1]);
        ui::WriteCentered(2, name, colour[3]);
    }
    const int c = ui::CenterColumn();
    ui::ButtonBox box;
    box.buttons.push_back({"Yes", 0x1559, c - 9, 4, c + 9, 5});
    if (offerSelected) box.buttons.push_back({"Selected files", 0x1F53, c - 9, 6, c + 9, 7});
    // No is the last button, so its index also gives its row: with three buttons, no = 2 puts it
    // on rows 8 and 9; with two, no = 1 puts it on rows 6 and 7.
    const int no = buttons - 1;
    box.buttons.push_back({"No", 0x314E, c - 9, 4 + 2 * no, c + 9, 5 + 2 * no});
    box.focusKeys = ui::FocusKeys::kColumn;
    box.helpTopic = kRequestHelp;
    // Returns the index of the button a key picks, or -1 for none. S counts only while its button
    // exists, because index 1 is No otherwise.
    box.choose = [&](ui::KeyCode k) {
        const uint8_t scan = ui::ScanOf(k);
        if (scan == kScanY) return 0;
        if (scan == kScanS && offerSelected) return 1;
        if (scan == kScanN || k == ui::kEsc) return no;
        return -1;
    };
    const int chosen = ui::RunButtonBox(box, opened, colour[1]);
    ui::CloseStatusLine(status);
    ui::ClosePopup(popup);
    if (chosen == 0) return RequestAnswer::kYes;
    // Comparing with `no` instead of a fixed 2 keeps index 1 meaning No when the selection is not
    // offered.
    return chosen == no ? RequestAnswer::kNo : RequestAnswer::kSelected;
}

// A line without a blank is offered whole, since substr accepts the npos of find; "FILE.ZIP  1200
// Text" gives "FILE.ZIP".
std::string LineRequestPrefill(std::string_view displayLine) {
    std::string line = frame::CollapseBlanks(displayLine);
    return line.substr(0, line.find(' '));
}

std::optional<std::string> AskLineRequest(bool transit, std::string_view prefill) {
    const auto& colour = ui::CurrentPalette().getWindow;
    ui::Popup popup;
    const bool opened = ui::OpenPopupAt(
        5, 11, 73, 16, transit ? " TransitFreq line request " : " Free line request ",
        ui::kSingleFrame, colour[0], colour[1], popup);
    ui::StatusLine status =
        ui::OpenStatusLine(ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kEnter) +
                           "~Enter~ execute request`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    if (opened) ui::WriteCells(3, 1, "Edit file name for request", colour[1]);
    // Stays nullopt unless the input line is accepted, which keeps a cancelled edit apart from
    // accepted text that collapses to nothing.
    std::optional<std::string> result;
    {
        // The enclosing block ends the input line's life before the popup under it is closed.
        ui::InputLine line(kLineRequestWidth);
        line.MoveField(2, 3);
        line.SetVisible(opened);
        line.SetText(prefill);
        if (ui::RunInputLine(line, true, false, kLineRequestHelp))
            result = frame::CollapseBlanks(line.GetText());
        line.SetVisible(false);  // the popup's cells go back first
    }
    ui::HideCursor();
    ui::CloseStatusLine(status);
    ui::ClosePopup(popup);
    return result;
}

bool AskWarning(const std::vector<std::string>& lines) {
    ui::Popup popup;
    size_t longest = 0;
    for (const auto& l : lines) longest = std::max(longest, l.size());
    // Ten columns more than the longest line, but at least 36: the longest line of the busy-node
    // box has 25 characters, so 35 is raised to 36.
    const int width = std::max(static_cast<int>(longest) + 10, 36);
    const int count = static_cast<int>(lines.size());
    const auto& colour = ui::CurrentPalette().getWindow;
    const bool opened = ui::OpenPopup(1, 1, width, count + 6, " Warning ", ui::kSingleFrame,
                                      colour[0], colour[1], popup);
    ui::StatusLine status =
        ui::OpenStatusLine(ui::HintKey(0x1559) + "~Y~ yes`" + ui::HintKey(0x314E) + "~N~ no`" +
                           ui::HintKey(ui::kEsc) + "~ESC~ no`");
    if (opened)
        for (int i = 0; i < count; ++i)
            ui::WriteCentered(i + 1, lines[static_cast<size_t>(i)], colour[1]);
    // The text fills rows 1 to count and one row stays blank, so four lines put the buttons on
    // rows 6 and 7.
    const int c = ui::CenterColumn();
    ui::ButtonBox box;
    box.buttons = {{"Yes", 0x1559, c - 9, count + 2, c - 2, count + 3},
                   {"No", 0x314E, c + 2, count + 2, c + 8, count + 3}};
    box.focusKeys = ui::FocusKeys::kAny;
    box.choose = [](ui::KeyCode k) {
        if (ui::ScanOf(k) == kScanY) return 0;
        return ui::ScanOf(k) == kScanN || k == ui::kEsc ? 1 : -1;
    };
    const bool answer = ui::RunButtonBox(box, opened, colour[1]) == 0;
    ui::CloseStatusLine(status);
    ui::ClosePopup(popup);
    return answer;
}

bool AskRetryBusyNode() {
    return AskWarning({"Curren address is locked!", "Access defined!", "", "Retry?"});
}

RequestProgress::RequestProgress() {
    const auto& colour = ui::CurrentPalette().viewWindow;
    if (ui::OpenPopup(1, 1, 50, 5, "", ui::kSingleFrame, colour[0], colour[1], window_)) Show(0);
}

RequestProgress::~RequestProgress() {
    ui::ClosePopup(window_);
}

void RequestProgress::Show(uint32_t percent) {
    // Without an open window the call does nothing, so a caller can report progress whether or not
    // the popup came up.
    if (!window_.active) return;
    ui::WriteCentered(1, "File request... " + std::to_string(percent) + "% complete",
                      ui::CurrentPalette().viewWindow[2]);
}

}  // namespace tolvane::viewer
