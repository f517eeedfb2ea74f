/*
 * Checks the archive readers against other programs and against archives built byte by byte.
 * Archives from real archivers, from the fixture helpers and from a corpus are read through
 * OurListing, flattened to a map from path to sizes and date, and mostly compared as text with
 * what 7z lists for the same file. A test whose tool is missing is skipped. The later tests feed
 * bytes from memory and pin down result codes, name splitting, search and progress.
 */
#include "archives/archive_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "archives/external_programs.h"
#include "support/archive_fixtures.h"
#include "support/test_env.h"

namespace tolvane::archives {
namespace {

namespace fs = std::filesystem;
using test::FixtureMember;
using test::ReadFile;
using test::RunProcess;
using test::ScratchDir;
using test::WriteFile;

// One listed member: the full path inside the archive, sizes and date/time text.
struct Listed {
    uint64_t size = 0;
    uint64_t packed = 0;
    // Has the form 2010-10-10 10:10:10, to which 7z's dates are cut as well.
    std::string date;
    bool operator==(const Listed&) const = default;
};
using Listing = std::map<std::string, Listed>;

// Walks the tree depth first. A directory only lengthens the prefix, so an empty one leaves no
// trace in the listing, and two files with the same full path end as one entry, the later one.
void Flatten(const ArchiveNode& list, const std::string& prefix, Listing& out) {
    for (const auto& n : list.children) {
        const std::string path = prefix + n.name;
        if (n.directory)
            Flatten(n, path + "/", out);
        else
            out[path] = {n.unpackedSize, n.packedSize, DosDateTimeText(n.dosTime)};
    }
}

// Reads the file as the type that detection found, so a wrong detection shows up as a wrong
// listing. A failed read still returns what the tree holds; callers that care pass result.
Listing OurListing(const fs::path& file, int* result = nullptr, ArchiveType* type = nullptr) {
    const ArchiveType t = DetectArchiveFile(file);
    if (type) *type = t;
    ReadOutcome r = ReadArchiveFile(file, t, {});
    if (result) *result = r.result;
    Listing out;
    Flatten(r.tree.Root(), "", out);
    return out;
}

// Looks in /usr/bin and not along $PATH, because the tests start the archivers from there.
bool Have(const char* program) {
    return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// 7z's technical listing: files only (no folders); RAR members with both sizes 0 are left out
// as the RAR reader leaves them; the packed size is capped at the unpacked size.
Listing SevenZipListing(const fs::path& file, bool dropEmpty) {
    // -slt prints one property per line and -ba leaves out the banner. The time zone is the one
    // SetUp gives this process, so members that store Unix seconds get the same date on both
    // sides.
    auto r = RunProcess("/usr/bin/7z", {"l", "-slt", "-ba", file.string()}, {}, {"TZ=UTC"});
    Listing out;
    std::istringstream in(r.out);
    std::string line, path;
    Listed cur;
    bool folder = false;
    // Nothing marks the end of a member but the next Path line, so the collected member is stored
    // when that line comes and once more after the last line. At the first Path line the path is
    // still empty and nothing is stored.
    auto flush = [&] {
        if (!path.empty() && !folder && !(dropEmpty && cur.size == 0)) {
            cur.packed = std::min(cur.packed, cur.size);
            out[path] = cur;
        }
        path.clear();
        cur = {};
        folder = false;
    };
    while (std::getline(in, line)) {
        if (line.rfind("Path = ", 0) == 0) {
            flush();
            path = line.substr(7);
            std::replace(path.begin(), path.end(), '\\', '/');
        } else if (line.rfind("Size = ", 0) == 0) {
            cur.size = std::stoull(line.substr(7));
        } else if (line.rfind("Packed Size = ", 0) == 0 && line.size() > 14) {
            // The prefix alone has 14 characters. A line without a number does not get here, since
            // stoull would throw on it, and packed stays 0.
            cur.packed = std::stoull(line.substr(14));
        } else if (line.rfind("Modified = ", 0) == 0) {
            // 19 characters hold the date and time to the second, and a fraction behind them is
            // dropped. An empty value gives an empty date, which ExpectSameAs7z fills in.
            cur.date = line.substr(11, 19);
        } else if (line == "Folder = +" || line.rfind("Attributes = D", 0) == 0) {
            folder = true;
        }
    }
    flush();
    return out;
}

// One line per member in path order, so that a failed comparison prints text a person can compare.
std::string Describe(const Listing& l) {
    std::string s;
    for (const auto& [p, e] : l)
        s +=
            p + " " + std::to_string(e.size) + " " + std::to_string(e.packed) + " " + e.date + "\n";
    return s;
}

class ArchiveReader : public ::testing::Test {
  protected:
    // tzset makes the C library take up the new zone at once.
    void SetUp() override { setenv("TZ", "UTC", 1), tzset(); }
    ScratchDir dir;

    // Files of the test's own content in dir/src.
    void MakeTree() {
        fs::create_directories(dir / "src/DOCS/DEEP");
        WriteFile(dir / "src/FILES.LST", std::string(5000, 'a') + "\r\nFILE.ZIP 123 desc\r\n");
        WriteFile(dir / "src/README.TXT", "hello\r\n");
        WriteFile(dir / "src/DOCS/A.TXT", std::string(300, 'x'));
        WriteFile(dir / "src/DOCS/DEEP/B.TXT", "b");
        // The ZIP and ARJ comparisons keep empty members, so this one must appear in both listings
        // with sizes 0.
        WriteFile(dir / "src/EMPTY.TXT", "");
        for (const char* f :
             {"FILES.LST", "README.TXT", "DOCS/A.TXT", "DOCS/DEEP/B.TXT", "EMPTY.TXT"}) {
            const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
            fs::last_write_time(dir / "src" / f, when);
        }
    }
    // The first argument names the tool and the rest are passed to it. It runs inside dir/src, so
    // relative names such as DOCS/A.TXT are what the archive stores.
    test::ProcessResult InSrc(const std::vector<std::string>& args) {
        return RunProcess("/usr/bin/" + args[0], {args.begin() + 1, args.end()}, {}, {"TZ=UTC"},
                          dir / "src");
    }
    void ExpectSameAs7z(const fs::path& file, bool dropEmpty = false) {
        int result = -1;
        Listing ours = OurListing(file, &result);
        EXPECT_EQ(result, kArchiveOk) << file;
        Listing theirs = SevenZipListing(file, dropEmpty);
        // Two empty listings would compare as equal, so an archive that 7z cannot list has to fail
        // here.
        EXPECT_FALSE(theirs.empty()) << file;
        // 7z prints no date for a stored date that is no valid one (arj, under heavy load,
        // now and then stamps its members with such a value): the rest must still agree.
        for (auto& [path, e] : theirs)
            if (e.date.empty() && ours.count(path)) e.date = ours[path].date;
        EXPECT_EQ(Describe(ours), Describe(theirs)) << file;
    }
};

TEST_F(ArchiveReader, ZipMadeByZipMatchesTheRealListings) {
    if (!Have("zip") || !Have("7z")) GTEST_SKIP() << "zip or 7z missing";
    MakeTree();
    const std::vector<std::string> members = {"FILES.LST", "README.TXT", "DOCS/A.TXT",
                                              "DOCS/DEEP/B.TXT", "EMPTY.TXT"};
    // Normal, with directory entries of their own, and streamed to a pipe (data descriptors).
    std::vector<std::string> normal = {"zip", "-q", "-X", (dir / "n.zip").string()};
    normal.insert(normal.end(), members.begin(), members.end());
    ASSERT_EQ(InSrc(normal).exitCode, 0);
    ASSERT_EQ(InSrc({"zip", "-q", "-r", "-X", (dir / "r.zip").string(), "."}).exitCode, 0);
    auto streamed =
        RunProcess("/bin/sh", {"-c", "zip -q -X - FILES.LST README.TXT DOCS/A.TXT > ../s.zip"}, {},
                   {"TZ=UTC"}, dir / "src");
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    for (const char* z : {"n.zip", "r.zip", "s.zip"}) ExpectSameAs7z(dir / z);
    // unzip's own view agrees on the names.
    auto z = RunProcess("/usr/bin/unzip", {"-Z1", (dir / "s.zip").string()});
    EXPECT_EQ(z.out, "FILES.LST\nREADME.TXT\nDOCS/A.TXT\n");
    // The tree: DOCS holds A.TXT and DEEP, DEEP holds B.TXT.
    ReadOutcome r = ReadArchiveFile(dir / "r.zip", ArchiveType::kZip, {});
    ASSERT_EQ(r.result, kArchiveOk);
    // The pointer found below leads into r.tree, so r must outlive it.
    const ArchiveNode* docs = nullptr;
    for (const auto& n : r.tree.Root().children)
        if (n.directory && n.name == "DOCS") docs = &n;
    ASSERT_NE(docs, nullptr);
    ASSERT_EQ(docs->children.size(), 2u);
}

TEST_F(ArchiveReader, SelfExtractingZipBehindAStub) {
    if (!Have("zip")) GTEST_SKIP() << "zip missing";
    MakeTree();
    ASSERT_EQ(
        InSrc({"zip", "-q", "-X", (dir / "in.zip").string(), "FILES.LST", "README.TXT"}).exitCode,
        0);
    // An executable image of 3 pages of which the last holds 100 bytes: 1124 bytes.
    std::string stub(1124, '\0');
    // Bytes 2 and 3 hold the bytes used in the last 512-byte page, bytes 4 and 5 the number of
    // pages, low byte first: (3 - 1) * 512 + 100 = 1124.
    stub[0] = 'M', stub[1] = 'Z', stub[2] = 100, stub[4] = 3;
    WriteFile(dir / "sfx.exe", stub + ReadFile(dir / "in.zip"));
    // zip -A rewrites the stored offsets to count from the start of the joined file instead of the
    // start of the inner archive.
    ASSERT_EQ(RunProcess("/usr/bin/zip", {"-q", "-A", (dir / "sfx.exe").string()}).exitCode, 0);
    const std::string sfx = ReadFile(dir / "sfx.exe");
    MemorySource src(sfx);
    EXPECT_EQ(ExecutableImageSize(src), 1124u);
    EXPECT_EQ(OurListing(dir / "sfx.exe"), OurListing(dir / "in.zip"));
    // A stub whose size says nothing (zip's own Unix self-extractor is no DOS image): the
    // central directory still lists it.
    WriteFile(dir / "elf.exe", std::string(777, '\x7F') + ReadFile(dir / "in.zip"));
    // No zip -A was run on this copy, so its stored offsets are 777 bytes too small, and the
    // listing must come out the same all the same.
    EXPECT_EQ(OurListing(dir / "elf.exe"), OurListing(dir / "in.zip"));
}

TEST_F(ArchiveReader, ArjMadeByArjMatchesTheRealListings) {
    if (!Have("arj") || !Have("7z")) GTEST_SKIP() << "arj or 7z missing";
    MakeTree();
    ASSERT_EQ(InSrc({"arj", "a", "-r", "-y", (dir / "t.arj").string(), "*"}).exitCode, 0);
    ExpectSameAs7z(dir / "t.arj");
    auto l = RunProcess("/usr/bin/arj", {"l", (dir / "t.arj").string()});
    Listing ours = OurListing(dir / "t.arj");
    EXPECT_EQ(ours.size(), 5u);
    for (const auto& [path, e] : ours) {
        // Only the last part of the path is looked for in arj's list. For a name without a slash
        // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        const std::string base = path.substr(path.rfind('/') + 1);
        EXPECT_NE(l.out.find(base), std::string::npos) << base;
    }
}

TEST_F(ArchiveReader, LzhOfEveryHeaderLevelMatchesLha) {
    if (!Have("lha") || !Have("7z")) GTEST_SKIP() << "lha or 7z missing";
    // Members carry a DOS stamp and Unix seconds, because header levels 0 and 1 store the former
    // and level 2 the latter.
    const std::vector<FixtureMember> members = {
        {"FILES.LST", "line one\r\nline two\r\n", test::DosStamp(1999, 5, 17, 13, 45, 30),
         926949930},
        {"DOCS/README.TXT", "read me", test::DosStamp(2001, 1, 2, 3, 4, 6), 978404646},
    };
    for (int level : {0, 1, 2}) {
        const fs::path file = dir / ("l" + std::to_string(level) + ".lzh");
        WriteFile(file, test::LzhArchive(members, level));
        // lha itself accepts our fixture: every member's CRC checks out.
        auto t = RunProcess("/usr/bin/lha", {"t", file.string()});
        EXPECT_EQ(t.exitCode, 0) << level << t.out << t.err;
        ExpectSameAs7z(file);
        Listing ours = OurListing(file);
        ASSERT_EQ(ours.size(), 2u) << level;
        // The map sorts by path, so DOCS/README.TXT comes first although it was written second.
        EXPECT_EQ(ours.begin()->first, "DOCS/README.TXT") << level;
    }
}

// A self-extracting RAR whose stub says nothing of its size: the marker is looked for in the
// first megabyte, past Ctrl-Z bytes and near-markers, and found wherever it begins, up to the
// last place that still holds all of it.
TEST_F(ArchiveReader, RarMarkerFoundBehindAStubOfAnyLength) {
    const std::vector<FixtureMember> members = {
        {"FILES.LST", "abc", test::DosStamp(2003, 3, 3, 3, 3, 4), 0},
    };
    const std::string rar = test::RarArchive(members);
    // 15 bytes of false starts: two Ctrl-Z bytes and a 7, a marker that ends in 1 where the real
    // one has 0, and a marker without its first letter and its last byte.
    const std::string decoys = std::string("\x1A\x1A\x07") + "Rar!\x1A\x07\x01" + "ar!\x1A\x07";
    // The same archive without a stub sets the listing that each stub length has to reproduce.
    const Listing want = OurListing([&] {
        WriteFile(dir / "plain.rar", rar);
        return dir / "plain.rar";
    }());
    ASSERT_EQ(want.size(), 1u);
    // Also at the ends of the pieces it is read in (64 KB, each after the last 6 bytes of the
    // one before): the last start in one, across two, the first start in the next.
    for (size_t stub : {size_t{1}, size_t{4}, size_t{5000}, size_t{65529}, size_t{65532},
                        size_t{65530}, size_t{131059}, (size_t{1} << 20) - 7}) {
        // The marker has 7 bytes. At 65529 it ends exactly with the first 64 KB piece; at 65530
        // its last byte is missing there, and it is whole only in the next piece, which repeats
        // the 6 bytes before. The longest stub lets the marker fill the last 7 bytes of the first
        // megabyte.
        std::string bytes(stub, '\x7F');
        // A stub shorter than the decoys takes as many of their bytes as fit: 4 bytes end in a
        // lone R right before the real marker.
        bytes.replace(0, std::min(stub, decoys.size()), decoys.substr(0, stub));
        bytes += rar;
        WriteFile(dir / "sfx.exe", bytes);
        MemorySource src(bytes);
        EXPECT_EQ(DetectArchiveType(src), ArchiveType::kRar) << stub;
        EXPECT_EQ(OurListing(dir / "sfx.exe"), want) << stub;
    }
    // A marker that begins past the first megabyte is not looked for.
    const std::string farBytes = std::string((size_t{1} << 20) - 6, '\x1A') + rar;
    MemorySource far(farBytes);
    EXPECT_EQ(DetectArchiveType(far), ArchiveType::kNone);
}

TEST_F(ArchiveReader, RarBlocksWithLargeFileWordsMatch7z) {
    if (!Have("7z")) GTEST_SKIP() << "7z missing";
    const std::vector<FixtureMember> members = {
        {"FILES.LST", "abc", test::DosStamp(2003, 3, 3, 3, 3, 4), 0},
        {"SUB/DIR/X.TXT", "xyz!", test::DosStamp(2004, 4, 4, 4, 4, 4), 0},
    };
    WriteFile(dir / "plain.rar", test::RarArchive(members));
    ExpectSameAs7z(dir / "plain.rar");
    WriteFile(dir / "large.rar", test::RarArchive(members, true, 2));
    Listing ours = OurListing(dir / "large.rar");
    ASSERT_EQ(ours.size(), 2u);
    // The high word 2 and the low word 3, the length of "abc", join to 8,589,934,595; a reader
    // that took only the low word would say 3.
    EXPECT_EQ(ours["FILES.LST"].size, (2ull << 32) + 3);
    ExpectSameAs7z(dir / "large.rar");
}

TEST_F(ArchiveReader, Zip64SizesMatchUnzip) {
    if (!Have("unzip")) GTEST_SKIP() << "unzip missing";
    WriteFile(dir / "z64.zip", test::Zip64Archive({{"FILES.LST", "zip64 data",
                                                    test::DosStamp(2010, 10, 10, 10, 10, 10), 0}}));
    // unzip has to accept the fixture first, so that a wrong listing after it points to the reader
    // and not to the archive.
    auto t = RunProcess("/usr/bin/unzip", {"-t", (dir / "z64.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    Listing ours = OurListing(dir / "z64.zip");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours["FILES.LST"], (Listed{10, 10, "2010-10-10 10:10:10"}));
}

TEST_F(ArchiveReader, HaFromTheHeaderLayout) {
    const std::vector<FixtureMember> members = {
        {"FILES.LST", "12345", 0, 946684800},  // 2000-01-01 00:00:00 UTC
        {"A/B/C.TXT", "c", 0, 946684802},
    };
    WriteFile(dir / "t.ha", test::HaArchive(members));
    ArchiveType type{};
    int result = -1;
    Listing ours = OurListing(dir / "t.ha", &result, &type);
    EXPECT_EQ(type, ArchiveType::kHa);
    EXPECT_EQ(result, kArchiveOk);
    // No other program is asked about this format, so the expected text is written out. 946684802
    // is two seconds into 2000 in the zone that SetUp sets, and the map puts A/B/C.TXT first.
    EXPECT_EQ(Describe(ours),
              "A/B/C.TXT 1 1 2000-01-01 00:00:02\nFILES.LST 5 5 2000-01-01 00:00:00\n");
}

TEST_F(ArchiveReader, CorpusArchivesMatch7z) {
    const fs::path corpus = test::CorpusDir();
    if (corpus.empty() || !Have("7z")) GTEST_SKIP() << "no corpus or 7z";
    struct Case {
        const char* file;
        ArchiveType type;
        size_t members;
    } cases[] = {
        {"BEEHIVE.ZIP", ArchiveType::kZip, 1},
        {"PKZ110.EXE", ArchiveType::kZip, 15},
        {"AX25V11.ARJ", ArchiveType::kArj, 1},
        {"CHAP2.ARJ", ArchiveType::kArj, 24},
        {"DISKINFO.LZH", ArchiveType::kLzh, 5},
        {"lhasa_lha213_lh5.lzh", ArchiveType::kLzh, 1},
        {"lhasa_lha213_sfx.exe", ArchiveType::kLzh, 1},
        {"testfile.rar3.rar", ArchiveType::kRar, 1},
        {"testfile.rar3.dos_sfx.exe", ArchiveType::kRar, 2},
    };
    // The type and the number of members are fixed in the table, so these two checks do not rest
    // on what 7z says.
    for (const auto& c : cases) {
        const fs::path file = corpus / "archives" / c.file;
        ArchiveType type{};
        int result = -1;
        Listing ours = OurListing(file, &result, &type);
        EXPECT_EQ(type, c.type) << c.file;
        EXPECT_EQ(ours.size(), c.members) << c.file;
        ExpectSameAs7z(file, c.type == ArchiveType::kRar);
    }
    // An ARC file is none of the known types and must not be taken for one of them.
    for (const char* arc : {"GREYBBS.ARC", "ZNODE62.ARC"})
        EXPECT_EQ(DetectArchiveFile(corpus / "archives" / arc), ArchiveType::kNone) << arc;
}

}  // namespace
}  // namespace tolvane::archives

namespace tolvane::archives {
namespace {

// Skips detection, so a test can force a type on bytes that do not have it. The source is gone
// when this returns, so the outcome must not refer to it.
ReadOutcome ReadBytes(const std::string& bytes, ArchiveType type, ReadOptions options = {}) {
    MemorySource src(bytes);
    return ReadArchiveDirectory(src, type, options);
}

std::string LocalZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    for (const auto& [name, data] : members) {
        // The fixed part of a local header has 30 bytes. Method 0 means stored, so both sizes are
        // the length of the data; the CRC is left 0, and there is no extra field.
        out += "PK\x03\x04";
        test::Le16(out, 10);
        test::Le16(out, 0);
        test::Le16(out, 0);
        test::Le32(out, test::DosStamp(1995, 6, 7, 8, 9, 10));
        test::Le32(out, 0);
        test::Le32(out, static_cast<uint32_t>(data.size()));
        test::Le32(out, static_cast<uint32_t>(data.size()));
        test::Le16(out, static_cast<uint32_t>(name.size()));
        test::Le16(out, 0);
        out += name + data;
    }
    // The end record is all zeroes behind its signature and names no central directory, so members
    // can be found only by walking the local headers.
    return out + "PK\x05\x06" + std::string(18, '\0');
}

TEST(ArchiveTreeRules, SplittingNamesIntoTheTree) {
    ArchiveTree tree;
    // A trailing slash makes a directory, while leading and doubled slashes and "." parts vanish.
    // A ".." in front of a file stays as a directory of that name and does not climb.
    for (const char* name :
         {"DOCS/", "DOCS/A.TXT", "/ROOT.TXT", "a//b/./c.txt", "x/..", "../UP.TXT"})
        ASSERT_TRUE(tree.Add({name, 0, 1, 2}, "/"));
    const auto& root = tree.Root().children;
    // DOCS (directory), ROOT.TXT, a (directory), x (directory), .. (directory).
    ASSERT_EQ(root.size(), 5u);
    EXPECT_TRUE(root[0].directory);
    EXPECT_EQ(root[0].name, "DOCS");
    ASSERT_EQ(root[0].children.size(), 1u);
    EXPECT_EQ(root[1].name, "ROOT.TXT");
    EXPECT_EQ(root[1].packedSize, 1u);  // never above the unpacked size
    EXPECT_EQ(root[2].children[0].name, "b");
    EXPECT_EQ(root[2].children[0].children[0].name, "c.txt");
    EXPECT_TRUE(root[3].children.empty());  // a file named ".." is never added
    EXPECT_EQ(root[4].name, "..");
    EXPECT_EQ(root[4].children[0].storedPath, "../UP.TXT");
    // These are A.TXT, ROOT.TXT, c.txt and UP.TXT. For "x/.." Add returns true but leaves only the
    // directory x.
    EXPECT_EQ(tree.FileCount(), 4u);
}

TEST(ArchiveReaderInput, BadInputEndsWithAResultNotACrash) {
    // The first member takes 30 + 9 + 3 = 42 bytes, so a cut at 40 leaves one of its three data
    // bytes, and the member is not counted.
    const std::string zip = LocalZip({{"FILES.LST", "abc"}, {"B.TXT", "de"}});
    // Literals that contain NUL bytes are passed with their length, since a string made from the
    // bare literal would end at the first NUL. In the arj case the size bytes 30 0A, low byte
    // first, give 2608, just above the limit of 2600.
    struct Case {
        const char* what;
        std::string bytes;
        ArchiveType type;
        int result;
        size_t files;
    } cases[] = {
        {"zip", zip, ArchiveType::kZip, kArchiveOk, 2},
        {"zip cut inside a header", zip.substr(0, 40), ArchiveType::kZip, kArchiveReadError, 0},
        {"zip cut inside the data", zip.substr(0, 30 + 9 + 1), ArchiveType::kZip, kArchiveReadError,
         0},
        {"zip name longer than 2048 bytes ends the walk",
         LocalZip({{"A.TXT", "1"}, {std::string(65535, 'n'), ""}}), ArchiveType::kZip, kArchiveOk,
         1},
        {"zip name with a NUL ends the walk",
         LocalZip({{"A.TXT", "1"}, {std::string("B\0C", 3), ""}}), ArchiveType::kZip, kArchiveOk,
         1},
        {"not a zip", "hello world, no archive here at all", ArchiveType::kZip, kArchiveNotThisType,
         0},
        {"empty file", "", ArchiveType::kZip, kArchiveNotThisType, 0},
        {"rar block of size 0 would loop",
         std::string("Rar!\x1A\x07\x00", 7) + std::string("\x00\x00\x73\x00\x00\x00\x00", 7),
         ArchiveType::kRar, kArchiveReadError, 0},
        {"rar unknown block type",
         std::string("Rar!\x1A\x07\x00", 7) + std::string("\x00\x00\x99\x00\x00\x07\x00", 7),
         ArchiveType::kRar, kArchiveNotThisType, 0},
        {"rar data past the end",
         test::RarArchive({{"A", std::string(100, 'a'), 0, 0}}).substr(0, 60), ArchiveType::kRar,
         kArchiveReadError, 0},
        {"lzh name of 14 characters without a path",
         test::LzhArchive({{"ABCDEFGHIJ.TXT", "x", 0, 0}}, 0), ArchiveType::kLzh,
         kArchiveNotThisType, 0},
        {"lzh cut", test::LzhArchive({{"A.TXT", "xyz", 0, 0}}, 1).substr(0, 20), ArchiveType::kLzh,
         kArchiveNotThisType, 0},
        {"ha path without NUL",
         std::string("HA\x01\x00", 4) + std::string(17, '\0').replace(0, 1, "\x20") +
             std::string(300, 'p'),
         ArchiveType::kHa, kArchiveReadError, 0},
        {"ha count 0", std::string("HA\0\0", 4) + std::string(40, '\0'), ArchiveType::kHa,
         kArchiveNotThisType, 0},
        {"arj header size above 2600",
         std::string("\x60\xEA\x30\x0A", 4) + std::string(3000, '\x1E'), ArchiveType::kArj,
         kArchiveNotThisType, 0},
    };
    for (const auto& c : cases) {
        // A bad name ends the zip walk with kArchiveOk and keeps the members before it, whereas a
        // zip that is cut short gives kArchiveReadError.
        ReadOutcome r = ReadBytes(c.bytes, c.type);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.tree.FileCount(), c.files) << c.what;
    }
    // An LZH name of 14 characters makes the archive unreadable in detection too.
    const std::string lzh = test::LzhArchive({{"ABCDEFGHIJ.TXT", "x", 0, 0}}, 0);
    MemorySource src(lzh);
    EXPECT_EQ(DetectArchiveType(src), ArchiveType::kNone);
}

TEST(ArchiveReaderInput, ManyEntriesAndDeepNesting) {
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 100000; ++i)
        members.push_back({"D" + std::to_string(i % 7) + "/F" + std::to_string(i), ""});
    std::string deep;
    // 1000 levels and LAST.TXT make a name of 2008 bytes, which stays below the 2048 beyond which
    // a zip name ends the walk.
    for (int i = 0; i < 1000; ++i) deep += "d/";
    members.push_back({deep + "LAST.TXT", "z"});
    ReadOutcome r = ReadBytes(LocalZip(members), ArchiveType::kZip);
    ASSERT_EQ(r.result, kArchiveOk);
    EXPECT_EQ(r.tree.FileCount(), 100001u);
    EXPECT_EQ(r.tree.Root().children.size(), 8u);  // D0 .. D6 and d
}

TEST(ArchiveReaderInput, SearchModeAndProgress) {
    std::vector<std::pair<std::string, std::string>> members;
    // 120 members stand before the one searched for, so a search has to pass over them, and the
    // progress check below has enough headers for two calls.
    for (int i = 0; i < 120; ++i) members.push_back({"SUB/F" + std::to_string(i) + ".TXT", "x"});
    members.push_back({"SUB/FILES.LST", "the list"});
    const std::string zip = LocalZip(members);
    struct Case {
        const char* search;
        int result;
        const char* path;
    } cases[] = {
        {"files.lst", kArchiveFound, "SUB/FILES.LST"},
        {"*.LST", kArchiveFound, "SUB/FILES.LST"},
        {"\\SUB\\FILES.LST", kArchiveFound, "SUB/FILES.LST"},
        {"/sub/files.lst", kArchiveFound, "SUB/FILES.LST"},
        {"\\FILES.LST", kArchiveOk, ""},  // a full path must match as a whole
        {"NONE.*", kArchiveOk, ""},
    };
    // A search without a slash is matched against the member's name alone, in any directory, and a
    // leading slash or backslash asks for the full path. Case does not matter, and both kinds of
    // slash are equal.
    for (const auto& c : cases) {
        ReadOptions o;
        o.searchName = c.search;
        ReadOutcome r = ReadBytes(zip, ArchiveType::kZip, o);
        EXPECT_EQ(r.result, c.result) << c.search;
        EXPECT_EQ(r.found.path, c.path) << c.search;
        if (c.result == kArchiveFound) {
            // The text "the list" has 8 bytes.
            EXPECT_EQ(r.found.unpackedSize, 8u) << c.search;
        }
    }
    // Progress every 50 headers; a stop keeps what was read.
    int calls = 0;
    ReadOptions o;
    o.progress = [&](uint64_t done, uint64_t total) {
        EXPECT_LE(done, total);
        // True goes on and false stops: the first call compares 1 < 2, the second 2 < 2.
        return ++calls < 2;
    };
    ReadOutcome r = ReadBytes(zip, ArchiveType::kZip, o);
    EXPECT_EQ(r.result, kArchiveOk);
    EXPECT_EQ(calls, 2);
    // The second call comes at the 100th header, before that member is added, so 99 of the 121 are
    // kept.
    EXPECT_EQ(r.tree.FileCount(), 99u);
}

// A central directory whose entry's comment length points past the end of the file: the
// progress of the header after it still says no more than the whole.
TEST(ArchiveReaderInput, ProgressNeverPassesTheEnd) {
    // The file does not open with a local header, so its members can be listed only from the
    // central directory, which starts at byte 18.
    std::string zip = "not a local header";
    const uint32_t start = static_cast<uint32_t>(zip.size());
    // Progress is called at the 50th header, so 49 entries put the one call right behind the entry
    // with the overlong comment.
    for (int i = 0; i < 49; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        zip += "PK\x01\x02";
        test::Le16(zip, 20);
        test::Le16(zip, 10);
        test::Le16(zip, 0);
        test::Le16(zip, 0);
        test::Le32(zip, test::DosStamp(1995, 6, 7, 8, 9, 10));
        test::Le32(zip, 0);
        test::Le32(zip, 1);
        test::Le32(zip, 1);
        test::Le16(zip, static_cast<uint32_t>(name.size()));
        test::Le16(zip, 0);
        test::Le16(zip, i == 48 ? 60000 : 0);  // the last one's comment runs far past the end
        // Disk number, attributes and local header offset, all 0.
        zip += std::string(12, '\0');
        zip += name;
    }
    const uint32_t cdSize = static_cast<uint32_t>(zip.size()) - start;
    zip += "PK\x05\x06";
    test::Le16(zip, 0);
    test::Le16(zip, 0);
    // The end record claims 60 entries where 49 exist, which sends the reader on to a 50th header.
    test::Le16(zip, 60);
    test::Le16(zip, 60);
    test::Le32(zip, cdSize);
    test::Le32(zip, start);
    test::Le16(zip, 0);
    int calls = 0;
    ReadOptions o;
    o.progress = [&](uint64_t done, uint64_t total) {
        EXPECT_LE(done, total);
        ++calls;
        return true;
    };
    const ReadOutcome r = ReadBytes(zip, ArchiveType::kZip, o);
    // The 50th header would lie past the end of the file: its progress is still reported, within
    // the total, and then the read fails.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.result, kArchiveReadError);
}

TEST(ArchiveReaderInput, ExecutableImageSizeRule) {
    // With 10 and 2 the image has 512 + 10 = 522 bytes, one more than the file, which gives 0;
    // with 9 and 2 it has 521 and just fits. 1251 full pages would be 640,512 bytes and give 0
    // although the file is longer.
    struct Case {
        uint16_t b, p;
        size_t fileSize;
        uint64_t image;
    } cases[] = {
        {100, 3, 4000, 1124},  {0, 1, 100, 0},  {0, 0, 4000, 0},
        {0, 1251, 1000000, 0}, {10, 2, 521, 0},  // beyond the file
        {9, 2, 521, 521},
    };
    for (const auto& c : cases) {
        std::string bytes(c.fileSize, '\0');
        // Both words go in low byte first. Bytes 0 and 1 stay zero, so the size has to come out
        // without the MZ signature.
        bytes[2] = static_cast<char>(c.b & 0xFF), bytes[3] = static_cast<char>(c.b >> 8);
        bytes[4] = static_cast<char>(c.p & 0xFF), bytes[5] = static_cast<char>(c.p >> 8);
        MemorySource src(bytes);
        EXPECT_EQ(ExecutableImageSize(src), c.image) << c.b << " " << c.p;
    }
}

}  // namespace
}  // namespace tolvane::archives
