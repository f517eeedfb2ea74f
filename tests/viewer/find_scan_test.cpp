/*
 * Checks filelist searches against small lists written to a scratch directory. A Fixture turns
 * pairs of line and state into a file plus parallel arrays of entry offsets and states, so a test
 * names its expected hits by line number and compares them as byte offsets. Where a search has two
 * routes, both run on the same input and must agree: name masks go through index keys and through
 * the lines, text goes through the block scan and through the line-by-line scan. The last tests
 * stop a scan from its progress callback and collect state changes through a setter.
 */
#include "viewer/find_scan.h"

#include <gtest/gtest.h>

#include <random>

#include "support/test_env.h"

namespace tolvane::viewer {
namespace {

// A small filelist on disk: two areas, entries of every state, a continuation line, a Cyrillic
// look-alike spelling and an entry whose size is no number.
struct Fixture {
    // The order of the members matters: path is built from dir, so dir must come first, and text
    // is destroyed before dir, so the reader goes away before the directory it reads from.
    test::ScratchDir dir;
    std::filesystem::path path = dir / "FILES.LST";
    std::vector<int32_t> offsets;
    std::vector<uint8_t> states;
    FindEntries entries;
    std::vector<int32_t> lineOffsets;
    frame::TextReader text;

    explicit Fixture(const std::vector<std::pair<std::string, int>>& lines,
                     const std::string& eol = "\r\n") {
        std::string bytes;
        for (const auto& [line, state] : lines) {
            lineOffsets.push_back(static_cast<int32_t>(bytes.size()));
            if (state >= 0) {
                offsets.push_back(static_cast<int32_t>(bytes.size()));
                states.push_back(static_cast<uint8_t>(state));
            }
            bytes += line + eol;
        }
        test::WriteFile(path, bytes);
        entries = {offsets, states, {}};
        EXPECT_TRUE(text.Open(path));
    }
    // The setup points at this fixture's reader, so it must not outlive the fixture. The 30 is the
    // number of blanks that replace a continuation mark.
    ScanSetup Setup() { return {&text, 30, {}}; }
};

// The tests refer to these lines by index, so inserting or moving one shifts the expected hits.
// The six entries carry states 0 to 5 in order, which makes an entry's index equal to its state.
const std::vector<std::pair<std::string, int>> kList = {
    {"Area 1: Archivers", -1},                                     // 0
    {"PKZ204G.EXE   202574 01-02-93  PKZIP 2.04g archiver", 0},    // 1
    {"ARJ241A.EXE   250000 02-03-93  ARJ archiver", 1},            // 2
    {" +   multi-line comment: cat", -1},                          // 3
    {"LHA213.EXE    100000 03-04-93  LHA Black \x91\x80\x92", 2},  // 4 Cyrillic look-alikes
    {"Area 2: Games", -1},                                         // 5
    {"DOOM.ZIP      offline 04-05-94 Doom shareware cat", 3},      // 6 size is no number
    {"QUAKE.ZIP     1M      05-06-96 Quake", 4},                   // 7
    {"HEXEN.ZIP     2M      06-07-96 Hexen catacombs", 5},         // 8
};

// Keeps the order of the hits, so comparing the result checks the order as well as the set.
std::vector<int32_t> Offsets(const std::vector<FindHit>& hits) {
    std::vector<int32_t> out;
    for (const auto& h : hits) out.push_back(h.offset);
    return out;
}

// A mask without a dot becomes a prefix mask, as pkz becomes pkz*.*, while one with a dot stays as
// it is. Empty items vanish wherever they stand, and a list of commas alone ends up empty.
TEST(FindScan, MaskListNormalisation) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"pkz", "pkz*.*"},     {",,*.zip,,", "*.zip"},
                 {"a,b.c", "a*.*,b.c"}, {"*.zip,,*.arj", "*.zip,*.arj"},
                 {",,,", ""},           {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(NormaliseMaskList(c.in), c.out) << c.in;
}

TEST(FindScan, StateKinds) {
    const struct {
        int kind;
        const char* states;  // states 0..5 that match
    } cases[] = {{4, "101000"}, {5, "010100"}, {6, "000011"}, {7, "101011"}, {8, "001101"}};
    // The state is the position in the string: kind 4 is "101000", so it matches states 0 and 2.
    // Kind 7 matches what kind 4 or kind 6 matches.
    for (const auto& c : cases)
        for (uint8_t s = 0; s < 6; ++s)
            EXPECT_EQ(KindMatchesState(c.kind, s), c.states[s] == '1')
                << "kind " << c.kind << " state " << int(s);
}

TEST(FindScan, EntryKindsTable) {
    Fixture f(kList);
    auto at = [&](std::initializer_list<int> lines) {
        std::vector<int32_t> out;
        for (int l : lines) out.push_back(f.lineOffsets[l]);
        return out;
    };
    const FindRange all;
    const FindRange area2{f.lineOffsets[5], kWholeFilelistLast};
    // Ends on the last byte before the title of Area 2, so the two ranges meet without sharing a
    // line.
    const FindRange area1{0, f.lineOffsets[5] - 1};
    const struct {
        int kind;
        std::string value;
        FindRange range;
        bool skipOffline;
        std::vector<int32_t> hits;
    } cases[] = {
        {1, NormaliseMaskList("pkz"), all, false, at({1})},
        {1, "*.zip", all, false, at({6, 7, 8})},
        {1, "*.zip", all, true, at({7, 8})},  // DOOM's size is no number: off-line
        {1, "*.exe", area2, false, {}},
        {1, "*.*", area1, false, at({1, 2, 4})},
        {4, "~", all, false, at({1, 4})},
        {5, "~", all, false, at({2, 6})},
        {6, "~", all, false, at({7, 8})},
        {7, "~", area2, false, at({7, 8})},
        {8, "~", all, false, at({4, 6, 8})},
        {8, "~", all, true, at({4, 8})},
    };
    for (const auto& c : cases) {
        std::vector<FindHit> hits;
        EXPECT_EQ(ScanEntries(c.kind, c.value, f.entries, c.range, c.skipOffline, f.Setup(), hits),
                  ScanEnd::kDone);
        EXPECT_EQ(Offsets(hits), c.hits) << "kind " << c.kind << " value " << c.value;
    }
    std::vector<FindHit> hits;
    ScanEntries(1, "pkz*.*", f.entries, all, false, f.Setup(), hits);
    ASSERT_EQ(hits.size(), 1u);
    // A name hit carries its whole line, without the line end.
    EXPECT_EQ(hits[0].text, kList[1].first);
}

// Index keys answer masks that fit 8.3; a key is a cut name, so the line of a key hit is checked,
// and a longer mask reads every line.
TEST(FindScan, NameSearchThroughIndexKeys) {
    // Each line here is an entry, so line, entry and key share one index. The keys must be pushed
    // in the same order as the lines, or a key would answer for another entry.
    Fixture f({{"LONGFILENAME.ZIP 100 01-02-93 long", 1},
               {"SHORT.ZIP      200 01-02-93 short", 1},
               {"PKZ204G.EXE    300 01-02-93 pkzip", 0}});
    std::vector<engine::FileKey> keys;
    for (const char* w : {"LONGFILENAME.ZIP", "SHORT.ZIP", "PKZ204G.EXE"})
        keys.push_back(engine::MakeFileKey(w));
    const FindEntries withKeys{f.offsets, f.states, keys};
    const struct {
        const char* masks;
        std::vector<int> lines;
    } cases[] = {
        {"*.zip", {0, 1}},
        {"longfile.zip", {}},       // the key matches, the line's word does not
        {"longfilename.zip", {0}},  // longer than 8.3: the lines answer
        {"pkz*.*,short.*", {1, 2}},
        {"pkz2??g.ex?,s?ort.zip", {1, 2}},
        {"*.", {}},
    };
    // Both routes are held to the hand-written lines and not just to each other, so a mistake they
    // share would still show.
    for (const auto& c : cases) {
        std::vector<int32_t> want;
        for (int l : c.lines) want.push_back(f.lineOffsets[static_cast<size_t>(l)]);
        std::vector<FindHit> byKeys, byLines;
        ASSERT_EQ(ScanEntries(kFindName, c.masks, withKeys, {}, false, f.Setup(), byKeys),
                  ScanEnd::kDone);
        ASSERT_EQ(ScanEntries(kFindName, c.masks, f.entries, {}, false, f.Setup(), byLines),
                  ScanEnd::kDone);
        EXPECT_EQ(Offsets(byKeys), want) << c.masks;
        EXPECT_EQ(Offsets(byLines), want) << c.masks;
    }
    // One mask too long for 8.3 is enough to refuse the whole list, even though *.zip alone would
    // fit.
    EXPECT_FALSE(MaskListFitsKeys("*.zip,longfilename.zip"));
    EXPECT_TRUE(MaskListFitsKeys("*.zip,pkz*.*"));
    // A state kind's hit carries no text: its line is read when it is shown.
    std::vector<FindHit> fresh;
    ScanEntries(4, "~", f.entries, {}, false, f.Setup(), fresh);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0].text.empty());
}

TEST(FindScan, TextKindsFoldAndStopAtTheAreaEnd) {
    Fixture f(kList);
    const FindRange area1{0, f.lineOffsets[5] - 1};
    const struct {
        std::string value;
        FindRange range;
        std::vector<int> lines;
    } cases[] = {
        {"cat", {}, {3, 4, 6, 8}},   {"CAT", area1, {3, 4}},  // stops reading at the area's end
        {"black cat", {}, {4}},       // written with Cyrillic look-alike letters
        {"ARCHIVER", {}, {0, 1, 2}},  // folded both ways
        {"   multi", {}, {3}},        // the continuation mark became 30 blanks
        {"no such text", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> want;
        for (int l : c.lines) want.push_back(f.lineOffsets[l]);
        std::vector<FindHit> block, lines;
        EXPECT_EQ(ScanText(c.value, c.range, f.Setup(), block), ScanEnd::kDone);
        EXPECT_EQ(ScanTextByLines(c.value, c.range, f.Setup(), lines), ScanEnd::kDone);
        EXPECT_EQ(Offsets(block), want) << c.value;
        EXPECT_EQ(Offsets(lines), want) << c.value;
    }
}

// The block scan against the line-by-line rule over random text with every kind of line end,
// tabs, Ctrl-Z inside lines, continuation marks, Cyrillic letters and long lines, with blocks
// small enough to cut values and lines at every place.
TEST(FindScan, BlockScanAgreesWithTheLineRule) {
    // The fixed seed gives the same files on each run, so the round and value in a failure message
    // are enough to reproduce it.
    std::mt19937 rng(20261225);
    const std::string alphabet = "abcCAT \t+>.\x1A\x91\x80\x92\xE1\xA0";
    const char* eols[] = {"\n", "\r\n", "\r"};
    const std::string values[] = {"cat", "c a", "a  ", "CAT.", "\x91\x80T", "+", " c", "ab c"};
    for (int round = 0; round < 40; ++round) {
        test::ScratchDir dir;
        std::string bytes;
        const int nLines = 1 + static_cast<int>(rng() % 60);
        for (int l = 0; l < nLines; ++l) {
            // About one line in eight has 70 to 189 characters, longer than the largest block used
            // below; the others have 0 to 29.
            const size_t len = (rng() % 8 == 0) ? 70 + rng() % 120 : rng() % 30;
            for (size_t i = 0; i < len; ++i) bytes += alphabet[rng() % alphabet.size()];
            // Line ends are mixed within one file, so a lone CR followed by an empty line with LF
            // reads as a single CRLF. The number of lines is therefore not known here, and the
            // line-by-line scan serves as the reference.
            bytes += eols[rng() % 3];
        }
        test::WriteFile(dir / "L.LST", bytes);
        frame::TextReader text;
        ASSERT_TRUE(text.Open(dir / "L.LST"));
        for (const auto& v : values) {
            // Odd rounds widen continuation marks to 30 blanks and even rounds use 0. The last
            // field is the block size, 5 to 44 bytes, which is still longer than the longest value
            // of 4 characters.
            ScanSetup setup{&text, (round % 2) ? 30u : 0u, {}, 5 + rng() % 40};
            std::vector<FindHit> block, lines;
            ASSERT_EQ(ScanText(v, {}, setup, block), ScanEnd::kDone);
            ASSERT_EQ(ScanTextByLines(v, {}, setup, lines), ScanEnd::kDone);
            ASSERT_EQ(Offsets(block), Offsets(lines))
                << "round " << round << " value '" << v << "'";
            // The offsets were just found equal, so both vectors have the same length and lines[i]
            // exists.
            for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i].text, lines[i].text);
        }
    }
}

TEST(FindScan, ProgressCanStopAScan) {
    std::vector<std::pair<std::string, int>> many;
    for (int i = 0; i < 1000; ++i) many.push_back({"FILE" + std::to_string(i) + ".ZIP  10 x", 0});
    Fixture f(many);
    int calls = 0;
    ScanSetup setup = f.Setup();
    // All 1000 entries have state 0, which kind 4 matches, so 300 hits at the first call mean that
    // 300 entries were examined. Returning false ends the scan there, and the hits found so far
    // stay in the vector.
    setup.progress = [&](int percent, size_t hits) {
        ++calls;
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        EXPECT_EQ(hits, 300u);
        return false;
    };
    std::vector<FindHit> hits;
    EXPECT_EQ(ScanEntries(4, "~", f.entries, {}, false, setup, hits), ScanEnd::kStopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hits.size(), 300u);
}

TEST(FindScan, SelectCountsMatchesEvenWhenTheStateStays) {
    Fixture f(kList);
    std::vector<uint8_t> states = f.states;
    // Changes go to a copy of the states, while each scan below is still given f.entries. The
    // results agree because the entries inverted later, PKZ204G and LHA213, were not touched by
    // the first scan.
    auto set = [&](size_t i, uint8_t s) { states[i] = s; };
    size_t count = 0;
    // Area 2 holds DOOM (3), QUAKE (4), HEXEN (5): select maps 3->3, 4->5, 5->5.
    const FindRange area2{f.lineOffsets[5], kWholeFilelistLast};
    EXPECT_EQ(ScanSelect(SelectMode::kSelect, "*.*", f.entries, area2, f.Setup(), set, count),
              ScanEnd::kDone);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(states, (std::vector<uint8_t>{0, 1, 2, 3, 5, 5}));
    EXPECT_EQ(
        ScanSelect(SelectMode::kInvert, "pkz*.*,lha*.*", f.entries, {}, f.Setup(), set, count),
        ScanEnd::kDone);
    // The scan sets count and does not add to it: 3 from the first call is followed by 2 here.
    // Inverting turns state 0 into 2 and state 2 into 0.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(states, (std::vector<uint8_t>{2, 1, 0, 3, 5, 5}));
    EXPECT_EQ(ScanSelect(SelectMode::kUnselect, "*.arc", f.entries, {}, f.Setup(), set, count),
              ScanEnd::kDone);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace tolvane::viewer
