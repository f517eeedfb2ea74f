#include "viewer/row_painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::viewer {
namespace {

// One expected run: `length` columns from `column` (1-based) in `attr`.
struct ColourRun {
    int column, length;
    uint8_t attr;
};

struct Case {
    const char* name;
    std::string line;
    int state;  // -1: not in the file table
    bool cursor;
    std::vector<ColourRun> runs;
    bool entry = true;
};

std::string Describe(const RowCells& cells) {
    std::string text, attrs;
    char hex[4];
    for (const auto& c : cells) {
        text += c.ch >= 0x20 && c.ch < 0x7F ? static_cast<char>(c.ch) : '?';
        snprintf(hex, sizeof hex, "%02X ", c.attr);
        attrs += hex;
    }
    return text + "\n" + attrs;
}

constexpr uint8_t T = 0x8F;   // text
constexpr uint8_t C = 0x1F;   // cursor row
constexpr uint8_t NN = 0x8E;  // new name
constexpr uint8_t KN = 0x8D;  // known name / new-version name
constexpr uint8_t SZ = 0x87;  // size of new and known files; date of new versions
constexpr uint8_t DT = 0x8A;  // date of new and known files; size of new versions
constexpr uint8_t CT = 0x80;  // counter

TEST(RowPainter, FieldsAndColoursOfEntryLines) {
    const Case cases[] = {
        {"name size date counter",
         "FILE.ZIP     987 01-02-97 [ 3] Description",
         0,
         false,
         {{1, 12, NN},
          {13, 1, T},
          {14, 3, SZ},
          {17, 1, T},
          {18, 8, DT},
          {26, 1, CT},
          {27, 4, CT},
          {31, 50, T}}},
        {"one-digit day shifted left",
         "FILE.ZIP     987 1-02-97 [ 3] x",
         0,
         false,
         {{1, 12, NN}, {14, 3, SZ}, {17, 8, DT}, {25, 1, CT}, {26, 4, CT}, {30, 51, T}}},
        {"size with Kb",
         "FILE.ZIP     123Kb 01-02-97 x",
         1,
         false,
         {{1, 12, KN}, {14, 5, SZ}, {19, 1, T}, {20, 8, DT}, {28, 1, CT}}},
        // A dot in columns 12-21 is no file entry: this size starts in column 21.
        {"size with M",
         "FILE.ZIP            1.5M 01-02-97 x",
         1,
         false,
         {{21, 4, SZ}, {26, 8, DT}}},
        {"size then a blank and KB: only the digits",
         "FILE.ZIP     123 KB 01-02-97 x",
         1,
         false,
         {{14, 3, SZ}, {17, 64, T}}},
        {"counter before the date: the second pass finds the date",
         "FILE.ZIP     987 [ 3] 01-02-97 x",
         1,
         false,
         {{14, 3, SZ}, {18, 4, CT}, {22, 1, T}, {23, 8, DT}, {31, 1, CT}, {32, 49, T}}},
        {"new version",
         "FILE.ZIP     987 01-02-97 x",
         4,
         false,
         {{1, 12, KN}, {14, 3, DT}, {18, 8, SZ}}},
        {"selected: the mark at 78-79",
         "FILE.ZIP     987 01-02-97 x",
         2,
         false,
         {{1, 12, NN}, {28, 50, T}, {78, 2, 0x8E}, {80, 1, T}}},
        {"cursor row colours",
         "FILE.ZIP     987 01-02-97 [ 3] x",
         0,
         true,
         {{1, 12, 0x1E}, {13, 1, C}, {14, 3, 0x17}, {18, 8, 0x1A}, {26, 5, 0x10}, {31, 50, C}}},
        {"not in the file table: a known file",
         "FILE.ZIP     987 01-02-97 x",
         -1,
         false,
         {{1, 12, KN}}},
        {"date with four-digit year",
         "FILE.ZIP     987 01-02-1997 x",
         1,
         false,
         {{18, 10, DT}, {28, 1, CT}}},
        {"month name date", "FILE.ZIP     987 01-Feb-97 x", 1, false, {{18, 9, DT}}},
        {"description line", "Some words of a description", 1, false, {{1, 80, T}}, false},
        {"continuation line",
         "                              more text",
         1,
         false,
         {{1, 80, T}},
         false},
    };
    for (const Case& c : cases) {
        FileTable files;
        if (c.state >= 0) files.Append(static_cast<uint8_t>(c.state), 100);
        const PaintedRow row = PaintRow(c.line, 100, c.cursor, true, files, ViewerColours{});
        EXPECT_EQ(row.entry, c.entry) << c.name;
        for (const ColourRun& r : c.runs)
            for (int x = r.column; x < r.column + r.length; ++x)
                ASSERT_EQ(row.cells[static_cast<size_t>(x - 1)].attr, r.attr)
                    << c.name << ": column " << x << "\n"
                    << Describe(row.cells);
    }
}

TEST(RowPainter, TextOfTheRow) {
    FileTable files;
    files.Append(2, 0);
    // The name is shown upper-cased, the selection mark is a blank and 11h.
    PaintedRow row = PaintRow("file.zip     987 01-02-97 x", 0, false, true, files, {});
    EXPECT_EQ(row.cells[0].ch, 'F');
    EXPECT_EQ(row.cells[77].ch, ' ');
    EXPECT_EQ(row.cells[78].ch, 0x11);
    // Colour codes 16h 01h and the two characters after them are removed.
    row = PaintRow(
        "AB\x16\x01"
        "12CD",
        0, false, true, files, {});
    EXPECT_EQ(std::string({static_cast<char>(row.cells[0].ch), static_cast<char>(row.cells[1].ch),
                           static_cast<char>(row.cells[2].ch), static_cast<char>(row.cells[3].ch)}),
              "ABCD");
    // Box characters stay in their columns in the row colour; the entry behind them is found.
    row = PaintRow("\xBA FILE.ZIP     987 01-02-97 x \xB3", 0, false, true, files, {});
    EXPECT_TRUE(row.entry);
    EXPECT_EQ(row.cells[0].ch, 0xBA);
    EXPECT_EQ(row.cells[0].attr, T);
    EXPECT_EQ(row.cells[2].attr, NN);
    EXPECT_EQ(row.cells[30].ch, 0xB3);
    // A row below the end of the text: blank in the row colour.
    row = PaintRow("", -1, true, true, files, {});
    EXPECT_FALSE(row.entry);
    for (const auto& cell : row.cells) EXPECT_EQ(cell, (platform::Cell{' ', C}));
    // NUL and ESC bytes are cells like any other (the glyph table shows them).
    row = PaintRow(std::string("a\0b\x1B", 4), 0, false, true, files, {});
    EXPECT_EQ(row.cells[1].ch, 0);
    EXPECT_EQ(row.cells[3].ch, 0x1B);
}

TEST(RowPainter, BbsBeforeTheFirstAreaIsNoEntry) {
    FileTable files;
    EXPECT_FALSE(PaintRow("BBS          987 01-02-97 x", 0, false, false, files, {}).entry);
    EXPECT_TRUE(PaintRow("BBS          987 01-02-97 x", 0, false, true, files, {}).entry);
}

TEST(RowPainter, ColoursFromWorkFrameColor) {
    const ViewerColours c = MakeViewerColours({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(c.frame, 1);
    EXPECT_EQ(c.text, 2);
    EXPECT_EQ(c.cursor, 3);
    EXPECT_EQ(c.knownName, 4);
    EXPECT_EQ(c.newName, 5);
    EXPECT_EQ(c.knownNameCursor, 6);
    EXPECT_EQ(c.newNameCursor, 7);
    EXPECT_EQ(c.sizeNewVersion, 0x8A);
}

}  // namespace
}  // namespace tolvane::viewer
