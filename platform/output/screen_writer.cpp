#include "platform/output/screen_writer.h"

#include <array>
#include <string_view>

#include "platform/output/glyphs.h"

namespace tolvane::platform {
namespace {

const std::string& CachedSgr(uint8_t attr, ColourMode mode) {
    static std::array<std::array<std::string, 256>, 3> cache;
    std::string& s = cache[static_cast<int>(mode)][attr];
    if (s.empty()) s = AttributeSgr(attr, mode);
    return s;
}

// The parameters of one colour, foreground (0) or background (1).
const std::string& CachedColour(int colour, int background, ColourMode mode) {
    static std::array<std::array<std::array<std::string, 16>, 2>, 3> cache;
    std::string& s = cache[static_cast<int>(mode)][background][colour];
    if (s.empty()) s = ColourSgrParameters(colour, background != 0, mode);
    return s;
}

void AppendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

// How many unchanged cells in a row are cheaper to write again than to jump over.
constexpr int kRewriteGap = 4;
// A change of more cells than this hides the cursor while it is painted.
constexpr size_t kHideCursorCells = 80;

}  // namespace

void ScreenWriter::MoveTo(std::string& out, int x, int y) {
    if (curX_ == x && curY_ == y) return;
    const bool known = curX_ >= 0 && curY_ >= 0;
    if (known && curY_ == y && x > curX_) {
        int n = x - curX_;
        out += "\x1b[";
        if (n > 1) AppendNumber(out, n);
        out += 'C';
    } else if (known && curY_ == y && x == 0) {
        out += '\r';
    } else if (known && curY_ == y && x < curX_ && curX_ - x <= 3) {
        out.append(static_cast<size_t>(curX_ - x), '\b');  // backspace moves left, erases nothing
    } else if (known && curY_ == y && x < curX_) {
        out += "\x1b[";
        AppendNumber(out, curX_ - x);
        out += 'D';
    } else if (x == 0 && curY_ >= 0 && y == curY_ + 1) {
        out += "\r\n";
    } else if (known && x == curX_ && y == curY_ + 1) {
        out += '\n';  // output processing is off: a line feed only moves down
    } else if (known && x == curX_ && y == curY_ - 1) {
        out += "\x1b[A";
    } else {
        out += "\x1b[";
        AppendNumber(out, y + 1);
        if (x > 0) {
            out += ';';
            AppendNumber(out, x + 1);
        }
        out += 'H';
    }
    curX_ = x;
    curY_ = y;
}

void ScreenWriter::SetAttr(std::string& out, uint8_t attr) {
    if (curAttr_ == attr) return;
    if (curAttr_ < 0) {
        out += CachedSgr(attr, mode_);
    } else {
        // Only the half that changed.
        const int fg = attr & 0x0F, bg = attr >> 4;
        const bool fgChanged = fg != (curAttr_ & 0x0F), bgChanged = bg != (curAttr_ >> 4);
        out += "\x1b[";
        if (fgChanged) out += CachedColour(fg, 0, mode_);
        if (fgChanged && bgChanged) out += ';';
        if (bgChanged) out += CachedColour(bg, 1, mode_);
        out += 'm';
    }
    curAttr_ = attr;
}

std::string ScreenWriter::Flush(const CellGrid& live, CursorState cursor, int terminalColumns,
                                int terminalRows) {
    std::string out;
    const int rows = std::min(live.Rows(), terminalRows);
    const int columns = std::min(live.Columns(), terminalColumns);
    bool full = !shownValid_ || terminalColumns != termColumns_ || terminalRows != termRows_ ||
                shown_.Rows() != live.Rows() || shown_.Columns() != live.Columns();
    if (full) {
        // Hide the cursor while painting, clear the whole terminal in black, then every cell.
        out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
        cursorKnown_ = false;
        curX_ = 0;
        curY_ = 0;
        curAttr_ = -1;
        termColumns_ = terminalColumns;
        termRows_ = terminalRows;
    } else if (cursorKnown_ && shownCursor_.shape != CursorShape::kHidden) {
        // Painting moves the cursor; for a large change hide it so that it does not flicker
        // across the screen. A few cells (a key typed into an input line) go out in one short
        // write that the terminal shows at once.
        size_t changed = 0;
        const auto& now = live.Cells();
        const auto& before = shown_.Cells();
        for (size_t i = 0; i < now.size() && changed <= kHideCursorCells; ++i)
            changed += now[i] != before[i];
        if (changed > kHideCursorCells) {
            out += "\x1b[?25l";
            shownCursor_.shape = CursorShape::kHidden;
        }
    }
    for (int y = 0; y < rows; ++y) {
        int x = 0;
        while (x < columns) {
            const Cell& c = live.At(x, y);
            if (!full && c == shown_.At(x, y)) {
                ++x;
                continue;
            }
            // A short run of unchanged cells in the current colour is rewritten instead of jumped.
            if (curY_ == y && curX_ >= 0 && x > curX_ && x - curX_ <= kRewriteGap) {
                bool same = true;
                for (int i = curX_; i < x; ++i)
                    if (live.At(i, y).attr != curAttr_) same = false;
                if (same) {
                    for (int i = curX_; i < x; ++i) out += GlyphUtf8(live.At(i, y).ch);
                    curX_ = x;
                }
            }
            MoveTo(out, x, y);
            SetAttr(out, c.attr);
            out += GlyphUtf8(c.ch);
            ++x;
            // With auto-wrap off the cursor stays on the last column; its place is then unsure.
            curX_ = x < terminalColumns ? x : -1;
        }
    }
    // The whole grid counts as shown, the cells beyond the terminal's edge too: those were not
    // drawn, but a change of the terminal's size repaints every cell.
    shown_ = live;
    shownValid_ = true;
    if (!cursorKnown_ || !(cursor == shownCursor_)) {
        bool visible = cursor.shape != CursorShape::kHidden && cursor.x >= 0 && cursor.y >= 0 &&
                       cursor.x < columns && cursor.y < rows;
        if (visible) {
            MoveTo(out, cursor.x, cursor.y);
            // The shape is sent when it changes, not each time the cursor is shown again.
            if (!cursorKnown_ || shapeSent_ != cursor.shape) {
                out += cursor.shape == CursorShape::kBlock ? "\x1b[1 q" : "\x1b[3 q";
                shapeSent_ = cursor.shape;
            }
            if (!cursorKnown_ || shownCursor_.shape == CursorShape::kHidden) out += "\x1b[?25h";
        } else if (!cursorKnown_ || shownCursor_.shape != CursorShape::kHidden) {
            out += "\x1b[?25l";
        }
        shownCursor_ = cursor;
        if (!visible) shownCursor_.shape = CursorShape::kHidden;
        cursorKnown_ = true;
    }
    return out;
}

std::string EnterSequence(bool mouse) {
    // Alternate screen, application cursor keys and keypad, no auto-wrap, hidden cursor,
    // bracketed paste, xterm modifyOtherKeys level 1, the kitty keyboard protocol with flags
    // 1 (disambiguate), 2 (event types), 8 (all keys as escape codes, so that a bare Alt is
    // reported) and 16 (the text of each key) -- terminals without them ignore both -- and
    // mouse button and drag reports in the SGR form. Meta and Alt send Esc before the key
    // (xterm's 1036 and 1039; by default xterm sets the eighth bit instead, which arrives as a
    // Latin-1 letter); the user's own settings of both are saved first (XTSAVE) and put back on
    // leaving. Terminals that do not know these modes ignore them.
    std::string s =
        "\x1b[?1049h\x1b[?1h\x1b=\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[>4;1m\x1b[>27u"
        "\x1b[?1036s\x1b[?1039s\x1b[?1036h\x1b[?1039h";
    if (mouse) s += "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
    return s;
}

std::string LeaveSequence(bool mouse) {
    std::string s;
    if (mouse) s += "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
    // The screen is cleared before the alternate screen is left: a terminal without one (the
    // Linux console, GNU screen with altscreen off) would otherwise keep the last frame, with
    // the closing lines printed in its middle. Where there is one the clear only touches it.
    s += "\x1b[?1039r\x1b[?1036r\x1b[<u\x1b[>4m\x1b[?2004l\x1b[0m\x1b[0 "
         "q\x1b[?7h\x1b>\x1b[?1l\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";
    return s;
}

}  // namespace tolvane::platform
