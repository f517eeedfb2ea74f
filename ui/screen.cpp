/*
 * Keeps one shared drawing state (output window, cursor, text attribute, cursor shape) and turns
 * window-relative coordinates into cells of the current grid. That grid belongs to the attached
 * terminal, or is the in-memory fallback when there is none. The cell writers check the start
 * against the window, cut at its right edge and end in Put, which clips to the grid. Drawing
 * changes cells; a flush of the terminal makes them visible. Windows are built on regions that
 * save the state and the cells beneath them, so nested ones must be closed in reverse order of
 * opening.
 */
#include "ui/screen.h"

#include <algorithm>

#include "frame/run_end.h"
#include "ui/look.h"

namespace tolvane::ui {
namespace {

struct ScreenData {
    platform::Terminal* terminal = nullptr;
    platform::CellGrid fallback{25};
    ScreenState state{};
    bool shadows = true;
    bool giveBackRegistered = false;
};

// The data is built on the first call, so it is ready even for code that runs during static
// initialisation.
ScreenData& S() {
    static ScreenData data;
    return data;
}

// Looked up again for each use, because attaching or detaching a terminal switches grids. Nothing
// is copied between the two, so what was drawn on one does not appear on the other.
platform::CellGrid& Grid() {
    return S().terminal ? S().terminal->Grid() : S().fallback;
}

// With the option on, 0x9F becomes 0x1F: the foreground and the low three background bits stay,
// bit 7 goes.
uint8_t Strip(uint8_t attr) {
    return CurrentOptions().visualBlinkChar ? attr & 0x7F : attr;
}

// Writes one cell at 0-based screen coordinates, clipped to the grid.
void Put(int x, int y, unsigned char ch, uint8_t attr) {
    auto& g = Grid();
    // The grid check is needed although callers check the window: a window may have a corner at -1
    // or reach below the last row.
    if (g.InGrid(x, y)) g.At(x, y) = Cell{ch, attr};
}

int ClampColumn(int x) {
    return std::clamp(x, 1, kScreenColumns);
}
// The limit is 255, not the screen's row count. On 25 rows a window asked to end at row 30 keeps
// that height, and its lower rows are clipped cell by cell.
int ClampRow(int y) {
    return std::clamp(y, 1, 255);
}

void ApplyCursor() {
    auto* t = S().terminal;
    if (!t) return;
    const ScreenState& st = S().state;
    platform::CursorState c;
    // The window corner is 0-based and the cursor 1-based, hence the -1: left 4 with cursorX 1
    // gives terminal column 4.
    c.x = st.left + st.cursorX - 1;
    c.y = st.top + st.cursorY - 1;
    c.shape = st.cursorShape == 0     ? platform::CursorShape::kHidden
              : st.cursorShape == 255 ? platform::CursorShape::kBlock
                                      : platform::CursorShape::kUnderline;
    t->SetCursor(c);
}

}  // namespace

// The pointer is not owned. The terminal must outlive its attachment, since nearly every call here
// goes through it.
void AttachTerminal(platform::Terminal* terminal) {
    S().terminal = terminal;
}
platform::Terminal* AttachedTerminal() {
    return S().terminal;
}

bool TakeOverScreen() {
    auto* t = S().terminal;
    if (!t) return false;
    if (t->TakenOver()) return true;
    // The flag keeps repeated take-overs from registering the callback again. It is registered
    // before the take-over itself, and GiveBackScreen copes with a terminal that has been detached
    // by then.
    if (!S().giveBackRegistered) {
        S().giveBackRegistered = true;
        frame::AtRunEnd([](int) { GiveBackScreen(); });
    }
    if (!t->TakeOver()) return false;
    HideCursor();
    t->Flush();
    return true;
}

void GiveBackScreen() {
    if (auto* t = S().terminal) t->GiveBack();
}

bool ScreenTakenOver() {
    return S().terminal && S().terminal->TakenOver();
}

void FlushScreen() {
    if (auto* t = S().terminal) t->Flush();
}

void RunOutsideScreen(const std::function<void()>& work) {
    if (auto* t = S().terminal)
        t->RunOutside(work);
    else
        work();
}

int ScreenRows() {
    return Grid().Rows();
}

int SetLineMode(int mode) {
    if (auto* t = S().terminal) return t->SetRows(mode);
    // The fallback grid has no real height to respect, so it is resized to exactly the mode's
    // rows; 43 gives 50.
    int r = LineModeOfRows(mode);
    S().fallback.Resize(r);
    return r;
}

int LineModeOfRows(int rows) {
    return rows == 25 || rows == 30 || rows == 34 ? rows : 50;
}

void WriteCells(int x, int y, std::string_view text, uint8_t attr) {
    const ScreenState& st = S().state;
    int w = st.right - st.left + 1, h = st.bottom - st.top + 1;
    // A text starting left of the window is dropped whole, not shown from its visible part: x = 0
    // writes nothing. An inverted window has w or h below 1 and is caught here too.
    if (text.empty() || x < 1 || y < 1 || x > w || y > h) return;
    // In a window 10 wide, five characters at x = 8 are cut to 10 - 8 + 1 = 3.
    int n = std::min(static_cast<int>(text.size()), w - x + 1);
    attr = Strip(attr);
    for (int i = 0; i < n; ++i)
        Put(st.left + x - 1 + i, st.top + y - 1, static_cast<unsigned char>(text[i]), attr);
}

void WriteRun(int x, int y, int count, unsigned char ch, uint8_t attr) {
    const ScreenState& st = S().state;
    int w = st.right - st.left + 1, h = st.bottom - st.top + 1;
    if (count <= 0 || x < 1 || y < 1 || x > w || y > h) return;
    int n = std::min(count, w - x + 1);
    attr = Strip(attr);
    for (int i = 0; i < n; ++i) Put(st.left + x - 1 + i, st.top + y - 1, ch, attr);
}

void FillWindow(unsigned char ch, uint8_t attr) {
    const ScreenState& st = S().state;
    attr = Strip(attr);
    for (int y = st.top; y <= st.bottom; ++y)
        for (int x = st.left; x <= st.right; ++x) Put(x, y, ch, attr);
}

Cell ScreenCell(int x, int y) {
    auto& g = Grid();
    // A position off the grid reads as a default cell, so callers may scan past the screen's edge.
    return g.InGrid(x - 1, y - 1) ? g.At(x - 1, y - 1) : Cell{};
}

void PutScreenCell(int x, int y, Cell cell) {
    Put(x - 1, y - 1, cell.ch, Strip(cell.attr));
}

// Corners are clamped one by one but not sorted; x1 = 5, x2 = 3 gives width -1, in which the
// writers draw nothing. The recorded cursor goes to 1,1, but the terminal's cursor moves only at
// the next ApplyCursor.
void SetWindow(int x1, int y1, int x2, int y2) {
    ScreenState& st = S().state;
    st.left = static_cast<int16_t>(ClampColumn(x1) - 1);
    st.right = static_cast<int16_t>(ClampColumn(x2) - 1);
    st.top = static_cast<int16_t>(ClampRow(y1) - 1);
    st.bottom = static_cast<int16_t>(ClampRow(y2) - 1);
    st.cursorX = 1;
    st.cursorY = 1;
}

void ShrinkWindow() {
    ScreenState& st = S().state;
    // No clamping here or in GrowWindow, which makes the two exact inverses. Clamping either would
    // shift a window at the screen's edge after a grow and shrink pair.
    ++st.left, ++st.top, --st.right, --st.bottom;
}

void GrowWindow() {
    ScreenState& st = S().state;
    --st.left, --st.top, ++st.right, ++st.bottom;
}

int WindowLeft() {
    return S().state.left + 1;
}
int WindowTop() {
    return S().state.top + 1;
}
int WindowRight() {
    return S().state.right + 1;
}
int WindowBottom() {
    return S().state.bottom + 1;
}
int WindowWidth() {
    return S().state.right - S().state.left + 1;
}
int WindowHeight() {
    return S().state.bottom - S().state.top + 1;
}
int CenterColumn() {
    return (S().state.right - S().state.left) / 2 + 1;
}

ScreenState SaveState() {
    return S().state;
}

void RestoreState(const ScreenState& state) {
    // Replaces everything at once: window, cursor, attribute and shape. Changes made to any of
    // them since the save are lost.
    S().state = state;
    ApplyCursor();
}

std::vector<Cell> SaveCells() {
    const ScreenState& st = S().state;
    std::vector<Cell> cells;
    auto& g = Grid();
    for (int y = st.top; y <= st.bottom; ++y)
        for (int x = st.left; x <= st.right; ++x)
            cells.push_back(g.InGrid(x, y) ? g.At(x, y) : Cell{});
    return cells;
}

// The window must be the one SaveCells ran with, as the list holds no coordinates. The index also
// advances over clipped cells, so the rest still land in place if the grid has become smaller.
void RestoreCells(const std::vector<Cell>& cells) {
    const ScreenState& st = S().state;
    auto& g = Grid();
    size_t i = 0;
    for (int y = st.top; y <= st.bottom; ++y)
        for (int x = st.left; x <= st.right; ++x, ++i)
            if (i < cells.size() && g.InGrid(x, y)) g.At(x, y) = cells[i];
}

void SetTextAttr(uint8_t attr) {
    // Only recorded; the cell writers take their attribute as an argument and do not read this
    // one.
    S().state.attr = attr;
}
uint8_t TextAttr() {
    return S().state.attr;
}

void GotoXY(int x, int y) {
    ScreenState& st = S().state;
    // Clamped to what the uint8_t fields hold, not to the window, so the cursor may be placed
    // outside it.
    st.cursorX = static_cast<uint8_t>(std::clamp(x, 1, 255));
    st.cursorY = static_cast<uint8_t>(std::clamp(y, 1, 255));
    ApplyCursor();
}
int WhereX() {
    return S().state.cursorX;
}
int WhereY() {
    return S().state.cursorY;
}

void HideCursor() {
    S().state.cursorShape = 0;
    ApplyCursor();
}
void UnderlineCursor() {
    S().state.cursorShape = 1;
    ApplyCursor();
}
void BlockCursor() {
    S().state.cursorShape = 255;
    ApplyCursor();
}
void RestoreCursorShape() {
    ApplyCursor();
}

void SetShadows(bool on) {
    S().shadows = on;
}
bool Shadows() {
    return S().shadows;
}

// The outer state must be saved before SetWindow changes it, and the inner one after, so that it
// matches the saved cells. Do not pass a region that is still open: its saved cells would be
// overwritten.
bool OpenRegion(int x1, int y1, int x2, int y2, SavedRegion& region) {
    region.outer = SaveState();
    SetWindow(x1, y1, x2, y2);
    region.inner = SaveState();
    region.cells = SaveCells();
    region.opened = true;
    HideCursor();
    return true;
}

void CloseRegion(SavedRegion& region) {
    if (region.opened) {
        // The window may have been shrunk or moved since opening, so the saved rectangle is set
        // again before the cells go back. The outer state follows last.
        RestoreState(region.inner);
        RestoreCells(region.cells);
        region.cells.clear();
        region.cells.shrink_to_fit();
        // A second close then leaves the cells alone and merely restores the outer state again.
        region.opened = false;
    }
    RestoreState(region.outer);
}

void DrawFrame(std::string_view title, const FrameSet& frame, uint8_t titleAttr,
               uint8_t frameAttr) {
    int w = WindowWidth(), h = WindowHeight();
    // Too small for a frame: nothing is drawn and the window is not shrunk.
    if (w < 2 || h < 2) return;
    std::string_view t = title.substr(0, std::min<size_t>(title.size(), 78));
    // Two columns are kept back so that the title never covers the corners.
    t = t.substr(0, std::min<size_t>(t.size(), static_cast<size_t>(w - 2)));
    std::string line(static_cast<size_t>(w), static_cast<char>(frame[1]));
    line.front() = static_cast<char>(frame[0]);
    line.back() = static_cast<char>(frame[2]);
    WriteCells(1, 1, line, frameAttr);
    // Drawn over the finished edge. With w = 20 and a title of 6 it starts at (20 - 6) / 2 + 1 = 8
    // and ends at column 13.
    if (!t.empty()) WriteCells((w - static_cast<int>(t.size())) / 2 + 1, 1, t, titleAttr);
    for (int y = 2; y < h; ++y) {
        WriteRun(1, y, 1, frame[3], frameAttr);
        WriteRun(w, y, 1, frame[4], frameAttr);
    }
    std::string bottom(static_cast<size_t>(w), static_cast<char>(frame[6]));
    bottom.front() = static_cast<char>(frame[5]);
    bottom.back() = static_cast<char>(frame[7]);
    WriteCells(1, h, bottom, frameAttr);
    ShrinkWindow();
}

bool OpenFramedWindow(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
                      uint8_t titleAttr, uint8_t windowAttr, SavedRegion& region) {
    bool shadows = S().shadows;
    // The saved region includes the shadow, so closing removes both. With shadows the box itself
    // is x1..x2+3, and the shadow shows in the two columns to its right and the row below.
    if (!OpenRegion(x1, y1, shadows ? x2 + 5 : x2, shadows ? y2 + 1 : y2, region)) return false;
    if (shadows) {
        // The shadow: the cells keep their characters and turn dark grey on black.
        for (int y = y1 + 1; y <= y2 + 1; ++y)
            for (int x = x1 + 2; x <= x2 + 5; ++x) {
                Cell c = ScreenCell(x, y);
                c.attr = 0x08;
                PutScreenCell(x, y, c);
            }
        // The fill comes after the shadow and covers the part of it under the box.
        SetWindow(x1, y1, x2 + 3, y2);
    } else {
        SetWindow(x1, y1, x2, y2);
    }
    SetTextAttr(windowAttr);
    FillWindow(' ', windowAttr);
    if (shadows) {
        // The frame stands one column inside the filled area, leaving a blank column on either
        // side.
        SetWindow(x1 + 1, y1, x2 + 2, y2);
    } else {
        SetWindow(x1 + 1, y1, x2 - 1, y2);
    }
    SetTextAttr(windowAttr);
    if (!title.empty() && title[0] == '\x14') {
        DrawFrame({}, frame, titleAttr, windowAttr);
        // DrawFrame left the window on the inside; growing it makes the last row the frame's
        // bottom edge.
        GrowWindow();
        WriteCentered(WindowHeight(), title.substr(1), titleAttr);
        ShrinkWindow();
    } else if (!title.empty() && title[0] == '\x06') {
        FrameSet f = frame;
        f[0] = f[1] = f[2] = ' ';
        DrawFrame({}, f, titleAttr, windowAttr);
        GrowWindow();
        // The second grow reaches one column and row beyond the frame, so row 2 is the blanked top
        // edge and the bar spans the full filled width. For a box at the top of the screen the
        // upper corner is -1 meanwhile.
        GrowWindow();
        WriteRun(1, 2, WindowWidth(), ' ', titleAttr);
        WriteCentered(2, title.substr(1), titleAttr);
        ShrinkWindow();
        ShrinkWindow();
    } else {
        DrawFrame(title, frame, titleAttr, windowAttr);
    }
    return true;
}

// A request of 5..73 by 11..19 on 25 rows gives d = 68, free = 11, columns 5..73, then d = 8, free
// = 17, rows 8..16. An oversized rectangle starts at 1 and keeps its size.
void CentreRect(int& x1, int& y1, int& x2, int& y2) {
    int d = x2 - x1;
    int free = std::max(79 - d, 1);
    int left = free / 2, right = left + d;
    if (left == 0) left = 1, right += 1;
    d = y2 - y1;
    free = std::max(ScreenRows() - d, 1);
    int top = free / 2, bottom = top + d;
    if (top == 0) top = 1, bottom += 1;
    x1 = left, x2 = right, y1 = top, y2 = bottom;
}

bool OpenCenteredWindow(int x1, int y1, int x2, int y2, std::string_view title,
                        const FrameSet& frame, uint8_t titleAttr, uint8_t windowAttr,
                        SavedRegion& region) {
    CentreRect(x1, y1, x2, y2);
    return OpenFramedWindow(x1, y1, x2, y2, title, frame, titleAttr, windowAttr, region);
}

void WriteCentered(int y, std::string_view text, uint8_t attr) {
    int w = WindowWidth();
    if (w <= 0) return;
    text = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(w)));
    // An odd spare column goes to the right: 5 characters in a width of 10 take columns 3 to 7.
    WriteCells((w - static_cast<int>(text.size())) / 2 + 1, y, text, attr);
}

void WriteCenteredLine(int y, std::string_view text, uint8_t attr) {
    int w = WindowWidth();
    if (w <= 0) return;
    text = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(w)));
    int x = (w - static_cast<int>(text.size())) / 2 + 1;
    // The two runs and the text cover the row without overlap; a run of length 0 is ignored by
    // WriteRun.
    WriteRun(1, y, x - 1, ' ', attr);
    WriteCells(x, y, text, attr);
    int after = x + static_cast<int>(text.size());
    WriteRun(after, y, w - after + 1, ' ', attr);
}

void HorizontalSeparator(int y, std::string_view ends, uint8_t attr) {
    if (ends.size() < 3) return;
    const ScreenState& st = S().state;
    int sy = st.top + y;  // 1-based screen row
    if (y < 1 || y > WindowHeight()) return;
    int from = WindowLeft(), to = WindowRight();
    for (int x = from; x <= to; ++x)
        PutScreenCell(x, sy, Cell{static_cast<unsigned char>(ends[1]), attr});
    // The ends sit on the frame, one column outside the window, unless it touches the edge.
    int leftEnd = from > 1 ? from - 1 : from;
    int rightEnd = to < kScreenColumns ? to + 1 : to;
    PutScreenCell(leftEnd, sy, Cell{static_cast<unsigned char>(ends[0]), attr});
    PutScreenCell(rightEnd, sy, Cell{static_cast<unsigned char>(ends[2]), attr});
}

void VerticalSeparator(int x, int top, int bottom, std::string_view ends, uint8_t attr) {
    if (ends.size() < 3 || x < 1 || x > WindowWidth()) return;
    int sx = WindowLeft() + x - 1;
    for (int y = top; y <= bottom; ++y)
        if (y >= 1 && y <= WindowHeight())
            PutScreenCell(sx, WindowTop() + y - 1, Cell{static_cast<unsigned char>(ends[1]), attr});
    // The end pieces lie just outside top..bottom and are not held to the window. With the
    // window's top at screen row 5, top = 1 puts the upper one on row 4, where a frame would be.
    PutScreenCell(sx, WindowTop() + top - 2, Cell{static_cast<unsigned char>(ends[0]), attr});
    PutScreenCell(sx, WindowTop() + bottom, Cell{static_cast<unsigned char>(ends[2]), attr});
}

}  // namespace tolvane::ui
