// The filelist database window's scan and the global find over the filelists of a database,
// on real files: filelists compiled into real indexes, comment files, a deleted filelist, one
// changed since it was viewed, one taken from an archive.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/index_file.h"
#include "support/test_env.h"
#include "viewer/database_window.h"
#include "viewer/find_scan.h"
#include "viewer/global_find.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;

uint32_t StampNow(const fs::path& p) {
    engine::FilelistStamp s;
    EXPECT_TRUE(engine::StampOfFile(p, s)) << p;
    return s.dosDateTime;
}

// Moves a file's time back by a day, so that its DOS stamp differs from the recorded one.
void Age(const fs::path& p) {
    struct utimbuf t {};
    t.actime = t.modtime = time(nullptr) - 86400;
    ASSERT_EQ(utime(p.c_str(), &t), 0);
}

std::string Line(const std::string& name, const std::string& comment) {
    std::string n = name;
    n.resize(13, ' ');
    return n + "12,345 01-02-97 " + comment + "\r\n";
}

std::string Banner(const std::string& area) {
    std::string title = "\xBA Area 01    \xBA " + area;
    title.resize(78, ' ');
    return "\xC9" + std::string(77, '\xCD') + "\xBB\r\n" + title + "\xBA\r\n\xC8" +
           std::string(77, '\xCD') + "\xBC\r\n\r\n";
}

void Compile(const fs::path& list) {
    test::ScratchDir quiet;
    engine::CompileRequest r;
    r.filelist = list;
    ASSERT_TRUE(engine::CompileFilelist(r).written) << list;
}

TEST(DatabaseWindow, RowsMarksDescriptionsAndGoneEntries) {
    test::ScratchDir dir;
    const fs::path home = dir / "home", a = dir / "a", b = dir / "b", c = dir / "c";
    for (const auto& d : {home, a, b, c}) fs::create_directory(d);
    test::WriteFile(a / "ALPHA.LST", Line("A.ZIP", "x"));
    test::WriteFile(b / "BETA.LST", Line("B.ZIP", "x"));
    test::WriteFile(b / "TWIN.LST", Line("T.ZIP", "x"));
    test::WriteFile(c / "GONE.LST", Line("G.ZIP", "x"));
    test::WriteFile(c / "LISTS.ZIP", "PK");
    test::WriteFile(c / "INNER.LST", Line("I.ZIP", "x"));
    // Comments: ALPHA in its own directory (lower-case file name), BETA and TWIN share one text,
    // the archive is known by the global comment file of the program directory.
    test::WriteFile(a / "descript.ion", "alpha.lst Alpha  Station   BBS\r\n +continued\r\n");
    test::WriteFile(b / "FILES.BBS", "BETA.LST Twin BBS\r\nTWIN.LST Twin BBS\r\nnoblank\r\n");
    test::WriteFile(home / "DESCRIPT.ION", "LISTS.ZIP Archived Lists BBS\r\n");

    engine::FilelistDatabase db;
    db.Record((a / "ALPHA.LST").string(), StampNow(a / "ALPHA.LST"));
    db.Record((b / "BETA.LST").string(), StampNow(b / "BETA.LST"));
    db.Record((b / "TWIN.LST").string(), StampNow(b / "TWIN.LST"));
    db.Record((c / "GONE.LST").string(), StampNow(c / "GONE.LST"));
    db.Record((dir / "tmp" / "INNER.LST").string(), 0x12345678, (c / "LISTS.ZIP").string(),
              StampNow(c / "LISTS.ZIP"));
    fs::remove(c / "GONE.LST");
    Age(a / "ALPHA.LST");  // rewritten since it was viewed

    const DatabaseScan scan = ScanDatabase(db, home);
    std::vector<std::string> rows, seconds;
    for (const auto& item : scan.items) {
        rows.push_back(item.display);
        seconds.push_back(item.second);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"  Archived Lists BBS", "  Twin BBS",
                                              "* Alpha Station BBS"}));
    // The archived filelist is chosen by its archive's path.
    EXPECT_EQ(seconds[0], (c / "LISTS.ZIP").string());
    ASSERT_EQ(scan.gone.size(), 1u);
    EXPECT_NE(db.Lines()[scan.gone[0]].find("GONE.LST"), std::string::npos);

    // A filelist without any comment is listed under its own path.
    engine::FilelistDatabase plain;
    test::WriteFile(c / "PLAIN.LST", Line("P.ZIP", "x"));
    plain.Record((c / "PLAIN.LST").string(), StampNow(c / "PLAIN.LST"));
    const DatabaseScan one = ScanDatabase(plain, home);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].display, "  " + (c / "PLAIN.LST").string());
}

class GlobalFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 1; i <= 3; ++i) {
            const fs::path d = dir / ("bbs" + std::to_string(i));
            fs::create_directory(d);
            std::string list =
                Banner("AREA" + std::to_string(i) + " - Files of bbs " + std::to_string(i));
            for (int n = 0; n < 20; ++n)
                list += Line("B" + std::to_string(i) + "F" + std::to_string(n) +
                                 (n % 5 == i ? ".RAR" : ".ZIP"),
                             n == 7 ? "The Nodelist of the week" : "Some file");
            lists.push_back(d / "FILES.LST");
            test::WriteFile(lists.back(), list);
            test::WriteFile(d / "DESCRIPT.ION", "FILES.LST Station " + std::to_string(i) + "\r\n");
            Compile(lists.back());
            engine::DatabaseEntry e;
            e.filelist = lists.back().string();
            entries.push_back(e);
        }
        setup.programDir = dir / "home";
        fs::create_directory(setup.programDir);
    }
    test::ScratchDir dir;
    std::vector<fs::path> lists;
    std::vector<engine::DatabaseEntry> entries;
    GlobalFindSetup setup;
};

std::vector<std::string> Names(const GlobalFindResult& r) {
    std::vector<std::string> out;
    for (const auto& h : r.hits) out.push_back(r.SourceOf(h).bbsName + " " + h.line.substr(0, 9));
    return out;
}

TEST_F(GlobalFindTest, NameSearchHitsTheRightFilesOfEachFilelist) {
    const GlobalFindResult r = GlobalFindAll(kFindName, "*.rar", entries, setup);
    EXPECT_EQ(r.searched, 3u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(Names(r), (std::vector<std::string>{
                            "Station 1 B1F1.RAR ", "Station 1 B1F6.RAR ", "Station 1 B1F11.RAR",
                            "Station 1 B1F16.RAR", "Station 2 B2F2.RAR ", "Station 2 B2F7.RAR ",
                            "Station 2 B2F12.RAR", "Station 2 B2F17.RAR", "Station 3 B3F3.RAR ",
                            "Station 3 B3F8.RAR ", "Station 3 B3F13.RAR", "Station 3 B3F18.RAR"}));
    EXPECT_EQ(r.AreaOf(r.hits[4]), "AREA2 - Files of bbs 2");
    EXPECT_EQ(r.SourceOf(r.hits[4]).open, lists[1].string());
    // The offset is the hit's line.
    const std::string text = test::ReadFile(lists[1]);
    EXPECT_EQ(text.substr(static_cast<size_t>(r.hits[4].offset), 8), "B2F2.RAR");
}

TEST_F(GlobalFindTest, StaleIndexesTextSearchesAndSkippedFilelists) {
    // The second filelist changed after its compile: its index is not current, so its entries
    // are read from the text; the answer is the same.
    Age(lists[1]);
    const GlobalFindResult byName = GlobalFindAll(kFindName, "b2f1*.*", entries, setup);
    std::vector<std::string> want{"Station 2 B2F1.ZIP "};
    for (int n = 10; n < 20; ++n)
        want.push_back("Station 2 B2F" + std::to_string(n) + (n % 5 == 2 ? ".RAR" : ".ZIP"));
    EXPECT_EQ(Names(byName), want);
    // Text kinds fold the case and find the line in each filelist.
    auto missing = entries;
    missing.push_back({(dir / "gone" / "FILES.LST").string(), {}, 0, {}});
    const GlobalFindResult byText = GlobalFindAll(kFindFreeText, "NODELIST", missing, setup);
    EXPECT_EQ(byText.hits.size(), 3u);
    EXPECT_EQ(byText.searched, 3u);
    EXPECT_EQ(byText.skipped, 1u);
    for (const auto& h : byText.hits)
        EXPECT_NE(h.line.find("The Nodelist of the week"), std::string::npos);
    // Esc: progress says stop.
    GlobalFindSetup stopping = setup;
    stopping.progress = [](size_t, size_t, size_t) { return false; };
    const GlobalFindResult stopped = GlobalFindAll(kFindFreeText, "nodelist", entries, stopping);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_LE(stopped.hits.size(), 1u);
}

}  // namespace
}  // namespace tolvane::viewer
