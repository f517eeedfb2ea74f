// Popups, close boxes, status lines and their stacking, hints, percentages, the clock texts.
#include "ui/popup.h"

#include "ui/ui_fixture.h"

namespace tolvane::ui {
namespace {

// Each test starts on a blank 80 x 25 screen with a mouse, because the base fixture resets
// options, events, window and colours before every one.
class PopupTest : public test::UiTest {};

// Builds the hint string the first test checks. A key set by HintKey covers the text after it up
// to the next key or separator, tildes switch the highlight on and off, and a backtick ends an
// entry with a vertical bar.
std::string ListHint() {
    return HintKey(kF1) + "~F1~ help`" + HintKey(kUp) + "~\x18~" + HintKey(kDown) +
           "~\x19~ browse`" + HintKey(kEnter) + "~Enter~ choose`" + HintKey(kEsc) + "~ESC~ cancel`";
}

TEST_F(PopupTest, HintsDrawHighlightsSeparatorsAndClickAreas) {
    StatusLine s = OpenStatusLine(ListHint());
    std::string row = Row(25);
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the row is left open.
    EXPECT_EQ(row.rfind(" F1 help │ ↑↓ browse │ Enter choose │ ESC cancel │  ", 0), 0u) << row;
    EXPECT_EQ(At(2, 25).attr, 0x74);  // "F1" highlighted
    EXPECT_EQ(At(4, 25).attr, 0x70);
    EXPECT_EQ(At(1, 25).attr, 0x70);
    struct Click {
        int x;
        KeyCode key;
    };
    // Screen columns count from 1: "F1" is at 2-3, "help" at 5-8 and the bar at 10, so 2 and 8
    // give F1 and 10 gives nothing. The arrows at 12 and 13 are separate areas, and " browse"
    // belongs to the second, so column 16 answers Down.
    const Click clicks[] = {{2, kF1},     {8, kF1},   {10, 0}, {12, kUp}, {13, kDown}, {16, kDown},
                            {25, kEnter}, {40, kEsc}, {50, 0}, {70, 0},   {1, 0}};
    for (const auto& c : clicks) EXPECT_EQ(MouseKeyAt(c.x, 25), c.key) << "column " << c.x;
    CloseStatusLine(s);
}

TEST_F(PopupTest, AHintWithoutEndSeparatorLeavesTheRowClickable) {
    // With no closing backtick the Esc area runs on to column 80, past the end of the text. Only
    // the blank first column stays outside it.
    StatusLine s = OpenStatusLine(HintKey(kEsc) + "Press ~any key~ to continue");
    EXPECT_EQ(MouseKeyAt(80, 25), kEsc);
    EXPECT_EQ(MouseKeyAt(1, 25), 0);
    term.Click(60, 25);
    // The click travels through the event queue and comes out of ReadEvent as an ordinary key, so
    // callers need no mouse code of their own.
    EXPECT_EQ(ReadEvent(), kEsc);
    CloseStatusLine(s);
}

TEST_F(PopupTest, StackedStatusLinesComeBackInReverseOrder) {
    auto before = term.Grid();
    // Read before the first open, so that the last check can show the stamp coming back to where
    // it began.
    uint32_t stamp = PopupStamp();
    StatusLine lower = OpenStatusLine(HintKey(kF1) + "~F1~ help`");
    auto lowerRow = Row(25);
    Popup p;
    OpenPopup(1, 5, 40, 12, " Upper ", kSingleFrame, 0x74, 0x70, p);
    StatusLine upper = OpenStatusLine(HintKey(kF2) + "~F2~ save`");
    // Three opens have happened since the stamp was read, yet it has risen by two. Do not treat it
    // as a plain count of open calls.
    EXPECT_EQ(PopupStamp(), stamp + 2);
    EXPECT_EQ(MouseKeyAt(3, 25), kF2);
    // The closes mirror the opens. Each one puts back both the cells and the click areas of what
    // lay below, so F1 answers again at column 3 where F2 did a moment ago.
    CloseStatusLine(upper);
    EXPECT_EQ(Row(25), lowerRow);
    EXPECT_EQ(MouseKeyAt(3, 25), kF1);
    ClosePopup(p);
    CloseStatusLine(lower);
    EXPECT_EQ(PopupStamp(), stamp);
    EXPECT_EQ(term.Grid(), before);
    EXPECT_EQ(MouseKeyAt(3, 25), 0);
}

TEST_F(PopupTest, CloseBoxAnswersOnlyOnItsThreeColumns) {
    Popup p;
    ASSERT_TRUE(OpenPopupAt(10, 5, 40, 12, " Box ", kSingleFrame, 0x74, 0x70, p));
    // The frame runs from column 11; "[☼]" sits on its columns 3-5, i.e. screen 13-15.
    EXPECT_EQ(term.RowBytes(5).substr(12, 3), "[\x0F]");
    EXPECT_EQ(At(14, 5).attr, 0x74);
    // The loop takes in two columns on either side of the box, which proves that the rest of the
    // top frame line gives no key.
    for (int x = 11; x <= 17; ++x)
        EXPECT_EQ(MouseKeyAt(x, 5), (x >= 13 && x <= 15) ? kEsc : 0) << x;
    term.Click(14, 5);
    EXPECT_EQ(ReadEvent(), kEsc);
    ClosePopup(p);
}

class NoMousePopupTest : public test::UiTest {
  protected:
    // False builds the headless terminal without a mouse, and nothing else differs from the normal
    // fixture.
    NoMousePopupTest() : test::UiTest(false) {}
};

TEST_F(NoMousePopupTest, NoCloseBoxWithoutAMouse) {
    Popup p;
    ASSERT_TRUE(OpenPopupAt(10, 5, 40, 12, " Box ", kSingleFrame, 0x74, 0x70, p));
    EXPECT_EQ(term.RowBytes(5).substr(12, 3), "\xC4\xC4\xC4");
    ClosePopup(p);
}

TEST_F(PopupTest, ShadowPopupsAndPlainPopups) {
    // A filled background makes a shadow visible as a change of attribute, and a wrong restore as
    // a change of the grid.
    for (int y = 1; y <= 25; ++y) WriteRun(1, y, 80, '#', 0x1E);
    auto before = term.Grid();
    Popup p;
    ASSERT_TRUE(OpenShadowPopup(10, 5, 30, 10, p));
    // The shadow lies two columns right and one row down: for 10,5-30,10 it covers columns 31-32
    // from row 6, and row 11 from column 12. Column 11 of that row therefore keeps 0x1E.
    EXPECT_EQ(At(12, 11).attr, 0x08);
    EXPECT_EQ(At(32, 6).attr, 0x08);
    EXPECT_EQ(At(11, 11).attr, 0x1E);
    EXPECT_EQ(At(12, 5).attr, 0x1E);  // the caller draws its own frame there
    // No frame is set aside here, so the output window is the whole rectangle, unlike that of a
    // framed popup.
    EXPECT_EQ(WindowLeft(), 10);
    EXPECT_EQ(WindowRight(), 30);
    ClosePopup(p);
    EXPECT_EQ(term.Grid(), before);
    {
        Popup q;  // closed by its destructor
        OpenPlainPopup(1, 1, 80, 25, q);
        FillWindow(' ', 0x70);
    }
    EXPECT_EQ(term.Grid(), before);
}

TEST_F(PopupTest, PercentagesAndClockTexts) {
    // The total comes first and the part done second. Results are rounded, so 2 of 3 gives 67%,
    // and a total of zero counts as finished instead of dividing by zero.
    EXPECT_EQ(PercentText(200, 200), "100%");
    EXPECT_EQ(PercentText(3, 1), "33%");
    EXPECT_EQ(PercentText(3, 2), "67%");
    EXPECT_EQ(PercentText(0, 0), "100%");
    EXPECT_EQ(PercentText(4000000000u, 1), "0%");
    SetWindow(10, 10, 30, 14);
    // The text goes on the window's second row, screen row 11, centred in 21 columns: 17 are free,
    // 8 go to the left and 9 to the right.
    ShowPercent(50, 50);
    EXPECT_EQ(term.RowBytes(11).substr(9, 21), "        100%         ");
    EXPECT_EQ(At(19, 11).attr, CurrentPalette().viewWindow[2]);
    EXPECT_EQ(ClockTimeText(9, 5, 7), "09:05:07");
    EXPECT_EQ(ClockDateText(22, 12, 2026), "22 December, 2026 year    ");
    EXPECT_EQ(ClockDateText(1, 1, 1997), "1 January, 1997 year    ");
}

TEST_F(PopupTest, TheClockDrawsOnTheTopLineOnlyWhenTheTimeChanges) {
    std::tm now{};
    // Months count from 0 and years from 1900 in std::tm, so 11 and 126 stand for December 2026.
    now.tm_hour = 9, now.tm_min = 5, now.tm_sec = 7, now.tm_mday = 22, now.tm_mon = 11,
    now.tm_year = 126;
    // The lambda holds a reference to the local time, so changing a field later moves the clock.
    // The source must be cleared before this test returns.
    SetClockSource([&] { return now; });
    StartClock();
    term.PushPause(100);
    term.PushKey(kEnter);
    ReadEvent();  // not active yet: nothing drawn
    EXPECT_EQ(term.RowText(1), std::string(80, ' '));

    SetClockActive(true);
    Popup p;  // a popup's output window is active: the clock still writes on screen row 1
    OpenPopupAt(10, 5, 40, 12, " P ", kSingleFrame, 0x74, 0x70, p);
    // Registered after the clock, this task runs after it in every idle pass.
    struct After : IdleTask {
        std::function<void(int)> act;
        int passes = 0;
        // Hands over the number of the pass, starting at 0, so an action can pick the one pass it
        // acts in.
        void OnIdle() override { act(passes++); }
    } after;
    after.act = [&](int pass) {
        // Column 72 holds the first digit of the time. The clock has already run in this pass, so
        // the mark survives only if later passes skip the drawing.
        if (pass == 0) PutScreenCell(72, 1, Cell{'#', 0x07});  // scribble over the drawn time
    };
    RegisterIdleTask(&after);
    term.PushPause(200);
    term.PushKey(kEnter);
    ReadEvent();
    // Without several passes after the scribble, the surviving '#' would prove nothing.
    EXPECT_GT(after.passes, 2);
    EXPECT_EQ(term.RowBytes(1).substr(71, 8), "#9:05:07");  // same second: not drawn again
    EXPECT_EQ(term.RowBytes(1).substr(1, 26), "22 December, 2026 year    ");
    EXPECT_EQ(At(73, 1).attr, 0x9F);
    // Drawing on row 1 must leave the popup's own window active.
    EXPECT_EQ(WindowLeft(), 12);

    after.passes = 0;
    after.act = [&](int pass) {
        // The clock has already looked at the time in pass 0, so it sees the new second in pass 1
        // and redraws the whole time, '#' included.
        if (pass == 0) now.tm_sec = 8;  // the next second: drawn at the next pass
    };
    term.PushPause(200);
    term.PushKey(kEnter);
    ReadEvent();
    EXPECT_EQ(term.RowBytes(1).substr(71, 8), "09:05:08");
    // The task is a local object registered by address, so it has to leave the list before the
    // scope ends.
    UnregisterIdleTask(&after);
    ClosePopup(p);
    SetClockActive(false);
    SetClockSource(nullptr);
}

}  // namespace
}  // namespace tolvane::ui
