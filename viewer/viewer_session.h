// One open filelist in the viewer: everything the main window and its commands work on. The
// view driver makes one session per filelist it opens and drops it when the filelist is left;
// nothing of it is process-wide. Commands get the session and change it; the main window draws
// from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "frame/groups.h"
#include "ui/keys.h"
#include "viewer/file_table.h"
#include "viewer/filelist_source.h"
#include "viewer/find_scan.h"
#include "viewer/page_model.h"

namespace tolvane::viewer {

// The hits of the last Find: line offset and display line of each, the kind that found them
// and the hit chosen last (1-based).
struct FoundItems {
    std::vector<FindHit> hits;
    int kind = 1;
    uint32_t chosenLast = 1;
    bool empty() const { return hits.empty(); }
};

// What the main window hands back to the view driver.
enum class WindowResult {
    kLeave = 0,        // done with the viewer
    kOpenNext = 1,     // open `nextFilelist`
    kKeepUnpacked = 2  // leave; the unpacked files stay on disk (Ctrl-F10)
};

// The selection mode of -V+, -V-, -V*: '+', '-', '*' or ' ' for none.
using SelectionMode = char;

struct ViewerSession {
    explicit ViewerSession(unsigned spaceToComment)
        : spaceToComment(spaceToComment), text(spaceToComment) {}
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // ---- the filelist and its index ----
    std::filesystem::path filelist;  // full path
    std::filesystem::path indexPath;
    // The run's lock on the index, held for the whole session: another run's -U cannot put a
    // new index in place while this one's marks are still to be written back by record number.
    std::shared_ptr<engine::IndexLock> indexLock;
    const unsigned spaceToComment;  // SPACETOCOMMENT, as the text is read with it
    FilelistSource text;            // the filelist text, by line offset
    engine::FilelistStamp stamp;    // size and DOS date/time when it was opened
    engine::IndexHeader header;     // address, display line mode, stamp of the index
    uint8_t newsFlag = 0;           // as read from the totals record (0 once shown)
    double totalSize = 0, newSize = 0, newVersionSize = 0;
    std::string bbsName;  // the comment of the filelist's file

    // ---- the tables ----
    FileTable files;
    std::vector<uint8_t> loadedStates;    // the states as the index holds them (write-back)
    uint32_t newCount = 0;                // states 0 and 2 at load
    uint32_t newVersionCount = 0;         // states 4 and 5 at load
    std::vector<engine::AreaInfo> areas;  // pseudo-areas included; never empty once loaded
    bool hasAreaTable = false;
    // The last Find's hits; absent until the first search.
    std::optional<FoundItems> foundItems;
    // The area Find searches (0: all areas); every main window starts with all areas.
    size_t findArea = 0;

    // ---- flags of this pass ----
    bool selectionChanged = false;
    bool headerChanged = false;
    bool requestsEnabled = false;  // OUTBOUNDPATH set and the BBS address without "-1"
    bool readError = false;
    bool writeError = false;
    bool memoryError = false;
    std::string errorReason;  // what failed (a file and why), shown before the error's text
    bool shellRun = false;    // a command shell or user command ran from the viewer
    SelectionMode selectionMode = ' ';

    // ---- the page ----
    std::unique_ptr<PageModel> page;
    // The current area: its number (1-based) and its first and last line offset (-1: to the end).
    size_t currentArea = 1;
    int64_t areaFirst = 0;
    int64_t areaLast = -1;

    // ---- the run's lists ----
    std::vector<frame::Group>* groups = nullptr;     // TOLVANE.GRP
    std::vector<std::string>* magicWords = nullptr;  // TOLVANE.MGW

    // ---- leaving ----
    std::filesystem::path nextFilelist;  // set by F3 and Alt-B before they leave with F3
    int64_t nextOffset = -1;             // the line the next filelist opens on (global find)
    int64_t startOffset = -1;            // the line this filelist opens on, -1: the top
    ui::KeyCode lastKey = 0;             // the key (or menu item key) being handled
    ui::KeyCode lastMenuKey = 0;         // the Alt key of the menu that was open last
    WindowResult result = WindowResult::kLeave;

    // ---- loading ----
    // One file record of the index: the state it holds (`loaded`, kept for the write-back) and
    // the state it is viewed with (the selection mode applied), at its line offset.
    void AddFile(uint8_t loaded, uint8_t state, int32_t lineOffset);
    // What the opened index holds besides the files: its path and lock, the header, the news
    // flag, the totals, the area table, and from it where areas begin.
    void TakeIndex(engine::OpenedIndex&& opened);

    // ---- helpers the commands share ----
    bool ErrorPending() const { return readError || writeError || memoryError; }
    // The file table item of the cursor row's entry, 0 when the row is no file entry.
    uint32_t CursorItem() const;
    bool CursorIsEntry() const { return CursorRowIsEntryLine(); }
    bool CursorRowIsEntryLine() const;
    const std::string& CursorText() const { return page->CursorRow().text; }
    int32_t CursorOffset() const { return page->CursorRow().offset; }
    // The area of a line offset (-1: the last area): sets the current area and its bounds.
    void FollowArea(int64_t offset);
    bool OffsetInCurrentArea(int64_t offset) const;
    // The area's name: its string from the fifth character, cut at 1Ah.
    const std::string& AreaName(size_t area) const { return areas[area - 1].name; }
    // Whether any entry has one of the selected states (2, 3 and, with `newVersions`, 5).
    bool AnySelected(bool newVersions) const;
    // The offset where areas begin for the entry test ("BBS" is no entry before it).
    int64_t firstAreaOffset = -1;
};

// Whether a display line is a file entry line as the painter and the compiler see it.
bool IsEntryLine(const std::string& text, bool areaSeen);

}  // namespace tolvane::viewer
