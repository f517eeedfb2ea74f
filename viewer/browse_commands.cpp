/*
 * Moves the page for the browsing keys, jumps between areas, marks entries and handles clicks. A
 * paging handler lets s.page do the move and hands the PageChange to After, which decides whether
 * the rows are drawn again. Area commands call FollowArea with the cursor's offset first, because
 * they then rely on currentArea and areaFirst in the session, and they end in GoToOffset. Area
 * numbers count from 1, so area n is s.areas[n - 1].
 */
#include "viewer/browse_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/screen.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

// A move of the cursor row alone leaves the text as it is, so just kPage asks for the rows to be
// drawn.
CommandResult After(PageChange change) {
    switch (change) {
        case PageChange::kNone:
        case PageChange::kCursor:
            return CommandResult::kKeyLoop;
        case PageChange::kPage:
            return CommandResult::kRedraw;
    }
    return CommandResult::kKeyLoop;
}

}  // namespace

CommandResult CursorUp(ViewerSession& s) {
    return After(s.page->Up());
}
CommandResult CursorDown(ViewerSession& s) {
    return After(s.page->Down());
}
CommandResult PageUp(ViewerSession& s) {
    return After(s.page->PageUp());
}
CommandResult PageDown(ViewerSession& s) {
    return After(s.page->PageDown());
}
CommandResult GoHome(ViewerSession& s) {
    return After(s.page->Home());
}
CommandResult GoEnd(ViewerSession& s) {
    return After(s.page->End());
}
CommandResult FirstRow(ViewerSession& s) {
    return After(s.page->FirstRow());
}
CommandResult LastRow(ViewerSession& s) {
    return After(s.page->LastRow());
}
CommandResult FirstEntry(ViewerSession& s) {
    if (s.files.Empty()) return CommandResult::kKeyLoop;
    return After(s.page->FirstEntry(s.files.Offset(1)));
}
CommandResult LastEntry(ViewerSession& s) {
    if (s.files.Empty()) return CommandResult::kKeyLoop;
    return After(s.page->LastEntry(s.files.Offset(s.files.Count())));
}

CommandResult GoToOffset(ViewerSession& s, int64_t offset) {
    return After(s.page->GoTo(offset));
}

CommandResult PrevArea(ViewerSession& s) {
    s.FollowArea(s.CursorOffset());
    if (s.currentArea == 1) return GoToOffset(s, 0);
    // Inside an area the jump goes to its start; from the start it goes to the area before. In
    // area 3 that is s.areas[1], which is area 2.
    if (s.CursorOffset() == s.areaFirst) return GoToOffset(s, s.areas[s.currentArea - 2].offset);
    return GoToOffset(s, s.areaFirst);
}

CommandResult NextArea(ViewerSession& s) {
    s.FollowArea(s.CursorOffset());
    if (s.currentArea >= s.areas.size()) return CommandResult::kKeyLoop;
    // The current number is also the index of the next area: in area 2, s.areas[2] is area 3.
    return GoToOffset(s, s.areas[s.currentArea].offset);
}

int PickArea(const ViewerSession& s, std::string_view title, std::string_view first,
             size_t focused) {
    const int rows = ui::ScreenRows();
    const size_t lead = first.empty() ? 0 : 1;
    const int count = static_cast<int>(s.areas.size() + lead);
    // std::clamp needs an upper bound not below the lower one, hence max(3, count). With 25 rows,
    // 40 items give 12 and 2 items give 3.
    const int height = std::clamp(rows / 2, 3, std::max(3, count));
    ui::ListRect rect{1, rows - height - 2, ui::kScreenColumns, rows - 2};
    ui::SortableList list(rect, title, nullptr);
    // The sortable list shows an item from its fifth character up to 1Ah: the area number goes
    // in front (0 for `first`), as the offset does in the area string.
    auto item = [](uint32_t n, std::string_view name) {
        // Low byte first: area 300 becomes 2C 01 00 00. The number travels with its item, so
        // sorting can't lose it.
        std::string text(4, '\0');
        for (int b = 0; b < 4; ++b) text[static_cast<size_t>(b)] = static_cast<char>(n >> (8 * b));
        return text + std::string(name);
    };
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(count));
    if (lead) items.push_back(item(0, first));
    for (size_t i = 0; i < s.areas.size(); ++i)
        items.push_back(item(static_cast<uint32_t>(i + 1), s.areas[i].name));
    list.SetItems(std::move(items));
    list.SetCompare([](const std::string& a, const std::string& b) {
        return std::string_view(a).substr(4) < std::string_view(b).substr(4);
    });
    ui::StatusLine status = ui::OpenStatusLine(
        ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kAltS) + "~Alt-S~ sort`" +
        ui::HintKey(ui::kUp) + "~\x18~|" + ui::HintKey(ui::kDown) + "~\x19~ browse`" +
        ui::HintKey(ui::kEnter) + "~Enter~ choose`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    // Positions start at 1: with `first` in front, area 3 is at position 4 and focused 0 lands on
    // `first`.
    const uint32_t chosen = list.RunAt(static_cast<uint32_t>(focused + lead));
    const std::string text = chosen ? list.Items()[chosen - 1] : std::string();
    list.CloseWindow();
    ui::CloseStatusLine(status);
    if (!chosen || text.size() < 4) return -1;
    uint32_t n = 0;
    // The cast to unsigned char keeps a byte above 7Fh, such as C8h for area 200, from spreading
    // its sign into the higher bits.
    for (int b = 0; b < 4; ++b)
        n |= static_cast<uint32_t>(static_cast<unsigned char>(text[static_cast<size_t>(b)]))
             << (8 * b);
    return n <= s.areas.size() ? static_cast<int>(n) : -1;
}

CommandResult AreaList(ViewerSession& s) {
    s.FollowArea(s.CursorOffset());
    const int area = PickArea(s, "Avaliable areas list [" + std::to_string(s.areas.size()) + "]",
                              {}, s.currentArea);
    if (area < 1) return CommandResult::kKeyLoop;
    return GoToOffset(s, s.areas[static_cast<size_t>(area) - 1].offset);
}

CommandResult ItemSelect(ViewerSession& s) {
    CommandResult result = CommandResult::kKeyLoop;
    if (s.CursorIsEntry()) {
        if (const uint32_t item = s.CursorItem()) {
            s.files.SetState(item, engine::InvertState(s.files.State(item)));
            s.selectionChanged = true;
            result = CommandResult::kRedraw;
        }
    }
    // Pushed even when no entry was marked, so repeated presses walk down the text.
    ui::PushKey(ui::kDown);
    return result;
}

CommandResult TextClick(ViewerSession& s) {
    // Text row 1 is at MouseY 4; clicks outside rows 1 to Rows() are ignored.
    const int row = ui::MouseY() - 3;
    if (row < 1 || row > s.page->Rows()) return CommandResult::kKeyLoop;
    if (row == s.page->Cursor()) {
        ui::PushKey(ui::kEnter);
        return CommandResult::kKeyLoop;
    }
    s.page->SetCursor(row);
    return CommandResult::kKeyLoop;
}

}  // namespace tolvane::viewer
