// The compiler and the opening protocol on real files: banner styles, area and totals records,
// "Nothing to do" cases, damaged indexes, the older format, the news flag.
#include "engine/compiler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "frame/run_end.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Runs in batch mode 'C', so an existing index is replaced without the question. No index path is
// given, so the index lands beside the list, as FILES.LST gives FILES.PIN. A refused name or file
// leaves here as an exception, which is why such tests wrap the call in FatalCode.
CompileResult Compile(const fs::path& filelist) {
    CompileRequest r;
    r.modeLetter = 'C';
    r.filelist = filelist;
    return CompileFilelist(r);
}

// Splits the raw file into records, so element i is the record at byte i * kRecordSize. An
// incomplete record at the end is dropped without a complaint; tests that care about the length
// check the count or the file size.
std::vector<IndexRecord> Records(const fs::path& index) {
    std::string bytes = ReadFile(index);
    std::vector<IndexRecord> out;
    for (size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize)
        out.push_back(IndexRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + i)));
    return out;
}

// The default role is Announcer because it neither compiles a missing index nor plays the viewer's
// part with the news flag, so a test sees the index as the compile left it. A wrong status is
// reported with EXPECT, and the caller still gets whatever was filled in.
OpenedIndex Open(const fs::path& filelist, IndexRole role = IndexRole::Announcer,
                 IndexOpenStatus expect = IndexOpenStatus::Loaded) {
    IndexOpenRequest req;
    req.filelist = filelist;
    req.role = role;
    OpenedIndex out;
    EXPECT_EQ(OpenIndex(req, out), expect);
    return out;
}

// Turns a run-ending exception into its exit code. A normal return gives -1, so comparing with 1
// also fails when nothing was refused. Other exception types pass through to the test framework.
int FatalCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const frame::RunEnded& e) {
        return e.code;
    }
    return -1;
}

// Builds one list line with the size starting at column 13 (counted from 0): README and 449 give
// the name, seven spaces, then "449  01-02-97  a file". The resize would also cut a name longer
// than 13 characters, so keep test names shorter.
std::string Entry(const std::string& name, int64_t size, const std::string& desc = "a file") {
    std::string s = name;
    s.resize(13, ' ');
    return s + std::to_string(size) + "  01-02-97  " + desc + "\r\n";
}

const std::string kStars(79, '*');
// Three lines of 79 characters each. The middle one is padded to 78 before the closing star; its
// prefix takes 9 columns, so a name longer than 69 characters would be cut.
std::string Box(const std::string& name) {
    std::string mid = "* 12   * " + name;
    mid.resize(78, ' ');
    mid += "*";
    return kStars + "\r\n" + mid + "\r\n" + kStars + "\r\n";
}

// Driven by data: each row of expected.txt holds five fields separated by tabs, namely the style
// number, then the offset and name of the first area and of the second. A new style needs a row, a
// matching list and a higher count at the end.
TEST(Compiler, EveryBannerStyle) {
    fs::path dir = test::SourceDir() / "tests/fixtures/engine/templates";
    std::ifstream expected(dir / "expected.txt");
    ASSERT_TRUE(expected) << dir;
    std::string row;
    int styles = 0;
    while (std::getline(expected, row)) {
        std::istringstream in(row);
        std::string style, offA, nameA, offB, nameB;
        std::getline(in, style, '\t');
        std::getline(in, offA, '\t');
        std::getline(in, nameA, '\t');
        std::getline(in, offB, '\t');
        std::getline(in, nameB, '\t');
        // The index is written beside its list, so each style is compiled from a copy in a fresh
        // directory. The fixtures stay unchanged and no index is left over from the style before.
        ScratchDir scratch;
        fs::path list = scratch / ("style" + style + ".lst");
        fs::copy_file(dir / ("style" + style + ".lst"), list);
        CompileResult result = Compile(list);
        ASSERT_TRUE(result.written) << style;
        EXPECT_EQ(result.files, 5) << style;
        OpenedIndex idx = Open(list);
        // Opening puts an area of its own in front of those from the list, so the two banners are
        // found at positions 1 and 2. Their 3 and 2 files make up the 5 counted by the compile.
        ASSERT_EQ(idx.areas.size(), 3u) << "style " << style;
        EXPECT_EQ(idx.areas[0].name, "Techinical area");
        EXPECT_EQ(idx.areas[1].name, nameA) << "style " << style;
        EXPECT_EQ(idx.areas[1].offset, std::stoi(offA)) << "style " << style;
        EXPECT_EQ(idx.areas[1].fileCount, 3) << "style " << style;
        EXPECT_EQ(idx.areas[1].sizeKb, 15) << "(12345 + 2048 + 1000) / 1024 = 15.03, truncated";
        EXPECT_EQ(idx.areas[2].name, nameB) << "style " << style;
        EXPECT_EQ(idx.areas[2].offset, std::stoi(offB)) << "style " << style;
        EXPECT_EQ(idx.areas[2].fileCount, 2) << "style " << style;
        ++styles;
    }
    // The loop accepts however many rows it finds, so a shortened expected.txt would pass
    // unnoticed without this count.
    EXPECT_EQ(styles, 49);
}

// Checks the index record by record. For this list the positions are 0-3 header, 4-6 files, 7 area
// marker, 8-12, 13-17 and 18-22 the three areas, 23 totals marker and 24 totals. Adding an entry
// or a banner to the text moves every later position.
TEST(Compiler, IndexLayout) {
    ScratchDir dir;
    std::string text = "Header line of the list, FidoNet 2:5020/1234.5 welcomes you\r\n" +
                       Box("Games") + Entry("PKZ204G.EXE", 574) + Entry("README", 449) +
                       Box("Empty one") + "(nothing here yet)\r\n" + Box("Tools") +
                       Entry("TOOL.ZIP", 1000) + Box("At the end");
    WriteFile(dir / "FILES.LST", text);
    CompileResult result = Compile(dir / "FILES.LST");
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.index, dir / "FILES.PIN");
    auto r = Records(dir / "FILES.PIN");
    // header, 3 files, marker, 3 areas x 5, totals marker, totals.
    ASSERT_EQ(r.size(), 4u + 3 + 1 + 15 + 2);
    EXPECT_EQ(r[0].kind, 42);
    EXPECT_TRUE(r[0].TextIs(kTextComplete));
    // The first two header records hold the list's size in bytes and its DOS date and time. Those
    // are what tell a reader whether the index still belongs to the list.
    EXPECT_EQ(r[0].value, static_cast<int32_t>(text.size()));
    EXPECT_TRUE(r[1].TextIs(kTextPacked));
    FilelistStamp stamp;
    ASSERT_TRUE(StampOfFile(dir / "FILES.LST", stamp));
    EXPECT_EQ(static_cast<uint32_t>(r[1].value), stamp.dosDateTime);
    EXPECT_EQ(r[1].kind, 1);  // DEFSCREENLINE 50, the default
    EXPECT_EQ(DecodeAddress(r[2], r[3]), "2:5020/1234.5");
    FileRecord f0 = FileRecord::FromRecord(r[4]);
    // A key is the name padded to 8 columns and the extension to 3, without the dot. PKZ204G has 7
    // letters, so one space comes before EXE; README has no extension and ends in five spaces.
    EXPECT_EQ(std::string(f0.key.data(), 11), "PKZ204G EXE");
    EXPECT_EQ(f0.state, 0);
    EXPECT_EQ(f0.fingerprint, SizeFingerprint(574));
    // The offset points at the start of the entry's line in the list. Searching for the name finds
    // the same byte only because the name stands in the first column.
    EXPECT_EQ(f0.lineOffset, static_cast<int32_t>(text.find("PKZ204G")));
    EXPECT_EQ(std::string(FileRecord::FromRecord(r[5]).key.data(), 11), "README     ");
    EXPECT_TRUE(r[7].IsAreaMarker());
    uint8_t image[kAreaImageSize];
    // An area is one image cut into five records, so they are encoded back and joined to 5 * 17 =
    // 85 bytes before decoding. Record 13 starts the second stored area and record 18 the third.
    for (int i = 0; i < 5; ++i) std::memcpy(image + i * 17, r[13 + i].Encode().data(), 17);
    AreaInfo empty = DecodeAreaImage(image);
    EXPECT_EQ(empty.name, "Empty one");
    EXPECT_FALSE(empty.hasCounts) << "two banners in a row: no counts suffix";
    for (int i = 0; i < 5; ++i) std::memcpy(image + i * 17, r[18 + i].Encode().data(), 17);
    AreaInfo tools = DecodeAreaImage(image);
    EXPECT_EQ(tools.name, "Tools");
    EXPECT_EQ(tools.sizeKb, 0) << "1000 bytes are 0 KB";
    EXPECT_TRUE(r[23].IsTotalsMarker());
    Totals t = DecodeTotals(r[24]);
    EXPECT_EQ(t.newsFlag, 1);
    EXPECT_EQ(t.totalSize, 574 + 449 + 1000);
    EXPECT_EQ(t.newSize, 0);

    // The viewer sees the news once: the flag is written back as 0, nothing else changes.
    OpenedIndex v = Open(dir / "FILES.LST", IndexRole::Viewer);
    // The caller still receives the 1 that was stored, while the file already holds 0. The flag is
    // the kind byte of the totals record, which is why record 24 is read again below.
    EXPECT_EQ(v.newsFlag, 1);
    EXPECT_EQ(v.totalSize, 2023);
    ASSERT_EQ(v.files.size(), 3u);
    EXPECT_EQ(v.areas.size(), 4u);  // Techinical area + 3 stored; "At the end" dropped
    EXPECT_EQ(v.areas.back().name, "Tools");
    EXPECT_EQ(Records(dir / "FILES.PIN")[24].kind, 0);
    EXPECT_EQ(Open(dir / "FILES.LST", IndexRole::Viewer).newsFlag, 0);
}

// Tests both sides of the limit. After 25 entries a banner still starts an area; after 26 the
// later banner is ignored, no area table is stored and every file belongs to the single "Local
// area".
TEST(Compiler, TwentySixEntriesBeforeAnyBannerMeanNoAreas) {
    for (int before : {25, 26}) {
        ScratchDir dir;
        std::string text;
        for (int i = 0; i < before; ++i) text += Entry("F" + std::to_string(i) + ".ZIP", 100 + i);
        text += Box("Late area") + Entry("LAST.ZIP", 5);
        WriteFile(dir / "list.txt", text);
        ASSERT_TRUE(Compile(dir / "list.txt").written);
        EXPECT_TRUE(fs::exists(dir / "list.pin")) << "lower-case list, lower-case index";
        OpenedIndex idx = Open(dir / "list.txt");
        if (before == 26) {
            ASSERT_EQ(idx.areas.size(), 1u);
            EXPECT_EQ(idx.areas[0].name, "Local area");
            EXPECT_FALSE(idx.hasAreaTable);
        } else {
            ASSERT_EQ(idx.areas.size(), 2u);
            EXPECT_EQ(idx.areas[1].name, "Late area");
        }
    }
}

TEST(Compiler, NothingToDo) {
    // The binary case needs an explicit length of 16, because a string made from a plain literal
    // would end at its first zero byte. The literal is split after \x7F since the E that follows
    // is a hex digit and would be taken into the escape.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no entries", "Just some text\r\nand more text\r\n"},
        {"binary", std::string("\x7F"
                               "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                               16) +
                       std::string(4000, '\0')},
        {"100 KB, 10 entries",
         [] {
             // These ten entries are well formed; it is the proportion that counts. Ten lines of
             // 34 bytes plus 102400 bytes of filler come to about 10 KB of text for each entry,
             // and such a file is not taken for a filelist.
             std::string s;
             for (int i = 0; i < 10; ++i) s += Entry("F" + std::to_string(i) + ".ZIP", 1);
             s += std::string(100 * 1024, 'x');
             return s;
         }()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "X.LST", c.bytes);
        CompileResult r = Compile(dir / "X.LST");
        EXPECT_FALSE(r.written) << c.what;
        EXPECT_FALSE(fs::exists(dir / "X.PIN")) << c.what;
    }
}

// These end the run with code 1, unlike the cases of NothingToDo, where the compile returns
// normally with written false.
TEST(Compiler, BadNames) {
    ScratchDir dir;
    EXPECT_EQ(FatalCode([&] { Compile(""); }), 1);
    EXPECT_EQ(FatalCode([&] { Compile(dir / "FILES.PIN"); }), 1);
    EXPECT_EQ(FatalCode([&] { Compile(dir / "missing.lst"); }), 1);
    EXPECT_EQ(FatalCode([&] { Compile(dir.path()); }), 1);
}

TEST(Compiler, TooLargeIsRefusedBeforeTouchingTheIndex) {
    ScratchDir dir;
    fs::path list = dir / "BIG.LST";
    WriteFile(list, Entry("A.ZIP", 1));
    // 2147483648 is one more than a signed 32-bit number can hold, and both the list size and the
    // line offsets are stored in such numbers. Only the length is set, so the file takes hardly
    // any disk space.
    ASSERT_EQ(truncate(list.c_str(), INT64_C(2147483648)), 0);  // sparse
    WriteFile(dir / "BIG.PIN", "keep me");
    EXPECT_EQ(FatalCode([&] { Compile(list); }), 1);
    EXPECT_EQ(ReadFile(dir / "BIG.PIN"), "keep me");
}

TEST(Compiler, OnlyARegularFileIsAFilelist) {
    // A device has no lines to read again at their offsets: refused before the index is touched.
    ScratchDir dir;
    fs::path list = dir / "DEV.LST";
    // The name looks like an ordinary filelist, so the refusal has to come from the kind of file
    // the link leads to.
    fs::create_symlink("/dev/null", list);
    WriteFile(dir / "DEV.PIN", "keep me");
    EXPECT_EQ(FatalCode([&] { Compile(list); }), 1);
    EXPECT_EQ(ReadFile(dir / "DEV.PIN"), "keep me");
    // A pipe without a writer would block the open for ever.
    ASSERT_EQ(mkfifo((dir / "PIPE.LST").c_str(), 0600), 0);
    // If this check were lost, the test would hang in the open instead of failing.
    EXPECT_EQ(FatalCode([&] { Compile(dir / "PIPE.LST"); }), 1);
    EXPECT_FALSE(fs::exists(dir / "PIPE.PIN"));
}

TEST(Compiler, OverwriteQuestion) {
    ScratchDir dir;
    WriteFile(dir / "F.LST", Box("A") + Entry("ONE.ZIP", 1));
    // The question only comes up when there is an index to overwrite, so one is compiled first.
    ASSERT_TRUE(Compile(dir / "F.LST").written);
    std::string before = ReadFile(dir / "F.PIN");
    int asked = 0;
    CompileRequest r;
    r.modeLetter = 'c';
    r.filelist = dir / "F.LST";
    r.hooks.askOverwrite = [&] {
        ++asked;
        return false;
    };
    EXPECT_FALSE(CompileFilelist(r).written);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(dir / "F.PIN"), before);
    // The same request is used again with only the letter changed, so the hook is still set. The
    // counter staying at 1 shows that the letter decides, not a missing hook.
    r.modeLetter = 'C';  // batch mode never asks
    EXPECT_TRUE(CompileFilelist(r).written);
    EXPECT_EQ(asked, 1);
}

TEST(Compiler, KeepsTheAddressOfAValidIndexAndUsesPinPathAndHdr) {
    ScratchDir dir;
    fs::create_directory(dir / "pins");
    WriteFile(dir / "F.LST", "== Games      ==\r\n" + Entry("ONE.ZIP", 1) + "== Tools      ==\r\n" +
                                 Entry("TWO.ZIP", 2));
    std::string pinPath = (dir / "pins").string();
    fs::path index = IndexPathFor(dir / "F.LST", pinPath);
    EXPECT_EQ(index, dir / "pins" / "F.PIN");
    // The run of @ marks the columns of the area name. The pattern is 3 + 10 + 3 = 16 characters
    // wide, and so are the banner lines of the list, with the name padded to fill its columns. The
    // file is found beside the index, not beside the list.
    WriteFile(dir / "pins" / "f.hdr", "== @@@@@@@@@@ ==\r\n");
    EXPECT_EQ(AreasHeaderPath(index), dir / "pins" / "f.hdr");
    CompileRequest r;
    r.filelist = dir / "F.LST";
    r.index = index;
    ASSERT_TRUE(CompileFilelist(r).written);
    IndexOpenRequest o;
    o.filelist = dir / "F.LST";
    o.role = IndexRole::Announcer;
    // The index lies outside the list's directory, so the reader has to be given the same path
    // rule that the compile used.
    o.hooks.findIndex = [&](const fs::path& f) { return IndexPathFor(f, pinPath); };
    OpenedIndex idx;
    ASSERT_EQ(OpenIndex(o, idx), IndexOpenStatus::Loaded);
    ASSERT_EQ(idx.areas.size(), 2u);
    EXPECT_EQ(idx.areas[0].name, "Games");
    EXPECT_EQ(idx.areas[1].name, "Tools");
    // The list names no address. The one found after the second compile can therefore only have
    // come from the old index.
    EXPECT_EQ(idx.header.address, "");

    // An address edited into the index survives a recompile.
    IndexFile f;
    ASSERT_TRUE(f.OpenRead(index));
    IndexHeader h = idx.header;
    h.address = "2:5020/99";
    ASSERT_TRUE(f.WriteHeader(h, true));
    f.Close();
    ASSERT_TRUE(CompileFilelist(r).written);
    // Only the stored address matters here, so an empty stamp will do; whether the index is
    // current is not checked.
    IndexInspection insp = InspectIndex(index, FilelistStamp{}, 3);
    EXPECT_EQ(insp.header.address, "2:5020/99");
}

// The 40 entries contain "12:30", which begins like an address but has no slash and node number
// after it. The search must pass over them and find the real address on the last line.
TEST(Compiler, AddressFromTheEndOfTheList) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += Entry("F" + std::to_string(i) + ".ZIP", 10, "uploaded at 12:30");
    text += "Call us: Fido 2:463/68 or Internet\r\n";
    WriteFile(dir / "F.LST", text);
    EXPECT_EQ(Compile(dir / "F.LST").address, "2:463/68");
}

// Protocol cases on an index that is damaged or from elsewhere.
TEST(OpeningProtocol, DamagedIndexes) {
    ScratchDir dir;
    fs::path list = dir / "F.LST";
    WriteFile(list, Box("Games") + Entry("ONE.ZIP", 1) + Entry("TWO.ZIP", 2));
    ASSERT_TRUE(Compile(list).written);
    const std::string good = ReadFile(dir / "F.PIN");

    // Short or interrupted: compiled again, silently.
    RecordBytes incomplete = EncodeHeader(IndexHeader{}, false)[0].Encode();
    // Takes the place of the first record only. The other records remain good, so the missing mark
    // of completion alone must cause the new compile.
    std::string interrupted(incomplete.begin(), incomplete.end());
    // 3 * 17 bytes are whole records but fewer than the four of the header, and 10 bytes are less
    // than one record.
    for (std::string bad :
         {good.substr(0, 3 * 17), good.substr(0, 10), interrupted + good.substr(17)}) {
        WriteFile(dir / "F.PIN", bad);
        OpenedIndex idx = Open(list, IndexRole::Viewer);
        EXPECT_EQ(idx.files.size(), 2u);
        // Only the size can be compared: the viewer clears the news flag in the new index, so that
        // byte differs from the good copy taken before any viewer opened it.
        EXPECT_EQ(ReadFile(dir / "F.PIN").size(), good.size());
    }
    // The announce maker does not compile.
    fs::remove(dir / "F.PIN");
    Open(list, IndexRole::Announcer, IndexOpenStatus::NothingToDo);
    EXPECT_FALSE(fs::exists(dir / "F.PIN"));

    // Wrong kind, unknown texts: fatal, file untouched.
    for (size_t at : {size_t{0}, size_t{1}, size_t{18}}) {
        std::string bad = good;
        // Byte 0 is the kind of the first record, byte 1 the start of its text, and byte 18 = 17 +
        // 1 the start of the second record's text.
        bad[at] = 'Z';
        WriteFile(dir / "F.PIN", bad);
        IndexOpenRequest req;
        req.filelist = list;
        OpenedIndex out;
        EXPECT_EQ(FatalCode([&] { OpenIndex(req, out); }), 1) << at;
        EXPECT_EQ(ReadFile(dir / "F.PIN"), bad);
    }

    // Garbage area images and a file cut inside the area table: read without overrunning.
    std::string garbage = good;
    // The stars are the text of the area marker. From there 12 bytes of text and 4 of value lead
    // to the next record, so marker + 16 is the start of the area table. The file records lie
    // before it and stay intact, so both files still load.
    size_t marker = garbage.find("************");
    ASSERT_NE(marker, std::string::npos);
    for (size_t i = marker + 16; i < garbage.size(); ++i) garbage[i] = '\xFF';
    WriteFile(dir / "F.PIN", garbage);
    OpenedIndex g = Open(list, IndexRole::Viewer);
    EXPECT_EQ(g.files.size(), 2u);
    // 40 bytes are two whole records and 6 bytes more, well short of the 85 that one area needs,
    // so no stored area can be read.
    WriteFile(dir / "F.PIN", good.substr(0, marker + 16 + 40));
    EXPECT_EQ(Open(list, IndexRole::Viewer).areas.size(), 2u) << "only the Local area pair";
}

TEST(OpeningProtocol, NotCurrentIsReportedOrUpdated) {
    ScratchDir dir;
    fs::path list = dir / "F.LST";
    WriteFile(list, Entry("ONE.ZIP", 1));
    ASSERT_TRUE(Compile(list).written);
    // Same size, new date: the index is no longer current.
    struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    // Without an update hook of its own the reader runs the updater, which makes it current.
    Open(list, IndexRole::Viewer, IndexOpenStatus::Loaded);
    // The default updater has just made the index current for the previous date, so another change
    // of date, here a day later, is needed to make it stale again.
    times[1].tv_sec = 946771200;
    ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);

    IndexOpenRequest req;
    req.filelist = list;
    int updates = 0;
    char letter = 0;
    // The reader passes the list and a mode letter and goes by the outcome: this hook really
    // compiles, so the index is current when it is checked again.
    req.hooks.update = [&](const fs::path& f, char mode) {
        ++updates;
        letter = mode;
        CompileRequest c;
        c.filelist = f;
        return CompileFilelist(c).written;
    };
    OpenedIndex out;
    EXPECT_EQ(OpenIndex(req, out), IndexOpenStatus::Loaded);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(letter, 'u');
    // An updater that leaves the index stale ends in "internal error".
    ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    times[1].tv_sec = 978307200;
    ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    // Reports success without touching the index. The reader must look at the stamp again rather
    // than rely on the result, and end the run instead of loading stale offsets.
    req.hooks.update = [&](const fs::path&, char) { return true; };
    EXPECT_EQ(FatalCode([&] { OpenIndex(req, out); }), 1);
}

// Builds an older index out of a fresh one by rewriting the texts, then checks that the conversion
// changes the names into padded keys and keeps the line offsets, the stamp and the fingerprint
// byte.
TEST(OpeningProtocol, OlderFormatIsConvertedInPlace) {
    ScratchDir dir;
    fs::path list = dir / "F.LST";
    WriteFile(list, Entry("ONE.ZIP", 1) + Entry("README", 2));
    ASSERT_TRUE(Compile(list).written);
    auto r = Records(dir / "F.PIN");
    // Turn it into the older format: NAME.EXT texts, "P FileList42".
    r[0].SetText(kTextOldFormat);
    IndexRecord one = r[4], two = r[5];
    one.SetText("ONE.ZIP");
    // Text byte 11 is the fingerprint, not part of the name. It is set after SetText, which works
    // on the same text field, and must come through the conversion unchanged.
    one.text[11] = 0x77;
    two.SetText("README");
    std::string bytes;
    for (size_t i = 0; i < r.size(); ++i) {
        IndexRecord x = i == 4 ? one : i == 5 ? two : r[i];
        RecordBytes b = x.Encode();
        bytes.append(reinterpret_cast<const char*>(b.data()), 17);
    }
    WriteFile(dir / "F.PIN", bytes);
    ConvertOldIndex(dir / "F.PIN");
    auto c = Records(dir / "F.PIN");
    // The first text says complete again, while a kind of its own shows that the index was
    // converted and not compiled.
    EXPECT_EQ(c[0].kind, kKindConverted);
    EXPECT_TRUE(c[0].TextIs(kTextComplete));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[4].text.data()), 12), "ONE     ZIP\x77");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c[5].text.data()), 11), "README     ");
    EXPECT_EQ(c[4].value, r[4].value);
    // The stamp was kept, so a reader then finds it current (same filelist) and loads it.
    EXPECT_EQ(Open(list).files.size(), 2u);
}

TEST(WriteBack, OnlyTheKindBytesOfChangedRecords) {
    ScratchDir dir;
    fs::path list = dir / "F.LST";
    WriteFile(list, Entry("ONE.ZIP", 1) + Entry("TWO.ZIP", 2) + Entry("SIX.ZIP", 3));
    ASSERT_TRUE(Compile(list).written);
    OpenedIndex idx = Open(list);
    std::string before = ReadFile(dir / "F.PIN");
    // WriteChangedStates compares two lists slot by slot, so the new states go into a copy with
    // the same order and length. Slot 1 follows the four header records, so it is record 5 and its
    // kind byte is at 5 * 17.
    std::vector<FileSlot> now = idx.files;
    now[1].state = SelectState(now[1].state);
    ASSERT_TRUE(WriteChangedStates(dir / "F.PIN", idx.files, now));
    std::string after = ReadFile(dir / "F.PIN");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (i != 5 * 17) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(after[5 * 17], 2);
}

// More file records than one read-ahead block holds (3855): loading, converting and writing back
// across block boundaries.
TEST(BlockReading, AcrossBlocks) {
    // 8000 records are more than two blocks (2 * 3855 = 7710), so reading goes through a full
    // block in the middle and ends in a partly filled one. A record lost or doubled at a boundary
    // would shift all the offsets after it.
    ScratchDir dir;
    fs::path list = dir / "BIG.LST";
    std::string text;
    std::vector<int32_t> offsets;
    for (int i = 0; i < 8000; ++i) {
        offsets.push_back(static_cast<int32_t>(text.size()));
        text += Entry("F" + std::to_string(i) + ".ZIP", 100 + i);
    }
    WriteFile(list, text);
    ASSERT_TRUE(Compile(list).written);
    OpenedIndex idx = Open(list);
    ASSERT_EQ(idx.files.size(), 8000u);
    for (size_t i = 0; i < idx.files.size(); ++i)
        ASSERT_EQ(idx.files[i].lineOffset, offsets[i]) << i;

    // Select every 1000th file and write the states back; only those kind bytes change.
    std::vector<FileSlot> now = idx.files;
    // Changes eight files, 0 to 7000, on both sides of the first block boundary.
    for (size_t i = 0; i < now.size(); i += 1000) now[i].state = SelectState(now[i].state);
    ASSERT_TRUE(WriteChangedStates(dir / "BIG.PIN", idx.files, now));
    OpenedIndex again = Open(list);
    for (size_t i = 0; i < again.files.size(); ++i)
        ASSERT_EQ(again.files[i].state, i % 1000 == 0 ? 2 : 0) << i;

    // The older format, converted in place across blocks.
    auto r = Records(dir / "BIG.PIN");
    std::string bytes;
    for (size_t i = 0; i < r.size(); ++i) {
        IndexRecord x = r[i];
        if (i == 0) x.SetText(kTextOldFormat);
        if (i >= 4 && i < 4 + 8000) {
            // The fingerprint is saved first and put back after SetText, since it shares the text
            // field with the name. KeyToName turns the padded key back into the NAME.EXT form that
            // the older format holds.
            uint8_t fp = x.text[11];
            x.SetText(KeyToName(FileRecord::FromRecord(r[i]).key));
            x.text[11] = fp;
        }
        RecordBytes b = x.Encode();
        bytes.append(reinterpret_cast<const char*>(b.data()), 17);
    }
    WriteFile(dir / "BIG.PIN", bytes);
    ConvertOldIndex(dir / "BIG.PIN");
    auto c = Records(dir / "BIG.PIN");
    // The count shows that the conversion neither added nor dropped a record. The texts must then
    // equal those from before the change, fingerprint included.
    ASSERT_EQ(c.size(), r.size());
    for (size_t i = 4; i < 4 + 8000; ++i) ASSERT_EQ(c[i].text, r[i].text) << i;
}

}  // namespace
}  // namespace tolvane::engine
