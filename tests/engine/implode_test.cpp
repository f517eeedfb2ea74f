// Implode/explode: round trips over inputs of every shape, a published stream, and broken streams.
#include "engine/implode.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/explode.h"
#include "support/processors.h"

namespace tolvane::engine {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng() % alphabet);
    return b;
}

// Records like those of an index: a state byte, a padded name, a fingerprint, a rising offset.
Bytes IndexLike(size_t records) {
    Bytes b;
    std::mt19937 rng(7);
    const char* names[] = {"README  TXT", "SETUP   EXE", "FILES   LST", "PKZ110  EXE",
                           "ARJ     ARJ"};
    uint32_t offset = 0;
    for (size_t i = 0; i < records; ++i) {
        b.push_back(static_cast<uint8_t>(rng() % 2));
        std::string key = names[rng() % 5];
        key[6] = static_cast<char>('0' + i % 10);
        b.insert(b.end(), key.begin(), key.end());
        b.push_back(static_cast<uint8_t>(rng()));
        offset += 40 + rng() % 60;
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(offset >> (8 * k)));
    }
    return b;
}

// The first `processors` of the processors in `all`.
using test::FirstProcessors;

Bytes Explode(const Bytes& packed, ExplodeError expect = ExplodeError::None) {
    Bytes out;
    const ExplodeResult r = ExplodeBuffer(packed.data(), packed.size(), out);
    EXPECT_EQ(r.error, expect) << ExplodeErrorText(r.error);
    if (r.ok()) {
        EXPECT_EQ(r.bytesOut, out.size());
        EXPECT_EQ(r.bytesIn, packed.size());
    }
    return out;
}

TEST(Implode, RoundTripsEveryShapeWithEveryDictionary) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two equal bytes", {7, 7}},
        {"pair repeats", FromString("ABABABABABABABABAB")},
        {"long run", Bytes(5000, 0)},
        {"run longer than a copy", Bytes(518 * 3 + 1, 0xFF)},
        {"text",
         FromString(std::string(200, ' ') + "The quick brown fox jumps over the lazy dog. "
                                            "The quick brown fox jumps over the lazy cat.")},
        {"random", RandomBytes(20000, 1)},
        {"small alphabet", RandomBytes(70000, 2, 4)},
        {"index records", IndexLike(30000)},  // crosses the encoder's buffer several times
    };
    for (int dictBits : {4, 5, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " dict " + std::to_string(64 << dictBits));
            const Bytes packed = ImplodeBuffer(c.data.data(), c.data.size(), dictBits);
            ASSERT_GE(packed.size(), 2u);
            EXPECT_EQ(packed[0], 0);
            EXPECT_EQ(packed[1], dictBits);
            EXPECT_EQ(Explode(packed), c.data);
        }
    }
}

TEST(Implode, RepetitiveDataShrinks) {
    const Bytes data = IndexLike(20000);
    const Bytes packed = ImplodeBuffer(data.data(), data.size());
    EXPECT_LT(packed.size(), data.size() / 2);
    const Bytes run(100000, 'x');
    EXPECT_LT(ImplodeBuffer(run.data(), run.size()).size(), 600u);  // 518-byte copies of 3 bytes
}

TEST(Implode, StreamingInPiecesGivesTheSameStream) {
    const Bytes data = IndexLike(40000);
    const Bytes whole = ImplodeBuffer(data.data(), data.size());
    Bytes pieces;
    Imploder imploder([&](const uint8_t* b, size_t n) {
        pieces.insert(pieces.end(), b, b + n);
        return true;
    });
    std::mt19937 rng(3);
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(1 + rng() % 9000, data.size() - at);
        if (rng() % 2 == 0) {
            ASSERT_TRUE(imploder.Write(data.data() + at, n));
        } else {
            // Or written into the imploder's own room, as a reader does.
            const std::span<uint8_t> room = imploder.InputRoom();
            ASSERT_FALSE(room.empty());
            n = std::min(n, room.size());
            std::memcpy(room.data(), data.data() + at, n);
            ASSERT_TRUE(imploder.TakeInput(n));
        }
        at += n;
    }
    ASSERT_TRUE(imploder.Finish());
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(imploder.BytesOut(), whole.size());
}

// The input is packed in fixed segments by as many threads as there are processors: the stream
// is the same on one processor, on two and on all of them, over several batches of segments.
TEST(Implode, TheStreamDoesNotDependOnTheProcessorCount) {
    const Bytes data = IndexLike(600000);  // about 10 MB: several batches of segments
    const Bytes all = ImplodeBuffer(data.data(), data.size());
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    for (const int processors : {1, 2}) {
        if (CPU_COUNT(&saved) < processors) continue;
        const cpu_set_t some = FirstProcessors(saved, processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const Bytes packed = ImplodeBuffer(data.data(), data.size());
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
        EXPECT_EQ(packed, all) << processors << " processors";
    }
    EXPECT_EQ(Explode(all), data);
}

// The packed bytes themselves are pinned: the encoder's speed work keeps them as they are, and a
// change of the choices it makes (which other tools and older versions read as well) shows up
// here, to be taken knowingly: for a smaller stream, or a faster encoder within the size the
// packing is held to (at most 1.02 times StormLib's, see bench/pack_bench).
TEST(Implode, TheStreamOfAKnownInputStaysTheSame) {
    const auto digest = [](const Bytes& b) {
        uint64_t h = 14695981039346656037u;  // FNV-1a
        for (const uint8_t c : b) h = (h ^ c) * 1099511628211u;
        return h;
    };
    Bytes data = IndexLike(40000);  // with the text below about 780 KB: three segments
    const Bytes text = FromString("Area 1: DOS FidoNet nodelist fixed edition, weekly\r\n");
    for (int i = 0; i < 2000; ++i) data.insert(data.end(), text.begin(), text.end());
    struct Case {
        int dictBits;
        size_t size;
        uint64_t digest;
    };
    // Both forms of the encoder (the one for AVX2 and BMI2 only where the processor has them).
    for (const bool wide : {false, true}) {
        const bool used = implode_detail::UseWideForm(wide);
        for (const Case c :
             {Case{4, 273726, 811458643879136760u}, Case{5, 270846, 8392984810082788287u},
              Case{6, 271775, 17452658441667879093u}}) {
            const Bytes packed = ImplodeBuffer(data.data(), data.size(), c.dictBits);
            EXPECT_EQ(packed.size(), c.size) << c.dictBits << " wide " << used;
            EXPECT_EQ(digest(packed), c.digest) << c.dictBits << " wide " << used;
        }
    }
    implode_detail::UseWideForm(true);
}

// Both forms of the encoder give the same stream on inputs of every shape: short, at the
// segments' edges, random over small and large alphabets, every dictionary size.
TEST(Implode, BothFormsGiveTheSameStream) {
    const Bytes index = IndexLike(30000);
    std::vector<Bytes> inputs;
    for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{7}, size_t{4097},
                           size_t{262143}, size_t{262144}, size_t{262149}, index.size()})
        inputs.emplace_back(index.begin(), index.begin() + static_cast<ptrdiff_t>(n));
    for (const int alphabet : {2, 5, 40, 256}) inputs.push_back(RandomBytes(300000, 9, alphabet));
    for (const Bytes& in : inputs)
        for (int dictBits = dcl::kMinDictBits; dictBits <= dcl::kMaxDictBits; ++dictBits) {
            implode_detail::UseWideForm(false);
            const Bytes plain = ImplodeBuffer(in.data(), in.size(), dictBits);
            implode_detail::UseWideForm(true);
            const Bytes wide = ImplodeBuffer(in.data(), in.size(), dictBits);
            ASSERT_EQ(plain, wide) << in.size() << " bytes, dictionary bits " << dictBits;
        }
}

// Input kept in place is read there a batch at a time where it can be and copied elsewhere:
// the stream is the same however it comes, in order or not, mixed with input written into the
// imploder's own room, on one processor and on all.
TEST(Implode, InputKeptInPlaceGivesTheSameStream) {
    const Bytes data = IndexLike(120000);  // about 2 MB: several batches
    const Bytes whole = ImplodeBuffer(data.data(), data.size());
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    for (const int processors : {1, CPU_COUNT(&saved)}) {
        const cpu_set_t some = FirstProcessors(saved, processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        for (const int way : {0, 1, 2, 3}) {
            Bytes out;
            Imploder imploder([&](const uint8_t* b, size_t n) {
                out.insert(out.end(), b, b + n);
                return true;
            });
            std::mt19937 rng(static_cast<uint32_t>(way));
            // Kept in pieces of 700000 bytes (way 3: all of it), written in steps of all sizes.
            const size_t piece = way == 3 ? data.size() : 700000;
            for (size_t at = 0; at < data.size();) {
                if (at % piece == 0)
                    imploder.KeepsInPlace(data.data() + at, std::min(piece, data.size() - at));
                size_t n = std::min<size_t>(way == 0 ? 65536 : 1 + rng() % 300000,
                                            std::min(data.size(), (at / piece + 1) * piece) - at);
                if (way == 2 && rng() % 4 == 0) {
                    // Into the imploder's room: the kept input goes on no more.
                    const std::span<uint8_t> room = imploder.InputRoom();
                    n = std::min(n, room.size());
                    std::memcpy(room.data(), data.data() + at, n);
                    ASSERT_TRUE(imploder.TakeInput(n));
                } else if (way == 1 && rng() % 5 == 0) {
                    // From a copy: not the kept bytes.
                    const Bytes copy(data.begin() + static_cast<ptrdiff_t>(at),
                                     data.begin() + static_cast<ptrdiff_t>(at + n));
                    ASSERT_TRUE(imploder.Write(copy.data(), n));
                } else {
                    ASSERT_TRUE(imploder.Write(data.data() + at, n));
                }
                at += n;
            }
            ASSERT_TRUE(imploder.Finish());
            EXPECT_EQ(out, whole) << "way " << way << ", processors " << processors;
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    }
}

TEST(Implode, SinkFailureIsReported) {
    const Bytes data = RandomBytes(300000, 4);
    Imploder imploder([](const uint8_t*, size_t) { return false; });
    imploder.Write(data.data(), data.size());
    EXPECT_FALSE(imploder.Finish());
}

TEST(Explode, ReadsThePublishedExampleStream) {
    // A 1024-byte-dictionary stream from the format's published description.
    const Bytes packed = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    EXPECT_EQ(Explode(packed), FromString("AIAIAIAIAIAIA"));
}

TEST(Explode, BrokenStreamsEndWithAnError) {
    const Bytes good = ImplodeBuffer(reinterpret_cast<const uint8_t*>("hello hello hello"), 17);
    struct Case {
        const char* what;
        Bytes data;
        ExplodeError error;
    };
    Bytes farCopy = {0x00, 0x06};
    // Flag 1, the code of length 3 (stream bits 11), distance symbol 0 (11), low bits 0:
    // a copy of distance 1 before any byte was written.
    farCopy.push_back(0x1F);
    farCopy.push_back(0x00);
    const std::vector<Case> cases = {
        {"empty", {}, ExplodeError::BadHeader},
        {"one byte", {0x00}, ExplodeError::BadHeader},
        {"literal byte 2", {0x02, 0x06, 0x00}, ExplodeError::BadHeader},
        {"dictionary 3", {0x00, 0x03, 0x00}, ExplodeError::BadHeader},
        {"dictionary 7", {0x00, 0x07, 0x00}, ExplodeError::BadHeader},
        {"coded literals", {0x01, 0x06, 0x00}, ExplodeError::CodedLiterals},
        {"no end code", {0x00, 0x06}, ExplodeError::Truncated},
        {"copy before start", farCopy, ExplodeError::BadDistance},
        {"cut before the end", Bytes(good.begin(), good.end() - 2), ExplodeError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Explode(c.data, c.error);
    }
}

TEST(Explode, EveryPrefixOfAStreamFailsCleanly) {
    const Bytes data = IndexLike(300);
    const Bytes packed = ImplodeBuffer(data.data(), data.size());
    for (size_t n = 0; n < packed.size(); ++n) {
        Bytes out;
        const ExplodeResult r = ExplodeBuffer(packed.data(), n, out);
        ASSERT_FALSE(r.ok()) << "prefix " << n;
        ASSERT_LE(out.size(), data.size());
    }
}

TEST(Explode, BytesAfterTheEndCodeAreIgnored) {
    const Bytes data = FromString("filelist filelist filelist");
    Bytes packed = ImplodeBuffer(data.data(), data.size());
    const size_t streamSize = packed.size();
    packed.insert(packed.end(), {1, 2, 3, 4});
    Bytes out;
    const ExplodeResult r = ExplodeBuffer(packed.data(), packed.size(), out);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out, data);
    EXPECT_EQ(r.bytesIn, streamSize);
}

TEST(Explode, OutputLimitStopsABomb) {
    const Bytes run(2'000'000, 0);
    const Bytes packed = ImplodeBuffer(run.data(), run.size());
    Bytes out;
    const ExplodeResult r = ExplodeBuffer(packed.data(), packed.size(), out, 100'000);
    EXPECT_EQ(r.error, ExplodeError::OutputLimit);
    EXPECT_LE(out.size(), 100'000u);
}

TEST(Explode, SourceAndSinkFailuresAreReported) {
    const Bytes data = RandomBytes(200000, 5);
    const Bytes packed = ImplodeBuffer(data.data(), data.size());
    size_t pos = 0;
    const ByteSource failing = [&](uint8_t* buf, size_t max) -> ptrdiff_t {
        if (pos > 1000) return -1;
        const size_t n = std::min<size_t>(max, 600);
        std::copy_n(packed.begin() + pos, n, buf);
        pos += n;
        return static_cast<ptrdiff_t>(n);
    };
    EXPECT_EQ(engine::Explode(failing, [](const uint8_t*, size_t) { return true; }).error,
              ExplodeError::InputFailed);
    pos = 0;
    const ByteSource whole = [&](uint8_t* buf, size_t max) -> ptrdiff_t {
        const size_t n = std::min(max, packed.size() - pos);
        std::copy_n(packed.begin() + pos, n, buf);
        pos += n;
        return static_cast<ptrdiff_t>(n);
    };
    EXPECT_EQ(engine::Explode(whole, [](const uint8_t*, size_t) { return false; }).error,
              ExplodeError::OutputFailed);
}

}  // namespace
}  // namespace tolvane::engine
