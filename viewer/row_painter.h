// How a row of the page looks: a pure function from the line's text and the entry's state to 80
// cells. A file entry line gets its name, size, date and download counter coloured by the
// entry's state, the colour codes some BBS programs put into lines (16h 01h and two more
// characters) removed, the box characters kept in place, and a mark when it is selected.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/output/cell_grid.h"
#include "viewer/file_table.h"

namespace tolvane::viewer {

// The 26 viewer colours. The first seven come from WORK_FRAMECOLOR in this order.
struct ViewerColours {
    uint8_t frame = 0x87, text = 0x8F, cursor = 0x1F;
    uint8_t knownName = 0x8D, newName = 0x8E, knownNameCursor = 0x1D, newNameCursor = 0x1E;
    uint8_t newVersionName = 0x8D, newVersionNameCursor = 0x1D;
    uint8_t areaTitle = 0x8F;
    uint8_t mark = 0x8E, markCursor = 0x1E;
    uint8_t sizeNew = 0x87, sizeKnown = 0x87, sizeNewVersion = 0x8A;
    uint8_t dateNew = 0x8A, dateKnown = 0x8A, dateNewVersion = 0x87;
    uint8_t sizeNewCursor = 0x17, sizeKnownCursor = 0x17, sizeNewVersionCursor = 0x1A;
    uint8_t dateNewCursor = 0x1A, dateKnownCursor = 0x1A, dateNewVersionCursor = 0x17;
    uint8_t counter = 0x80, counterCursor = 0x10;
};
ViewerColours MakeViewerColours(const std::array<uint8_t, 7>& workFrameColor);

inline constexpr int kRowColumns = 80;
using RowCells = std::array<platform::Cell, kRowColumns>;

struct PaintedRow {
    RowCells cells{};
    bool entry = false;  // a file entry line
    uint32_t item = 0;   // its file table item (0: not in the table, painted as a known file)
};

// Paints one row. `offset` -1: a row below the end of the text. `areaSeen`: an area header
// stands before this line ("BBS" is no file entry before that). `cursor`: the cursor row.
PaintedRow PaintRow(std::string_view text, int64_t offset, bool cursor, bool areaSeen,
                    const FileTable& files, const ViewerColours& colours);

// The text with every 16h 01h and the two characters after them removed.
std::string StripColourCodes(std::string_view text);

}  // namespace tolvane::viewer
