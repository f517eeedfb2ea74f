// The page of the main window as a model: which lines of the filelist text the P rows show, where
// the cursor row is, and how every paging key moves them. It reads the text only through a
// LineSource, so it is tested on texts in memory and runs the same over a filelist of any size:
// moving forward reads the next line, moving back finds the start of the line before in small
// backward steps, never from the start of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::viewer {

// Display lines of a text by byte offset.
class LineSource {
  public:
    virtual ~LineSource() = default;
    // The display line starting at `offset` (at most 79 characters) and the offset of the line
    // after it. False when `offset` is at or past the end of the text, or on a read error.
    virtual bool ReadLine(int64_t offset, std::string& text, int64_t& next) = 0;
    // The start of the line that ends right before `offset` (0 when `offset` is 0 or in the
    // first line). -1 on a read error.
    virtual int64_t LineBefore(int64_t offset) = 0;
    // Where the text ends: the file's size less any Ctrl-Z padding after the last line.
    virtual int64_t End() const = 0;
    virtual bool Failed() const = 0;
};

// One row of the page. `offset` -1: below the end of the text.
struct PageRow {
    std::string text;
    int32_t offset = -1;
};

enum class PageChange {
    kNone,    // nothing moved
    kCursor,  // only the cursor row moved
    kPage,    // the rows show other lines
};

class PageModel {
  public:
    PageModel(LineSource& source, int rows);

    // The number of text rows (L - 5) changed; the top stays, the cursor is kept on the page.
    void Resize(int rows);
    int Rows() const { return static_cast<int>(rows_.size()); }

    // Fills the page from `top` (a line start). False on a read error.
    bool Fill(int64_t top);
    int64_t Top() const { return top_; }
    // 1-based row of the cursor.
    int Cursor() const { return cursor_; }
    void SetCursor(int row);
    const PageRow& Row(int row) const { return rows_[static_cast<size_t>(row - 1)]; }
    const PageRow& CursorRow() const { return Row(cursor_); }
    // True when the text ends after the last row.
    bool EndsAfterPage() const { return next_ >= source_.End(); }

    PageChange Down();
    PageChange Up();
    PageChange PageDown();
    PageChange PageUp();
    PageChange Home();
    PageChange End();
    // The first file entry on row 1.
    PageChange FirstEntry(int64_t firstEntryOffset);
    // The last page ending with the last file entry (its line on the last row).
    PageChange LastEntry(int64_t lastEntryOffset);
    PageChange FirstRow();
    PageChange LastRow();
    // The line at `offset` on row 1 (area jumps).
    PageChange GoTo(int64_t offset);
    // The line at `offset` on the page with up to `context` lines above it, the cursor on it.
    PageChange GoToWithContext(int64_t offset, int context);

    bool Failed() const { return failed_; }

  private:
    // Moves the top up `lines` lines; returns how many it moved.
    int MoveTopUp(int lines);
    // Fills the page so that its last row is the line before `end`; cursor on the last row.
    bool FillEndingBefore(int64_t end);
    bool ReadRow(int64_t offset, PageRow& row, int64_t& next);

    LineSource& source_;
    std::vector<PageRow> rows_;
    int64_t top_ = 0;
    int64_t next_ = 0;  // the offset after the last row read
    int cursor_ = 1;
    bool failed_ = false;
};

}  // namespace tolvane::viewer
