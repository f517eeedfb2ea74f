/*
 * Runs a modal list: Run draws the window, then repeats a cycle of updating the scroll bar,
 * reading one key, turning it into a command and carrying the command out, until a cancel or
 * Finish ends it. Mouse clicks take the same path, because the rows and the bar mark their cells
 * with key codes. The position is the pair current_ (item, from 1) and row_ (its window row); the
 * item shown on every row follows from that pair, so the two must change together and row_ must
 * not exceed current_. Derived lists hook in through ItemText, RowAttr, CommandForKey and
 * HandleCommand.
 */
#include "ui/list_browser.h"

#include <algorithm>
#include <array>

#include "frame/cp866.h"
#include "ui/events.h"
#include "ui/help_hook.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::ui {

// ---- scroll bar
// ----------------------------------------------------------------------------------

void ScrollBar::Set(uint32_t total, uint32_t position) {
    // A total of 0 would divide by zero in ThumbRow. A total of 1 also makes Draw leave the thumb
    // out.
    total_ = total == 0 ? 1 : total;
    position_ = position;
}

// Rows 1 and n hold the arrows, so the thumb stays within 2 .. n - 1. With 12 cells, position 50
// of 100 gives 50 percent, 50 * 10 / 100 + 1 = row 6; position 100 gives row 11. The 64-bit
// product keeps large positions from overflowing, and below three cells there is no thumb (0).
int ScrollBar::ThumbRow() const {
    const int n = Cells();
    if (n < 3) return 0;
    const uint64_t percent = static_cast<uint64_t>(position_) * 100 / total_;
    int row = static_cast<int>(percent * static_cast<uint64_t>(n - 2) / 100) + 1;
    if (row <= 1 || position_ <= 1) row = 2;
    return std::min(row, n - 1);
}

void ScrollBar::Draw() const {
    const int n = Cells();
    if (n < 1) return;
    ScreenDrawing drawing;
    const uint8_t attr = CurrentPalette().scrollBar[0];
    WriteRun(x_, y1_, 1, 0x1E, attr);
    MarkMouseArea(x_, y1_, x_, y1_, kUp);
    if (n >= 2) {
        WriteRun(x_, y2_, 1, 0x1F, attr);
        MarkMouseArea(x_, y2_, x_, y2_, kDown);
    }
    if (n < 3) return;
    const int thumb = ThumbRow();
    for (int i = 2; i <= n - 1; ++i) {
        const int y = y1_ + i - 1;
        WriteRun(x_, y, 1, i == thumb && total_ != 1 ? 0xFE : 0xB1, attr);
        // A click on the bar pages by where it falls in the bar's upper or lower half, not by its
        // place relative to the thumb.
        MarkMouseArea(x_, y, x_, y, i < n / 2 ? kPgUp : kPgDn);
    }
}

// ---- list browser
// --------------------------------------------------------------------------------

ListBrowser::ListBrowser(const ListRect& rect, std::string_view title, MarkSet* marks)
    : outer_(rect), rect_(rect), title_(title), marks_(marks), helpTopic_(CurrentHelpTopic()) {
    colours_ = CurrentPalette().menuWin;
    oldLayout_ = CurrentOptions().oldWindowStyle;
    if (oldLayout_) {
        // Must come before the bar and rows_ are computed from rect_. The top line and the right
        // column stay shared with the frame: they hold the title and the bar.
        rect_.x1 += 1;
        rect_.y2 -= 1;
    }
    // Remembered so that the destructor gives the screen back only if this list took it over.
    if (!ScreenTakenOver()) tookOverScreen_ = TakeOverScreen();
    bar_ = std::make_unique<ScrollBar>(rect_.x2, rect_.y1 + 1, rect_.y2);
    less_ = [](const std::string& a, const std::string& b) { return a < b; };
    // Row y1 is the title, so y2 - y1 rows are left for items; at least one is kept because row_
    // is clamped to 1 .. rows_.
    rows_ = std::max(1, rect_.y2 - rect_.y1);
    // The caller's vector is grown to full size here, which lets IsMarked and SetMark index it
    // after checking only the item number.
    if (marks_ && marks_->size() < kMarkBytes) marks_->resize(kMarkBytes, 0);
    HideCursor();
}

ListBrowser::~ListBrowser() {
    CloseWindow();
    if (tookOverScreen_) GiveBackScreen();
}

void ListBrowser::AddItem(std::string text) {
    items_.push_back(std::move(text));
}
void ListBrowser::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
}
void ListBrowser::SetCompare(std::function<bool(const std::string&, const std::string&)> less) {
    less_ = std::move(less);
}
void ListBrowser::SortItems() {
    // Stable: items that compare equal keep their order.
    std::stable_sort(items_.begin(), items_.end(), less_);
}

void ListBrowser::SetLetterJump(bool on, bool ignoreCase) {
    letterJump_ = on;
    jumpIgnoresCase_ = ignoreCase;
}

bool ListBrowser::IsMarked(uint32_t item) const {
    if (!marks_ || item == 0 || item > kMarkBytes * 8) return false;
    // Item 10, for example, is bit 1 of byte 1: 9 / 8 = 1 and 9 % 8 = 1.
    return ((*marks_)[(item - 1) / 8] >> ((item - 1) % 8) & 1) != 0;
}

bool ListBrowser::IsMarked() const {
    return IsMarked(current_);
}

void ListBrowser::SetMark(bool on) {
    if (!marks_ || current_ == 0 || current_ > kMarkBytes * 8) return;
    uint8_t& byte = (*marks_)[(current_ - 1) / 8];
    const auto bit = static_cast<uint8_t>(1u << ((current_ - 1) % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    // Draws the row without the highlight. The step to the next item and the new highlight come
    // from the kCmdMark case in HandleEvent.
    if (open_) DrawRow();
}

void ListBrowser::ClearAllMarks() {
    if (marks_) std::fill(marks_->begin(), marks_->end(), 0);
}

const std::string* ListBrowser::CurrentItem() const {
    if (current_ == 0 || current_ > items_.size()) return nullptr;
    return &items_[current_ - 1];
}

std::string ListBrowser::ItemText(uint32_t n) const {
    if (n == 0 || n > items_.size()) return {};
    return items_[n - 1];
}

std::string ListBrowser::CurrentText() const {
    return ItemText(current_);
}

void ListBrowser::OpenListWindow() {
    if (open_) return;
    open_ = OpenShadowPopup(outer_.x1, outer_.y1, outer_.x2, outer_.y2, popup_);
    {
        ScreenDrawing drawing;
        for (int y = outer_.y1 + 1; y <= outer_.y2; ++y) {
            WriteRun(outer_.x1, y, outer_.x2 - outer_.x1 + 1, ' ', colours_[2]);
        }
        // All rows share one key code; HandleEvent works out the clicked row from MouseY. Column
        // x2 is left out because the scroll bar marks its own cells there.
        MarkMouseArea(rect_.x1, rect_.y1 + 1, rect_.x2 - 1, rect_.y2, kRowClick);
    }
    open_ = true;
    DrawAllRows();
}

void ListBrowser::Draw() {
    OpenListWindow();
    // The bar shows the values of its last Set; Run sets the current ones before it waits for a
    // key.
    bar_->Draw();
}

void ListBrowser::CloseWindow() {
    if (!open_) return;
    ClosePopup(popup_);
    open_ = false;
}

void ListBrowser::DrawTitle() {
    ScreenDrawing drawing;
    if (oldLayout_) {
        // The frame's right side runs through the bar's column, so Run draws the title first and
        // the bar after it.
        SetWindow(outer_.x1, outer_.y1, outer_.x2, outer_.y2);
        DrawFrame(" " + title_ + " ", kSingleFrame, colours_[0], colours_[1]);
        return;
    }
    WriteRun(rect_.x1, rect_.y1, rect_.x2 - rect_.x1 + 1, ' ', colours_[0]);
    std::string title = title_.substr(0, static_cast<size_t>(std::max(0, rect_.x2 - rect_.x1)));
    WriteCells(rect_.x1 + 1, rect_.y1, title, colours_[0]);
}

// Draws one item on a window row from 1 to rows_. Inside the one-line window set below, column 1
// is the marker and the text starts at column 2. RowAttr may change the text's colour, but the
// markers keep the list's own.
void ListBrowser::DrawRowAt(uint32_t item, int row, bool current) {
    ScreenDrawing drawing;
    const int y = rect_.y1 + row;
    const int w = rect_.x2 - rect_.x1;
    const bool marked = IsMarked(item);
    const uint8_t textAttr = RowAttr(
        item, current,
        current ? (marked ? colours_[7] : colours_[3]) : (marked ? colours_[6] : colours_[2]));
    const uint8_t markerAttr = current ? colours_[3] : colours_[2];
    SetWindow(rect_.x1, y, rect_.x2 - 1, y);
    WriteRun(2, 1, w, ' ', textAttr);
    std::string text = ItemText(item);
    if (static_cast<int>(text.size()) > w) text.resize(static_cast<size_t>(w));
    WriteCells(2, 1, text, textAttr);
    WriteRun(1, 1, 1, marked ? 0x10 : ' ', markerAttr);
    // Has to follow the text, since the right marker takes over the row's last cell.
    if (marked) WriteRun(w, 1, 1, 0x11, markerAttr);
}

void ListBrowser::DrawEmptyRow(int row) {
    ScreenDrawing drawing;
    const int y = rect_.y1 + row;
    SetWindow(rect_.x1, y, rect_.x2 - 1, y);
    WriteRun(1, 1, rect_.x2 - rect_.x1, ' ', colours_[2]);
    if (!emptyRowText_.empty()) WriteCells(2, 1, emptyRowText_, colours_[2]);
}

void ListBrowser::DrawCurrentRow() {
    if (current_ >= 1 && current_ <= count_) DrawRowAt(current_, row_, true);
}

void ListBrowser::DrawRow() {
    // Passing false takes the highlight off the current row; the movement commands call this
    // before they change current_.
    if (current_ >= 1 && current_ <= count_) DrawRowAt(current_, row_, false);
}

void ListBrowser::DrawAllRows() {
    for (int r = 1; r <= rows_; ++r) {
        // The current item fixes all the others: with item 10 on row 3, row 1 shows item 8. Signed
        // 64-bit arithmetic is needed because the result can fall below 1, and such rows are drawn
        // empty.
        const int64_t item = static_cast<int64_t>(current_) - row_ + r;
        if (item >= 1 && item <= count_)
            DrawRowAt(static_cast<uint32_t>(item), r, item == current_);
        else
            DrawEmptyRow(r);
    }
}

void ListBrowser::MoveTo(uint32_t item, int row) {
    // Only the row is clamped; the caller must pass an item that exists.
    current_ = item;
    row_ = std::clamp(row, 1, rows_);
    DrawAllRows();
}

void ListBrowser::ItemsChanged(uint32_t item, int row) {
    count_ = static_cast<uint32_t>(items_.size());
    if (count_ == 0) {
        current_ = 0;
        row_ = 1;
        if (open_) DrawAllRows();
        return;
    }
    current_ = std::clamp<uint32_t>(item, 1, count_);
    // An item cannot sit lower than its own number, or empty rows would appear above item 1: item
    // 2 asked for at row 5 goes to row 2. The cap of 0x7FFF keeps the cast to int in range.
    row_ = std::clamp(row, 1,
                      std::min<int>(rows_, static_cast<int>(std::min<uint32_t>(current_, 0x7FFF))));
    if (open_) DrawAllRows();
}

void ListBrowser::Finish(uint16_t command) {
    // Run tests key_ after each command, so the loop ends as soon as the current command has been
    // handled.
    key_ = kEndKey;
    command_ = command;
}

// Searches from item 1 each time, so pressing the same letter again finds the same item. It
// compares the text from ItemText, so a derived list jumps by the letter it shows; empty texts are
// passed over.
uint32_t ListBrowser::FindJump(KeyCode key) const {
    const unsigned char* up = frame::UpCaseTable();
    unsigned char c = CharOf(key);
    if (jumpIgnoresCase_) c = up[c];
    for (uint32_t n = 1; n <= count_; ++n) {
        const std::string text = ItemText(n);
        if (text.empty()) continue;
        unsigned char first = static_cast<unsigned char>(text[0]);
        if (jumpIgnoresCase_) first = up[first];
        if (first == c) return n;
    }
    return 0;
}

uint16_t ListBrowser::CommandForKey(KeyCode key) {
    switch (key) {
        case kEsc:
            return kCmdCancel;
        case kEnter:
            return kCmdChoose;
        case kCtrlEnter:
            return kCmdAlternative;
        case kF1:
            return kCmdHelp;
        case kHome:
            return kCmdFirst;
        case kEnd:
            return kCmdLast;
        case kUp:
            return kCmdUp;
        case kDown:
            return kCmdDown;
        case kPgUp:
            return kCmdPageUp;
        case kPgDn:
            return kCmdPageDown;
        case kIns:
            return marks_ ? kCmdMark : 0;
        case kRowClick:
            return kCmdRowClick;
        case kAltTap:
            return kCmdAltTap;
        case kScreenResized:
            return kCmdScreenResized;
        default:
            break;
    }
    // Letter jump: a key with a character; typed Cyrillic may come without a scan code.
    const unsigned char ch = CharOf(key);
    if (letterJump_ && ch >= 0x20 && (ScanOf(key) != 0 || ch >= 0x80)) {
        const uint32_t target = FindJump(key);
        if (target != 0) {
            // The command is only a number, so the target travels to the kCmdJump case in this
            // field.
            jumpTarget_ = target;
            return kCmdJump;
        }
    }
    return 0;
}

bool ListBrowser::HandleCommand(uint16_t) {
    return false;
}

uint16_t ListBrowser::GetEvent() {
    key_ = ReadEvent();
    return CommandForKey(key_);
}

void ListBrowser::HandleEvent() {
    const uint16_t command = GetEvent();
    // Stored before the switch so that Finish, called from a case or from HandleCommand, can
    // replace it.
    command_ = command;
    switch (command) {
        case kCmdUp:
            if (current_ <= 1) break;
            DrawRow();
            --current_;
            // On the top row the highlight stays where it is and the list scrolls by one item;
            // otherwise only the two rows involved are redrawn. Down does the same at the last
            // row.
            if (row_ == 1)
                DrawAllRows();
            else
                --row_;
            DrawCurrentRow();
            break;
        case kCmdDown:
            if (current_ >= count_) break;
            DrawRow();
            ++current_;
            if (row_ == rows_)
                DrawAllRows();
            else
                ++row_;
            DrawCurrentRow();
            break;
        case kCmdChoose:
            Finish(kCmdChoose);
            break;
        case kCmdAlternative:
            Finish(kCmdAlternative);
            break;
        case kCmdPageUp:
            if (current_ <= 1) break;
            DrawRow();
            if (current_ < static_cast<uint32_t>(rows_) + 1) {
                current_ = 1;
                row_ = 1;
            } else {
                current_ -= static_cast<uint32_t>(rows_);
                // With 10 rows, item 25 on row 4 goes to item 15 on the same row. Item 12 goes to
                // item 2, and the row becomes 2 so that item 1 stands on row 1.
                if (current_ < static_cast<uint32_t>(rows_)) row_ = static_cast<int>(current_);
            }
            DrawAllRows();
            break;
        case kCmdPageDown:
            if (current_ >= count_) break;
            DrawRow();
            // With 10 rows and 30 items, a page down from 25 passes the end, so item 30 becomes
            // current on row 30 - 25 + 1 = 6. When all items fit the window, the last one gets the
            // row of its own number.
            if (current_ + static_cast<uint32_t>(rows_) > count_) {
                row_ = static_cast<uint32_t>(rows_) < count_
                           ? static_cast<int>(count_ - current_) + 1
                           : static_cast<int>(count_);
                row_ = std::clamp(row_, 1, rows_);
                current_ = count_;
            } else {
                current_ += static_cast<uint32_t>(rows_);
            }
            DrawAllRows();
            break;
        case kCmdFirst:
            if (current_ <= 1) break;
            DrawRow();
            current_ = 1;
            row_ = 1;
            DrawAllRows();
            break;
        case kCmdLast:
            if (current_ >= count_) break;
            DrawRow();
            current_ = count_;
            // Puts the last item on the bottom row, or on the row of its own number when the list
            // is shorter than the window.
            row_ = static_cast<uint32_t>(rows_) < count_ ? rows_ : static_cast<int>(count_);
            DrawAllRows();
            break;
        case kCmdRowClick: {
            // Row y1 is the title, so the first item row gives 1.
            const int r = MouseY() - rect_.y1;
            if (r < 1 || r > rows_) break;
            if (r == row_) {
                // Clicking the row that is already current chooses it, with the command set
                // through SetDefaultCommand.
                Finish(defaultCommand_);
                break;
            }
            if (r > row_) {
                const uint32_t step = static_cast<uint32_t>(r - row_);
                // A click on an empty row below the last item is ignored. Upwards no such test is
                // needed while row_ does not exceed current_: from item 5 on row 3, a click on row
                // 1 gives item 3.
                if (current_ + step > count_) break;
                DrawRow();
                current_ += step;
            } else {
                DrawRow();
                current_ -= static_cast<uint32_t>(row_ - r);
            }
            row_ = r;
            DrawAllRows();
            break;
        }
        case kCmdHelp:
            // Keeps F1 from opening the topic already being shown.
            if (helpTopic_ != CurrentHelpTopic()) ShowHelp(helpTopic_);
            break;
        case kCmdJump:
            if (jumpTarget_ == current_ || jumpTarget_ == 0) break;
            DrawRow();
            current_ = jumpTarget_;
            row_ = 1;
            DrawAllRows();
            break;
        case kCmdScreenResized:
            Finish(kCmdScreenResized);
            break;
        case kCmdMark:
            SetMark(!IsMarked());
            // Marking moves on to the next item, so repeated presses mark a run of items. On the
            // last item only the highlight is drawn again.
            if (current_ < count_) {
                ++current_;
                if (row_ == rows_)
                    DrawAllRows();
                else
                    ++row_;
            }
            DrawCurrentRow();
            break;
        default:
            // Keys without a command arrive here too, as 0, so an override must return false for
            // numbers it does not know.
            HandleCommand(command);
            break;
    }
}

uint32_t ListBrowser::Run() {
    // Marks are cleared at the start, not the end, so the caller can read them after Run returns.
    if (marks_ && clearMarksOnRun_) ClearAllMarks();
    count_ = static_cast<uint32_t>(items_.size());
    // An empty list returns before a window is opened.
    if (count_ == 0) {
        current_ = 0;
        return 0;
    }
    // SetPosition and RunAt store their values unchecked; they are brought into range here, once
    // the count is known.
    current_ = std::clamp<uint32_t>(current_, 1, count_);
    row_ = std::clamp(row_, 1,
                      std::min<int>(rows_, static_cast<int>(std::min<uint32_t>(current_, 0x7FFF))));
    if (!open_)
        Draw();
    else
        DrawAllRows();
    DrawTitle();
    DrawCurrentRow();
    command_ = 0;
    for (;;) {
        bar_->Set(count_, current_);
        bar_->Draw();
        key_ = 0;
        HandleEvent();
        // Cancel needs no Finish, as its command alone ends the loop. The window stays open after
        // Run until CloseWindow or the destructor closes it.
        if (command_ == kCmdCancel || key_ == kEndKey) break;
    }
    if (command_ == kCmdCancel) current_ = 0;
    return current_;
}

uint32_t ListBrowser::RunAt(uint32_t n) {
    current_ = n == 0 ? 1 : n;
    // With 10 rows, n = 25 starts on row 10, so item 16 is at the top; n = 0 is treated as 1.
    row_ = n <= static_cast<uint32_t>(rows_) ? static_cast<int>(std::max<uint32_t>(n, 1)) : rows_;
    return Run();
}

// ---- specialisations
// -----------------------------------------------------------------------------

std::string SortableList::ItemText(uint32_t n) const {
    std::string text = ListBrowser::ItemText(n);
    // The first four bytes must go before the search for 0x1A, because they may hold that value
    // themselves. An item of four bytes or fewer is shown empty.
    text = text.size() > 4 ? text.substr(4) : std::string();
    const size_t eof = text.find('\x1A');
    if (eof != std::string::npos) text.resize(eof);
    return text;
}

uint16_t SortableList::CommandForKey(KeyCode key) {
    if (key == kAltS) return kCmdSort;
    return ListBrowser::CommandForKey(key);
}

bool SortableList::HandleCommand(uint16_t command) {
    if (command != kCmdSort) return false;
    // The comparison gets the whole stored items, including the four bytes that ItemText hides.
    SortItems();
    MoveTo(1, 1);
    DrawCurrentRow();
    return true;
}

std::string GroupsList::ItemText(uint32_t n) const {
    std::string text = ListBrowser::ItemText(n);
    // An item without a comma is shown whole.
    const size_t comma = text.find(',');
    if (comma != std::string::npos) text.resize(comma);
    return text;
}

std::string ListHint() {
    // Codes 0x18 and 0x19 are the up and down arrows of the PC character set.
    return HintKey(kF1) + "~F1~ help`" + HintKey(kUp) + "~\x18~" + HintKey(kDown) +
           "~\x19~ browse`" + HintKey(kEnter) + "~Enter~ choose`" + HintKey(kEsc) + "~ESC~ cancel`";
}

}  // namespace tolvane::ui
