// Cross-check with an independent implementation of the implode format (StormLib's
// SCompImplode/SCompExplode): ours packs and theirs unpacks, theirs packs and ours unpacks, on
// index files made from the corpus filelists. Their encoder picks a 1024-, 2048- or 4096-byte
// dictionary by input size, so the small indexes exercise our decoder's smaller dictionaries.
#include <StormLib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/explode.h"
#include "engine/implode.h"
#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "frame/text_reader.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The header and file records of a filelist's index, limited to its first `maxEntries` entries.
Bytes IndexOf(const std::filesystem::path& filelist, size_t maxEntries) {
    Bytes out;
    auto put = [&](const IndexRecord& r) {
        const RecordBytes b = r.Encode();
        out.insert(out.end(), b.begin(), b.end());
    };
    frame::TextReader reader;
    EXPECT_TRUE(reader.Open(filelist)) << filelist;
    IndexHeader header;
    header.filelistSize = static_cast<int32_t>(reader.Size());
    header.filelistDateTime = 0x2B7A5C21;
    header.address = "2:5020/1";
    for (const IndexRecord& r : EncodeHeader(header, true)) put(r);
    LineReader lines(reader, 30);
    FilelistLine line;
    size_t entries = 0;
    while (entries < maxEntries && lines.Read(line)) {
        if (!IsFileEntry(line.work, false)) continue;
        FileRecord f;
        f.state = static_cast<uint8_t>(entries % 7 == 0 ? kStateKnownSelected : kStateKnown);
        f.key = MakeFileKey(FirstWord(line.work));
        f.fingerprint = SizeFingerprint(SizeOfEntry(line.work));
        f.lineOffset = static_cast<int32_t>(line.offset);
        put(f.ToRecord());
        ++entries;
    }
    put(MarkerRecord(kTextTotalsMarker));
    Totals t;
    t.totalSize = 123456789;
    put(EncodeTotals(t));
    return out;
}

Bytes StormImplode(const Bytes& in) {
    Bytes out(in.size() + in.size() / 2 + 1024);
    int outSize = static_cast<int>(out.size());
    EXPECT_TRUE(SCompImplode(out.data(), &outSize, const_cast<uint8_t*>(in.data()),
                             static_cast<int>(in.size())));
    out.resize(static_cast<size_t>(outSize));
    return out;
}

Bytes StormExplode(const Bytes& in, size_t expectedSize) {
    // One byte of room more than expected: their call copies instead of decoding when the sizes
    // are equal.
    Bytes out(expectedSize + 1);
    int outSize = static_cast<int>(out.size());
    EXPECT_TRUE(SCompExplode(out.data(), &outSize, const_cast<uint8_t*>(in.data()),
                             static_cast<int>(in.size())));
    out.resize(static_cast<size_t>(outSize));
    return out;
}

TEST(ImplodeStorm, BothDirectionsOnRealIndexFiles) {
    const auto corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "corpus not found";
    struct Case {
        const char* filelist;
        size_t maxEntries;
    };
    const std::vector<Case> cases = {
        {"beehive_BEENEW.LST", SIZE_MAX},
        {"walnut_cpmcd_00-INDEX.TXT", 40},  // the first entries of a filelist: a small index
        {"walnut_cpmcd_00-INDEX.TXT", 120},
        {"enterprise_C64_GAMES.TXT", SIZE_MAX},
        {"beehive_BEEHIVE.LST", SIZE_MAX},
        {"compcountry_COPMCTRY.LST", SIZE_MAX},
        {"walnut_cpmcd_00-INDEX.TXT", SIZE_MAX},  // ~20,000 entries
    };
    std::set<int> stormDictionaries;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filelist) + " entries " + std::to_string(c.maxEntries));
        const Bytes index = IndexOf(corpus / "filelists" / c.filelist, c.maxEntries);
        ASSERT_GT(index.size(), 4 * kRecordSize);

        const Bytes ours = ImplodeBuffer(index.data(), index.size());
        ASSERT_EQ(ours[0], 0);
        ASSERT_EQ(ours[1], 6);
        EXPECT_EQ(StormExplode(ours, index.size()), index);

        const Bytes theirs = StormImplode(index);
        ASSERT_GE(theirs.size(), 2u);
        EXPECT_EQ(theirs[0], 0);
        // Their choice: 1024 bytes below 1536 bytes of input, 2048 below 3072, else 4096.
        EXPECT_EQ(theirs[1], index.size() < 0x600 ? 4 : index.size() < 0xC00 ? 5 : 6);
        stormDictionaries.insert(theirs[1]);
        Bytes back;
        const ExplodeResult r = ExplodeBuffer(theirs.data(), theirs.size(), back);
        EXPECT_TRUE(r.ok()) << ExplodeErrorText(r.error);
        EXPECT_EQ(back, index);
    }
    EXPECT_EQ(stormDictionaries, (std::set<int>{4, 5, 6}));
}

TEST(ImplodeStorm, OurSmallerDictionariesReadByThem) {
    const auto corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "corpus not found";
    const Bytes index = IndexOf(corpus / "filelists" / "beehive_BEEHIVE.LST", SIZE_MAX);
    for (int dictBits : {4, 5}) {
        SCOPED_TRACE(dictBits);
        const Bytes ours = ImplodeBuffer(index.data(), index.size(), dictBits);
        EXPECT_EQ(StormExplode(ours, index.size()), index);
    }
}

}  // namespace
}  // namespace tolvane::engine
