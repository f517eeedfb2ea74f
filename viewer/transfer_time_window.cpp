/*
 * Draws a table of receive times, one row per line speed and one column per byte total, and holds
 * it on the screen until an event arrives. The speeds and the time texts come from the fidonet
 * code; here they are only placed and coloured. The status line is opened before the popup and
 * closed after it.
 */
#include "viewer/transfer_time_window.h"

#include <cstdio>
#include <string>

#include "fidonet/transfer_time.h"
#include "frame/settings.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::viewer {
namespace {

// A time text drawn character by character: digits (and the "---" of no time) highlighted,
// blanks, "-" and ":" in the text colour.
void WriteTime(int x, int y, const std::string& text, uint8_t textAttr, uint8_t highlightAttr) {
    // A "---" highlights the whole text, so its dashes don't take the text colour that a single
    // "-" gets.
    const bool none = text.find("---") != std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        ui::WriteCells(x + static_cast<int>(i), y, std::string(1, c),
                       none || digit ? highlightAttr : textAttr);
    }
}

}  // namespace

void ShowTransferTimes(double allBytes, double newBytes, double selectedBytes) {
    ui::ScreenForWindow screen;
    ui::StatusLine status =
        ui::OpenStatusLine(ui::HintKey(ui::kEsc) + "Press ~any key~ to continue");
    const auto& colours = ui::CurrentPalette().viewWindow;
    ui::Popup popup;
    // If the popup can't be opened, only the table is skipped; the wait and the closing calls
    // below still run.
    if (ui::OpenPopup(1, 2, 70, 21, " Time recive ", ui::kSingleFrame, colours[0], colours[1],
                      popup)) {
        const uint8_t text = colours[2], highlight = colours[4];
        ui::WriteCells(2, 2, "Speed", text);
        ui::WriteCells(15, 2, "To all files", text);
        ui::WriteCells(32, 2, "To new files", text);
        ui::WriteCells(49, 2, "To selected files", text);
        const double totals[3] = {allBytes, newBytes, selectedBytes};
        // Each time starts one cell to the right of its heading: headings at 15, 32 and 49 give
        // 16, 33 and 50.
        static constexpr int kColumns[3] = {16, 33, 50};
        int y = 4;
        for (int speed : fidonet::kLineSpeeds) {
            char number[16];
            std::snprintf(number, sizeof number, "%6d", speed);
            ui::WriteCells(2, y, number, text);
            for (int c = 0; c < 3; ++c)
                WriteTime(kColumns[c], y, fidonet::TransferTimeText(totals[c], speed), text,
                          highlight);
            ++y;
        }
    }
    ui::ReadEvent();
    ui::ClosePopup(popup);
    ui::CloseStatusLine(status);
    ui::SetCurrentKey(0);
}

}  // namespace tolvane::viewer
