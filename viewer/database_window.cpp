/*
 * Builds the list of filelists the user can still open and lets one be picked. ScanDatabase walks
 * the database lines from last to first and turns them into items or into indices of lines whose
 * files are missing. It then gathers description lines from the items' directories, gives the
 * items their display text, sorts them and drops repeated texts. RunDatabaseWindow runs that scan
 * on the shared database, removes the missing lines and shows the rest. The chosen row is matched
 * to its item by position, so the list must keep the order of the scan.
 */
#include "viewer/database_window.h"

#include <algorithm>
#include <set>

#include "archives/file_comments.h"
#include "engine/index_file.h"
#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "frame/strings.h"
#include "platform/sys/directory.h"
#include "platform/sys/file.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/search_dialog_parts.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;

// A failed look-up gives false, the same as a path that is no regular file.
bool IsRegularFile(const std::string& path) {
    platform::FileInfo info;
    return platform::StatPath(path, info).ok() && info.isRegular;
}

// Whether the file's present DOS date/time differs from the recorded one.
bool ChangedSince(const std::string& path, uint32_t recorded) {
    engine::FilelistStamp stamp;
    // A stamp that cannot be read counts as changed, so the item still gets its mark.
    return !engine::StampOfFile(path, stamp) || stamp.dosDateTime != recorded;
}

std::string DirectoryOf(const std::string& path) {
    const std::string dir = fs::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

// Description lines: the first word upper-cased, then the rest of the line, sorted, no
// duplicates. Lines beginning with a tab, a blank, "+" or ">" and lines without a blank carry no
// description.
void AddDescriptions(const fs::path& file, std::set<std::string>& lines) {
    std::string bytes;
    if (!platform::ReadWholeFile(file, bytes).ok()) return;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        // CR LF is taken as two line ends: the LF gives an empty line, which the next test drops.
        start = end + 1;
        if (line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == '+' || line[0] == '>')
            continue;
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        // The blank stays in front of the rest, since Describe looks for the name with a blank
        // after it.
        lines.insert(frame::UpperCase(line.substr(0, space)) + std::string(line.substr(space)));
    }
}

// The description of a file name (upper case) from the description lines; empty when none.
std::string Describe(const std::set<std::string>& lines, const std::string& name) {
    // The blank ends the name, so "LIST.TXT " does not match "LIST.TXT2 Old". When a name has
    // several lines, lower_bound finds the first in sort order, whichever comment file it came
    // from.
    const std::string key = name + " ";
    auto it = lines.lower_bound(key);
    if (it == lines.end() || it->compare(0, key.size(), key) != 0) return {};
    std::string rest = it->substr(key.size());
    // "LIST.ZIP  North BBS" leaves " North BBS" after the key, and Trim makes it "North BBS".
    rest = frame::ReplaceAll(rest, "  ", " ");
    return std::string(frame::Trim(rest));
}

std::string UpperFileName(const std::string& path) {
    return frame::UpperCase(fs::path(path).filename().string());
}

}  // namespace

DatabaseScan ScanDatabase(const engine::FilelistDatabase& db, const fs::path& programDir) {
    DatabaseScan scan;
    std::set<std::string> directories{programDir.string()};
    const std::vector<std::string>& lines = db.Lines();
    // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty
    // database is skipped. Going backwards also gives gone its descending order.
    for (size_t i = lines.size(); i-- > 0;) {
        const auto entry = engine::ParseDatabaseEntry(lines[i]);
        if (!entry) continue;
        AvailableItem item;
        item.filelist = entry->filelist;
        // The archive is preferred when its stamp was recorded and it still exists; otherwise the
        // filelist is tried against its own stamp.
        if (entry->archiveStamp && IsRegularFile(entry->archive)) {
            item.second = entry->archive;
            item.changed = ChangedSince(entry->archive, *entry->archiveStamp);
        } else if (IsRegularFile(entry->filelist)) {
            item.second = entry->filelist;
            item.changed = ChangedSince(entry->filelist, entry->stamp);
        } else {
            scan.gone.push_back(i);
            continue;
        }
        directories.insert(DirectoryOf(item.second));
        scan.items.push_back(std::move(item));
    }

    std::set<std::string> descriptions;
    for (const std::string& dir : directories)
        if (auto f = platform::LookUpNoCase(dir, "DESCRIPT.ION", platform::EntryKind::kFile);
            !f.empty())
            AddDescriptions(f, descriptions);
    for (const std::string& dir : directories)
        if (auto f = platform::LookUpNoCase(dir, "FILES.BBS", platform::EntryKind::kFile);
            !f.empty())
            AddDescriptions(f, descriptions);

    for (AvailableItem& item : scan.items) {
        std::string description = Describe(descriptions, UpperFileName(item.filelist));
        if (description.empty()) description = Describe(descriptions, UpperFileName(item.second));
        if (description.empty()) description = item.second;
        item.display = (item.changed ? "* " : "  ") + description;
    }
    // Equal texts keep the scan order, so the removal below keeps the entry of the latest database
    // line. A blank sorts before "*", which puts unchanged items ahead of changed ones.
    std::stable_sort(
        scan.items.begin(), scan.items.end(),
        [](const AvailableItem& a, const AvailableItem& b) { return a.display < b.display; });
    scan.items.erase(std::unique(scan.items.begin(), scan.items.end(),
                                 [](const AvailableItem& a, const AvailableItem& b) {
                                     return a.display == b.display;
                                 }),
                     scan.items.end());
    return scan;
}

std::string RunDatabaseWindow() {
    ui::StatusLine wait = ui::OpenStatusLine("Please wait.. Scanning filebase...");
    ui::FlushScreen();
    engine::FilelistDatabase& db = engine::FilelistDb();
    DatabaseScan scan = ScanDatabase(db, frame::ProgramDir());
    if (!scan.gone.empty()) {
        for (size_t line : scan.gone) db.Remove(line);  // last first: the indices stay right
        db.Save(engine::FilelistDatabasePath());
    }
    ui::CloseStatusLine(wait);
    if (scan.items.empty()) return {};

    const int rows = ui::ScreenRows();
    ui::ListRect rect{5, 5, 75, std::max(7, rows - 6)};
    ui::ListBrowser list(
        rect, "N Avaialble BBS filelist [" + std::to_string(scan.items.size()) + "]", nullptr);
    for (const AvailableItem& item : scan.items) list.AddItem(item.display);
    ui::StatusLine status = ui::OpenStatusLine(ChooseHint("choose", "exit"));
    const uint32_t chosen = list.Run();
    list.CloseWindow();
    ui::CloseStatusLine(status);
    // Rows count from 1, and 0 means that nothing was chosen.
    if (chosen == 0 || chosen > scan.items.size()) return {};
    const std::string& path = scan.items[chosen - 1].second;
    platform::ChangeDirectory(DirectoryOf(path));
    return path;
}

}  // namespace tolvane::viewer
