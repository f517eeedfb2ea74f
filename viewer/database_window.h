// The filelist database window (-B, Alt-B): every filelist of TOLVANE.LDR whose file is still
// there, named by the BBS name its directory's comment files give it, marked "* " when it
// changed since it was last viewed; the user picks one to view.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/filelist_database.h"

namespace tolvane::viewer {

struct AvailableItem {
    std::string filelist;
    std::string second;  // the archive when the filelist came from one, else the filelist
    bool changed = false;
    std::string display;  // "* " or two blanks, then the description
};

struct DatabaseScan {
    std::vector<AvailableItem> items;  // sorted by display text, equal texts once
    std::vector<size_t> gone;          // database lines whose files are gone, last first
};

// The scan behind the window, pure of the screen: the entries from the last to the first, the
// directory list with `programDir`, the descriptions of DESCRIPT.ION and then FILES.BBS of those
// directories, the sort and the removal of equal display texts.
DatabaseScan ScanDatabase(const engine::FilelistDatabase& db,
                          const std::filesystem::path& programDir);

// The window over the run's database: entries whose files are gone are dropped from
// TOLVANE.LDR (rewritten atomically). Returns the chosen item's second path, having made its
// directory the current one; empty when the list is empty or the user pressed Esc.
std::string RunDatabaseWindow();

}  // namespace tolvane::viewer
