// Popups (framed windows that take over the mouse key map and carry a close box), the status
// line on the last screen row with its hint notation, progress percentages and the top-line
// clock.
//
// Hint strings: 0x7F + scan byte + character byte sets the key the following characters stand
// for when clicked; "~" toggles the highlight; "`" ends an item (drawn as " │ ", no click key);
// "|" is skipped; every other byte is drawn and gets the current key in the mouse key map.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/events.h"
#include "ui/screen.h"

namespace tolvane::ui {

struct Popup {
    SavedRegion region;
    MouseMapCopy mouseMap;
    bool active = false;  // between OpenPopup* and ClosePopup
    // Closes a popup left open (reverse order is the owner's duty).
    ~Popup();
};

// A centred framed popup of the given size, with a close box ("[☼]", a click gives Esc) when a
// mouse is present. Returns whether the window opened; close it with ClosePopup in any case.
bool OpenPopup(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
               uint8_t titleAttr, uint8_t windowAttr, Popup& popup);
// The same at the given position.
bool OpenPopupAt(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
                 uint8_t titleAttr, uint8_t windowAttr, Popup& popup);
// No frame, no shadow, no fill.
bool OpenPlainPopup(int x1, int y1, int x2, int y2, Popup& popup);
// A plain region two columns wider and one row taller with the shadow cells darkened; the caller
// draws its own frame over x1..x2, y1..y2 (the output window is left set to that rectangle).
bool OpenShadowPopup(int x1, int y1, int x2, int y2, Popup& popup);
void ClosePopup(Popup& popup);
void RestorePopupMouseMap(Popup& popup);

// A status line: the last row's cells and click keys as they were before.
struct StatusLineSave {
    std::vector<Cell> cells;
    std::vector<KeyCode> keys;
    int row = 0;
};
using StatusLine = std::unique_ptr<StatusLineSave>;
// Raises the nesting stamp, saves the last row, draws the hint from column 2 in the status
// colours.
StatusLine OpenStatusLine(std::string_view hint);
// Lowers the stamp and puts the saved row back. A null handle only lowers the stamp.
void CloseStatusLine(StatusLine& line);
// The popup nesting stamp (raised by each open status line).
uint32_t PopupStamp();

// The key marker of a hint for a key code.
std::string HintKey(KeyCode key);
// Clears the row left of `startX`, draws the hint, clears the rest of the row to the window's
// right edge (those cells keep the key current at the hint's end). `startX` and `y` are relative
// to the output window, as for every drawing call; the status line sets the window to the whole
// screen.
void DrawHintLine(int startX, int y, std::string_view hint, uint8_t highlightAttr,
                  uint8_t normalAttr);
// Draws the hint without clearing; `clearFirst` first removes the click keys of the row.
void DrawHint(int startX, int y, std::string_view hint, uint8_t highlightAttr, uint8_t normalAttr,
              bool clearFirst);
// The status colours' hint at the bottom row: what OpenStatusLine draws.
void DrawStatusHint(std::string_view hint);

// done * 100 / total + "%", centred on row 2 of the output window (VIEWWINDOWCOLOR byte 2).
void ShowPercent(uint32_t total, uint32_t done);
// The percentage text alone ("37%"); 100 for a total of 0.
std::string PercentText(uint32_t total, uint32_t done);

// The top-line clock: registered once (StartClock); it draws only while active (the viewer turns
// it on when it takes over the screen).
void StartClock();
void SetClockActive(bool active);
// Where the clock reads the local time (the system clock unless set; tests set their own).
void SetClockSource(std::function<std::tm()> now);
// The texts the clock shows for a time: "hh:mm:ss" and "d Month, yyyy year    ".
std::string ClockTimeText(int hour, int minute, int second);
std::string ClockDateText(int day, int month, int year);

}  // namespace tolvane::ui
