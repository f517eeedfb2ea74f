/*
 * Builds small filelists in a scratch directory and pages through them, checking which lines land
 * on which rows, where the cursor ends and which kind of change each move reports. PageModel gets
 * its lines through a FilelistSource, so the source must be open before the first fill, and the
 * byte offsets noted while a text is built are the yardstick for the page's top. Line ends, Ctrl-Z
 * padding, very long lines and texts shorter than the page are covered as well. FileTable lookups
 * by offset are checked on their own at the end.
 */
#include "viewer/page_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"
#include "viewer/file_table.h"
#include "viewer/filelist_source.h"

namespace tolvane::viewer {
namespace {

// A text of `count` lines "line NNN" with the given line ends, on disk, read through the
// viewer's source.
struct Text {
    // Declared before the source so that it is destroyed after it: the directory outlives the
    // reader of the file in it.
    test::ScratchDir dir;
    std::vector<int64_t> starts;
    FilelistSource source{30};
    std::string bytes;

    // A count of 0 gives an empty file; such tests use only the directory and write their own text
    // there.
    Text(int count, const std::string& eol, const std::string& tail = {}) {
        for (int i = 1; i <= count; ++i) {
            starts.push_back(static_cast<int64_t>(bytes.size()));
            bytes += "line " + std::to_string(i) + eol;
        }
        bytes += tail;
        test::WriteFile(dir / "FILES.LST", bytes);
        // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does
        // not allow that.
        EXPECT_TRUE(source.Open(dir / "FILES.LST"));
    }
};

// Each row ends in a bar, even a blank one, so the number of bars shows the number of rows.
std::string RowTexts(const PageModel& page) {
    std::string out;
    for (int r = 1; r <= page.Rows(); ++r) out += page.Row(r).text + "|";
    return out;
}

const char* const kEnds[] = {"\r\n", "\n", "\r"};

TEST(PageModel, PagingKeysInEveryLineEnd) {
    for (const char* eol : kEnds) {
        Text t(100, eol);
        PageModel page(t.source, 10);
        ASSERT_TRUE(page.Fill(0));
        EXPECT_EQ(page.Row(1).text, "line 1");
        // Down moves the cursor, then scrolls one line at the last row.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(page.Down(), PageChange::kCursor);
        // Nine moves have put the cursor on row 10, so the tenth has to scroll.
        EXPECT_EQ(page.Down(), PageChange::kPage);
        EXPECT_EQ(page.Row(1).text, "line 2");
        EXPECT_EQ(page.Row(10).text, "line 11");
        // Offset 8 with a two-byte line end, 7 with a one-byte one.
        EXPECT_EQ(page.Top(), t.starts[1]);
        // Up from row 1 reads the line before backwards.
        page.SetCursor(1);
        EXPECT_EQ(page.Up(), PageChange::kPage);
        EXPECT_EQ(page.Top(), 0);
        EXPECT_EQ(page.Up(), PageChange::kNone);  // the top is 0: nothing
        EXPECT_EQ(page.PageDown(), PageChange::kPage);
        EXPECT_EQ(page.Row(1).text, "line 11");
        EXPECT_EQ(page.PageUp(), PageChange::kPage);
        EXPECT_EQ(page.Row(1).text, "line 1");
        page.SetCursor(5);
        EXPECT_EQ(page.PageUp(), PageChange::kCursor);  // at the top: cursor to row 1
        EXPECT_EQ(page.Cursor(), 1);
        // End: the last page with the cursor on its last row.
        page.End();
        EXPECT_EQ(page.Row(10).text, "line 100") << eol;
        EXPECT_EQ(page.Row(1).text, "line 91");
        EXPECT_EQ(page.Cursor(), 10);
        EXPECT_TRUE(page.EndsAfterPage());
        EXPECT_EQ(page.Down(), PageChange::kNone);
        EXPECT_EQ(page.PageDown(), PageChange::kNone);
        // Ctrl-PgDn: the page ends with the last file entry.
        page.LastEntry(t.starts[49]);
        EXPECT_EQ(page.Row(10).text, "line 50");
        EXPECT_EQ(page.Cursor(), 10);
        page.FirstEntry(t.starts[4]);
        EXPECT_EQ(page.Row(1).text, "line 5");
        EXPECT_EQ(page.Cursor(), 1);
        EXPECT_EQ(page.LastRow(), PageChange::kCursor);
        EXPECT_EQ(page.Cursor(), 10);
        page.Home();
        EXPECT_EQ(page.Top(), 0);
        // Context above a found line.
        page.GoToWithContext(t.starts[30], 5);
        EXPECT_EQ(page.Row(1).text, "line 26");
        EXPECT_EQ(page.Cursor(), 6);
    }
}

TEST(PageModel, UpThroughTheWholeTextGivesEveryLine) {
    for (const char* eol : kEnds) {
        // Empty lines and a last line without a line end as well.
        Text t(0, eol);
        // Five lines: "a", two empty ones, "b" and "last".
        std::string bytes = std::string("a") + eol + eol + eol + "b" + eol + "last";
        test::WriteFile(t.dir / "MIXED.LST", bytes);
        FilelistSource source(30);
        ASSERT_TRUE(source.Open(t.dir / "MIXED.LST"));
        std::vector<int64_t> forward;
        for (int64_t at = 0; at < source.End();) {
            forward.push_back(at);
            std::string text;
            int64_t next = 0;
            ASSERT_TRUE(source.ReadLine(at, text, next));
            at = next;
        }
        ASSERT_EQ(forward.size(), 5u) << eol;
        std::vector<int64_t> backward;
        // Each step starts from the offset the step before returned, so one wrong line start would
        // shift all the earlier ones.
        for (int64_t at = source.End(); at > 0;)
            backward.insert(backward.begin(), at = source.LineBefore(at));
        EXPECT_EQ(backward, forward) << eol;
    }
}

TEST(PageModel, CtrlZInsideAndPaddingAtTheEnd) {
    Text t(0, "\r\n");
    test::WriteFile(t.dir / "Z.LST", std::string("one\r\ntw\x1Ao\r\nthree\r\n\x1A\x1A\x1A"));
    FilelistSource source(30);
    ASSERT_TRUE(source.Open(t.dir / "Z.LST"));
    // 5 bytes for "one", 6 for the line with the inner Ctrl-Z and 7 for "three", line ends
    // included; the last three bytes are left out.
    EXPECT_EQ(source.End(), 18);  // the padding is no line
    PageModel page(source, 5);
    page.Fill(0);
    EXPECT_EQ(RowTexts(page), "one|two|three|||");
    // Offset -1 marks a row below the end of the text.
    EXPECT_EQ(page.Row(4).offset, -1);
    page.End();
    EXPECT_EQ(page.Row(3).text, "three");
    // The cursor goes to the last row of the page, not to the last row with text.
    EXPECT_EQ(page.Cursor(), 5);
    // Padding with line ends after it is padding too; Ctrl-Z after text on its line is not.
    const std::pair<std::string, int64_t> ends[] = {{"one\r\n\x1A\x1A\r\n", 5},
                                                    {"one\r\n\x1A\r\n\x1A\n", 5},
                                                    {"one\x1A\x1A", 5},
                                                    {"one\n\n", 5},
                                                    {"\x1A\x1A", 0}};
    // Line ends without a Ctrl-Z are kept, so "one\n\n" ends at 5, and a file of nothing but
    // padding ends at 0.
    for (const auto& [bytes, end] : ends) {
        test::WriteFile(t.dir / "P.LST", bytes);
        FilelistSource padded(30);
        ASSERT_TRUE(padded.Open(t.dir / "P.LST"));
        EXPECT_EQ(padded.End(), end) << bytes.size();
    }
}

TEST(PageModel, LongLinesAreCutAndReadBackwards) {
    Text t(0, "\n");
    const std::string longLine(1 << 20, 'x');
    test::WriteFile(t.dir / "L.LST", "first\n" + longLine + "\nlast\n");
    FilelistSource source(30);
    ASSERT_TRUE(source.Open(t.dir / "L.LST"));
    PageModel page(source, 3);
    // Filling the page from the end means finding the start of the 1 MiB line backwards.
    page.End();
    EXPECT_EQ(page.Row(1).text, "first");
    // The row holds 79 characters, yet the next row still starts after the whole line.
    EXPECT_EQ(page.Row(2).text, std::string(79, 'x'));
    EXPECT_EQ(page.Row(3).text, "last");
}

TEST(PageModel, ResizeKeepsTheTopAndTheCursorOnThePage) {
    Text t(40, "\n");
    PageModel page(t.source, 20);
    page.Fill(t.starts[3]);
    page.SetCursor(18);
    page.Resize(10);
    EXPECT_EQ(page.Top(), t.starts[3]);
    // Row 18 no longer exists, so the cursor is held at the new last row.
    EXPECT_EQ(page.Cursor(), 10);
    EXPECT_EQ(page.Row(10).text, "line 13");
}

TEST(PageModel, TextShorterThanThePage) {
    Text t(3, "\n");
    PageModel page(t.source, 10);
    page.End();
    // Three lines cannot fill ten rows, so the top stops at the start of the text.
    EXPECT_EQ(page.Top(), 0);
    EXPECT_EQ(page.Row(3).text, "line 3");
    EXPECT_EQ(page.Row(4).offset, -1);
    EXPECT_EQ(page.PageDown(), PageChange::kNone);  // cursor already on the last row
}

}  // namespace
}  // namespace tolvane::viewer

namespace tolvane::viewer {
namespace {

TEST(FileTable, FindsOffsetsInOrderAndOutOfOrder) {
    // Item numbers count from 1 in the order of appending, which leaves 0 free for "not found".
    FileTable ordered, shuffled;
    for (int32_t o : {10, 20, 30, 40}) ordered.Append(1, o);
    for (int32_t o : {30, 10, 40, 20}) shuffled.Append(2, o);
    EXPECT_EQ(ordered.Find(30), 3u);
    EXPECT_EQ(ordered.Find(31), 0u);
    // The next offset after 31 is 40, the fourth item.
    EXPECT_EQ(ordered.FirstAtOrAfter(31), 4u);
    EXPECT_EQ(shuffled.Find(30), 1u);
    EXPECT_EQ(shuffled.Find(20), 4u);
    EXPECT_EQ(shuffled.Find(25), 0u);
    // One byte of state and four of offset.
    EXPECT_EQ(FileTable::kBytesPerItem, 5u);
}

}  // namespace
}  // namespace tolvane::viewer
