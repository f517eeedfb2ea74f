// The global find: one search over every filelist of TOLVANE.LDR, one filelist at a time.
//
// File name (kind 1): the mask list against each index's keys where the index is current (the
// line is then read for the hits alone, and checked against its first word), else against the
// entries of the text; file comment and free text (kinds 2, 3): the folded text scan of Find over
// each filelist. Filelists that are gone or cannot be read are skipped and counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/filelist_database.h"

namespace tolvane::viewer {

// One filelist that has hits.
struct GlobalSource {
    std::string open;                // what to view: the filelist, or the archive it came from
    std::string filelist;            // the filelist searched
    std::string bbsName;             // the comment of `open`, else its path
    std::vector<std::string> areas;  // the area names the hits refer to
};

struct GlobalHit {
    uint32_t source = 0;  // index into GlobalFindResult::sources
    int32_t area = -1;    // index into the source's areas; -1: none known
    int32_t offset = 0;   // line offset in the filelist
    std::string line;     // the display line
};

struct GlobalFindResult {
    std::vector<GlobalSource> sources;
    std::vector<GlobalHit> hits;
    size_t searched = 0;   // filelists searched
    size_t skipped = 0;    // gone, unreadable or not a regular file
    bool stopped = false;  // the user stopped it

    const GlobalSource& SourceOf(const GlobalHit& h) const { return sources[h.source]; }
    std::string AreaOf(const GlobalHit& h) const {
        const auto& areas = sources[h.source].areas;
        return h.area >= 0 && static_cast<size_t>(h.area) < areas.size()
                   ? areas[static_cast<size_t>(h.area)]
                   : std::string();
    }
};

struct GlobalFindSetup {
    std::filesystem::path programDir;  // comment files of the program directory
    std::string pinPath;               // PINPATH
    unsigned spaceToComment = 30;
    // After each filelist (done of total) with the hits so far; false stops the search. Also
    // called inside a long filelist.
    std::function<bool(size_t done, size_t total, size_t hits)> progress;
};

// kind 1, 2 or 3; for kind 1 `value` is the normalised mask list.
GlobalFindResult GlobalFindAll(int kind, const std::string& value,
                               const std::vector<engine::DatabaseEntry>& entries,
                               const GlobalFindSetup& setup);

}  // namespace tolvane::viewer
