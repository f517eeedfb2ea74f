/*
 * Fills a session from an opened index and answers questions about the cursor row, the current
 * area and the selection. Taking the index fixes where real areas begin, and the entry test on the
 * cursor row depends on that offset. The area bounds are a cached result: the range test reads
 * what the last FollowArea call stored.
 */
#include "viewer/viewer_session.h"

#include "engine/line_parser.h"

namespace tolvane::viewer {

bool IsEntryLine(const std::string& text, bool areaSeen) {
    const std::string work = engine::MakeWorkingLine(text);
    char upper[12];
    return work.size() > 11 && engine::IsFileEntryView(work, areaSeen, upper);
}

// Both tables grow in step, so a position means the same file in each. The counts go by the viewed
// state, not the loaded one.
void ViewerSession::AddFile(uint8_t loaded, uint8_t state, int32_t lineOffset) {
    loadedStates.push_back(loaded);
    files.Append(state, lineOffset);
    if (engine::IsNewState(state)) ++newCount;
    if (engine::IsNewVersionState(state)) ++newVersionCount;
}

// Moves the area table out of `opened`, so the caller must not read it there afterwards.
void ViewerSession::TakeIndex(engine::OpenedIndex&& opened) {
    indexPath = opened.indexPath;
    indexLock = opened.lock;
    header = opened.header;
    newsFlag = opened.newsFlag;
    totalSize = opened.totalSize;
    newSize = opened.newSize;
    newVersionSize = opened.newVersionSize;
    areas = std::move(opened.areas);
    hasAreaTable = opened.hasAreaTable;
    // "BBS" names no file before the first real area header (as the compiler saw it).
    firstAreaOffset = -1;
    if (!hasAreaTable) return;
    for (const engine::AreaInfo& a : areas)
        if (a.name != engine::kTechnicalAreaName && a.name != engine::kLocalAreaName) {
            firstAreaOffset = a.offset;
            break;
        }
}

bool ViewerSession::CursorRowIsEntryLine() const {
    const PageRow& row = page->CursorRow();
    if (row.offset < 0) return false;
    return IsEntryLine(row.text, firstAreaOffset >= 0 && row.offset >= firstAreaOffset);
}

uint32_t ViewerSession::CursorItem() const {
    const PageRow& row = page->CursorRow();
    if (row.offset < 0 || !CursorRowIsEntryLine()) return 0;
    return files.Find(row.offset);
}

// The first area starting beyond the offset has 0-based index i, which is also the 1-based number
// of the area before it. With areas at 0, 500 and 900, offset 600 stops at i = 2: area 2, bounds
// 500 to 899.
void ViewerSession::FollowArea(int64_t offset) {
    const size_t n = areas.size();
    size_t area = n;
    if (offset >= 0) {
        for (size_t i = 0; i < n; ++i) {
            if (areas[i].offset > offset) {
                area = i == 0 ? 1 : i;
                break;
            }
        }
    }
    // An empty table gives 0 here; 1 keeps the number 1-based.
    currentArea = area == 0 ? 1 : area;
    areaFirst = n ? areas[currentArea - 1].offset : 0;
    areaLast = currentArea < n ? static_cast<int64_t>(areas[currentArea].offset) - 1 : -1;
}

bool ViewerSession::OffsetInCurrentArea(int64_t offset) const {
    if (offset < 0) return currentArea == areas.size();
    return offset >= areaFirst && (areaLast < 0 || offset <= areaLast);
}

bool ViewerSession::AnySelected(bool newVersions) const {
    for (uint8_t s : files.States())
        if (s == engine::kStateNewSelected || s == engine::kStateKnownSelected ||
            (newVersions && s == engine::kStateNewVersionSelected))
            return true;
    return false;
}

}  // namespace tolvane::viewer
