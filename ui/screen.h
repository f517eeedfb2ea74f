// The lowest drawing layer: the screen as a grid of cells, the output window all drawing is
// clipped to, the text attribute, the cursor, saved regions, framed windows with shadows and
// titles, line modes. Coordinates are 1-based; drawing coordinates are relative to the output
// window's top-left corner, window corners are screen coordinates.
//
// The screen lives in a platform::Terminal attached at start (the real terminal, or the headless
// one in tests). Without a terminal the drawing goes to an in-memory grid of 80 x 25 (a line mode
// switch then gives it 25, 30, 34 or 50 rows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/output/cell_grid.h"
#include "platform/output/terminal.h"

namespace tolvane::ui {

using platform::Cell;
inline constexpr int kScreenColumns = 80;

// The terminal the screen is drawn on and the keys come from; null detaches (in-memory grid).
void AttachTerminal(platform::Terminal* terminal);
platform::Terminal* AttachedTerminal();

// Takes the user's screen over for a full-screen part (alternate screen, bright backgrounds,
// hidden cursor); false when it cannot be (no terminal, or the user left a too-small terminal
// with Esc). GiveBackScreen puts the user's screen back; both may be called more than once.
bool TakeOverScreen();
void GiveBackScreen();
bool ScreenTakenOver();
// Shows the changes; the key reader also does this before it waits.
void FlushScreen();
// Runs `work` (an external program) with the user's screen given back, then takes the screen
// over again and repaints it from the cells. Without a terminal it just runs `work`.
void RunOutsideScreen(const std::function<void()>& work);

// The screen's rows L, which every layout is computed from. A terminal has no video modes, so the
// line modes map to rows (platform/output/line_mode.h): 25, 30 and 34 lines use exactly that many
// rows when the terminal has them, else all of its rows; 43/50 uses all the terminal's rows,
// however many (a 60-row terminal gives L = 60). A full-screen part starts with L = all rows
// (line mode 43/50); the viewer then applies the index's stored mode with SetLineMode. A resize
// recomputes L from the current mode (a screen that lays itself out again on it holds a
// ResizeListener, ui/events.h). The Alt-F9 "Display line count" items are the modes 25, 30, 34
// and 43/50; LineModeOfRows tells which item a screen of L rows shows.
int ScreenRows();
// Switches the line mode (25, 30, 34, 43 or 50; other values count as 43/50); keeps the first
// rows of what is shown. Returns L now in effect.
int SetLineMode(int mode);
// The line mode a screen of `rows` rows is in: 25, 30 or 34 for exactly those counts, else 50
// (the 43/50 item).
int LineModeOfRows(int rows);

// Corners are 0-based (column, row) as the state stores them. Growing a window at the screen's
// edge may take a corner to -1: drawing there is clipped like any other write off the screen.
struct ScreenState {
    int16_t left = 0, top = 0, right = 79, bottom = 24;
    uint8_t cursorX = 1, cursorY = 1;  // 1-based, relative to the window
    uint8_t attr = 0x07;
    uint8_t cursorShape = 0;  // 0 hidden, 1 underline, 255 block
    bool operator==(const ScreenState&) const = default;
};

// What an opened window or popup keeps until it is closed. `opened` false: the region is not
// open; its owner must not draw into it and closing only restores the outer state.
struct SavedRegion {
    ScreenState inner{};
    ScreenState outer{};
    std::vector<Cell> cells;
    bool opened = false;
};

// Eight characters: top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
using FrameSet = std::array<unsigned char, 8>;
inline constexpr FrameSet kSingleFrame{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr FrameSet kDoubleFrame{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
inline constexpr FrameSet kBlankFrame{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The three cell writers. Bit 7 of the attribute is stripped under the visualBlinkChar option.
// A write that starts outside the window writes nothing; one that passes its right edge is cut.
void WriteCells(int x, int y, std::string_view text, uint8_t attr);
void WriteRun(int x, int y, int count, unsigned char ch, uint8_t attr);
void FillWindow(unsigned char ch, uint8_t attr);

// Screen cell (1-based screen coordinates), for the widgets that read back.
Cell ScreenCell(int x, int y);
// Writes one cell at screen coordinates, ignoring the window (the top-line clock); clipped to the
// screen.
void PutScreenCell(int x, int y, Cell cell);

void SetWindow(int x1, int y1, int x2, int y2);
void ShrinkWindow();
void GrowWindow();
// The window in 1-based screen coordinates and its size.
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();
int WindowWidth();
int WindowHeight();
int CenterColumn();

ScreenState SaveState();
void RestoreState(const ScreenState& state);

// While it lives, the output window is the whole screen (drawing at screen coordinates whatever
// window the caller had); the state goes back when it ends.
class ScreenDrawing {
  public:
    ScreenDrawing() : saved_(SaveState()) { SetWindow(1, 1, kScreenColumns, ScreenRows()); }
    ~ScreenDrawing() { RestoreState(saved_); }
    ScreenDrawing(const ScreenDrawing&) = delete;
    ScreenDrawing& operator=(const ScreenDrawing&) = delete;

  private:
    ScreenState saved_;
};
// While it lives, the screen is taken over when no full-screen part holds it yet (a window
// opened from a batch mode), and given back at its end.
class ScreenForWindow {
  public:
    ScreenForWindow() : took_(!ScreenTakenOver() && TakeOverScreen()) {}
    ~ScreenForWindow() {
        if (took_) GiveBackScreen();
    }
    ScreenForWindow(const ScreenForWindow&) = delete;
    ScreenForWindow& operator=(const ScreenForWindow&) = delete;

  private:
    bool took_;
};
std::vector<Cell> SaveCells();
void RestoreCells(const std::vector<Cell>& cells);

void SetTextAttr(uint8_t attr);
uint8_t TextAttr();
// Cursor position within the window (1-based) and shape.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void HideCursor();
void UnderlineCursor();
void BlockCursor();
// Re-applies the cursor shape recorded in the state.
void RestoreCursorShape();

// Shadows of framed windows (on by default).
void SetShadows(bool on);
bool Shadows();

bool OpenRegion(int x1, int y1, int x2, int y2, SavedRegion& region);
void CloseRegion(SavedRegion& region);
// The window with its frame, title and shadow; afterwards the window is the frame's inside.
// A title beginning with 0x14 is written on the bottom line; one beginning with 0x06 in a title
// bar under a blank top edge.
bool OpenFramedWindow(int x1, int y1, int x2, int y2, std::string_view title, const FrameSet& frame,
                      uint8_t titleAttr, uint8_t windowAttr, SavedRegion& region);
// Only the size counts: the window is centred on the screen.
bool OpenCenteredWindow(int x1, int y1, int x2, int y2, std::string_view title,
                        const FrameSet& frame, uint8_t titleAttr, uint8_t windowAttr,
                        SavedRegion& region);
// The rectangle OpenCenteredWindow uses for a requested one.
void CentreRect(int& x1, int& y1, int& x2, int& y2);

void DrawFrame(std::string_view title, const FrameSet& frame, uint8_t titleAttr, uint8_t frameAttr);
void WriteCentered(int y, std::string_view text, uint8_t attr);
void WriteCenteredLine(int y, std::string_view text, uint8_t attr);
// `ends`: left end (top end), line, right end (bottom end).
void HorizontalSeparator(int y, std::string_view ends, uint8_t attr);
void VerticalSeparator(int x, int top, int bottom, std::string_view ends, uint8_t attr);

}  // namespace tolvane::ui
