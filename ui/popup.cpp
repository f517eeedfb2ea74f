/*
 * Opens windows that give back the screen and mouse areas they covered, and draws hint lines, the
 * status line, percentages and the clock. Each opening call fills a Popup with the mouse map taken
 * beforehand and ClosePopup puts it back, so nested popups have to close in reverse order. A hint
 * is one string carrying both text and key codes, which becomes coloured cells and click areas.
 * The clock is separate: an idle task that writes straight to the top screen row.
 */
#include "ui/popup.h"

#include <cmath>
#include <ctime>

#include "ui/look.h"

namespace tolvane::ui {
namespace {

// Changed by status lines, not by popups: one status line opened inside another takes it from 0 to
// 1 to 2, and closing both brings it back to 0.
uint32_t stamp = 0;

void DrawCloseBox(uint8_t titleAttr, uint8_t windowAttr) {
    GrowWindow();
    WriteCells(3, 1, "[ ]", windowAttr);
    WriteCells(4, 1, "\x0F", titleAttr);
    MarkMouseArea(WindowLeft() + 2, WindowTop(), WindowLeft() + 4, WindowTop(), kEsc);
    ShrinkWindow();
}

// Screen coordinates of a window-relative cell.
int ScreenX(int x) {
    return WindowLeft() + x - 1;
}
int ScreenY(int y) {
    return WindowTop() + y - 1;
}

}  // namespace

Popup::~Popup() {
    // ClosePopup clears active, so a popup that was closed by hand is not closed a second time
    // here.
    if (active) ClosePopup(*this);
}

bool OpenPopupAt(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
                 uint8_t titleAttr, uint8_t windowAttr, Popup& popup) {
    // The map is saved before the window opens, so areas marked for it later vanish on close.
    // active is set whatever the outcome, so even after a failed opening ClosePopup puts the map
    // back.
    SaveMouseMap(popup.mouseMap);
    popup.active = true;
    bool opened =
        OpenFramedWindow(x1, y1, x2, y2, title, frame, titleAttr, windowAttr, popup.region);
    if (opened && MousePresent()) DrawCloseBox(titleAttr, windowAttr);
    return opened;
}

bool OpenPopup(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
               uint8_t titleAttr, uint8_t windowAttr, Popup& popup) {
    CentreRect(x1, y1, x2, y2);
    return OpenPopupAt(x1, y1, x2, y2, title, frame, titleAttr, windowAttr, popup);
}

bool OpenPlainPopup(int x1, int y1, int x2, int y2, Popup& popup) {
    SaveMouseMap(popup.mouseMap);
    popup.active = true;
    return OpenRegion(x1, y1, x2, y2, popup.region);
}

bool OpenShadowPopup(int x1, int y1, int x2, int y2, Popup& popup) {
    SaveMouseMap(popup.mouseMap);
    popup.active = true;
    // The region includes the shadow, two columns and one row beyond the box, so closing restores
    // those cells too. A box of 10 .. 30 by 5 .. 10 takes 10 .. 32 by 5 .. 11; the window is then
    // set to the box alone.
    if (!OpenRegion(x1, y1, x2 + 2, y2 + 1, popup.region)) return false;
    if (Shadows()) {
        for (int y = y1 + 1; y <= y2 + 1; ++y)
            for (int x = x1 + 2; x <= x2 + 2; ++x) {
                Cell c = ScreenCell(x, y);
                c.attr = 0x08;
                PutScreenCell(x, y, c);
            }
    }
    SetWindow(x1, y1, x2, y2);
    return true;
}

void ClosePopup(Popup& popup) {
    RestoreMouseMap(popup.mouseMap);
    popup.mouseMap = MouseMapCopy{};
    CloseRegion(popup.region);
    popup.active = false;
}

void RestorePopupMouseMap(Popup& popup) {
    // The saved copy is kept, because ClosePopup needs it again.
    RestoreMouseMap(popup.mouseMap);
}

uint32_t PopupStamp() {
    return stamp;
}

std::string HintKey(KeyCode key) {
    std::string s = "\x7F";
    s += static_cast<char>(ScanOf(key));
    s += static_cast<char>(CharOf(key));
    return s;
}

void DrawHint(int startX, int y, std::string_view hint, uint8_t highlightAttr, uint8_t normalAttr,
              bool clearFirst) {
    if (y < 1 || y > WindowHeight()) return;
    int width = WindowWidth();
    if (clearFirst) MarkMouseArea(ScreenX(1), ScreenY(y), ScreenX(width), ScreenY(y), 0);
    bool highlight = false;
    KeyCode key = 0;
    int x = startX;
    // A key marker is 0x7F, a scan byte and a character byte; it takes no column and sets the key
    // for clicks on the text after it. A tilde toggles the highlight, and a backquote draws a
    // divider and ends the key's area. A marker cut short at the end of the hint ends the drawing.
    for (size_t i = 0; i < hint.size() && x <= width; ++i) {
        auto b = static_cast<unsigned char>(hint[i]);
        if (b == 0x7F) {
            if (i + 2 >= hint.size()) break;
            key = MakeKey(static_cast<uint8_t>(hint[i + 1]), static_cast<uint8_t>(hint[i + 2]));
            i += 2;
        } else if (b == '~') {
            highlight = !highlight;
        } else if (b == '`') {
            WriteCells(x, y, " \xB3 ", normalAttr);
            MarkMouseArea(ScreenX(x), ScreenY(y), ScreenX(std::min(x + 2, width)), ScreenY(y), 0);
            x += 3;
            key = 0;
        } else if (b == '|') {
            // skipped
        } else {
            WriteRun(x, y, 1, b, highlight ? highlightAttr : normalAttr);
            MarkMouseArea(ScreenX(x), ScreenY(y), ScreenX(x), ScreenY(y), key);
            ++x;
        }
    }
}

namespace {
// The key current at the end of a hint.
KeyCode KeyAtEnd(std::string_view hint) {
    KeyCode key = 0;
    for (size_t i = 0; i < hint.size(); ++i) {
        auto b = static_cast<unsigned char>(hint[i]);
        if (b == 0x7F && i + 2 < hint.size()) {
            key = MakeKey(static_cast<uint8_t>(hint[i + 1]), static_cast<uint8_t>(hint[i + 2]));
            i += 2;
        } else if (b == '`') {
            key = 0;
        }
    }
    return key;
}

// Columns a hint occupies when drawn.
int HintWidth(std::string_view hint) {
    // Has to follow the same column rules as DrawHint. A key marker, F1, a backquote, another
    // marker and Esc give 0 + 2 + 3 + 0 + 3 = 8 columns.
    int n = 0;
    for (size_t i = 0; i < hint.size(); ++i) {
        auto b = static_cast<unsigned char>(hint[i]);
        if (b == 0x7F)
            i += 2;
        else if (b == '`')
            n += 3;
        else if (b != '~' && b != '|')
            ++n;
    }
    return n;
}
}  // namespace

void DrawHintLine(int startX, int y, std::string_view hint, uint8_t highlightAttr,
                  uint8_t normalAttr) {
    if (y < 1 || y > WindowHeight()) return;
    int width = WindowWidth();
    WriteRun(1, y, startX - 1, ' ', normalAttr);
    MarkMouseArea(ScreenX(1), ScreenY(y), ScreenX(startX - 1), ScreenY(y), 0);
    DrawHint(startX, y, hint, highlightAttr, normalAttr, false);
    int after = startX + HintWidth(hint);
    if (after <= width) {
        WriteRun(after, y, width - after + 1, ' ', normalAttr);
        // The blank rest of the row keeps the key of the last hint, so a click there counts as a
        // click on that hint.
        MarkMouseArea(ScreenX(after), ScreenY(y), ScreenX(width), ScreenY(y), KeyAtEnd(hint));
    }
}

void DrawStatusHint(std::string_view hint) {
    ScreenDrawing drawing;
    const auto& c = CurrentPalette().statusBar;
    DrawHintLine(2, ScreenRows(), hint, c[0], c[1]);
    SetStatusLineDrawn();
}

StatusLine OpenStatusLine(std::string_view hint) {
    ++stamp;
    auto line = std::make_unique<StatusLineSave>();
    line->row = ScreenRows();
    for (int x = 1; x <= kScreenColumns; ++x) {
        line->cells.push_back(ScreenCell(x, line->row));
        line->keys.push_back(MouseKeyAt(x, line->row));
    }
    DrawStatusHint(hint);
    return line;
}

void CloseStatusLine(StatusLine& line) {
    --stamp;
    if (!line) return;
    for (int x = 1; x <= kScreenColumns; ++x) {
        PutScreenCell(x, line->row, line->cells[static_cast<size_t>(x - 1)]);
        MarkMouseArea(x, line->row, x, line->row, line->keys[static_cast<size_t>(x - 1)]);
    }
    line.reset();
}

std::string PercentText(uint32_t total, uint32_t done) {
    // An empty job is complete (a total of 0 would otherwise divide by zero).
    double p = total == 0 ? 100.0 : static_cast<double>(done) * 100.0 / total;
    // Rounded to the nearest whole number: 199 of 200 is 99.5 and shows as 100%.
    return std::to_string(static_cast<long long>(std::llround(p))) + "%";
}

void ShowPercent(uint32_t total, uint32_t done) {
    WriteCenteredLine(2, PercentText(total, done), CurrentPalette().viewWindow[2]);
}

std::string ClockTimeText(int hour, int minute, int second) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
    return buf;
}

std::string ClockDateText(int day, int month, int year) {
    static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    // The month index wraps, so 0 gives December and 13 January. The four trailing blanks erase
    // what a longer date leaves behind: going from 28 February to 1 March shortens the text by
    // exactly four characters.
    std::string s = std::to_string(day) + " " + kMonths[(month - 1 + 12) % 12] + ", " +
                    std::to_string(year) + " year    ";
    return s;
}

namespace {

class ClockTask : public IdleTask {
  public:
    ClockTask() { interval = 200; }
    // Forgetting the last text makes the next OnIdle paint an active clock again even within the
    // same second.
    void OnWait() override { last_.clear(); }
    void OnIdle() override {
        if (!active) return;
        std::tm tm = source ? source() : SystemTime();
        std::string time = ClockTimeText(tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (time == last_) return;
        last_ = time;
        std::string date = ClockDateText(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
        uint8_t attr = CurrentPalette().title[0];
        for (size_t i = 0; i < time.size(); ++i)
            PutScreenCell(72 + static_cast<int>(i), 1,
                          Cell{static_cast<unsigned char>(time[i]), attr});
        for (size_t i = 0; i < date.size(); ++i)
            PutScreenCell(2 + static_cast<int>(i), 1,
                          Cell{static_cast<unsigned char>(date[i]), attr});
    }
    bool active = false;
    std::function<std::tm()> source;

  private:
    static std::tm SystemTime() {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return tm;
    }
    std::string last_;
};

ClockTask& Clock() {
    static ClockTask task;
    return task;
}

}  // namespace

void StartClock() {
    // Registering alone shows nothing, since active starts as false. The task is a static object,
    // so the pointer stays valid while the program runs.
    RegisterIdleTask(&Clock());
}
void SetClockActive(bool active) {
    Clock().active = active;
}
void SetClockSource(std::function<std::tm()> now) {
    // An empty function returns the clock to system time.
    Clock().source = std::move(now);
}

}  // namespace tolvane::ui
