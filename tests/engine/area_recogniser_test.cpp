// Area banners: the template table, name cleaning, scan and sticky mode, user templates.
#include "engine/area_recogniser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/area_templates.h"

namespace tolvane::engine {
namespace {

struct Found {
    int64_t lineNo;  // the line that completed the banner (0-based)
    std::string name;
    int64_t offset;  // reported first-line offset (we use the line number as offset)
};

// Feeds lines with their line numbers as offsets, acknowledging every area as the compiler does.
std::vector<Found> FeedAll(AreaRecogniser& r, const std::vector<std::string>& lines) {
    std::vector<Found> out;
    std::string name;
    int64_t offset = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (r.Feed(lines[i], static_cast<int64_t>(i), name, offset)) {
            out.push_back({static_cast<int64_t>(i), name, offset});
            r.Acknowledge();
        }
    }
    return out;
}

const std::string kStars(79, '*');

TEST(Templates, TableIsComplete) {
    const auto& table = BuiltInTemplates();
    ASSERT_EQ(table.size(), 49u);
    for (size_t t = 0; t < table.size(); ++t) {
        ASSERT_FALSE(table[t].lines.empty());
        ASSERT_LE(table[t].lines.size(), kTemplateMaxLines);
        for (const std::string& l : table[t].lines) {
            if (!l.empty() && l[0] == '\x1A') continue;
            EXPECT_EQ(l.size(), kTemplateWidth) << "template " << t + 1;
        }
    }
    EXPECT_EQ(table[23].lines.back(), "\x1A\xFA");
    EXPECT_EQ(table[39].lines.back(), "\x1A\xDC\x2A\xBA\xDF");
    EXPECT_EQ(ExpandTemplateLine("2 sp; \"AREA\"; 3 +"), "  AREA+++");
    EXPECT_EQ(ExpandTemplateLine("2 bogus"), "");
}

TEST(Normalise, FramesBecomeStars) {
    std::string n = NormaliseBannerLine(std::string("a!+-|\xB3\xDF\xFE\xB2\0z", 11));
    EXPECT_EQ(n.substr(0, 12), "A*******\xB2 Z ");
    EXPECT_EQ(n.size(), 79u);
}

// Every byte value at every column of a full line (read 16 columns at a time) normalises as it
// does alone (a line that short is read a byte at a time), and leaves its neighbours alone.
TEST(Normalise, EveryByteAtEveryColumn) {
    for (int b = 0; b < 256; ++b) {
        const char alone = NormaliseBannerLine(std::string(1, static_cast<char>(b)))[0];
        for (size_t col = 0; col < 79; ++col)
            for (size_t length : {col + 1, size_t{79}}) {
                std::string line(length, 'x');
                line[col] = static_cast<char>(b);
                std::string want(79, ' ');
                want.replace(0, length, length, 'X');
                want[col] = alone;
                ASSERT_EQ(NormaliseBannerLine(line), want) << "byte " << b << " column " << col;
            }
    }
}

TEST(Clean, Captures) {
    struct Case {
        const char* capture;
        const char* name;
    } cases[] = {
        {"AREA : Games", "Games"},
        {"AREA: Games", "Games"},
        {"AREA 12-Games", "Games"},
        {"Area 12 - Games", "Games"},
        {"Utilities, ACCESS 10", "Utilities"},
        {"Utilities ACCESS: 10", "Utilities"},
        {"Utilities  Privilegie: 5", "Utilities"},
        {"Utilities SECURITY LEVEL 10", "Utilities"},
        {"[FILEECHO] NEWFILES", "NEWFILES"},
        {"Nodelists [FILELIST]", "Nodelists"},
        {"FILEECHO: R50_NEWS", "R50 NEWS"},
        {"(FE) Fido news", "Fido news"},
        {"FE: Fido news", "Fido news"},
        {"12. Games", "Games"},
        {"12: Games", "Games"},
        {"Games \xB0\xB1\xB2\xB2", "Games"},
        {"Games, -,", "Games"},
        {"\xB0Games_and_more", "Games and more"},
        {"Time: 12:30", "Time: 12:30"},
        {"Version 1. Games", "Version 1. Games"},
    };
    AreaRecogniser r;
    for (const auto& c : cases) EXPECT_EQ(r.CleanCapture(c.capture), c.name) << c.capture;
    // Nothing to store, or a name that cleans away to nothing.
    EXPECT_EQ(r.CleanCapture("   "), "");
    EXPECT_EQ(r.CleanCapture("AREA: ,"), "NoName Area 1");
    EXPECT_EQ(r.CleanCapture("\xB0\xB0\xB0"), "NoName Area 2");
}

std::string Line(const std::string& left, const std::string& name, size_t nameCol,
                 const std::string& right, size_t rightCol) {
    std::string s = left;
    s.resize(nameCol, ' ');
    s += name;
    s.resize(rightCol, ' ');
    s += right;
    return s;
}

TEST(Recogniser, AsteriskBoxesByInnerColumn) {
    // 79 asterisks, "*" + label + "*" + name + "*", 79 asterisks: the column of the inner
    // asterisk picks the style; the name is what stands between it and the last asterisk.
    struct Case {
        std::string middle;
        std::string name;
        int style;
    } cases[] = {
        {Line("*   12       *", "Games", 14, "*", 78), "Games", 4},  // inner asterisk column 14
        {Line("*  12    *", "Games", 11, "*", 78), "Games", 5},      // column 10
        {Line("* 12   *", "Games", 9, "*", 78), "Games", 6},         // column 8
        {Line("* 1234567 *", "Games", 12, "*", 78), "Games", 7},     // column 11
    };
    for (const auto& c : cases) {
        AreaRecogniser r;
        auto found = FeedAll(r, {"intro line", kStars, c.middle, kStars, "after"});
        ASSERT_EQ(found.size(), 1u) << c.middle;
        EXPECT_EQ(found[0].name, c.name) << c.middle;
        EXPECT_EQ(found[0].offset, 1) << "the first asterisk line";
        EXPECT_EQ(found[0].lineNo, 3);
        EXPECT_EQ(r.CurrentTemplate(), c.style) << c.middle;
    }
}

TEST(Recogniser, RepeatedTopBorderStartsAtItsLastRepetition) {
    AreaRecogniser r;
    std::string mid = Line("* 12   *", "Games", 9, "*", 78);
    auto found = FeedAll(r, {"intro", kStars, kStars, kStars, mid, kStars});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 3);
}

// A repeated middle line is swallowed too, however different the lines before it were (the
// previous line is kept whole, not only where the lines before left other bytes).
TEST(Recogniser, RepeatedMiddleLineIsSwallowed) {
    // The name runs from column 9 to 63: the middle of the line is no padding.
    const std::string name = "Games and more games, for everyone who plays any game at all";
    const std::string mid = Line("* 12   *", name, 9, "*", 78);
    for (const std::string& before : {std::string(79, 'x'), std::string("intro"), mid}) {
        AreaRecogniser r;
        auto found = FeedAll(r, {before, kStars, mid, mid, kStars});
        ASSERT_EQ(found.size(), 1u) << before;
        EXPECT_EQ(found[0].name, name);
        EXPECT_EQ(found[0].offset, 1);
    }
}

// In sticky mode the description lines that fail the template's first line are not kept for the
// repeat test, but the line after one is: a border repeated after them is still swallowed.
TEST(Recogniser, RepeatAfterUnkeptLinesIsSwallowed) {
    AreaRecogniser r;
    const std::string games = Line("* 12   *", "Games", 9, "*", 78);
    const std::string more = Line("* 12   *", "More", 9, "*", 78);
    auto found = FeedAll(r, {kStars, games, kStars, "   about a file", "   and more about it",
                             kStars, kStars, more, kStars, "   and the next one"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].name, "More");
    EXPECT_EQ(found[1].offset, 6) << "the last repetition of the top border";
}

TEST(Recogniser, NoNameNumbersAndStickyMode) {
    AreaRecogniser r;
    std::string empty = Line("* 12   *", "", 9, "*", 78);
    std::string games = Line("* 12   *", "Games", 9, "*", 78);
    std::vector<std::string> lines = {kStars, empty, kStars, "x",   kStars, empty,
                                      kStars, "y",   kStars, games, kStars, "z"};
    // A banner of another style after the first: no longer recognised.
    lines.push_back("  AREA: Elsewhere");
    lines.push_back(std::string(8, '*') + " " + std::string(19, ' ') + " " + "Other" +
                    std::string(36, ' ') + std::string(9, '*'));
    auto found = FeedAll(r, lines);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "NoName Area 1");
    EXPECT_EQ(found[1].name, "NoName Area 2");
    EXPECT_EQ(found[2].name, "Games");
    EXPECT_NE(r.CurrentTemplate(), 48);
    // The same single-line banner in a fresh filelist is recognised (style 48).
    AreaRecogniser fresh;
    auto single = FeedAll(fresh, {lines.back()});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "Other");
    EXPECT_EQ(fresh.CurrentTemplate(), 48);
}

TEST(Recogniser, ClearPreviousLetsAnIdenticalLineThrough) {
    std::string mid = Line("* 12   *", "Games", 9, "*", 78);
    std::string name;
    int64_t off = 0;
    // Without a file entry between them the second border line is swallowed as a repetition.
    AreaRecogniser kept;
    EXPECT_FALSE(kept.Feed(kStars, 0, name, off));
    EXPECT_FALSE(kept.Feed(kStars, 1, name, off));
    EXPECT_FALSE(kept.Feed(mid, 2, name, off));
    EXPECT_TRUE(kept.Feed(kStars, 3, name, off));
    EXPECT_EQ(off, 1);
    // After a file entry it is a line of its own: it fails the expected middle line and is not
    // tried as a first line again, so this banner is lost.
    AreaRecogniser cleared;
    EXPECT_FALSE(cleared.Feed(kStars, 0, name, off));
    cleared.ClearPrevious();
    EXPECT_FALSE(cleared.Feed(kStars, 1, name, off));
    EXPECT_FALSE(cleared.Feed(mid, 2, name, off));
    EXPECT_FALSE(cleared.Feed(kStars, 3, name, off));
}

TEST(UserTemplate, LinesStripAndEmptyFirstLine) {
    // "=== name ===" one-liners with a strip line that removes shading and spaces.
    AreaTemplate t = MakeUserTemplate({"=== @@@@@@@@@@@@@@@@@@@@ ===", "+\xB0"});
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].size(), 79u);
    EXPECT_EQ(t.lines[1].substr(0, 2), "\x1A\xB0");
    EXPECT_EQ(t.lines[1].size(), 79u);  // padded: spaces are deleted from names too
    AreaRecogniser r;
    r.UseUserTemplate(t);
    auto found = FeedAll(r, {"=== Games \xB0\xB0 Area        ===", "FILE", "=== x ==="});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "GamesArea");

    // Box characters in the file become '*', so they match any frame character.
    AreaTemplate box = MakeUserTemplate({"\xCD\xCD\xCD @@@@@@@@@@ \xCD\xCD\xCD"});
    EXPECT_EQ(box.lines[0].substr(0, 4), "*** ");
    AreaRecogniser rb;
    rb.UseUserTemplate(box);
    auto boxed = FeedAll(rb, {"--- Utilities  ---"});
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_EQ(boxed[0].name, "Utilities");

    // An empty first line: every line is an area of its own.
    AreaRecogniser re;
    re.UseUserTemplate(MakeUserTemplate({""}));
    auto every = FeedAll(re, {"one", "two"});
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(every[0].name, "NoName Area 1");
    EXPECT_EQ(every[1].name, "NoName Area 2");
    EXPECT_EQ(every[1].offset, 1);
}

}  // namespace
}  // namespace tolvane::engine
