// Saving the selected file entries of a filelist into a text file (Alt-W), and exporting the
// names of its areas (the ".ARI" file the announce maker reads). The writers work over the
// viewer's tables and the filelist text, without a screen; the commands around them ask for the
// name and show the messages.
//
// A saved selection, as written for a new file:
//
//   Selected filelist created by Tolvane-Beta software
//   <product notice>
//                                    (header block: date, BBS name and address, or the
//   Filelist created: ...             filelist's own lines before its second area when it
//   BBS name        : ...             starts with the technical area)
//   FidoNet address : ...
//                                    (for every area with selected entries, once:)
//   ╒══...══─ Gen by Tolvane ─═╕
//   │ Area number:  1 (BBS - Area #3)                                             │
//   │   Area name:  NAME                                                         │
//   ╘═══...═══╛
//
//   ENTRY.ZIP  12345 01-02-97 the entry line, its first word in upper case
//                             and its description lines as they stand
//
//   ───...───═ Statistic ═─
//     Listed N files, S bytes
//   ═══...═══─ End of list ─═
//
// Appending replaces the two first lines by two empty lines and a "New filelist" separator.
// Every line ends with CR LF; all box lines are 79 characters of code page 866.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/index_file.h"

namespace tolvane::viewer {

// The tables of one open filelist as the writers need them.
struct SelectionSource {
    std::filesystem::path filelist;
    size_t fileCount = 0;
    std::function<uint8_t(size_t)> state;       // file table item i (0-based): its state
    std::function<int32_t(size_t)> lineOffset;  // and its line offset, in filelist order
    std::vector<engine::AreaInfo> areas;        // the area table, pseudo-areas included
    std::string bbsName;
    std::string bbsAddress;
    unsigned spaceToComment = 30;
};

enum class WriteResult {
    kDone,
    kCreateFailed,  // "Can't create output file"
    kAppendFailed,  // "Can't append output file"
    kWriteError,    // "Write error in selected items file" / "Write error to output file"
    kReadError,     // the filelist could not be read
};

struct SaveSummary {
    int64_t entries = 0;
    double size = 0;  // the sum of the sizes of the entries written
    int64_t boxes = 0;
    int error = 0;  // errno of a failure
};

// The long date text: "5 March 2026, 04:05:06".
std::string LongDateText(const std::tm& time);

// The line of an entry as it is saved: the first word (up to and including the first space,
// else the first tab, else the first 12 characters) upper-cased, the rest unchanged.
std::string SavedEntryLine(std::string_view line);

// The 79-character lines of an area box ("Area number" and "Area name" rows).
std::string AreaNumberLine(int64_t boxCount, size_t areaNumber, const std::string& bbsName);
std::string AreaNameLine(const std::string& areaName);

// Writes the entries whose state is 2, 3 or 5 into `out` (appended when `append`). `progress` is
// told (done, total) every 300 entries. On any failure the target stays as it was (a new file is
// not made, a replaced one keeps its old content, an appended one is cut back).
WriteResult SaveSelectedFiles(const SelectionSource& source, const std::filesystem::path& out,
                              bool append, const std::tm& now, SaveSummary& summary,
                              const std::function<void(size_t, size_t)>& progress = {});

// Writes one line per area of the table, pseudo-areas included; on a failure, as above.
WriteResult ExportAreaNames(const std::vector<engine::AreaInfo>& areas,
                            const std::filesystem::path& out, bool append, int* error = nullptr);

}  // namespace tolvane::viewer
