/*
 * Keeps a window of text lines and moves it by byte offsets. Fill reads forward from top_ and
 * leaves next_ just after the last line read, which is where Down and PageDown continue; backward
 * moves step with LineBefore. Read errors set failed_, which stays set for the caller to check.
 */
#include "viewer/page_model.h"

#include <algorithm>

namespace tolvane::viewer {

PageModel::PageModel(LineSource& source, int rows) : source_(source) {
    rows_.resize(static_cast<size_t>(std::max(rows, 1)));
}

void PageModel::Resize(int rows) {
    rows_.resize(static_cast<size_t>(std::max(rows, 1)));
    cursor_ = std::clamp(cursor_, 1, Rows());
    Fill(top_);
}

void PageModel::SetCursor(int row) {
    cursor_ = std::clamp(row, 1, Rows());
}

bool PageModel::ReadRow(int64_t offset, PageRow& row, int64_t& next) {
    row.text.clear();
    row.offset = -1;
    if (offset < source_.End() && source_.ReadLine(offset, row.text, next)) {
        row.offset = static_cast<int32_t>(offset);
        return true;
    }
    // A failed read may have left partial text or a changed offset, so both are reset and the row
    // stays blank with offset -1.
    row.text.clear();
    next = offset;
    if (source_.Failed()) failed_ = true;
    return false;
}

bool PageModel::Fill(int64_t top) {
    top_ = std::clamp<int64_t>(top, 0, source_.End());
    int64_t at = top_;
    // Once the text ends, the position stops advancing: the remaining rows come out blank and
    // next_ stays at the end.
    for (PageRow& row : rows_) {
        int64_t next = at;
        if (ReadRow(at, row, next)) at = next;
    }
    next_ = at;
    return !failed_;
}

// Stops early at the start of the text or on an error. The rows are stale until the caller runs
// Fill.
int PageModel::MoveTopUp(int lines) {
    int moved = 0;
    while (moved < lines && top_ > 0) {
        const int64_t before = source_.LineBefore(top_);
        if (before < 0) {
            failed_ = true;
            break;
        }
        top_ = before;
        ++moved;
    }
    return moved;
}

PageChange PageModel::Down() {
    if (cursor_ < Rows()) {
        ++cursor_;
        return PageChange::kCursor;
    }
    if (EndsAfterPage()) return PageChange::kNone;
    PageRow row;
    int64_t next = next_;
    if (!ReadRow(next_, row, next)) return PageChange::kNone;
    // Reads one line instead of a page: rows A B C rotate to B C A, then the new line replaces A.
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    rows_.back() = std::move(row);
    next_ = next;
    top_ = rows_.front().offset;
    return PageChange::kPage;
}

PageChange PageModel::Up() {
    if (cursor_ > 1) {
        --cursor_;
        return PageChange::kCursor;
    }
    if (top_ <= 0) return PageChange::kNone;
    const int64_t before = source_.LineBefore(top_);
    if (before < 0) {
        failed_ = true;
        return PageChange::kNone;
    }
    PageRow row;
    int64_t next = 0;
    if (!ReadRow(before, row, next)) return PageChange::kNone;
    // The last row drops off the page, so its line is the next one to read. If it was blank, next_
    // is already right.
    if (rows_.back().offset >= 0) next_ = rows_.back().offset;
    std::rotate(rows_.rbegin(), rows_.rbegin() + 1, rows_.rend());
    rows_.front() = std::move(row);
    top_ = before;
    return PageChange::kPage;
}

PageChange PageModel::PageDown() {
    if (EndsAfterPage()) {
        if (cursor_ == Rows()) return PageChange::kNone;
        cursor_ = Rows();
        return PageChange::kCursor;
    }
    Fill(next_);
    return PageChange::kPage;
}

PageChange PageModel::PageUp() {
    if (top_ <= 0) {
        if (cursor_ == 1) return PageChange::kNone;
        cursor_ = 1;
        return PageChange::kCursor;
    }
    MoveTopUp(Rows());
    Fill(top_);
    return PageChange::kPage;
}

PageChange PageModel::Home() {
    cursor_ = 1;
    Fill(0);
    return PageChange::kPage;
}

bool PageModel::FillEndingBefore(int64_t end) {
    top_ = std::clamp<int64_t>(end, 0, source_.End());
    cursor_ = Rows();
    if (top_ > 0) MoveTopUp(Rows());
    return Fill(top_);
}

PageChange PageModel::End() {
    FillEndingBefore(source_.End());
    return PageChange::kPage;
}

PageChange PageModel::FirstEntry(int64_t firstEntryOffset) {
    return GoTo(firstEntryOffset);
}

PageChange PageModel::LastEntry(int64_t lastEntryOffset) {
    std::string text;
    int64_t next = lastEntryOffset;
    if (lastEntryOffset < 0 || !source_.ReadLine(lastEntryOffset, text, next)) {
        if (source_.Failed()) failed_ = true;
        return End();
    }
    // The offset after the entry serves as the end, which puts the entry itself on the last row.
    // An unreadable or negative offset falls back to End.
    FillEndingBefore(next);
    return PageChange::kPage;
}

PageChange PageModel::FirstRow() {
    if (cursor_ == 1) return PageChange::kNone;
    cursor_ = 1;
    return PageChange::kCursor;
}

PageChange PageModel::LastRow() {
    if (cursor_ == Rows()) return PageChange::kNone;
    cursor_ = Rows();
    return PageChange::kCursor;
}

PageChange PageModel::GoTo(int64_t offset) {
    cursor_ = 1;
    Fill(offset);
    return PageChange::kPage;
}

PageChange PageModel::GoToWithContext(int64_t offset, int context) {
    top_ = std::clamp<int64_t>(offset, 0, source_.End());
    // Limited to Rows() - 1 so that the target stays on the page. With 5 lines wanted but 2 above
    // it, the cursor lands on row 3.
    const int moved = MoveTopUp(std::min(context, Rows() - 1));
    cursor_ = 1 + moved;
    Fill(top_);
    return PageChange::kPage;
}

}  // namespace tolvane::viewer
