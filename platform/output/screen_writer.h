// The escape-sequence writer: compares the live cell grid with what the terminal shows and
// produces the bytes that bring the terminal up to date, with the shortest cursor moves and only
// the attribute changes that are needed. Pure: bytes out, the caller writes them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/output/cell_grid.h"
#include "platform/output/colours.h"

namespace tolvane::platform {

enum class CursorShape : uint8_t { kHidden = 0, kUnderline = 1, kBlock = 255 };

struct CursorState {
    int x = 0;  // 0-based screen column
    int y = 0;  // 0-based screen row
    CursorShape shape = CursorShape::kHidden;
    bool operator==(const CursorState&) const = default;
};

class ScreenWriter {
  public:
    explicit ScreenWriter(ColourMode mode = ColourMode::k256) : mode_(mode) {}

    void SetColourMode(ColourMode mode) {
        mode_ = mode;
        Invalidate();
    }
    // Forget what the terminal shows: the next Flush repaints every cell (after a resize, a
    // resume, an external program).
    void Invalidate() { shownValid_ = false; }

    // The bytes that make the terminal show `live` (drawn from its top-left corner) and the
    // cursor. `terminalColumns`/`terminalRows` is the terminal's size: cells outside it are not
    // drawn; on a full repaint the area of the terminal outside the grid is cleared.
    std::string Flush(const CellGrid& live, CursorState cursor, int terminalColumns,
                      int terminalRows);

  private:
    void MoveTo(std::string& out, int x, int y);
    void SetAttr(std::string& out, uint8_t attr);

    ColourMode mode_;
    CellGrid shown_{0, 0};
    bool shownValid_ = false;
    int termColumns_ = 0;
    int termRows_ = 0;
    // What the terminal is known to be in; -1 unknown.
    int curX_ = -1, curY_ = -1;
    int curAttr_ = -1;
    CursorState shownCursor_{};
    CursorShape shapeSent_ = CursorShape::kHidden;  // the last shape sequence sent
    bool cursorKnown_ = false;
};

// Sequences for taking over and giving back the terminal.
std::string EnterSequence(bool mouse);
std::string LeaveSequence(bool mouse);

}  // namespace tolvane::platform
