// The list browser: a modal scrolling list window with a title, text items, optional marks (one
// bit per item), a scroll bar, a highlighted current row, first-letter jumping and mouse rows.
// Screens specialise it by overriding how an item is shown and by adding commands.
//
// Geometry, for the rectangle (x1, y1, x2, y2) in screen coordinates:
//   row y1            the title
//   rows y1+1 .. y2   the items, columns x1 .. x2-1 (column x1 is the marker column)
//   column x2         the scroll bar, rows y1+1 .. y2
// Right of and below the rectangle lies the list's shadow. In the older layout (the toolkit's
// oldWindowStyle option) a single-line frame with the title in its top line surrounds the rows,
// the marker column is x1+1, the last row y2-1, and the scroll bar lies in the frame's right side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keys.h"
#include "ui/popup.h"

namespace tolvane::ui {

// Commands of the list beyond the shared ones of ui/keys.h.
inline constexpr uint16_t kCmdRowClick = 271;
inline constexpr uint16_t kCmdJump = 276;
inline constexpr uint16_t kCmdAltTap = 10000;
inline constexpr uint16_t kCmdAlternative = 10001;  // Ctrl-Enter
inline constexpr uint16_t kCmdSort = 5000;          // Alt-S in the sortable list
// Ends Run when the screen's rows changed under a ResizeListener (ui/events.h): the owner lays
// the list out again and runs it from the same item and row.
inline constexpr uint16_t kCmdScreenResized = 5001;
// The key that ends Run (set by choose, Ctrl-Enter and a second click on the current row).
inline constexpr KeyCode kEndKey = 0xFFFF;

// Bit (n - 1) mod 8 of byte (n - 1) / 8 marks item n; items beyond 64,000 have no mark.
inline constexpr size_t kMarkBytes = 8000;
using MarkSet = std::vector<uint8_t>;

struct ListRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The scroll bar of a list: one column, rows y1 .. y2 of its rectangle.
class ScrollBar {
  public:
    ScrollBar(int x, int y1, int y2) : x_(x), y1_(y1), y2_(y2) {}
    void Set(uint32_t total, uint32_t position);
    void Draw() const;
    // The row (1 .. cells) of the thumb.
    int ThumbRow() const;
    int Cells() const { return y2_ - y1_ + 1; }

  private:
    int x_, y1_, y2_;
    uint32_t total_ = 1, position_ = 1;
};

class ListBrowser {
  public:
    // `marks` (kMarkBytes bytes, owned by the caller) or null for a list without marks.
    ListBrowser(const ListRect& rect, std::string_view title, MarkSet* marks);
    virtual ~ListBrowser();
    ListBrowser(const ListBrowser&) = delete;
    ListBrowser& operator=(const ListBrowser&) = delete;

    // ---- items ----
    void AddItem(std::string text);
    void SetItems(std::vector<std::string> items);
    std::vector<std::string>& Items() { return items_; }
    void SetCompare(std::function<bool(const std::string&, const std::string&)> less);
    void SortItems();

    // ---- marks ----
    bool IsMarked() const;  // the current item
    void SetMark(bool on);  // redraws the row and posts Down
    bool IsMarked(uint32_t item) const;
    void SetClearMarksOnRun(bool clear) { clearMarksOnRun_ = clear; }

    // ---- options ----
    void SetLetterJump(bool on, bool ignoreCase = true);
    void SetEmptyRowText(std::string text) { emptyRowText_ = std::move(text); }
    void SetDefaultCommand(uint16_t command) { defaultCommand_ = command; }
    void SetHelpTopic(uint32_t topic) { helpTopic_ = topic; }
    // The title drawn by the next Run (a list whose window is rebuilt between runs).
    void SetTitle(std::string title) { title_ = std::move(title); }

    // ---- running ----
    // Modal loop; the chosen item's number (1-based), 0 when cancelled or empty.
    virtual uint32_t Run();
    // Makes item n current (at row n, or the last row when n > rows) and runs.
    uint32_t RunAt(uint32_t n);
    // Sets the current item and its row for the next Run (nothing is drawn).
    void SetPosition(uint32_t item, int row) {
        current_ = item;
        row_ = row;
    }
    void CloseWindow();
    bool WindowOpen() const { return open_; }

    // ---- results ----
    uint32_t CurrentIndex() const { return current_; }
    const std::string* CurrentItem() const;
    std::string CurrentText() const;
    // The display text of item n (1-based).
    virtual std::string ItemText(uint32_t n) const;
    // The text attribute of item n's row: `attr` as the list chose it (current, marked or plain).
    virtual uint8_t RowAttr(uint32_t n, bool current, uint8_t attr) const {
        (void)n, (void)current;
        return attr;
    }
    uint16_t LastCommand() const { return command_; }
    uint32_t Count() const { return count_; }
    int CurrentRow() const { return row_; }
    int Rows() const { return rows_; }
    const ListRect& Rect() const { return rect_; }

    // ---- drawing ----
    virtual void OpenListWindow();
    void Draw();
    void DrawCurrentRow();
    void DrawAllRows();
    void DrawRow();
    void DrawEmptyRow(int row);
    void DrawTitle();

  protected:
    // Key -> command; 0 for none. Specialisations add keys and call the base for the rest.
    virtual uint16_t CommandForKey(KeyCode key);
    // Commands the base does not know; return true when handled.
    virtual bool HandleCommand(uint16_t command);
    // Ends Run with the given command (the current item is returned).
    void Finish(uint16_t command);
    // Sets the current item and its row and redraws (for specialisations).
    void MoveTo(uint32_t item, int row);
    // The items changed while running: takes the new count, makes `item` current at `row`
    // (both clamped) and redraws.
    void ItemsChanged(uint32_t item, int row);
    uint16_t GetEvent();
    void HandleEvent();

    std::vector<std::string> items_;

  private:
    void DrawRowAt(uint32_t item, int row, bool current);
    void ClearAllMarks();
    uint32_t FindJump(KeyCode key) const;

    ListRect outer_;  // the rectangle as constructed
    ListRect rect_;   // the rows' rectangle: the same, or inside the frame of the older layout
    bool oldLayout_ = false;
    std::string title_;
    MarkSet* marks_;
    bool clearMarksOnRun_ = true;
    std::string emptyRowText_;
    uint32_t helpTopic_;
    uint32_t current_ = 1;
    uint32_t count_ = 0;
    int rows_ = 1;
    int row_ = 1;
    uint16_t defaultCommand_ = kCmdChoose;
    bool tookOverScreen_ = false;
    bool open_ = false;
    Popup popup_;
    std::function<bool(const std::string&, const std::string&)> less_;
    std::unique_ptr<ScrollBar> bar_;
    bool letterJump_ = true;
    bool jumpIgnoresCase_ = true;
    uint32_t jumpTarget_ = 0;
    std::array<uint8_t, 8> colours_{};
    uint16_t command_ = 0;
    KeyCode key_ = 0;
};

// Alt-S sorts the items; an item is shown from its fifth character, cut before the first 0x1A
// (the area list's items carry a four-byte offset in front and counts after 0x1A).
class SortableList : public ListBrowser {
  public:
    using ListBrowser::ListBrowser;
    std::string ItemText(uint32_t n) const override;

  protected:
    uint16_t CommandForKey(KeyCode key) override;
    bool HandleCommand(uint16_t command) override;
};

// The work groups list: an item is shown up to its first ",".
class GroupsList : public ListBrowser {
  public:
    using ListBrowser::ListBrowser;
    std::string ItemText(uint32_t n) const override;
};

// The hint of list windows: F1 help, the arrows browse, Enter choose, ESC cancel.
std::string ListHint();

}  // namespace tolvane::ui
