// Filelist lines: raw and working lines, the file-entry test, sizes, and reading real files.
#include "engine/line_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

// The line goes to IsFileEntry as it stands, without MakeWorkingLine. In the table areaSeen
// changes the verdict for one name, the bare word BBS, which counts as a file only once an area
// has been seen.
struct EntryCase {
    const char* line;  // working line
    bool areaSeen;
    bool entry;
    int64_t size;  // checked when entry
};

TEST(FileEntry, Table) {
    // The name owns columns 1 to 12 and the rest starts at column 13, which is why
    // ABCDEFGH.ZIP123456 still splits into a name and the size 123456. A line of 12 characters or
    // fewer is no entry. After the name, the bytes B0 to DF mark a drawn line and reject it, with
    // AF and E0 as the accepted neighbours. A size that is absent or too big doesn't reject the
    // line; it just gives 0.
    const EntryCase cases[] = {
        {"PKZ204G.EXE  574 01-01-97 PKZIP", false, true, 574},
        {"README       1,234 01-01-97 read me", false, true, 1234},
        {"readme.txt   99 lower case name", false, true, 99},
        {"FILENAME     SIZE DATE DESCRIPTION", false, false, 0},
        {"TOOLS", false, false, 0},
        {"TOOLS                        x", false, true, 0},
        {"TOOLS       ", false, false, 0},  // exactly 12 characters: no column 13
        {"GAMES.ZIP   12:30 uploaded", false, false, 0},
        {"GAMES.ZIP    12.03.97 dotted date", false, false, 0},
        {"#1234        12 not a name", false, false, 0},
        {"#NAME.ZIP    12 a name", false, true, 12},
        {"BBS          12 the word BBS", false, false, 0},
        {"BBS          12 the word BBS", true, true, 12},
        {"BBS.ZIP      12 has a dot", false, true, 12},
        {"ARCHIVE.ZIPX 12 extension of four", false, false, 0},
        {"ABCDEFGH.ZIP123456 glued size", false, true, 123456},
        {"NINECHARS    12 nine characters, no dot", false, false, 0},
        {"NAME ME.ZIP  12 two words", false, false, 0},
        {"*STAR.ZIP    12 bad first", false, false, 0},
        {"-----------  12 no letter", false, false, 0},
        {"FILE.ZIP     \xB0\xB0 shading after", false, false, 0},
        {"FILE.ZIP     : colon after", false, false, 0},
        {"FILE.ZIP     \xDF\xDF the last box character", false, false, 0},
        {"FILE.ZIP     \xAF before the box characters", false, true, 0},
        {"FILE.ZIP     \xE0 after them", false, true, 0},
        {"ALIASES      12 header", false, false, 0},
        {"ALIASES.ZIP  12 a real file", false, true, 12},
        {"F\xF7LE.ZIP     5 high byte", false, true, 5},
        {"FILE.ZIP     12K", false, true, 12288},
        {"FILE.ZIP     1.2M dot near the name", false, false, 0},
        {"FILE.ZIP     3000M beyond 32 bits", false, true, int64_t{3000} * 1048576},
        {"FILE.ZIP     99999999999 does not fit", false, true, 0},
        {"FILE.ZIP      no digits", false, true, 0},
    };
    for (const auto& c : cases) {
        // A copy, because IsFileEntry rewrites the name column of the string it is given.
        std::string work = c.line;
        bool entry = IsFileEntry(work, c.areaSeen);
        EXPECT_EQ(entry, c.entry) << c.line;
        if (entry) {
            // The size is taken from the line after IsFileEntry has changed it, so the two are
            // tested in the order they are used together.
            EXPECT_EQ(SizeOfEntry(work), c.size) << c.line;
        } else {
            EXPECT_EQ(work, c.line) << "a rejected line is left as it was";
        }
    }
}

// Commas and dots between digits are both skipped before the K or M factor applies, so 1.2M reads
// as 12 * 1048576 = 12582912 and 1,2 as 12. A sign or separator in front of the first digit gives
// 0. The limit of 2147483647 is on the digits, not on the product: 2147483648 gives 0, while 3000M
// in the table above gives 3145728000.
TEST(SizeOfEntry, Table) {
    struct Case {
        const char* work;
        int64_t size;
    } cases[] = {
        {"FILE.ZIP               1.2M", 12 * 1048576},
        {"FILE.ZIP               1.5m", 15 * 1048576},
        {"FILE.ZIP     12k", 12288},
        {"FILE.ZIP     1,234,567 bytes", 1234567},
        {"FILE.ZIP     2147483647", 2147483647},
        {"FILE.ZIP     2147483648", 0},
        {"FILE.ZIP     -5", 0},
        {"FILE.ZIP     ,12", 0},  // separators are skipped only between digits
        {"FILE.ZIP     .5M", 0},
        {"FILE.ZIP     ,12 and a long description after it", 0},
        {"FILE.ZIP     1,2", 12},
        {"FILE.ZIP", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeOfEntry(c.work), c.size) << c.work;
}

TEST(FileEntry, UpperCasesTheNameColumnOnly) {
    std::string work = "readme.txt   99 lower case name";
    ASSERT_TRUE(IsFileEntry(work, false));
    EXPECT_EQ(work, "README.TXT   99 lower case name");
    // NameColumn keeps the padding, ten characters and two blanks, while FirstWord stops at the
    // first blank.
    EXPECT_EQ(NameColumn(work), "README.TXT  ");
    EXPECT_EQ(FirstWord(work), "README.TXT");
    std::string cyr = "\xa0\xa1\xa2.zip     7 x";  // Cyrillic small letters are not name characters
    EXPECT_FALSE(IsFileEntry(cyr, false));
}

// Tab stops are 8 columns apart: after 7 characters a tab becomes one blank, after 8 it becomes
// eight. A + or > at the start, with or without one blank before it, marks a continued line and is
// replaced by the given number of blanks; with 0 the mark stays as text. Ctrl-Z bytes vanish and
// trailing blanks are trimmed.
TEST(RawLine, TabsMarksAndTrim) {
    struct Case {
        std::string physical;
        unsigned space;
        std::string raw;
    } cases[] = {
        {"\tX", 30, "        X"},
        {"1234567\tX", 30, "1234567 X"},
        {"12345678\tX", 30, "12345678        X"},
        {"A  \t ", 30, "A"},
        {" >continued", 4, "    continued"},
        {" +continued", 4, "    continued"},
        {"+continued", 4, "    continued"},
        {"+continued", 0, "+continued"},
        {std::string(100, 'x'), 30, std::string(79, 'x')},
        {"ab\x1A\x1A"
         "cd",
         30, "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeRawLine(c.physical, c.space), c.raw) << c.physical;
    std::string tabs;
    // Each pair fills 8 columns, so the 79 bytes of input would expand to 313 columns. The cut at
    // 255 falls after the x in column 249 and its six blanks, and trimming those leaves 249. The
    // limit of 79 therefore counts bytes before tabs are expanded, not columns after.
    for (int i = 0; i < 39; ++i) tabs += "x\t";
    EXPECT_EQ(MakeRawLine(tabs + "x", 0).size(), kLineMax - 6);  // cut at 255, then trimmed
}

// Frame characters turn into blanks, and then at most four leading blanks are removed: six blanks
// leave two, and five frame characters leave one. The blank made from a closing frame stays at the
// end.
TEST(WorkingLine, FramesAndIndent) {
    EXPECT_EQ(MakeWorkingLine("\xB3 FILE.ZIP \xBA"), "FILE.ZIP  ");
    EXPECT_EQ(MakeWorkingLine("      six"), "  six");
    EXPECT_EQ(MakeWorkingLine("  two"), "two");
    EXPECT_EQ(MakeWorkingLine("\xB3\xB3\xBA\xB3\xB3X"), " X");
}

std::vector<FilelistLine> ReadAll(const std::string& bytes) {
    ScratchDir dir;
    WriteFile(dir / "list", bytes);
    // The buffer is only 64 bytes, so longer lines have to be put together from several fills.
    frame::TextReader reader(64);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_TRUE(reader.Open(dir / "list"));
    LineReader lines(reader, 30);
    std::vector<FilelistLine> out;
    FilelistLine l;
    while (lines.Read(l)) out.push_back(l);
    // Read gives false at the end of the file, so a read error has to be ruled out separately or a
    // short list could pass as complete.
    EXPECT_FALSE(reader.Failed());
    return out;
}

TEST(LineReader, OffsetsAndLineEnds) {
    auto lines = ReadAll("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(lines.size(), 4u);
    // Offsets are byte positions in the file and include the line ends: 3 + 2 = 5, then 5 + 4 = 9,
    // then 9 + 6 = 15.
    EXPECT_EQ(lines[0].offset, 0);
    EXPECT_EQ(lines[1].offset, 5);
    EXPECT_EQ(lines[2].offset, 9);
    EXPECT_EQ(lines[3].offset, 15);
    EXPECT_EQ(lines[3].raw, "four");
}

TEST(LineReader, LongLinesAndCtrlZ) {
    std::string longLine(100000, 'L');
    auto lines = ReadAll(longLine + "\r\nnext\r\n");
    ASSERT_EQ(lines.size(), 2u);
    // The tail of a long line is dropped, not returned as further lines, yet it still counts for
    // the next offset: 100000 + 2 = 100002.
    EXPECT_EQ(lines[0].raw, std::string(79, 'L'));
    EXPECT_EQ(lines[1].raw, "next");
    EXPECT_EQ(lines[1].offset, 100002);

    // Ctrl-Z in the middle: both sides form one line, within 79 characters of text.
    lines = ReadAll("FIRST.ZIP 1 a\x1A\x1A\x1ASECOND\r\nx\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].raw, "FIRST.ZIP 1 aSECOND");
    std::string many(300, '\x1A');
    lines = ReadAll("A" + many + std::string(100, 'B') + "\n");
    ASSERT_EQ(lines.size(), 1u);
    // The 300 Ctrl-Z bytes use up none of the 79 places, so A is followed by 78 of the 100 B's.
    EXPECT_EQ(lines[0].raw, "A" + std::string(78, 'B'));

    // CP/M padding at the end is no line at all; Ctrl-Z lines followed by text are kept.
    lines = ReadAll("last\r\n" + std::string(115, '\x1A'));
    ASSERT_EQ(lines.size(), 1u);
    lines = ReadAll("last\r\n\x1A\x1A\r\n\x1A\r\n");
    // Two Ctrl-Z lines with proper line ends are dropped as well when no text follows them.
    ASSERT_EQ(lines.size(), 1u);
    lines = ReadAll("a\r\n\x1A\r\nb\r\n");
    // Whether a Ctrl-Z line counts is known only from what comes after it. Here b follows, so the
    // line is kept as an empty one and its 3 bytes put b at offset 6.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].raw, "");
    EXPECT_EQ(lines[2].raw, "b");
    EXPECT_EQ(lines[2].offset, 6);
}

TEST(LineReader, OddBytes) {
    // The length is passed explicitly because the constructor would otherwise stop at the NUL. Of
    // the 21 bytes, 19 remain without CR LF, so the NUL is kept as an ordinary character.
    auto lines = ReadAll(std::string("NUL\0INSIDE.ZIP 12 x\r\n", 21));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].raw.size(), 19u);
    EXPECT_TRUE(ReadAll("").empty());
    lines = ReadAll("no line end at all");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].raw, "no line end at all");
}

// Lines of every length around the kept 79 bytes and the 64-byte masks, each with its line
// end (LF, CR LF, lone CR) and one odd byte (a frame character, tab, Ctrl-Z, another control
// byte, a mark, blanks) at the places where a byte changes what is kept.
std::string LineShapes() {
    std::string out;
    const std::string ends[] = {"\n", "\r\n", "\r"};
    const char odd[] = {'\xB3', '\xBA', '\xB2', '\xBB', '\xB1', '\xF3',
                        '\t',   '\x1A', '\x01', '+',    '>',    ' '};
    // Runs on across all the lines. Ten places per odd byte is no multiple of 3, so from one odd
    // byte to the next the same place gets a different line end.
    int e = 0;
    for (size_t length : {0, 1, 2, 12, 13, 40, 63, 64, 65, 78, 79, 80, 81, 95, 130})
        for (char c : odd)
            for (size_t at : {size_t{0}, size_t{1}, size_t{4}, size_t{63}, size_t{64}, size_t{78},
                              size_t{79}, size_t{80}, length - 1, length}) {
                std::string line = "FILE.ZIP     123,456 01-02-93 " +
                                   std::string(length > 30 ? length - 30 : 0, 'd');
                // The fixed head is 30 bytes long; shorter lengths cut it, and longer ones have
                // already been filled up with d.
                line.resize(length, ' ');
                // For length 0, length - 1 wraps to the largest size_t, and this test keeps it
                // from being used as an index. It also lets at == length stand for a line without
                // an odd byte.
                if (at < length) line[at] = c;
                out += line + ends[e++ % 3];
            }
    return out;
}

// Lines of leading blanks, text and trailing blanks of lengths around 16 (the trailing blanks
// are found from the last 16 kept bytes) and around the 79 kept bytes.
std::string BlankTails() {
    std::string out;
    for (size_t lead : {0, 3, 5})
        for (size_t text : {0, 1, 4, 12, 15, 16, 17, 40, 62, 63, 64, 78})
            for (size_t blanks : {0, 1, 2, 15, 16, 17, 18, 32, 33, 47, 64, 80}) {
                std::string line(lead, ' ');
                // Running letters instead of one repeated character, so that a shifted or wrongly
                // cut line differs from the right one.
                for (size_t i = 0; i < text; ++i) line += static_cast<char>('A' + i % 26);
                out += line + std::string(blanks, ' ') + "\r\n";
            }
    return out;
}

// The view reader (the compiler's fast path) gives exactly the lines of the string reader.
TEST(LineReader, ViewsEqualStrings) {
    std::vector<std::string> inputs = {
        LineShapes(),
        BlankTails(),
        "plain line\r\nFILE.ZIP     12 x   \r\n   indented\n",
        "\ttab\r\n+mark\r\n >mark\r\n +mark\r\n  \xB3 FRAMED.ZIP 1 \xBA\r\n",
        "a\x1A\x1A"
        "b\r\n\x1A\r\nc\r\n" +
            std::string(50, '\x1A'),
        std::string(300, 'x') + "\r\n" + std::string(100, ' ') + "\r\n\r\n",
        std::string("N\0L\r\rlone CR\rlast", 17),
    };
    // The real filelists are an extra: without a corpus directory the test still runs on the built
    // inputs.
    fs::path corpus = test::CorpusDir();
    if (!corpus.empty())
        for (const char* f :
             {"znode3_UPLOADS_FILES.PCB", "znode62_690-718.LST", "compcountry_COPMCTRY.LST"})
            inputs.push_back(test::ReadFile(corpus / "filelists" / f));
    // A small buffer makes lines cross its end; a larger one lets the view reader take the
    // common line straight from it.
    for (unsigned space : {0u, 30u})
        for (size_t buffer : {size_t{64}, size_t{4096}})
            for (const std::string& bytes : inputs) {
                ScratchDir dir;
                WriteFile(dir / "list", bytes);
                // Every reader needs its own TextReader, since reading moves its position. The
                // reference one stays at 64 bytes while the others follow the buffer size under
                // test.
                frame::TextReader a(64), b(buffer), c(buffer), d(buffer), e(buffer);
                ASSERT_TRUE(a.Open(dir / "list"));
                ASSERT_TRUE(b.Open(dir / "list"));
                ASSERT_TRUE(c.Open(dir / "list"));
                ASSERT_TRUE(d.Open(dir / "list"));
                ASSERT_TRUE(e.Open(dir / "list"));
                LineReader strings(a, space), views(b, space), wideViews(c, space),
                    cursorViews(d, space), plainCursorViews(e, space);
                // The wide form (AVX2) where the processor has it.
                const bool wide = line_parser_detail::WideForms();
                FilelistLine s;
                FilelistLineView v, w, x, y;
                // The cursor carries state from one line to the next, so each belongs to one
                // reader for the whole file.
                LineReader::Cursor cursor, plainCursor;
                size_t n = 0;
                for (;;) {
                    bool more = strings.Read(s);
                    ASSERT_EQ(views.Read(v), more) << "line " << n;
                    // The wide form is called only behind this test, as AVX2 instructions fault on
                    // a processor that lacks them.
                    if (wide) {
                        ASSERT_EQ(wideViews.ReadWith<true>(w), more) << "line " << n;
                    }
                    // Through a cursor (the pass alone's way), in the form the pass runs.
                    ASSERT_EQ(wide ? cursorViews.ReadWith<true>(x, cursor)
                                   : cursorViews.ReadWith<false>(x, cursor),
                              more)
                        << "line " << n;
                    ASSERT_EQ(plainCursorViews.ReadWith<false>(y, plainCursor), more) << n;
                    // All the readers have agreed on the end by now. The lines are compared only
                    // after this, because a Read that returned false delivered none.
                    if (!more) break;
                    ASSERT_EQ(y.offset, s.offset) << n;
                    ASSERT_EQ(y.raw, s.raw) << n;
                    ASSERT_EQ(y.work, s.work) << n;
                    ASSERT_EQ(v.offset, s.offset) << n;
                    ASSERT_EQ(v.raw, s.raw) << n;
                    ASSERT_EQ(v.work, s.work) << n;
                    ASSERT_EQ(x.offset, s.offset) << n;
                    ASSERT_EQ(x.raw, s.raw) << n;
                    ASSERT_EQ(x.work, s.work) << n;
                    if (wide) {
                        ASSERT_EQ(w.offset, s.offset) << n;
                        ASSERT_EQ(w.raw, s.raw) << n;
                        ASSERT_EQ(w.work, s.work) << n;
                    }
                    std::string work = s.work;
                    char upper[12];
                    // The view form can't change the line, so it puts the upper-case name into a
                    // separate 12-byte array. That array has no closing NUL and is read only when
                    // the line is an entry.
                    bool entry = IsFileEntryView(v.work, false, upper);
                    ASSERT_EQ(IsFileEntry(work, false), entry) << s.work;
                    if (entry) {
                        ASSERT_EQ(work.substr(0, 12), std::string(upper, 12));
                    }
                    ++n;
                }
            }
}

}  // namespace
}  // namespace tolvane::engine
