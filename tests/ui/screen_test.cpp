// The drawing layer: clipping, framed windows with shadows, regions, centring, line modes.
#include "ui/screen.h"

#include "ui/ui_fixture.h"

namespace tolvane::ui {
namespace {

class ScreenTest : public test::UiTest {};

TEST_F(ScreenTest, WritesAreClippedToTheWindow) {
    // Drawing calls take window coordinates starting at 1, while At and RowText take screen
    // coordinates. This window is 11 columns by 4 rows, so its cell 1,1 is screen cell 10,5.
    SetWindow(10, 5, 20, 8);
    WriteCells(12, 1, "far right", 0x1F);  // starts right of the window: nothing
    WriteCells(0, 1, "left", 0x1F);        // column 0 lies outside
    WriteCells(1, 5, "below", 0x1F);
    // A run of length zero draws nothing, even though its start lies inside the window.
    WriteRun(8, 2, 0, '#', 0x1F);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(term.RowText(y), std::string(80, ' ')) << y;
    // Window column 8 is screen column 17, which leaves room for four characters up to column 20.
    // Text is cut there and does not wrap to the next row.
    WriteCells(8, 1, "abcdef", 0x1F);  // cut at the window's right edge (column 20)
    EXPECT_EQ(term.RowBytes(5).substr(16, 6), "abcd  ");
    // Only two of the 50 cells fit, screen columns 19 and 20.
    WriteRun(10, 2, 50, '#', 0x2E);
    EXPECT_EQ(term.RowBytes(6).substr(17, 5), " ##  ");
    EXPECT_EQ(At(20, 6).attr, 0x2E);
    FillWindow('.', 0x30);
    // The substring starts at index 8, screen column 9, so it shows one cell beyond the window on
    // each side. Row 4 lies just above the window and must stay blank.
    EXPECT_EQ(term.RowBytes(4).substr(8, 13), std::string(13, ' '));
    EXPECT_EQ(term.RowBytes(8).substr(8, 13), " ........... ");
}

TEST_F(ScreenTest, VisualBlinkCharStripsBit7) {
    WriteCells(1, 1, "x", 0x9F);
    EXPECT_EQ(At(1, 1).attr, 0x9F);
    test::ChangeOptions([](Options& o) { o.visualBlinkChar = true; });
    // The mask applies when a cell is written, so the text is written again after the option
    // changes: 0x9F becomes 0x1F, and 0xF0 becomes 0x70.
    WriteCells(1, 1, "x", 0x9F);
    WriteRun(2, 1, 2, 'y', 0xF0);
    EXPECT_EQ(At(1, 1).attr, 0x1F);
    EXPECT_EQ(At(3, 1).attr, 0x70);
}

TEST_F(ScreenTest, FramedWindowWithShadowCoversExactlyItsCells) {
    // Something under the window to see the shadow keep its characters.
    for (int y = 1; y <= 25; ++y) WriteRun(1, y, 80, 'a' + (y % 26), 0x1E);
    auto before = term.Grid();
    SavedRegion r;
    // The rectangle passed in is not the outer edge. For columns 10-40 the inside is 12-41, the
    // frame 11 and 42, and blank columns stand at 10 and 43. Rows are used as given, with the
    // frame on 5 and 12.
    ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, " Title ", kSingleFrame, 0x74, 0x70, r));
    EXPECT_EQ(WindowLeft(), 12);  // the inside of the frame
    EXPECT_EQ(WindowRight(), 41);
    EXPECT_EQ(WindowTop(), 6);
    EXPECT_EQ(WindowBottom(), 11);
    EXPECT_EQ(At(10, 5).attr, 0x70);  // the blank column left of the frame
    EXPECT_EQ(At(11, 5).ch, 0xDA);    // frame from column 11 ...
    EXPECT_EQ(At(42, 5).ch, 0xBF);    // ... to 42
    EXPECT_EQ(At(43, 5).attr, 0x70);  // and a blank column after it
    EXPECT_EQ(At(44, 5).attr, 0x1E);  // row 5 has no shadow
    for (int y = 6; y <= 13; ++y) {   // shadow columns 44-45, rows 6-13
        EXPECT_EQ(At(44, y).attr, 0x08) << y;
        EXPECT_EQ(At(45, y).attr, 0x08) << y;
        EXPECT_EQ(At(44, y).ch, 'a' + (y % 26)) << y;
        EXPECT_EQ(At(46, y).attr, 0x1E) << y;
    }
    EXPECT_EQ(At(12, 13).attr, 0x08);  // shadow row from column 12
    EXPECT_EQ(At(11, 13).attr, 0x1E);
    // Of the 30 cells between the corners the title takes 7. The other 23 split into 11 bars on
    // the left and 12 on the right, so an odd cell goes to the right.
    EXPECT_EQ(term.RowBytes(5).substr(10, 32),
              "\xDA" + std::string(11, '\xC4') + " Title " + std::string(12, '\xC4') + "\xBF");
    // Closing puts back the cells under the box and its shadow, and also the output window that
    // was active before, here the full 80 columns.
    CloseRegion(r);
    EXPECT_EQ(term.Grid(), before);
    EXPECT_EQ(WindowWidth(), 80);
}

TEST_F(ScreenTest, TitlesAreCutAndCentredAndMayGoOnTheBottomLine) {
    SetWindow(1, 1, 12, 4);
    DrawFrame("A very long title indeed", kDoubleFrame, 0x74, 0x70);
    // cut to the width less 2 and started in column 2
    EXPECT_EQ(term.RowBytes(1).substr(0, 12),
              "\xC9"
              "A very lon"
              "\xBB");
    SetWindow(1, 1, 80, 25);
    term.Grid().Fill({' ', 0x07});
    SavedRegion r;
    // A leading \x14 in the title is a marker that moves it from the top frame line to the bottom
    // one. The blank after it also ends the hex escape, so the 'B' is not read as a hex digit.
    OpenFramedWindow(1, 10, 30, 14, "\x14 Bottom ", kSingleFrame, 0x74, 0x70, r);
    EXPECT_NE(term.RowText(14).find("Bottom"), std::string::npos);
    EXPECT_EQ(term.RowText(10).find("Bottom"), std::string::npos);
    CloseRegion(r);
}

TEST_F(ScreenTest, RegionsNestAndCloseInReverseOrder) {
    for (int y = 1; y <= 25; ++y) WriteRun(1, y, 80, '0' + y % 10, 0x07);
    auto before = term.Grid();
    SavedRegion a, b, c;
    OpenFramedWindow(5, 3, 50, 15, " A ", kSingleFrame, 0x74, 0x70, a);
    FillWindow('a', 0x1F);
    // The position given here does not matter, since a centred window uses only the size of its
    // rectangle.
    OpenCenteredWindow(1, 1, 30, 8, " B ", kDoubleFrame, 0x74, 0x30, b);
    FillWindow('b', 0x2F);
    OpenRegion(1, 1, 80, 25, c);
    FillWindow('c', 0x4F);
    // Each region holds the cells that were under it when it opened, so the last one opened must
    // close first. Closing A before B would let B put back pieces of A.
    CloseRegion(c);
    CloseRegion(b);
    CloseRegion(a);
    EXPECT_EQ(term.Grid(), before);
}

TEST_F(ScreenTest, CentringUsesOnlyTheSize) {
    struct Case {
        int x1, y1, x2, y2;
        int left, top, right, bottom;
    };
    // A 40-wide box leaves 40 free columns and starts at 20, while a 69-wide one leaves 11 and
    // starts at 5. Rows round the other way: 8 rows leave 17 free and start at 9. A box larger
    // than the screen starts at 1 and keeps its size.
    const Case cases[] = {
        {1, 13, 40, 20, 20, 9, 59, 16},
        {5, 11, 73, 19, 5, 8, 73, 16},
        {1, 1, 80, 25, 1, 1, 80, 25},  // free space 0 -> 1, and left 0 becomes 1
        {1, 1, 100, 40, 1, 1, 100, 40},
    };
    for (const auto& c : cases) {
        // CentreRect changes its arguments in place, so it gets copies and the original corners
        // stay available for the failure message.
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        CentreRect(x1, y1, x2, y2);
        EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}),
                  (std::array<int, 4>{c.left, c.top, c.right, c.bottom}))
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
}

TEST_F(ScreenTest, LineModesKeepTheFirstRows) {
    term.SetTerminalRows(50);
    // The result is the number of rows really in use, which need not be the number asked for.
    EXPECT_EQ(SetLineMode(50), 50);
    for (int y = 1; y <= 50; ++y)
        PutScreenCell(1, y, Cell{static_cast<unsigned char>('A' + y % 26), 0x1F});
    EXPECT_EQ(SetLineMode(25), 25);
    EXPECT_EQ(ScreenRows(), 25);
    // Going down to 25 rows drops everything below, so growing back to 50 shows the first 25 rows
    // unchanged and blanks from row 26 on.
    EXPECT_EQ(SetLineMode(50), 50);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(At(1, y).ch, 'A' + y % 26) << y;
    EXPECT_EQ(At(1, 26).ch, ' ');
    // A request for 43 ends up as 50, while 30 and 34 are taken as they are. Callers should go by
    // the returned value.
    EXPECT_EQ(SetLineMode(43), 50);
    EXPECT_EQ(SetLineMode(30), 30);
    EXPECT_EQ(SetLineMode(34), 34);
    EXPECT_EQ(SetLineMode(25), 25);
}

TEST_F(ScreenTest, SeparatorsReachOntoTheFrame) {
    SavedRegion r;
    OpenFramedWindow(5, 5, 30, 12, "", kSingleFrame, 0x74, 0x70, r);
    // The three characters are the left end, the bar and the right end. The ends fall on the frame
    // columns just outside the window, joining the line to the frame.
    HorizontalSeparator(3, "\xC3\xC4\xB4", 0x70);
    std::string row = term.RowText(WindowTop() + 2);
    EXPECT_NE(row.find("├────"), std::string::npos);
    EXPECT_NE(row.find("───┤"), std::string::npos);
    // Runs over the full height of the window. The end pieces land one row above and one row below
    // it, again on the frame.
    VerticalSeparator(5, 1, WindowHeight(), "\xC2\xB3\xC1", 0x70);
    EXPECT_EQ(At(WindowLeft() + 4, WindowTop() - 1).ch, 0xC2);
    EXPECT_EQ(At(WindowLeft() + 4, WindowBottom() + 1).ch, 0xC1);
    // The result is relative to the window: for screen columns 7-31 it is 24 / 2 + 1 = 13.
    EXPECT_EQ(CenterColumn(), (WindowRight() - WindowLeft()) / 2 + 1);
    CloseRegion(r);
}

TEST_F(ScreenTest, GrowingAWindowAtTheEdgeDoesNotWrapRound) {
    SetWindow(1, 1, 10, 5);
    // Growing moves every edge out by one, giving 0-11 by 0-6. The left edge is kept as 0, not
    // clamped to 1, so ShrinkWindow gets back exactly to where it was.
    GrowWindow();
    EXPECT_EQ(WindowLeft(), 0);
    // Window column 1 now maps to screen column 0, so 'x' is lost and 'y' lands on screen cell
    // 1,1.
    WriteCells(1, 2, "xy", 0x1F);  // the cell off the screen is dropped
    EXPECT_EQ(At(1, 1).ch, 'y');
    FillWindow('.', 0x1F);
    EXPECT_EQ(At(11, 6).ch, '.');
    EXPECT_EQ(At(12, 6).ch, ' ');
    ShrinkWindow();
    EXPECT_EQ(WindowLeft(), 1);
    EXPECT_EQ(WindowRight(), 10);
}

TEST_F(ScreenTest, StateSaveRestoreAndCursor) {
    SetWindow(3, 4, 20, 10);
    SetTextAttr(0x1E);
    GotoXY(2, 3);
    UnderlineCursor();
    ScreenState s = SaveState();
    EXPECT_EQ(term.Cursor().x, 3);  // 0-based screen column 3 + 2 - 1 - 1
    EXPECT_EQ(term.Cursor().y, 5);
    EXPECT_EQ(term.Cursor().shape, platform::CursorShape::kUnderline);
    // Window and cursor are both changed before the restore, so the comparison cannot pass by
    // accident.
    SetWindow(1, 1, 80, 25);
    HideCursor();
    RestoreState(s);
    EXPECT_EQ(SaveState(), s);
    EXPECT_EQ(term.Cursor().shape, platform::CursorShape::kUnderline);
    SetWindow(70, 1, 120, 2);  // columns clamp to 80
    EXPECT_EQ(WindowRight(), 80);
}

}  // namespace
}  // namespace tolvane::ui
