// The file-selection list without a screen: name fields, which entries become rows, comments
// read into the rows, the sort order, the mask list and the save-as answer.
#include "archives/file_selection.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolvane::archives {
namespace {

using platform::DirEntry;
using platform::kAttrArchive;
using platform::kAttrDirectory;
using platform::kAttrHidden;

// The last two fields of the brace list are the size and a value left at zero. No expectation
// below reads that last one, so a new DirEntry member would have to be filled in here and in Dir.
DirEntry File(std::string name, uint64_t size) {
    return {std::move(name), kAttrArchive, size, 0};
}
DirEntry Dir(std::string name) {
    return {std::move(name), kAttrDirectory, 0, 0};
}

// Comparing the whole list of texts checks content, count and order at once, and a failure prints
// the complete list instead of one odd row.
std::vector<std::string> Displays(const std::vector<SelectionRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.display);
    return out;
}

// A name field is always 12 columns in these cases: eight for the base, then a dot and three for
// the extension, or blanks where there is none. Longer parts are cut, so verylongname.jpeg becomes
// verylong.jpe. Files come out in lower case and directories in upper case, which tells them apart
// on screen. A UTF-8 name is converted to code page 866 before it is padded, so the four Cyrillic
// letters take four columns although they are eight bytes on disk.
TEST(FileSelectionRows, NameFieldsAndRowTexts) {
    struct Case {
        const char* name;
        bool directory;
        const char* field;
    } cases[] = {
        {"README.TXT", false, "readme  .txt"},
        {"docs", true, "DOCS        "},
        {"a.b.c", false, "a.b     .c  "},  // split at the last dot
        {"verylongname.jpeg", false, "verylong.jpe"},
        {"noext", false, "noext       "},
        {".hidden", false, ".hidden     "},  // a leading dot is no extension
        {"\xd0\x9f\xd0\xb8\xd0\xb2\xd0\xbe.txt", false, "\xaf\xa8\xa2\xae    .txt"},  // UTF-8 Пиво
        {"bad\xff\x01.txt", false, "bad\xff\x01   .txt"},  // not UTF-8: bytes as they are
    };
    for (const auto& c : cases) EXPECT_EQ(NameField(c.name, c.directory), c.field) << c.name;
    EXPECT_EQ(FileRowText("README.TXT", 1234), "readme  .txt        1234");
    // A size this large is shown in whole kilobytes: 12345678901 / 1024 is 12056327 with a
    // remainder of 53, which is dropped. The K takes the last column, so the row stays as wide as
    // one with a plain byte count.
    EXPECT_EQ(FileRowText("BIG.ISO", 12345678901ull), "big     .iso   12056327K");
    EXPECT_EQ(DirectoryRowText("docs"), "DOCS           Directory");
    // File, directory and parent rows must share one width, 24 columns, because a comment is
    // appended right behind it and would otherwise start at a different column from row to row.
    EXPECT_EQ(FileRowText("x", 1).size(), kRowFixedWidth);
    EXPECT_EQ(kParentRowText.size(), kRowFixedWidth);
}

TEST(FileSelectionRows, WhichEntriesBecomeRows) {
    std::vector<DirEntry> entries = {
        File("FILES.LST", 100),
        File("empty.lst", 0),
        File("notes.doc", 5),
        File("list.txt", 7),
        Dir("DOCS"),
        Dir(".git"),
        {".secret.lst", kAttrArchive | kAttrHidden, 9, 0},
    };
    // Four entries drop out: empty.lst for its zero size, notes.doc because no mask fits, and the
    // two whose names begin with a dot. DOCS stays although it fits neither mask, so the masks
    // apply to files and not to directories. The masks are in upper case and still match list.txt.
    auto rows = BuildRows(entries, "*.LST,*.TXT", false);
    EXPECT_EQ(Displays(rows),
              (std::vector<std::string>{std::string(kParentRowText), "files   .lst         100",
                                        "list    .txt           7", "DOCS           Directory"}));
    // Index 1 is the first file, since the parent row takes index 0 when the list is not at the
    // root. The display text is lowered and padded and could not be used to open the file again.
    EXPECT_EQ(rows[1].name, "FILES.LST");      // the name on disk is kept for every operation
    rows = BuildRows(entries, "*.LST", true);  // at the root: no parent row
    // The count is asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, RowKind::kFile);
    EXPECT_EQ(rows[1].kind, RowKind::kDirectory);
}

// Names in a comment file match rows without regard to case, and the first comment a row receives
// wins. The second readme.txt line is therefore ignored, and so is the FILES.BBS text for
// README.TXT. Blanks at the end of a comment are trimmed, and tabs separate words just as blanks
// do. The line without a comment and the overlong one must leave the rows untouched.
TEST(FileSelectionRows, CommentsAndOrder) {
    test::ScratchDir dir;
    test::WriteFile(dir / "DESCRIPT.ION",
                    "README.TXT from descript\r\n"
                    "readme.txt second line of the same name\r\n"
                    "DOCS   the documents  \r\n"
                    "nocomment\r\n" +
                        std::string(300, 'x') + " too long\r\n");
    test::WriteFile(dir / "FILES.BBS",
                    "README.TXT from files.bbs\r\n"
                    "\tZETA.LST\tfrom\tfiles.bbs\r\n");
    // The entries are deliberately out of order, so the expected list below can only come from
    // SortRows.
    std::vector<DirEntry> entries = {File("zeta.lst", 3), File("alpha.lst", 1),
                                     File("README.TXT", 2), Dir("docs"), Dir("bin")};
    auto rows = BuildRows(entries, "*.*", false);
    // The order of these calls decides which source wins: DESCRIPT.ION is read first, so its text
    // for README.TXT stands and FILES.BBS only fills rows that are still without a comment. A file
    // that does not exist changes nothing.
    ReadCommentsIntoRows(dir / "DESCRIPT.ION", CommentOrigin::kDescriptIon, rows);
    ReadCommentsIntoRows(dir / "FILES.BBS", CommentOrigin::kFilesBbs, rows);
    ReadCommentsIntoRows(dir / "MISSING", CommentOrigin::kFilesBbs, rows);
    SortRows(rows);
    // The sort puts files first, then directories, each by name, and the parent row last, although
    // BuildRows had placed it first.
    EXPECT_EQ(Displays(rows), (std::vector<std::string>{
                                  "alpha   .lst           1",
                                  "readme  .txt           2 - from descript",
                                  "zeta    .lst           3 - from files.bbs",
                                  "BIN            Directory",
                                  "DOCS           Directory - the documents",
                                  std::string(kParentRowText),
                              }));
    EXPECT_EQ(rows[1].kind, RowKind::kFileDescriptIon);
    EXPECT_EQ(rows[2].kind, RowKind::kFileFilesBbs);
    // A commented file changes its kind to show where the comment came from, but a directory must
    // stay kDirectory to remain recognisable. Its source is kept in origin instead.
    EXPECT_EQ(rows[4].kind, RowKind::kDirectory);
    EXPECT_EQ(rows[4].origin, CommentOrigin::kDescriptIon);
    EXPECT_EQ(rows[4].Comment(), "the documents");
    EXPECT_EQ(rows[4].FileToWrite(), CommentFile::kDescriptIon);
    EXPECT_EQ(rows[0].Comment(), "");
    // A row that has no comment yet is directed to FILES.BBS, while the DOCS row above goes back
    // to the file its comment was read from.
    EXPECT_EQ(rows[0].FileToWrite(), CommentFile::kFilesBbs);
    EXPECT_EQ(rows[2].display.find(" - "), kRowFixedWidth);

    // SetComment has to rebuild the display text too, or the screen would go on showing the old
    // row.
    rows[0].SetComment("new one");
    EXPECT_EQ(rows[0].display, "alpha   .lst           1 - new one");
    EXPECT_EQ(rows[0].kind, RowKind::kFile);  // the row keeps its kind
    EXPECT_EQ(rows[0].Comment(), "new one");
}

TEST(FileSelectionRows, OneLongCommentLine) {
    test::ScratchDir dir;
    test::WriteFile(dir / "DESCRIPT.ION", "A.LST " + std::string(1 << 20, 'c') + "\r\nB.LST b\r\n");
    auto rows = BuildRows({File("a.lst", 1), File("b.lst", 1)}, "*.*", true);
    ReadCommentsIntoRows(dir / "DESCRIPT.ION", CommentOrigin::kDescriptIon, rows);
    // The 250 characters count the whole line, including the six of the name and its blank, which
    // leaves 244 for the comment. With 24 fixed columns and three for the separator the display is
    // 271 long.
    EXPECT_EQ(rows[0].display.size(), kRowFixedWidth + 3 + 250 - 6);  // the line is cut at 250
    EXPECT_EQ(rows[1].Comment(), "b");
}

// The directory is taken from the first item alone: /other is dropped from the second mask, and
// /x/ in second place sets no directory but still counts as *.*. Masks lose their blanks and go to
// upper case. Empty items between or after commas vanish, yet an entirely empty input becomes *.*.
TEST(FileSelectionRows, MaskLists) {
    struct Case {
        const char* input;
        const char* directory;
        const char* masks;
    } cases[] = {
        {"/files/*.lst,/other/*.txt", "/files", "*.LST,*.TXT"},
        {" *.lst , *.t xt,", "", "*.LST,*.TXT"},
        {"*.lst,,*.all", "", "*.LST,*.ALL"},
        {"", "", "*.*"},
        {"/srv/My Lists/", "/srv/My Lists", "*.*"},  // the directory keeps its case and blanks
        {"/*.lst", "/", "*.LST"},
        {"*.lst,/x/", "", "*.LST,*.*"},
    };
    for (const auto& c : cases) {
        MaskList m = NormaliseMaskList(c.input);
        EXPECT_EQ(m.directory, c.directory) << c.input;
        EXPECT_EQ(m.masks, c.masks) << c.input;
    }
    EXPECT_EQ(SelectionTitle("/files", "*.LST,*.TXT"), "/files/*.LST,*.TXT");
    // The root already ends in a slash, so no second one may be put before the masks.
    EXPECT_EQ(SelectionTitle("/", "*.*"), "/*.*");
    // Uncut, this title would have 81 characters of directory and six of slash and mask, 87 in
    // all. It is shortened to 74 by putting dots near the front, so the start of the path and the
    // masks at the end both stay readable.
    const std::string deep = "/" + std::string(80, 'd');
    const std::string title = SelectionTitle(deep, "*.LST");
    EXPECT_EQ(title.size(), 74u);
    EXPECT_EQ(title.substr(0, 6), "/dd...");
    EXPECT_EQ(title.substr(title.size() - 7), "d/*.LST");
}

// An empty result means the answer is refused. The check looks at the last part of the path
// without its extension and ignores case, so con.txt, NUL and /tmp/lpt.lst are turned down as
// device names. A path ending in a slash has no file name and is refused too. Blanks are removed
// even inside the name.
TEST(FileSelectionRows, SaveAsAnswersAndMaskInput) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {
        {"files.lst", "files.lst"},
        {" my list.txt ", "mylist.txt"},
        {"con.txt", ""},
        {"NUL", ""},
        {"/tmp/lpt.lst", ""},
        {"com5.txt", "com5.txt"},
        {".", ""},
        {"/tmp/", ""},
        {"out.", "out."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanSaveAsName(c.input), c.result) << c.input;
    // Unlike NormaliseMaskList, this step keeps the case of the input and only removes blanks.
    // Input that is nothing but blanks falls back to *.*.
    EXPECT_EQ(CleanMaskInput(" *.lst, *.txt "), "*.lst,*.txt");
    EXPECT_EQ(CleanMaskInput("   "), "*.*");
}

}  // namespace
}  // namespace tolvane::archives
