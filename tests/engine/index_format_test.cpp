// Byte layouts of the index: 48-bit reals, records, keys, fingerprints, area images, header.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/index_file.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(Real48, KnownEncodings) {
    struct Case {
        double value;
        const char* bytes;
    } cases[] = {
        {0, "00 00 00 00 00 00"},    {1, "81 00 00 00 00 00"},       {-1, "81 00 00 00 00 80"},
        {1024, "8B 00 00 00 00 00"}, {0.5, "80 00 00 00 00 00"},     {3, "82 00 00 00 00 40"},
        {1000, "8A 00 00 00 00 7A"}, {1234567, "95 00 00 38 B4 16"},
    };
    for (const auto& c : cases) {
        Real48 r = EncodeReal48(c.value);
        EXPECT_EQ(Hex(r.data(), 6), c.bytes) << c.value;
        EXPECT_EQ(DecodeReal48(r.data()), c.value) << c.value;
    }
}

TEST(Real48, IntegersUpTo40BitsRoundTripExactly) {
    for (double v : {1.0, 1023.0, 4294967295.0, 4294967296.0 * 3 + 7, 1099511627775.0,
                     549755813889.0, 123456789012.0}) {
        Real48 r = EncodeReal48(v);
        EXPECT_EQ(DecodeReal48(r.data()), v) << v;
    }
    // Every decoded real encodes back to the same bytes.
    uint8_t raw[6] = {0x99, 0x12, 0x34, 0x56, 0x78, 0x9A};
    Real48 again = EncodeReal48(DecodeReal48(raw));
    EXPECT_EQ(std::memcmp(again.data(), raw, 6), 0);
    // 41 significant bits round to nearest (ties to even).
    EXPECT_EQ(DecodeReal48(EncodeReal48(2199023255553.0).data()), 2199023255552.0);
    // Beyond the range: saturate, not wrap; NaN gives 0.
    EXPECT_EQ(EncodeReal48(1e300)[0], 255);
    EXPECT_EQ(EncodeReal48(1e-300)[0], 0);
    EXPECT_EQ(EncodeReal48(std::nan(""))[0], 0);
}

TEST(IndexRecord, FieldByFieldLittleEndian) {
    IndexRecord r;
    r.kind = 42;
    r.SetText(kTextComplete);
    r.value = 0x01020304;
    RecordBytes b = r.Encode();
    EXPECT_EQ(Hex(b.data(), 17), "2A 50 20 46 69 6C 65 4C 69 73 74 34 33 04 03 02 01");
    IndexRecord back = IndexRecord::Decode(b.data());
    EXPECT_EQ(back.kind, 42);
    EXPECT_TRUE(back.TextIs(kTextComplete));
    EXPECT_EQ(back.value, 0x01020304);
    r.value = -2;
    EXPECT_EQ(IndexRecord::Decode(r.Encode().data()).value, -2);
}

TEST(FileKey, FromFirstWord) {
    struct Case {
        const char* word;
        const char* key;
    } cases[] = {
        {"PKZ204G.EXE", "PKZ204G EXE"},
        {"README", "README     "},
        {"README.", "README     "},
        {"ARCHIVE.TAR.GZ", "ARCHIVE TAR"},
        {"VERYLONGNAME.ZIP", "VERYLONGZIP"},
        {"ABCDEFGHIJ", "ABCDEFGH   "},
        {"ABCDEFGH.ZIP123456", "ABCDEFGHZIP"},
        {"A.B.C", "A.B     C  "},
        {"#NAME.ZIP", "#NAME   ZIP"},
    };
    for (const auto& c : cases) {
        FileKey k = MakeFileKey(c.word);
        EXPECT_EQ(std::string(k.data(), k.size()), c.key) << c.word;
    }
    EXPECT_EQ(KeyToName(MakeFileKey("PKZ204G.EXE")), "PKZ204G.EXE");
    EXPECT_EQ(KeyToName(MakeFileKey("README")), "README");
}

TEST(SizeFingerprint, SumOfTheFormattedText) {
    EXPECT_EQ(WithThousands(1234567), "1,234,567");
    EXPECT_EQ(WithThousands(999), "999");
    EXPECT_EQ(WithThousands(1000), "1,000");
    EXPECT_EQ(WithThousands(0), "0");
    // "1,000" = 49+44+48+48+48, "100" = 49+48+48.
    EXPECT_EQ(SizeFingerprint(1000), (49 + 44 + 48 * 3) % 256);
    EXPECT_EQ(SizeFingerprint(100), 49 + 48 + 48);
    EXPECT_NE(SizeFingerprint(1000), SizeFingerprint(100));
    // Same digits in another order: indistinguishable by design.
    EXPECT_EQ(SizeFingerprint(123), SizeFingerprint(321));
    // Larger than 32 bits (a big size with an M suffix) formats without wrapping.
    EXPECT_EQ(SizeFingerprint(int64_t{3000} * 1048576), SizeFingerprint(3145728000));
}

TEST(FileRecord, Layout) {
    FileRecord f;
    f.state = kStateNew;
    f.key = MakeFileKey("PKZ204G.EXE");
    f.fingerprint = 0xAB;
    f.lineOffset = 0x10203;
    RecordBytes b = f.ToRecord().Encode();
    EXPECT_EQ(Hex(b.data(), 17), "00 50 4B 5A 32 30 34 47 20 45 58 45 AB 03 02 01 00");
    FileRecord g = FileRecord::FromRecord(IndexRecord::Decode(b.data()));
    EXPECT_EQ(g.key, f.key);
    EXPECT_EQ(g.fingerprint, 0xAB);
    EXPECT_EQ(g.lineOffset, 0x10203);

    // The index writer's direct path for file records writes the same 17 bytes.
    test::ScratchDir dir;
    for (bool direct : {false, true}) {
        IndexFile out;
        ASSERT_TRUE(out.CreateReplacing(dir / "R.PIN"));
        ASSERT_TRUE(direct ? out.Append(f) : out.Append(f.ToRecord()));
        ASSERT_TRUE(out.Commit());
        const std::string bytes = test::ReadFile(dir / "R.PIN");
        ASSERT_EQ(bytes.size(), 17u) << direct;
        EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(bytes.data()), 17),
                  "00 50 4B 5A 32 30 34 47 20 45 58 45 AB 03 02 01 00")
            << direct;
    }
}

// Appended records reach the file in blocks cut at fixed file offsets, not at records' ends: runs
// of appends that start anywhere (at a block's start, a record before a block's end, a record
// across one) and are broken off by a write elsewhere and go on leave each record's 17 bytes in
// their place; the record count includes what is still buffered.
TEST(IndexFile, AppendsAcrossItsBlocks) {
    test::ScratchDir dir;
    const int64_t perBlock = static_cast<int64_t>(IndexFile::kAppendBlock / kRecordSize);
    const auto recordOf = [](int64_t i) {
        FileRecord f;
        f.state = static_cast<uint8_t>(i % 3);
        f.key = MakeFileKey("R" + std::to_string(i) + ".ZIP");
        f.fingerprint = static_cast<uint8_t>(i * 7);
        f.lineOffset = static_cast<int32_t>(i * 61);
        return f;
    };
    // The run's first record; records appended before the break and after it.
    const struct {
        int64_t first, before, after;
    } runs[] = {
        // Record 2^18 - 1 ends on a block's end (17 blocks).
        {0, int64_t{1} << 18, 10},       {4, perBlock - 4, 2 * perBlock},
        {perBlock, 1, perBlock + 1},  // its first record lies across a block's end
        {2 * perBlock + 1, perBlock, 1}, {perBlock - 1, 2 * perBlock + 3, 0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.first);
        const std::filesystem::path path = dir / "A.PIN";
        IndexFile out;
        ASSERT_TRUE(out.CreateReplacing(path));
        int64_t end = 0;
        for (; end < run.first; ++end) ASSERT_TRUE(out.Append(recordOf(end)));
        ASSERT_TRUE(out.Seek(end));
        for (; end < run.first + run.before; ++end) {
            ASSERT_TRUE(out.Append(recordOf(end)));
            if (end % 4096 == 4095) {
                ASSERT_EQ(out.RecordCount(), end + 1);
            }
        }
        // Broken off by a write elsewhere, then on from where it stopped.
        ASSERT_TRUE(out.WriteKindAt(run.first, recordOf(run.first).state));
        ASSERT_TRUE(out.Seek(end));
        for (; end < run.first + run.before + run.after; ++end)
            ASSERT_TRUE(out.Append(recordOf(end).ToRecord()));
        EXPECT_EQ(out.RecordCount(), end);
        ASSERT_TRUE(out.Commit());
        const std::string bytes = test::ReadFile(path);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(end) * kRecordSize);
        for (int64_t i = 0; i < end; ++i) {
            const RecordBytes want = recordOf(i).ToRecord().Encode();
            ASSERT_EQ(std::memcmp(bytes.data() + i * kRecordSize, want.data(), kRecordSize), 0)
                << "record " << i;
        }
    }
}

// An index held in memory takes the same writes as one on the disk (headers rewritten, records
// appended, a record across the boundary of its memory blocks written again, one kind byte) and
// reads them back alike; committed, it leaves the same file, also when it grew too large for
// memory on the way. Dropped, it leaves nothing.
TEST(IndexFile, HeldInMemoryWritesTheSameBytes) {
    test::ScratchDir dir;
    // Record `across` lies over the first block boundary of the memory form.
    const int64_t across = static_cast<int64_t>(IndexFile::kImagePiece / kRecordSize);
    const int64_t records = across + 5000;
    const auto write = [&](IndexFile& out) {
        IndexHeader h;
        h.address = "2:5020/9999";
        ASSERT_TRUE(out.WriteHeader(h, false));
        for (int64_t i = kHeaderRecords; i < records; ++i) {
            FileRecord f;
            f.key = MakeFileKey("F" + std::to_string(i) + ".ZIP");
            f.fingerprint = static_cast<uint8_t>(i);
            f.lineOffset = static_cast<int32_t>(i * 61);
            ASSERT_TRUE(out.Append(f));
        }
        ASSERT_TRUE(out.Append(MarkerRecord(kTextTotalsMarker)));
        ASSERT_TRUE(out.WriteHeader(h, true));
        FileRecord f;
        f.key = MakeFileKey("ACROSS.ARJ");
        ASSERT_TRUE(out.WriteAt(across, f.ToRecord()));
        ASSERT_TRUE(out.WriteKindAt(across + 1, kStateNew));
        EXPECT_EQ(out.RecordCount(), records + 1);
        IndexRecord r;
        ASSERT_TRUE(out.Seek(across) && out.ReadNext(r));
        EXPECT_EQ(FileRecord::FromRecord(r).key, f.key);
        ASSERT_TRUE(out.ReadNext(r));
        EXPECT_EQ(r.kind, kStateNew);
        ASSERT_TRUE(out.Flush());
    };
    IndexFile disk;
    ASSERT_TRUE(disk.CreateReplacing(dir / "DISK.PIN"));
    write(disk);
    ASSERT_TRUE(disk.Commit());
    const std::string expected = test::ReadFile(dir / "DISK.PIN");
    ASSERT_EQ(expected.size(), static_cast<size_t>(records + 1) * kRecordSize);

    // Held in memory to the end; past a bound of 1 MB, on the disk from there.
    for (const int64_t most : {IndexFile::kMostInMemory, int64_t{1} << 20}) {
        const bool held = most == IndexFile::kMostInMemory;
        std::filesystem::remove(dir / "MEMORY.PIN");
        IndexFile memory;
        ASSERT_TRUE(memory.CreateInMemory(dir / "MEMORY.PIN", most));
        write(memory);
        EXPECT_EQ(memory.InMemory(), held);
        EXPECT_FALSE(std::filesystem::exists(dir / "MEMORY.PIN"));
        std::string image;
        for (const IndexFile::ImagePiece& piece : memory.Image())
            image.append(reinterpret_cast<const char*>(piece.data), piece.size);
        EXPECT_TRUE(image == (held ? expected : std::string())) << "the image differs " << most;
        ASSERT_TRUE(memory.Commit());
        EXPECT_TRUE(test::ReadFile(dir / "MEMORY.PIN") == expected) << "the file differs " << most;
    }

    // Not committed: nothing is left, not even its temporary.
    {
        IndexFile dropped;
        ASSERT_TRUE(dropped.CreateInMemory(dir / "DROPPED.PIN"));
        write(dropped);
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u);  // DISK.PIN, MEMORY.PIN

    // A directory that takes no new index refuses it at once, as on the disk.
    IndexFile nowhere;
    EXPECT_FALSE(nowhere.CreateInMemory(dir / "missing" / "X.PIN"));
    EXPECT_EQ(nowhere.Error().error, ENOENT);
}

TEST(FileState, Mappings) {
    //                 state:      0  1  2  3  4  5
    const int select[] = {2, 3, 2, 3, 5, 5};
    const int unselect[] = {0, 1, 0, 1, 4, 4};
    const int invert[] = {2, 3, 0, 1, 5, 4};
    const int carry[] = {1, 1, 3, 3, 1, 3};
    const int newVersion[] = {0, 4, 2, 5, 4, 5};
    for (uint8_t s = 0; s < 6; ++s) {
        EXPECT_EQ(SelectState(s), select[s]) << int(s);
        EXPECT_EQ(UnselectState(s), unselect[s]) << int(s);
        EXPECT_EQ(InvertState(s), invert[s]) << int(s);
        EXPECT_EQ(CarryOverState(s), carry[s]) << int(s);
        EXPECT_EQ(MarkNewVersionState(s), newVersion[s]) << int(s);
    }
}

TEST(AreaImage, EncodeAndDecode) {
    AreaInfo a;
    a.offset = 0x1234;
    a.name = "Games";
    a.hasCounts = true;
    a.fileCount = 3;
    a.sizeKb = 1;
    auto image = EncodeAreaImage(a);
    EXPECT_EQ(image[0], 4 + 5 + 1 + 4 + 6);
    EXPECT_EQ(Hex(image.data(), 21),
              "14 34 12 00 00 47 61 6D 65 73 1A 03 00 00 00 81 00 00 00 00 00");
    AreaInfo b = DecodeAreaImage(image.data());
    EXPECT_EQ(b.offset, 0x1234);
    EXPECT_EQ(b.name, "Games");
    EXPECT_TRUE(b.hasCounts);
    EXPECT_EQ(b.fileCount, 3);
    EXPECT_EQ(b.sizeKb, 1);

    // An empty area: no counts suffix. A long name is cut to 69 so the string fits 84.
    a.hasCounts = false;
    a.name = std::string(100, 'N');
    image = EncodeAreaImage(a);
    EXPECT_EQ(image[0], 4 + 69);
    b = DecodeAreaImage(image.data());
    EXPECT_EQ(b.name.size(), 69u);
    EXPECT_FALSE(b.hasCounts);
    a.hasCounts = true;
    EXPECT_EQ(EncodeAreaImage(a)[0], 84);
}

TEST(AreaImage, GarbageStaysInside) {
    uint8_t image[kAreaImageSize];
    std::memset(image, 0xFF, sizeof image);  // length 255, no 1A anywhere
    AreaInfo a = DecodeAreaImage(image);
    EXPECT_EQ(a.name.size(), kAreaStringMax - 4);
    EXPECT_FALSE(a.hasCounts);
    // Length shorter than the offset field; a counts suffix cut short.
    image[0] = 2;
    EXPECT_EQ(DecodeAreaImage(image).name, "");
    AreaInfo s = DecodeAreaString(std::string("\1\0\0\0Ab\x1A\5\0", 9));
    EXPECT_EQ(s.name, "Ab");
    EXPECT_FALSE(s.hasCounts);
}

TEST(Header, ProvisionalAndFinal) {
    IndexHeader h;
    h.filelistSize = 123456;
    h.filelistDateTime = 0x2A3B4C5D;
    h.lineMode = 1;
    h.address = "2:5020/123";
    auto fin = EncodeHeader(h, true);
    EXPECT_EQ(fin[0].kind, 42);
    EXPECT_TRUE(fin[0].TextIs(kTextComplete));
    EXPECT_EQ(fin[0].value, 123456);
    EXPECT_EQ(fin[1].kind, 1);
    EXPECT_TRUE(fin[1].TextIs(kTextPacked));
    EXPECT_EQ(static_cast<uint32_t>(fin[1].value), 0x2A3B4C5Du);
    RecordBytes r2 = fin[2].Encode();
    EXPECT_EQ(r2[0], 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r2.data() + 1), 10), "2:5020/123");
    EXPECT_EQ(DecodeAddress(fin[2], fin[3]), "2:5020/123");
    auto prov = EncodeHeader(h, false);
    EXPECT_TRUE(prov[0].TextIs(std::string_view("No complete\0", 12)));
    EXPECT_EQ(prov[0].value, 0);
    EXPECT_TRUE(prov[1].TextIs(std::string_view("Not packed\0\0", 12)));
    // An address of 33 characters fills both records; more is cut.
    h.address = std::string(40, '1');
    auto big = EncodeHeader(h, true);
    EXPECT_EQ(DecodeAddress(big[2], big[3]), std::string(33, '1'));
}

TEST(Totals, Records) {
    Totals t;
    t.newsFlag = 1;
    t.totalSize = 1024;
    t.newSize = 0;
    IndexRecord r = EncodeTotals(t);
    EXPECT_EQ(Hex(r.Encode().data(), 13), "01 8B 00 00 00 00 00 00 00 00 00 00 00");
    Totals back = DecodeTotals(r);
    EXPECT_EQ(back.totalSize, 1024);
    EXPECT_EQ(DecodeNewVersionTotal(EncodeNewVersionTotal(77)), 77);
    EXPECT_TRUE(MarkerRecord(kTextTotalsMarker).IsTotalsMarker());
    EXPECT_TRUE(MarkerRecord(kTextAreaMarker).IsAreaMarker());
}

TEST(DosDateTime, PackedLocalTime) {
    std::tm tm{};
    tm.tm_year = 97;
    tm.tm_mon = 2;
    tm.tm_mday = 12;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    uint32_t v = DosDateTime(t);
    EXPECT_EQ(v >> 16, (17u << 9) | (3u << 5) | 12u);
    EXPECT_EQ(v & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
    EXPECT_EQ(DosDateTime(0) >> 16, (0u << 9) | (1u << 5) | 1u);  // before 1980
}

TEST(PseudoAreas, LocalAndTechnical) {
    std::vector<AreaInfo> areas;
    AddPseudoAreas(areas, false, 120);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].name, "Techinical area");
    EXPECT_EQ(areas[0].offset, 0);
    EXPECT_EQ(areas[1].name, "Local area");
    EXPECT_EQ(areas[1].offset, 120);

    areas.clear();
    AddPseudoAreas(areas, false, 0);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].name, "Local area");

    areas = {AreaInfo{0, "First", false, 0, 0}};
    AddPseudoAreas(areas, true, 50);
    EXPECT_EQ(areas.size(), 1u);
}

}  // namespace
}  // namespace tolvane::engine
